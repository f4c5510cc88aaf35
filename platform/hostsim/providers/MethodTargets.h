#pragma once
// What the management service's methods are called on: the machine a computer-system
// reference parameter names.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"

namespace hostsim {

// The machine of the host that the reference in Param names (an Msvm_ComputerSystem path
// with its Name); refuses the call with 32773 (Invalid parameter) when there is none.
std::shared_ptr<VirtualMachine> machineOfReference(MethodCall &call, const QString &param);

} // namespace hostsim
