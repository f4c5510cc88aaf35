// The first-generation virtual network (NetworkModel.h), root\virtualization. A switch hosts
// its ports (Msvm_HostedAccessPoint); a port that is connected has an active connection to a
// LAN endpoint (Msvm_ActiveConnection): a switch LAN endpoint when the port leads to one of
// the host's adapters, a machine's LAN endpoint otherwise; a switch LAN endpoint is
// implemented by the host's internal or external Ethernet port behind it
// (Msvm_DeviceSAPImplementation), whether a port leads to it or not. The physical adapters
// are also listed in root\virtualization\v2, where a host's own namespace lists them.
#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/NetworkRows.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;

namespace {

// Every row reports one status value, so this array and the one okTexts() returns each hold a
// single element. The two properties are read side by side, entry by entry, so a second status
// here needs a second text there.
WmiValue okStatus() { return WmiValue::array(CimType::UInt16, {u16(2)}); }
WmiValue okTexts() { return WmiValue::array(CimType::String, {WmiValue(QStringLiteral("OK"))}); }

// Turns a stored UTC time into the CIM date text of the host's own time zone. A switch with no
// valid creation time gets the host's last boot time instead, so the date properties are filled
// either way.
QString hostDate(const ProviderContext &ctx, const QDateTime &utc)
{
    const OsFacts &os = ctx.host().os();
    return cimDateTime(utc.isValid() ? utc : os.lastBootUpTimeUtc, os.utcOffsetMinutes);
}

// Follows a port to the host adapter it leads to. The kind of link decides which list its target
// is looked up in. A port that leads to a machine or nowhere gives null, so the caller has to test
// the result.
const HostAdapter *adapterOf(Host &host, const SwitchPort &p)
{
    if (p.link == SwitchPort::Link::Internal)
        return host.network().internalAdapter(p.target);
    if (p.link == SwitchPort::Link::External)
        return host.network().externalAdapter(p.target);
    return nullptr;
}

// Asks from the adapter's side, by device ID, whether a port leads to it. This is separate from
// having an endpoint: an adapter can have an endpoint that no port leads to.
bool isConnected(Host &host, const HostAdapter &a)
{
    return host.network().portToAdapter(a.deviceId) != nullptr;
}

// Builds an association row of the class the context stands for, because newInstance() is given no
// name here. A caller working under another class must switch the context first, as
// connectionRow() does. The order of the two paths matters: the switch, port or adapter comes
// first, and what it hosts, connects to or implements comes second.
ObjectData link(const ProviderContext &ctx, const QString &antecedent, const QString &dependent)
{
    ObjectData r = ctx.newInstance();
    set(r, "Antecedent", WmiValue::reference(antecedent));
    set(r, "Dependent", WmiValue::reference(dependent));
    return r;
}

// Fills what both kinds of LAN endpoint have in common. SystemName and ElementName are left to the
// callers, since one kind belongs to the host and the other to a machine.
ObjectData lanEndpoint(const ProviderContext &ctx, const QString &cls, const QString &name)
{
    ObjectData r = ctx.newInstance(cls);
    set(r, "CreationClassName", cls);
    set(r, "Name", name);
    set(r, "SystemCreationClassName", "Msvm_ComputerSystem");
    set(r, "Caption", "LAN Endpoint");
    set(r, "Description", "Microsoft Virtual LAN Endpoint");
    set(r, "OtherTypeDescription", "Virtual Ethernet");
    set(r, "MaxDataSize", u32(1500));
    set(r, "EnabledState", u16(5));
    set(r, "ProtocolIFType", u16(6)); // Ethernet CSMA/CD
    return r;
}

} // namespace

// The class is named explicitly instead of being taken from the context, because this row is also
// built while Msvm_HostedAccessPoint is being listed, just to get the switch's path.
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

