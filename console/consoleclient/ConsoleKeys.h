#pragma once
// Keys of this desktop as the RDP keyboard's scan codes. Where the windowing system gives
// the key's own code (X11), the key's place on the keyboard decides, so the machine's layout
// applies; otherwise the Qt key stands for the US key that types it. Keys without a scan
// code reach the machine as the text they type.
#include <QString>
#include <optional>

class QKeyEvent;

namespace corvana {

struct RdpScanCode {
    quint8 code = 0;
    bool extended = false;
    bool operator==(const RdpScanCode &) const = default;
};

// The scan code of a Qt key (Qt::Key) with its keypad modifier.
std::optional<RdpScanCode> ScanCodeOfQtKey(int qtKey, bool keypad);
// The scan code of an X11 key code.
std::optional<RdpScanCode> ScanCodeOfX11Keycode(quint32 keycode);
// The scan code of a key event of this desktop.
std::optional<RdpScanCode> ScanCodeOf(const QKeyEvent &event);
// The key's virtual key code (VK_...); 0 when it has none.
quint32 VirtualKeyOf(const QKeyEvent &event);

// Keys the console itself handles.
constexpr RdpScanCode kScanCtrl{0x1D, false};
constexpr RdpScanCode kScanAlt{0x38, false};
constexpr RdpScanCode kScanDelete{0x53, true};

} // namespace corvana
