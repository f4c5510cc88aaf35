/*
 * Translates Qt key events into RDP scan codes by way of Windows virtual keys. An event first
 * becomes a virtual key, from the X11 key code where there is one and from the Qt key otherwise,
 * and WinPR's tables then give the scan code. ScanCodeOf() and VirtualKeyOf() share that first
 * step, so a hot key comparison and the code sent speak of the same key. The KBDEXT bit travels
 * with the virtual key and ends up as the extended flag.
 */
#include "console/consoleclient/ConsoleKeys.h"

#include <winpr/input.h>

#include <QGuiApplication>
#include <QKeyEvent>

namespace corvana {

namespace {

std::optional<RdpScanCode> scanOfVirtualKey(DWORD vk)
{
    if (vk == 0)
        return std::nullopt;
    const DWORD scan = GetVirtualScanCodeFromVirtualKeyCode(vk, 4);
    // A zero low byte means the table has no scan code for this key. The result is then empty, and
    // ConsoleClient sends the key's text instead. Delete, for example, gives 0x53 with the
    // extended flag, equal to kScanDelete.
    if ((scan & 0xFF) == 0)
        return std::nullopt;
    return RdpScanCode{quint8(scan & 0xFF), (scan & KBDEXT) != 0};
}

// The virtual key of the US keyboard that types a Qt key.
DWORD virtualKeyOf(int key, bool keypad)
{
    // The keypad is looked at first because Qt uses the same key values for both places: keypad 5
    // must become VK_NUMPAD0 + 5, not the 5 of the digit row. Keypad keys not listed here go on to
    // the general table.
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return VK_NUMPAD0 + DWORD(key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return VK_MULTIPLY;
        case Qt::Key_Plus: return VK_ADD;
        case Qt::Key_Minus: return VK_SUBTRACT;
        case Qt::Key_Period:
        case Qt::Key_Comma: return VK_DECIMAL;
        case Qt::Key_Slash: return VK_DIVIDE | KBDEXT;
        case Qt::Key_Enter: return VK_RETURN | KBDEXT;
        default: break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return DWORD(key); // VK_KEY_A .. VK_KEY_Z have the same numbers
    // Digits too have the same numbers in Qt and as virtual keys, so no table is needed.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return DWORD(key);
    // Both ranges are consecutive, so the distance from F1 carries over: F5 becomes VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + DWORD(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Return: return VK_RETURN;
    case Qt::Key_Enter: return VK_RETURN | KBDEXT;
    case Qt::Key_Insert: return VK_INSERT | KBDEXT;
    case Qt::Key_Delete: return VK_DELETE | KBDEXT;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Print: return VK_SNAPSHOT | KBDEXT;
    case Qt::Key_Home: return VK_HOME | KBDEXT;
    case Qt::Key_End: return VK_END | KBDEXT;
    case Qt::Key_Left: return VK_LEFT | KBDEXT;
    case Qt::Key_Up: return VK_UP | KBDEXT;
    case Qt::Key_Right: return VK_RIGHT | KBDEXT;
    case Qt::Key_Down: return VK_DOWN | KBDEXT;
    case Qt::Key_PageUp: return VK_PRIOR | KBDEXT;
    case Qt::Key_PageDown: return VK_NEXT | KBDEXT;
    case Qt::Key_Shift: return VK_LSHIFT;
    case Qt::Key_Control: return VK_LCONTROL;
    case Qt::Key_Alt: return VK_LMENU;
    case Qt::Key_AltGr: return VK_RMENU | KBDEXT;
    case Qt::Key_Meta: return VK_LWIN | KBDEXT;
    case Qt::Key_Menu: return VK_APPS | KBDEXT;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Space: return VK_SPACE;
    // the US keyboard's punctuation, shifted or not
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return VK_OEM_PLUS;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Period:
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question: return VK_OEM_2;
    // Shift reaches the session as a key of its own, so a shifted character is mapped to the key
    // that bears it: "!" becomes the 1 key, and the held Shift makes it "!" again.
    case Qt::Key_Exclam: return VK_KEY_1;
    case Qt::Key_At: return VK_KEY_2;
    case Qt::Key_NumberSign: return VK_KEY_3;
    case Qt::Key_Dollar: return VK_KEY_4;
    case Qt::Key_Percent: return VK_KEY_5;
    case Qt::Key_AsciiCircum: return VK_KEY_6;
    case Qt::Key_Ampersand: return VK_KEY_7;
    case Qt::Key_Asterisk: return VK_KEY_8;
    case Qt::Key_ParenLeft: return VK_KEY_9;
    case Qt::Key_ParenRight: return VK_KEY_0;
    // Zero stands for no virtual key; scanOfVirtualKey() turns it into an empty result.
    default: return 0;
    }
}

} // namespace

std::optional<RdpScanCode> ScanCodeOfQtKey(int qtKey, bool keypad)
{
    return scanOfVirtualKey(virtualKeyOf(qtKey, keypad));
}

std::optional<RdpScanCode> ScanCodeOfX11Keycode(quint32 keycode)
{
    // A key code unknown to the table gives 0 and so an empty result. Unlike virtualKeyOfEvent(),
    // there is no Qt key to fall back on here.
    return scanOfVirtualKey(GetVirtualKeyCodeFromKeycode(keycode, KEYCODE_TYPE_EVDEV));
}

namespace {
// The virtual key with its extended flag: from the key's own code where the windowing
// system gives one, else from the Qt key.
DWORD virtualKeyOfEvent(const QKeyEvent &event)
{
    // The platform is fixed once the application runs, so it is asked for only once. The first
    // call must therefore come after the QGuiApplication exists.
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // An event without a native code, such as one made by a program, or with a code the table
    // lacks falls through to the Qt key.
    if (x11 && event.nativeScanCode() != 0)
        if (const DWORD vk = GetVirtualKeyCodeFromKeycode(event.nativeScanCode(), KEYCODE_TYPE_EVDEV))
            return vk;
    return virtualKeyOf(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}
} // namespace

std::optional<RdpScanCode> ScanCodeOf(const QKeyEvent &event)
{
    return scanOfVirtualKey(virtualKeyOfEvent(event));
}

quint32 VirtualKeyOf(const QKeyEvent &event)
{
    // The mask removes the extended flag, so Insert compares equal to its plain number 45, the
    // form in which ConsoleClient keeps its hot key.
    return virtualKeyOfEvent(event) & 0xFF;
}

} // namespace corvana