// The port must be the element inside s.ports itself, not a copy of it, because its number is
// found by comparing addresses.
ObjectData portRow(const ProviderContext &ctx, const VirtualSwitch &s, const SwitchPort &p)
{
    int number = 0;
    // Counts the ports ahead of this one, so numbering starts at 0 and the third port of a switch
    // gets PortNumber 2. Removing or reordering ports in the store changes the numbers of those
    // after them.
    while (number < int(s.ports.size()) && &s.ports[size_t(number)] != &p)
        ++number;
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
    set(r, "ScopeOfResidence", p.scopeOfResidence);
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

// The row's Name is the adapter's endpoint, so adapters with an empty one are filtered out before
// this is called. Connected is worked out from the ports on each call and not stored with the
// adapter.
ObjectData switchEndpointRow(const ProviderContext &ctx, const HostAdapter &a)
{
    Host &h = ctx.host();
    ObjectData r = lanEndpoint(ctx, QStringLiteral("Msvm_SwitchLANEndpoint"), a.endpoint);
    set(r, "SystemName", h.name());
    set(r, "ElementName", a.elementName);
    set(r, "MACAddress", a.mac);
    set(r, "Connected", isConnected(h, a));
    return r;
}

// The endpoint takes the port's own name, so a port and its machine endpoint share Name and differ
// by class. SystemName is the port's target, which for this kind of link names the machine.
ObjectData machineEndpointRow(const ProviderContext &ctx, const SwitchPort &p)
{
    ObjectData r = lanEndpoint(ctx, QStringLiteral("Msvm_VmLANEndpoint"), p.name);
    set(r, "SystemName", p.target);
    set(r, "ElementName", p.elementName);
    return r;
}

// The endpoint row is built only for its path. Three cases end without a connection: a port with
// no link, a target that matches none of the host's adapters, and an adapter whose endpoint is
// empty.
std::optional<ObjectData> connectionRow(const ProviderContext &ctx, const VirtualSwitch &s, const SwitchPort &p)
{
    std::optional<ObjectData> endpoint;
    // Machine ports are handled first because adapterOf() returns null for them, which would
    // otherwise look like a port that leads nowhere.
    if (p.link == SwitchPort::Link::Machine) {
        endpoint = machineEndpointRow(ctx, p);
    } else if (const HostAdapter *a = adapterOf(ctx.host(), p); a && !a->endpoint.isEmpty()) {
        endpoint = switchEndpointRow(ctx, *a);
    }
    if (!endpoint)
        return std::nullopt;
    // The context is moved to the association class because a caller may be working under a
    // different one. The port and endpoint rows name their own classes, so their paths come out
    // right under either context.
    ObjectData r = link(ctx.forClass(QStringLiteral("Msvm_ActiveConnection")), ctx.pathText(portRow(ctx, s, p)),
                        ctx.pathText(*endpoint));
    set(r, "TrafficType", u16(2)); // Ethernet
    set(r, "IsUnidirectional", false);
    return r;
}

// The flag must match the list the adapter came from: it selects the class and the description,
// and whether IsBound is set. An adapter that is switched off reports Speed 0 and EnabledState 3,
// while MaxSpeed stays at 1000000000.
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
    set(r, "Speed", u64(a.enabled ? 1000000000 : 0));
    set(r, "MaxDataSize", u32(1500));
    // The class declares 5 (not applicable); the instances report whether the adapter is
    // switched on, 2, or off, 3, and that is what callers filter on.
    set(r, "EnabledState", u16(a.enabled ? 2 : 3));
    set(r, "HealthState", u16(5));
    set(r, "OperationalStatus", okStatus());
    set(r, "StatusDescriptions", okTexts());
    // Only the external class gets IsBound. It uses the same test as the endpoint listing, so an
    // external adapter reports true exactly when it has an endpoint row.
    if (external)
        set(r, "IsBound", !a.endpoint.isEmpty());
    return r;
}

// The lambdas capture nothing and read the network store through the context they are handed, so
// rows reflect the store at the time of the listing. Paths in the association rows come from the
// same row builders as the listed objects; changing a name in a builder therefore changes both
// together.
void bindNetworkClasses(Bindings &b)
{
    b.bind("Msvm_SwitchPort").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const VirtualSwitch &sw : ctx.host().network().switches)
            for (const SwitchPort &p : sw.ports)
                rows.push_back(portRow(ctx, sw, p));
    });
    // Every internal adapter's endpoint, and every bound external adapter's.
    b.bind("Msvm_SwitchLANEndpoint").enumerate([](const ProviderContext &ctx, Rows &rows) {
        const NetworkStore &net = ctx.host().network();
        // Pointers to the two lists let one loop apply the endpoint test to both without copying
        // them.
        for (const auto *list : {&net.internalAdapters, &net.externalAdapters})
            for (const HostAdapter &a : *list)
                if (!a.endpoint.isEmpty())
                    rows.push_back(switchEndpointRow(ctx, a));
    });
    b.bind("Msvm_VmLANEndpoint").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const VirtualSwitch &sw : ctx.host().network().switches)
            for (const SwitchPort &p : sw.ports)
                if (p.link == SwitchPort::Link::Machine)
                    rows.push_back(machineEndpointRow(ctx, p));
    });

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
            // The switch's path is the same for all of its ports, so it is built once per switch.
            // A switch without ports adds no row.
            const QString swPath = ctx.pathText(switchRow(ctx, sw));
            for (const SwitchPort &p : sw.ports)
                rows.push_back(link(ctx, swPath, ctx.pathText(portRow(ctx, sw, p))));
        }
    });
    b.bind("Msvm_ActiveConnection").enumerate([](const ProviderContext &ctx, Rows &rows) {
        // Gives at most one row per port. A switch with three ports, one to a machine, one to an
        // internal adapter that has an endpoint and one unlinked, yields two connections here but
        // three rows in Msvm_HostedAccessPoint.
        for (const VirtualSwitch &sw : ctx.host().network().switches)
            for (const SwitchPort &p : sw.ports)
                if (auto r = connectionRow(ctx, sw, p))
                    rows.push_back(std::move(*r));
    });
    // An adapter and the endpoint it implements, connected or not.
    b.bind("Msvm_DeviceSAPImplementation").enumerate([](const ProviderContext &ctx, Rows &rows) {
        const NetworkStore &net = ctx.host().network();
        // The flag picks the list and is also passed to adapterRow(), so the adapter's path
        // carries the class that matches its list.
        for (const bool external : {false, true})
            for (const HostAdapter &a : external ? net.externalAdapters : net.internalAdapters)
                if (!a.endpoint.isEmpty())
                    rows.push_back(link(ctx, ctx.pathText(adapterRow(ctx, a, external)),
                                        ctx.pathText(switchEndpointRow(ctx, a))));
    });
}

} // namespace hostsim
