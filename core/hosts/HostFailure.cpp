/*
 * Classifies why a host cannot be used and words it for the user. A raised exception, a ping's
 * status numbers or a timeout each become a THostFailure, whose HostError carries the text and
 * code and whose What carries the kind. Information joins the two into one line.
 */
#include "core/hosts/HostFailure.h"

#include "platform/wmi/WmiError.h"

namespace {
using namespace wmi::wbem;

const QString kConnect = QStringLiteral("Connect");
const QString kPing = QStringLiteral("Win32_PingStatus");

// Codes not listed, the generic Failed among them, end as CannotConnect and not None, so a failure
// built from an exception is always set.
THostFailure::Kind kindOfCode(quint32 code)
{
    switch (code) {
    case AccessDenied:
    case DcomAccessDenied:
        return THostFailure::AccessDenied;
    case RpcServerUnavailable:
    case NotAvailable:
    case TimedOut:
        return THostFailure::NotReachable;
    case InvalidNamespace:
        return THostFailure::NoHyperV;
    default:
        return THostFailure::CannotConnect;
    }
}

// Name resolution (Windows Sockets) codes a ping reports in PrimaryAddressResolutionStatus.
QString resolutionText(quint32 code)
{
    // The numbers overlap with the ping statuses below: 11002 is a resolution problem here and
    // "Destination net unreachable." there. The field a number came from must therefore choose the
    // table.
    switch (code) {
    case 11001: return QStringLiteral("No such host is known.");
    case 11002: return QStringLiteral("This is usually a temporary error during hostname resolution and means that "
                                      "the local server did not receive a response from an authoritative server.");
    case 11003: return QStringLiteral("A non-recoverable error occurred during a database lookup.");
    case 11004: return QStringLiteral("The requested name is valid, but no data of the requested type was found.");
    default: return QStringLiteral("The name could not be resolved.");
    }
}

// The platform's IP status values a ping reports in StatusCode.
QString pingStatusText(quint32 code)
{
    switch (code) {
    case 11002: return QStringLiteral("Destination net unreachable.");
    case 11003: return QStringLiteral("Destination host unreachable.");
    case 11004: return QStringLiteral("Destination protocol unreachable.");
    case 11005: return QStringLiteral("Destination port unreachable.");
    case 11010: return QStringLiteral("Request timed out.");
    case 11013: return QStringLiteral("TTL expired in transit.");
    case 11050: return QStringLiteral("General failure.");
    default: return QStringLiteral("The host does not answer a ping.");
    }
}

QString kindText(THostFailure::Kind kind)
{
    switch (kind) {
    case THostFailure::NotReachable: return QStringLiteral("Not reachable");
    case THostFailure::AccessDenied: return QStringLiteral("Access denied");
    case THostFailure::NoHyperV: return QStringLiteral("No Hyper-V");
    case THostFailure::CannotConnect:
    case THostFailure::None: break;
    }
    return QStringLiteral("Cannot connect");
}
} // namespace

THostFailure THostFailure::Of(const std::exception &Failure)
{
    THostFailure f;
    f.Error = HostError::FromException(Failure, kConnect);
    // Read from the code just stored, so Error has to be filled first.
    f.What = kindOfCode(f.Error.Code);
    return f;
}

THostFailure THostFailure::OfPing(quint32 ResolutionStatus, quint32 StatusCode)
{
    // The ping's status is an answer of its provider, shown as the number it is.
    THostFailure f;
    f.What = NotReachable;
    // A name that did not resolve was never pinged, so its status wins: (11001, 0) gives code
    // 11001 and "No such host is known."
    const quint32 code = ResolutionStatus != 0 ? ResolutionStatus : StatusCode;
    // With both numbers 0 there is no code worth showing, so the error is built as a finding and
    // Information leaves out the brackets.
    if (code == 0) {
        f.Error = HostError::Found(pingStatusText(0), kPing);
        return f;
    }
    // This fills Text from the Hyper-V return values, where 11001 would read "Unknown return
    // value"; the next line replaces it.
    f.Error = HostError::FromReturnValue(code, kPing);
    f.Error.Text = ResolutionStatus != 0 ? resolutionText(ResolutionStatus) : pingStatusText(StatusCode);
    return f;
}

THostFailure THostFailure::OfTimeOut(int Seconds)
{
    THostFailure f;
    f.What = NotReachable;
    f.Error = HostError::Found(QStringLiteral("No answer within %1 seconds.").arg(Seconds), kConnect);
    return f;
}

QString THostFailure::Information() const
{
    if (!IsSet())
        return QString();
    const QString code = Error.CodeText();
    // A ping status of 11010 reads "Not reachable: Request timed out. (11010)"; a timeout has no
    // code and ends after its text.
    return kindText(What) + QStringLiteral(": ") + Error.Text + (code.isEmpty() ? QString() : QStringLiteral(" (") + code + QLatin1Char(')'));
}
