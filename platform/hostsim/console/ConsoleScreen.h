#pragma once
// What a simulated machine's console shows, at the console's full size: the drawing of the
// machine's thumbnails (MachineModel.h) with what a screen adds to it. While the machine
// starts, a boot screen; while it runs, its desktop with the machine's name and the keys
// typed into the console; after Ctrl+Alt+Del, a logon screen (Esc returns to the desktop).
#include "platform/hostsim/Host.h"

#include <QDateTime>
#include <QImage>
#include <QString>

namespace hostsim {

constexpr int kConsoleWidth = 1024;
constexpr int kConsoleHeight = 768;

enum class ConsoleScreenKind { None, Boot, Desktop, Logon, Other };

// The part of a console session that the keyboard changes.
struct ConsoleInputState {
    bool logonScreen = false; // Ctrl+Alt+Del was pressed on the desktop
    QString typed;            // the keys typed since the machine started, the newest last
    bool shift = false, ctrl = false, alt = false, capsLock = false;

    // A key of the RDP keyboard (scan code, extended flag, down or up); true when the
    // screen changes.
    bool key(quint8 scanCode, bool extended, bool down);
    // A character the client sent as text; true when the screen changes.
    bool character(QChar c);
    void reset() { *this = ConsoleInputState{}; }
};

// What the screen shows for the machine's state.
ConsoleScreenKind ConsoleScreenOf(const VirtualMachine &m, const ConsoleInputState &input);

// Paints the machine's screen into image (kConsoleWidth x kConsoleHeight, RGB32). Needs a
// QGuiApplication for the texts.
void PaintConsoleScreen(QImage &image, const VirtualMachine &m, const ConsoleInputState &input, const QDateTime &nowUtc);

// Where the typed text and the logon panel are drawn (tests look at their pixels).
QRect ConsoleTypedTextArea();
QRect ConsoleLogonPanelArea();
// The logon panel's colour.
QRgb ConsoleLogonPanelColour();

} // namespace hostsim
