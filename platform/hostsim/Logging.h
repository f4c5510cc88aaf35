#pragma once
// The simulated hosts' logging category, corvana.hostsim: off unless QT_LOGGING_RULES
// switches its debug messages on (see platform/runtime/Logging.h).
#include "platform/runtime/Logging.h"

Q_DECLARE_LOGGING_CATEGORY(lcHostsim)
