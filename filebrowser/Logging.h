#pragma once
// The file browser's logging category, corvana.filebrowser (platform/runtime/Logging.h).
#include "platform/runtime/Logging.h"

Q_DECLARE_LOGGING_CATEGORY(lcFileBrowser)
