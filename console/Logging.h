#pragma once
// The console's logging category, corvana.console: off unless QT_LOGGING_RULES switches its
// debug messages on (see platform/runtime/Logging.h).
#include "platform/runtime/Logging.h"

#include <memory>

class THyperVServerItem;

Q_DECLARE_LOGGING_CATEGORY(lcConsole)

// The host's name or address for a trace; empty for none.
QString HostLabelOf(const std::shared_ptr<THyperVServerItem> &host);
