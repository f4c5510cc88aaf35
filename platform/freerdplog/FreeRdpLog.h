#pragma once
// FreeRDP's own log (WLog) goes to the logging category corvana.freerdp instead of standard
// output: off unless QT_LOGGING_RULES switches its debug messages on. What FreeRDP reports
// that matters reaches the user through the console client's events anyway.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFreeRdp)

namespace corvana {
// Routes WLog once per process; any thread, before or after FreeRDP's first use.
void RouteFreeRdpLog();
} // namespace corvana
