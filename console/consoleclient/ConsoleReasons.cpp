/*
 * Turns what is known about the end of a session into one reason number and a sentence for the
 * user. The number is picked by a fixed order of checks, and the sentence is then chosen from that
 * number, so the two agree.
 */
#include "console/consoleclient/ConsoleReasons.h"

#include <freerdp/error.h>
#include <freerdp/freerdp.h>

namespace corvana {

namespace {
bool isLogonFailure(quint32 e)
{
    switch (e) {
    case FREERDP_ERROR_AUTHENTICATION_FAILED:
    case FREERDP_ERROR_CONNECT_LOGON_FAILURE:
    case FREERDP_ERROR_CONNECT_WRONG_PASSWORD:
    case FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS:
        return true;
    default:
        return false;
    }
}
bool isErrorInfo(quint32 e) { return GET_FREERDP_ERROR_CLASS(e) == FREERDP_ERROR_ERRINFO_CLASS; }
// The server's error information; FreeRDP forgets it when a connection attempt fails, but
// keeps it as its last error.
quint32 serverErrorInfo(const ConsoleSessionEnd &end)
{
    if (end.errorInfo != 0)
        return end.errorInfo;
    // The class is in the high 16 bits and the type in the low ones: 0x0001000C is error
    // information and gives 12.
    return isErrorInfo(end.lastError) ? quint32(GET_FREERDP_ERROR_TYPE(end.lastError)) : 0;
}
} // namespace

int ConsoleDisconnectReason(const ConsoleSessionEnd &end)
{
    // Comes first, so a failed logon is reported as one even when the user also disconnected.
    if (end.logonFailed || isLogonFailure(end.lastError))
        return kConsoleReasonLogonFailed;
    if (end.localRequest)
        return kConsoleReasonLocal;
    if (const quint32 info = serverErrorInfo(end))
        return int(info);
    if (end.lastError != FREERDP_ERROR_SUCCESS && !isErrorInfo(end.lastError))
        return int(end.lastError);
    return kConsoleReasonByServer;
}

QString ConsoleDisconnectText(const ConsoleSessionEnd &end)
{
    switch (const int reason = ConsoleDisconnectReason(end)) {
    case kConsoleReasonLogonFailed:
        return QStringLiteral("The logon failed: the host did not accept the user name or password.");
    case kConsoleReasonLocal:
        return QStringLiteral("The console was disconnected.");
    case kConsoleReasonByServer:
        return QStringLiteral("The host ended the session.");
    default:
        // The number alone does not tell whose code it is, so it is compared with the server's
        // information again.
        if (const quint32 info = serverErrorInfo(end); info != 0 && quint32(reason) == info)
            return QString::fromUtf8(freerdp_get_error_info_string(info));
        return QString::fromUtf8(freerdp_get_last_error_string(end.lastError));
    }
}

} // namespace corvana
