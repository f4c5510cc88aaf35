/*
 * Turns the ways a host can fail to answer into one THostFailure holding a kind, a code and a
 * text. Of builds it from a caught exception, taking the code only from a WMI error, and OfPing
 * builds it from the two status numbers of a ping. Information then joins the parts into one line
 * for display, so the lookup functions above it decide the wording.
 */
#include "HostFailure.h"

#include "platform/wmi/WmiError.h"

namespace {
using namespace wmi::wbem;

// Several codes share one kind, and a code not listed here counts as CannotConnect, so a new code
// needs a case only when it deserves a more exact kind.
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
    // The numbers 11002 to 11004 also occur in resolutionText with other meanings, so a code must
    // be looked up in the table of the field it came from.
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
    if (const auto *e = dynamic_cast<const wmi::WmiError *>(&Failure)) {
        f.Code = e->code();
        f.Text = e->message();
        f.What = kindOfCode(f.Code);
    } else if (const auto *e = dynamic_cast<const corvana::Exception *>(&Failure)) {
        f.Text = e->message();
        f.What = CannotConnect;
    } else {
        f.Text = QString::fromLocal8Bit(Failure.what());
        f.What = CannotConnect;
    }
    return f;
}

THostFailure THostFailure::OfPing(quint32 ResolutionStatus, quint32 StatusCode)
{
    THostFailure f;
    f.What = NotReachable;
    // A name that did not resolve was never pinged, so its status wins and StatusCode is ignored.
    // A StatusCode of 0 still yields NotReachable with the default text, so call this only for a
    // failed ping.
    if (ResolutionStatus != 0) {
        f.Code = ResolutionStatus;
        f.Text = resolutionText(ResolutionStatus);
    } else {
        f.Code = StatusCode;
        f.Text = pingStatusText(StatusCode);
    }
    return f;
}

QString THostFailure::Information() const
{
    if (!IsSet())
        return QString();
    QString s = kindText(What) + QStringLiteral(": ") + Text;
    // Codes with the top bit set read best as eight hex digits, smaller ones as decimals: 11010
    // from a ping gives "Not reachable: Request timed out. (11010)".
    if (Code >= 0x80000000u)
        s += QStringLiteral(" (0x%1)").arg(QString::number(Code, 16).toUpper().rightJustified(8, QLatin1Char('0')));
    else if (Code != 0)
        s += QStringLiteral(" (%1)").arg(Code);
    return s;
}
