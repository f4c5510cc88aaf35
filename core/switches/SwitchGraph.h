#pragma once
// The host adapters behind a virtual switch: its ports (CIM_HostedAccessPoint), their LAN
// endpoints (Msvm_ActiveConnection) and the Ethernet ports that implement those
// (CIM_DeviceSAPImplementation). The switch poll and the switch removal walk it alike.
#include "platform/wmi/Scripting.h"

#include <functional>

namespace switchgraph {

// Fn gets each host adapter found, External for the host's physical adapter
// (Msvm_ExternalEthernetPort), else its internal one (Msvm_InternalEthernetPort); other
// Ethernet ports are passed over. A failed walk raises (what was found so far was handed on).
void ForEachHostAdapter(const wmi::Object &Switch, const std::function<void(const wmi::Object &Adapter, bool External)> &Fn);

} // namespace switchgraph
