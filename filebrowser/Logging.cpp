/*
 * Defines the browser's logging category, which by default passes warnings and worse.
 */
#include "filebrowser/Logging.h"

Q_LOGGING_CATEGORY(lcFileBrowser, "corvana.filebrowser", QtWarningMsg)
