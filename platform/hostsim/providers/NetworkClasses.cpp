// root\virtualization: the first-generation virtual network (NetworkModel.h). A switch hosts
// its ports (Msvm_HostedAccessPoint); a port that is connected has an active connection to a
// LAN endpoint (Msvm_ActiveConnection): a switch LAN endpoint when the port leads to one of
// the host's adapters, a machine's LAN endpoint otherwise; a switch LAN endpoint is
// implemented by the host's internal or external Ethernet port behind it
// (Msvm_DeviceSAPImplementation).
#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;

namespace {

WmiValue okStatus() { return WmiValue::array(CimType::UInt16, {u16(2)}); }
WmiValue okTexts() { return WmiValue::array(CimType::String, {WmiValue(QStringLiteral("OK"))}); }

QString hostDate(const ProviderContext &ctx, const QDateTime &utc)
{
    const OsFacts &os = ctx.host().os();
    return cimDateTime(utc.isValid() ? utc : os.lastBootUpTimeUtc, os.utcOffsetMinutes);
}

ObjectData switchRow(const ProviderContext &ctx, const VirtualSwitch &s)
{
    ObjectData r = ctx.newInstance(QStringLiteral("Msvm_VirtualSwitch"));
    set(r, "CreationClassName", "Msvm_VirtualSwitch");
    set(r, "Name", s.name);
    set(r, "ElementName", s.elementName);
    set(r, "Caption", "Virtual Switch");
    set(r, "Description", "Microsoft Virtual Switch");
    set(r, "ScopeOfResidence", s.scopeOfResidence);
    set(r, "NumLearnableAddresses", u32(s.learnableAddresses));
    set(r, "MaxVMQOffloads", u32(0));
    set(r, "MaxChimneyOffloads", u32(0));
    set(r, "EnabledState", u16(5));
    set(r, "EnabledDefault", u16(2));
    set(r, "RequestedState", u16(12));
    set(r, "ResetCapability", u16(5));
    set(r, "HealthState", u16(5));
    set(r, "OperationalStatus", okStatus());
    set(r, "StatusDescriptions", okTexts());
    set(r, "Status", "OK");
    set(r, "InstallDate", WmiValue::dateTime(hostDate(ctx, s.createdUtc)));
    set(r, "TimeOfLastStateChange", WmiValue::dateTime(hostDate(ctx, s.createdUtc)));
    return r;
}

ObjectData portRow(const ProviderContext &ctx, const VirtualSwitch &s, const SwitchPort &p, int number)
{
    ObjectData r = ctx.newInstance(QStringLiteral("Msvm_SwitchPort"));
    set(r, "CreationClassName", "Msvm_SwitchPort");
    set(r, "Name", p.name);
    set(r, "SystemCreationClassName", "Msvm_VirtualSwitch");
    set(r, "SystemName", s.name);
    set(r, "ElementName", p.elementName);
    set(r, "Caption", "Switch Port");
    set(r, "Description", "Microsoft Switch Port");
    set(r, "ProtocolType", u16(0));
    set(r, "ProtocolIFType", u16(6)); // Ethernet CSMA/CD
    set(r, "PortNumber", u16(quint32(number)));
    set(r, "ScopeOfResidence", s.scopeOfResidence);
    set(r, "AllowMacSpoofing", false);
    set(r, "BroadcastResetSupported", false);
    set(r, "ChimneyOffloadLimit", u32(0));
    set(r, "ChimneyOffloadUsage", u32(0));
    set(r, "ChimneyOffloadWeight", u32(0));
    set(r, "VMQOffloadLimit", u32(0));
    set(r, "VMQOffloadUsage", u32(0));
    set(r, "VMQOffloadWeight", u32(p.link == SwitchPort::Link::Machine ? 100 : 0));
    set(r, "EnabledState", u16(p.link == SwitchPort::Link::None ? 3 : 2));
    set(r, "EnabledDefault", u16(2));
    set(r, "RequestedState", u16(12));
    set(r, "HealthState", u16(5));
    set(r, "OperationalStatus", okStatus());
    set(r, "StatusDescriptions", okTexts());
    set(r, "Status", "OK");
    set(r, "TimeOfLastStateChange", WmiValue::dateTime(hostDate(ctx, s.createdUtc)));
    return r;
}

const HostAdapter *adapterOf(Host &host, const SwitchPort &p)
{
    if (p.link == SwitchPort::Link::Internal)
        return host.network().internalAdapter(p.target);
    if (p.link == SwitchPort::Link::External)
        return host.network().externalAdapter(p.target);
    return nullptr;
}

// The LAN endpoint at the far end of a connected port; none for an unconnected port.
std::optional<ObjectData> endpointRow(const ProviderContext &ctx, const SwitchPort &p)
{
    Host &h = ctx.host();
    if (p.link == SwitchPort::Link::None)
        return std::nullopt;
    const bool vm = p.link == SwitchPort::Link::Machine;
    const HostAdapter *adapter = adapterOf(h, p);
    if (!vm && !adapter)
        return std::nullopt;
    const QString cls = vm ? QStringLiteral("Msvm_VmLANEndpoint") : QStringLiteral("Msvm_SwitchLANEndpoint");
    ObjectData r = ctx.newInstance(cls);
    set(r, "CreationClassName", cls);
    set(r, "Name", p.name);
    set(r, "SystemCreationClassName", "Msvm_ComputerSystem");
    set(r, "SystemName", vm ? p.target : h.name());
    set(r, "ElementName", vm ? p.elementName : adapter->elementName);
    set(r, "Caption", "LAN Endpoint");
    set(r, "Description", "Microsoft Virtual LAN Endpoint");
    set(r, "OtherTypeDescription", "Virtual Ethernet");
    set(r, "MaxDataSize", u32(1500));
    set(r, "EnabledState", u16(5));
    if (adapter)
        set(r, "MACAddress", adapter->mac);
    if (!vm)
        set(r, "Connected", true);
    return r;
}

ObjectData adapterRow(const ProviderContext &ctx, const HostAdapter &a, bool external)
{
    Host &h = ctx.host();
    const QString cls = external ? QStringLiteral("Msvm_ExternalEthernetPort") : QStringLiteral("Msvm_InternalEthernetPort");
    ObjectData r = ctx.newInstance(cls);
    set(r, "CreationClassName", cls);
    set(r, "DeviceID", a.deviceId);
    set(r, "SystemCreationClassName", "Msvm_ComputerSystem");
    set(r, "SystemName", h.name());
    set(r, "ElementName", a.elementName);
    set(r, "Name", a.elementName);
    set(r, "Caption", "Ethernet Port");
    set(r, "Description", external ? "Microsoft External Ethernet Port" : "Microsoft Internal Ethernet Port");
    set(r, "PermanentAddress", a.mac);
    set(r, "NetworkAddresses", WmiValue::array(CimType::String, {WmiValue(a.mac)}));
    set(r, "MaxSpeed", u64(1000000000));
    set(r, "RequestedSpeed", u64(1000000000));
    set(r, "Speed", u64(1000000000));
    set(r, "MaxDataSize", u32(1500));
    set(r, "EnabledState", u16(5));
    set(r, "HealthState", u16(5));
    set(r, "OperationalStatus", okStatus());
    set(r, "StatusDescriptions", okTexts());
    if (external) {
        bool bound = false;
        for (const VirtualSwitch &s : h.network().switches)
            for (const SwitchPort &p : s.ports)
                bound = bound || (p.link == SwitchPort::Link::External && p.target.compare(a.deviceId, Qt::CaseInsensitive) == 0);
        set(r, "IsBound", bound);
    }
    return r;
}

ObjectData link(const ProviderContext &ctx, const QString &antecedent, const QString &dependent)
{
    ObjectData r = ctx.newInstance();
    set(r, "Antecedent", WmiValue::reference(antecedent));
    set(r, "Dependent", WmiValue::reference(dependent));
    return r;
}

} // namespace

