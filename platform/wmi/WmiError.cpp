/*
 * Turns a WMI code and an optional detail into an exception's message. The code and detail are
 * also kept apart from the message, so that a catcher can rebuild the error under the same code
 * with a changed detail, as Locator::ConnectServer does.
 */
#include "platform/wmi/WmiError.h"

namespace wmi {

QString wbem::codeText(quint32 code)
{
    switch (code) {
    case Failed: return QStringLiteral("Generic failure");
    case NotFound: return QStringLiteral("Not found");
    case AccessDenied: return QStringLiteral("Access denied");
    case ProviderFailure: return QStringLiteral("Provider failure");
    case TypeMismatch: return QStringLiteral("Type mismatch");
    case InvalidParameter: return QStringLiteral("Invalid parameter");
    case NotAvailable: return QStringLiteral("Not available");
    case NotSupported: return QStringLiteral("Not supported");
    case InvalidNamespace: return QStringLiteral("Invalid namespace");
    case InvalidObject: return QStringLiteral("Invalid object");
    case InvalidClass: return QStringLiteral("Invalid class");
    case InvalidQuery: return QStringLiteral("Invalid query");
    case InvalidQueryType: return QStringLiteral("Invalid query type");
    case InvalidMethod: return QStringLiteral("Invalid method");
    case InvalidMethodParameters: return QStringLiteral("Invalid method parameters");
    case InvalidObjectPath: return QStringLiteral("Invalid object path");
    case TimedOut: return QStringLiteral("Timed out");
    case RpcServerUnavailable: return QStringLiteral("The RPC server is unavailable.");
    case RpcCallFailed: return QStringLiteral("The remote procedure call failed.");
    case ObjectDisconnected: return QStringLiteral("The object invoked has disconnected from its clients.");
    case DcomAccessDenied: return QStringLiteral("Access is denied.");
    case NotInitialized: return QStringLiteral("CoInitialize has not been called.");
    case WrongThread: return QStringLiteral("The application called an interface that was marshalled for a different thread.");
    // Unlisted codes are padded to eight hex digits: 5 gives "Unexpected error 0x00000005".
    default: return QStringLiteral("Unexpected error 0x%1").arg(code, 8, 16, QLatin1Char('0'));
    }
}

// The base class needs the finished message before the members exist, so it is built from the
// parameters. The separating space is added only with a detail: NotFound with "Size" reads "Not
// found Size".
WmiError::WmiError(quint32 code, const QString &detail)
    : corvana::Exception(detail.isEmpty() ? wbem::codeText(code) : wbem::codeText(code) + QLatin1Char(' ') + detail),
      m_code(code), m_detail(detail)
{
}

QString WmiError::diagnosticText() const
{
    // The digits are upper-cased before the "0x" is added, so the prefix stays lower case, as in
    // "(0x800401F0)".
    const QString code = QString::number(m_code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    return message() + QStringLiteral(" (0x") + code + QLatin1Char(')');
}

} // namespace wmi
