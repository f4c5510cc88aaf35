/*
 * Defines the shared logging category with warnings as its default threshold.
 */
#include "platform/hostsim/Logging.h"

Q_LOGGING_CATEGORY(lcHostsim, "corvana.hostsim", QtWarningMsg)
