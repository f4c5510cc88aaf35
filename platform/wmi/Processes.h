#pragma once
// Starting a process on a host: Win32_Process.Create with the command line whole, no
// current directory and a hidden window.
#include "platform/wmi/Scripting.h"

namespace wmi {

// Create's output parameters (ReturnValue, ProcessId). Raises what the host raises.
Object createHiddenProcess(Services &cimv2, const QString &commandLine);

} // namespace wmi
