/*
 * Defines the console's logging category and a host label that tolerates null.
 */
#include "console/Logging.h"

#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcConsole, "corvana.console", QtWarningMsg)

QString HostLabelOf(const std::shared_ptr<THyperVServerItem> &host) { return host ? HostLabel(*host) : QString(); }
