#pragma once
// WMI failures: the platform's code and message text. No message ever holds a password.
#include "platform/runtime/Exception.h"

#include <QString>

namespace wmi {

namespace wbem {
// HRESULTs as the scripting object model reports them.
enum Code : quint32 {
    Failed = 0x80041001,
    NotFound = 0x80041002,
    AccessDenied = 0x80041003,
    ProviderFailure = 0x80041004,
    TypeMismatch = 0x80041005,
    InvalidParameter = 0x80041008,
    NotAvailable = 0x80041009,
    NotSupported = 0x8004100C,
    InvalidNamespace = 0x8004100E,
    InvalidObject = 0x8004100F,
    InvalidClass = 0x80041010,
    InvalidQuery = 0x80041017,
    InvalidQueryType = 0x80041018,
    InvalidMethod = 0x8004102E,
    InvalidMethodParameters = 0x8004102F,
    InvalidObjectPath = 0x8004103A,
    TimedOut = 0x80043001,
    RpcServerUnavailable = 0x800706BA,
    RpcCallFailed = 0x800706BE,        // the call reached the host, which then went away
    ObjectDisconnected = 0x80010108,   // RPC_E_DISCONNECTED: the connection is gone
    DcomAccessDenied = 0x80070005,
    NotInitialized = 0x800401F0,  // CO_E_NOTINITIALIZED: no per-thread scope
    WrongThread = 0x8001010E,     // RPC_E_WRONG_THREAD: object made on another thread
};
// The platform's short text for a code ("Invalid namespace", "Not found", …).
QString codeText(quint32 code);
} // namespace wbem

class WmiError : public corvana::Exception {
public:
    // message = codeText(code), followed by " " + detail when a detail is given.
    explicit WmiError(quint32 code, const QString &detail = {});
    quint32 code() const { return m_code; }
    const QString &detail() const { return m_detail; }
    // "message (0x80041003)"
    QString diagnosticText() const override;

private:
    quint32 m_code;
    QString m_detail;
};

} // namespace wmi
