/*
 * Turns a simulated machine's state and the keys typed into its console into a picture. Key events
 * go through ConsoleInputState, whose methods return whether the screen changes; ConsoleScreenOf
 * then chooses the kind of screen, and PaintConsoleScreen draws it over the thumbnail's pixels.
 * Nothing here takes a lock, so an input state must stay on one thread at a time.
 */
#include "platform/hostsim/console/ConsoleScreen.h"

#include "platform/hostsim/MachineModel.h"

#include <QFont>
#include <QPainter>

namespace hostsim {

namespace {

// Scan codes of the US keyboard: the character without and with Shift.
struct KeyChars {
    char plain;
    char shifted;
};
// Both strings are indexed by the scan code itself, with zeros for keys that have no character:
// 0x02 gives '1' and '!', 0x10 gives 'q' and 'Q'. A zero in plain tells key() to ignore the key.
KeyChars charsOf(quint8 code)
{
    // The pieces stay apart after the zeros: joined, \0 followed by 12 would be read as the one
    // octal escape \012 and move the codes after it.
    static const char *const plain = "\0\0" "1234567890-=\0\0" "qwertyuiop[]\0\0" "asdfghjkl;'`\0\\" "zxcvbnm,./";
    static const char *const shifted = "\0\0" "!@#$%^&*()_+\0\0" "QWERTYUIOP{}\0\0" "ASDFGHJKL:\"~\0|" "ZXCVBNM<>?";
    // The index of '/', the last character in the strings. Space, 0x39, lies beyond it and is
    // therefore handled before the bound is checked.
    constexpr quint8 last = 0x35;
    if (code == 0x39)
        return {' ', ' '};
    if (code > last)
        return {0, 0};
    return {plain[code], shifted[code]};
}

// Characters kept of the typed text.
constexpr int kTypedLimit = 60;

// Widens each channel to 8 bits by repeating its top bits below, so that full stays full: red 31
// gives 248 | 7 = 255, where the shift alone would stop at 248.
QRgb rgbOf565(quint16 p)
{
    const int r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return qRgb((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

// Leaves its font and pen set on the painter, so whoever draws in another style afterwards must
// set both again.
void drawCentred(QPainter &p, const QRect &area, const QString &text, int pixelSize, QRgb colour, bool bold = false)
{
    QFont f = p.font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(QColor::fromRgb(colour));
    p.drawText(area, Qt::AlignCenter, text);
}

} // namespace

// Modifiers and Caps Lock only change flags; other keys act on the press. Ctrl+Alt+Del, Esc and
// Backspace are tested before the filter that drops extended keys and keys held with Ctrl or Alt.
bool ConsoleInputState::key(quint8 code, bool extended, bool down)
{
    switch (code) {
    case 0x2A: // left Shift
    case 0x36: // right Shift
        shift = down;
        return false;
    case 0x1D: // Ctrl (the right one is extended)
        ctrl = down;
        return false;
    case 0x38: // Alt (the right one is extended)
        alt = down;
        return false;
    case 0x3A:
        if (down)
            capsLock = !capsLock;
        return false;
    default:
        break;
    }
    if (!down)
        return false;
    if (code == 0x53 && ctrl && alt) { // Delete, on the keypad or the extended one
        if (logonScreen)
            return false;
        logonScreen = true;
        return true;
    }
    if (code == 0x01) { // Esc leaves the logon screen
        if (!logonScreen)
            return false;
        logonScreen = false;
        return true;
    }
    if (code == 0x0E) { // Backspace
        if (typed.isEmpty())
            return false;
        typed.chop(1);
        return true;
    }
    if (extended || ctrl || alt)
        return false;
    const KeyChars k = charsOf(code);
    if (!k.plain)
        return false;
    const bool letter = k.plain >= 'a' && k.plain <= 'z';
    // Caps Lock affects letters only, and Shift undoes it: with both on, 'a' stays 'a' while '1'
    // gives '!'.
    return character(QChar::fromLatin1((shift != (letter && capsLock)) ? k.shifted : k.plain));
}

// Typed keys and text from the client both end here. At the limit the oldest go first: a 61st
// character pushes out the first.
bool ConsoleInputState::character(QChar c)
{
    if (!c.isPrint())
        return false;
    typed.append(c);
    if (typed.size() > kTypedLimit)
        typed.remove(0, typed.size() - kTypedLimit);
    return true;
}

// An active machine that is neither at 32770 nor running gets Other, for which only the
// thumbnail's pixels are shown.
ConsoleScreenKind ConsoleScreenOf(const VirtualMachine &m, const ConsoleInputState &input)
{
    if (!isActive(m))
        return ConsoleScreenKind::None;
    if (m.enabledState == 32770)
        return ConsoleScreenKind::Boot;
    if (isRunning(m))
        return input.logonScreen ? ConsoleScreenKind::Logon : ConsoleScreenKind::Desktop;
    return ConsoleScreenKind::Other;
}

// Centred across the width of 1024: 112 + 800 + 112 here, 312 + 400 + 312 for the logon panel.
QRect ConsoleTypedTextArea() { return {112, 420, 800, 48}; }
QRect ConsoleLogonPanelArea() { return {312, 234, 400, 260}; }
QRgb ConsoleLogonPanelColour() { return qRgb(0x1F, 0x4E, 0x79); }

void PaintConsoleScreen(QImage &image, const VirtualMachine &m, const ConsoleInputState &input, const QDateTime &nowUtc)
{
    // An image that already fits is painted over in place; another one, an empty one included, is
    // replaced.
    if (image.size() != QSize(kConsoleWidth, kConsoleHeight) || image.format() != QImage::Format_RGB32)
        image = QImage(kConsoleWidth, kConsoleHeight, QImage::Format_RGB32);
    const QVector<quint16> px = thumbnailPixels(m, kConsoleWidth, kConsoleHeight, nowUtc);
    if (px.size() != qsizetype(kConsoleWidth) * kConsoleHeight) {
        image.fill(Qt::black);
        return;
    }
    for (int y = 0; y < kConsoleHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const quint16 *src = px.constData() + qsizetype(y) * kConsoleWidth;
        for (int x = 0; x < kConsoleWidth; ++x)
            line[x] = rgbOf565(src[x]);
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    const QRect whole(0, 0, kConsoleWidth, kConsoleHeight);
    switch (ConsoleScreenOf(m, input)) {
    case ConsoleScreenKind::Boot:
        drawCentred(p, whole, QStringLiteral("Starting %1 ...").arg(m.elementName), 36, qRgb(255, 255, 255), true);
        break;
    case ConsoleScreenKind::Desktop:
        drawCentred(p, QRect(0, 250, kConsoleWidth, 120), m.elementName, 64, qRgb(255, 255, 255), true);
        p.fillRect(ConsoleTypedTextArea(), QColor(255, 255, 255));
        p.setPen(QColor(0, 0, 0));
        {
            // drawCentred left a bold 64-pixel font behind.
            QFont f = p.font();
            f.setPixelSize(28);
            f.setBold(false);
            p.setFont(f);
            p.drawText(ConsoleTypedTextArea().adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, input.typed);
        }
        break;
    case ConsoleScreenKind::Logon: {
        // An alpha of 96 out of 255 leaves about 62 percent of the picture's brightness around the
        // panel.
        p.fillRect(whole, QColor(0, 0, 0, 96));
        const QRect panel = ConsoleLogonPanelArea();
        p.fillRect(panel, QColor::fromRgb(ConsoleLogonPanelColour()));
        drawCentred(p, panel.adjusted(0, 16, 0, -180), m.elementName, 30, qRgb(255, 255, 255), true);
        drawCentred(p, panel.adjusted(0, 80, 0, -130), QStringLiteral("Sign in"), 22, qRgb(220, 230, 240));
        // From the panel at 312, 234 with 400 x 260 pixels this gives a field at 352, 384 with 320
        // x 40.
        const QRect field = panel.adjusted(40, 150, -40, -70);
        p.fillRect(field, QColor(255, 255, 255));
        QFont f = p.font();
        f.setPixelSize(22);
        f.setBold(false);
        p.setFont(f);
        p.setPen(QColor(0, 0, 0));
        // The same text as on the desktop; switching between the two screens does not clear it.
        p.drawText(field.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, input.typed);
        break;
    }
    case ConsoleScreenKind::None:
    case ConsoleScreenKind::Other:
        break;
    }
}

} // namespace hostsim
