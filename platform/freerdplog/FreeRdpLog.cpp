/*
 * Hands each WLog text message to the Qt category corvana.freerdp, by a callback appender put on
 * WLog's root logger once per process.
 */
#include "platform/freerdplog/FreeRdpLog.h"

#include <winpr/wlog.h>

#include <mutex>

Q_LOGGING_CATEGORY(lcFreeRdp, "corvana.freerdp", QtWarningMsg)

namespace corvana {

namespace {
BOOL message(const wLogMessage *m)
{
    if (m && m->TextString)
        qCDebug(lcFreeRdp, "%s:%u %s", m->FileName ? m->FileName : "", unsigned(m->LineNumber), m->TextString);
    return TRUE;
}
} // namespace

void RouteFreeRdpLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, so the address given to the appender outlives this call.
        static wLogCallbacks callbacks{};
        callbacks.message = message;
        wLog *root = WLog_GetRoot();
        if (!root || !WLog_SetLogAppenderType(root, WLOG_APPENDER_CALLBACK))
            return;
        // The appender type must be set first, since the callbacks option belongs to the callback
        // appender.
        if (wLogAppender *appender = WLog_GetLogAppender(root))
            WLog_ConfigureAppender(appender, "callbacks", &callbacks);
        // Only FreeRDP's warnings and errors are formatted at all, unless a trace is wanted.
        WLog_SetLogLevel(root, lcFreeRdp().isDebugEnabled() ? WLOG_DEBUG : WLOG_WARN);
    });
}

} // namespace corvana
