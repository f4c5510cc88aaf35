#pragma once
// The rows of the first-generation virtual network (NetworkModel.h), shared by the classes
// that list them (NetworkClasses.cpp) and the switch management service that hands out
// their paths (SwitchManagementClasses.cpp).
#include "platform/hostsim/NetworkModel.h"
#include "platform/hostsim/Provider.h"

namespace hostsim {

wmi::ObjectData switchRow(const ProviderContext &ctx, const VirtualSwitch &s);
wmi::ObjectData portRow(const ProviderContext &ctx, const VirtualSwitch &s, const SwitchPort &p);
wmi::ObjectData adapterRow(const ProviderContext &ctx, const HostAdapter &a, bool external);
// The switch LAN endpoint an adapter implements (it must have one).
wmi::ObjectData switchEndpointRow(const ProviderContext &ctx, const HostAdapter &a);
// The LAN endpoint of the machine a port leads to.
wmi::ObjectData machineEndpointRow(const ProviderContext &ctx, const SwitchPort &p);
// The active connection between a port and the endpoint it leads to; none for a port that
// leads nowhere.
std::optional<wmi::ObjectData> connectionRow(const ProviderContext &ctx, const VirtualSwitch &s, const SwitchPort &p);

} // namespace hostsim
