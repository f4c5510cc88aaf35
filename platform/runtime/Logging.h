#pragma once
// Tracing what the program passes over. Each layer has one logging category of its own
// (corvana.runtime, corvana.wmi, corvana.hostsim, corvana.eventlog, corvana.core,
// corvana.core.poll, corvana.console, ...), whose debug messages are off unless
// QT_LOGGING_RULES switches them on ("corvana.*.debug=true").
//
// Every catch that swallows an error (the work goes on without it, and nobody is told)
// traces it with LogSwallowed: what was being done, on which host, and the failure's text.
// Failures carry no password (the WMI layer's texts never hold one); callers pass none.
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcRuntime)

namespace corvana {

// The text of the exception being handled: its message with what identifies it (a WMI
// error's code), or a fixed text for one that is no std::exception. Only inside a catch.
QString CurrentExceptionText();

// Traces the exception being handled at debug level in category: "operation on host: text".
// host may be empty for work that is no host's. Only inside a catch.
void LogSwallowed(const QLoggingCategory &category, const QString &operation, const QString &host = {});

} // namespace corvana