void bindNetworkClasses(Bindings &b)
{
    b.bind("Msvm_SwitchPort").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const VirtualSwitch &sw : ctx.host().network().switches) {
            int number = 0;
            for (const SwitchPort &p : sw.ports)
                rows.push_back(portRow(ctx, sw, p, number++));
        }
    });
    auto endpoints = [](bool vm) {
        return [vm](const ProviderContext &ctx, Rows &rows) {
            for (const VirtualSwitch &sw : ctx.host().network().switches)
                for (const SwitchPort &p : sw.ports)
                    if ((p.link == SwitchPort::Link::Machine) == vm)
                        if (auto r = endpointRow(ctx, p))
                            rows.push_back(std::move(*r));
        };
    };
    b.bind("Msvm_SwitchLANEndpoint").enumerate(endpoints(false));
    b.bind("Msvm_VmLANEndpoint").enumerate(endpoints(true));

    // The host's own adapters.
    b.bind("Msvm_InternalEthernetPort").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const HostAdapter &a : ctx.host().network().internalAdapters)
            rows.push_back(adapterRow(ctx, a, false));
    });
    b.bind("Msvm_ExternalEthernetPort").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const HostAdapter &a : ctx.host().network().externalAdapters)
            rows.push_back(adapterRow(ctx, a, true));
    });

    // The switch itself.
    b.bind("Msvm_VirtualSwitch").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const VirtualSwitch &sw : ctx.host().network().switches)
            rows.push_back(switchRow(ctx, sw));
    });

    // Associations.
    b.bind("Msvm_HostedAccessPoint").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const VirtualSwitch &sw : ctx.host().network().switches) {
            const QString swPath = ctx.pathText(switchRow(ctx, sw));
            int number = 0;
            for (const SwitchPort &p : sw.ports)
                rows.push_back(link(ctx, swPath, ctx.pathText(portRow(ctx, sw, p, number++))));
        }
    });
    b.bind("Msvm_ActiveConnection").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const VirtualSwitch &sw : ctx.host().network().switches) {
            int number = 0;
            for (const SwitchPort &p : sw.ports) {
                const QString portPath = ctx.pathText(portRow(ctx, sw, p, number++));
                if (auto ep = endpointRow(ctx, p)) {
                    ObjectData r = link(ctx, portPath, ctx.pathText(*ep));
                    set(r, "TrafficType", u16(2)); // Ethernet
                    set(r, "IsUnidirectional", false);
                    rows.push_back(std::move(r));
                }
            }
        }
    });
    b.bind("Msvm_DeviceSAPImplementation").enumerate([](const ProviderContext &ctx, Rows &rows) {
        Host &h = ctx.host();
        for (const VirtualSwitch &sw : h.network().switches)
            for (const SwitchPort &p : sw.ports) {
                const HostAdapter *a = adapterOf(h, p);
                auto ep = endpointRow(ctx, p);
                if (!a || !ep)
                    continue;
                const bool external = p.link == SwitchPort::Link::External;
                rows.push_back(link(ctx, ctx.pathText(adapterRow(ctx, *a, external)), ctx.pathText(*ep)));
            }
    });
}

} // namespace hostsim
