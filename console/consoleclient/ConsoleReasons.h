#pragma once
// The disconnect reasons of a console client, as the platform's Remote Desktop control
// reports them: a failed logon is 2055 (the console then asks for credentials again), a
// session the server ended carries the error information the server sent, a disconnection
// the user asked for is 1, and any other failure of the RDP stack is FreeRDP's own error code.
#include <QString>

namespace corvana {

struct ConsoleSessionEnd {
    bool localRequest = false; // Disconnect() ended it
    bool logonFailed = false;  // the host reported a failed logon in its session information
    quint32 errorInfo = 0;     // the server's error information (the protocol's code)
    quint32 lastError = 0;     // FreeRDP's last error
};

constexpr int kConsoleReasonLocal = 1;
constexpr int kConsoleReasonByServer = 3;
constexpr int kConsoleReasonLogonFailed = 2055;

int ConsoleDisconnectReason(const ConsoleSessionEnd &end);
// What the reason means, for the user.
QString ConsoleDisconnectText(const ConsoleSessionEnd &end);

} // namespace corvana
