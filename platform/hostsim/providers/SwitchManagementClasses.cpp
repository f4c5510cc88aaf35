// Msvm_VirtualSwitchManagementService, root\virtualization: creates and removes switches,
// ports and the host's internal adapters, connects ports to LAN endpoints, and binds the
// host's physical adapters (NetworkModel.h). Every reference and name is checked before
// anything changes, so a refused call changes nothing.
//
// The pages name only the service's codes. Where they are silent:
// - A reference that is missing, malformed, of another class or host, or to an object that
//   is not there, a name that is empty or already taken (switch names among the host's
//   switches, port names among all its ports, internal adapters by the name they were made
//   with), and a port given twice or ports of two switches to SetupSwitch: 32773 (Invalid
//   parameter).
// - Connecting a port that leads somewhere already, or an endpoint that a port leads to,
//   binding a bound or disabled adapter, unbinding one that is not bound, tearing down an
//   adapter no port leads to, disconnecting a port that leads nowhere: 32775 (Invalid
//   state for this operation).
// - A friendly name may not be empty; a port without one is named by its Name. A switch
//   without NumLearnableAddresses learns 1024.
// - DeleteSwitch takes the switch's ports along but leaves the host's adapters: an internal
//   adapter stays until it is deleted, an external one stays bound until it is unbound.
//   Unbinding or deleting an adapter cuts the port that led to it; deleting a port a
//   machine uses leaves the machine's adapter pointing at a port that is gone.
// - An internal adapter made here has the DeviceID "Microsoft:" + its Name.
// - SetupSwitch and TeardownSwitch return 4096 with a job, whose run time the lab sets
//   (NetworkStore::setupSwitchMs, 0 by default: the job has completed when the call
//   returns); their changes are made when the job completes. SetupSwitch binds the adapter,
//   connects the external port to it, makes the internal adapter and connects the internal
//   port to it; TeardownSwitch undoes that and leaves both ports on the switch.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/NetworkRows.h"
#include "platform/hostsim/providers/MethodCodes.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"
#include "platform/wmi/WmiError.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::ObjectPath;
using wmi::WmiValue;

namespace {

using namespace codes;


QString text(const MethodCall &call, const char *name)
{
    const WmiValue v = call.in(QLatin1String(name));
    return v.isNull() ? QString() : v.toString();
}

bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The key of the object a reference parameter names, when it names one of class cls on this
// host in this namespace; refuses the call otherwise.
QString referencedKey(const MethodCall &call, const char *param, const char *cls, const char *key)
{
    const WmiValue v = call.in(QLatin1String(param));
    if (v.isNull())
        call.refuse(kInvalidParameter);
    ObjectPath p;
    try {
        p = ObjectPath::parse(v.toString());
    } catch (const wmi::WmiError &) {
        call.refuse(kInvalidParameter);
    }
    if (!same(p.className, QLatin1String(cls)) || (!p.server.isEmpty() && !call.host().answersTo(p.server)) ||
        (!p.nameSpace.isEmpty() && namespaceKind(p.nameSpace) != call.ctx().kind()))
        call.refuse(kInvalidParameter);
    const WmiValue k = pathKey(p, QLatin1String(key));
    if (k.isNull() || k.toString().isEmpty())
        call.refuse(kInvalidParameter);
    return k.toString();
}

VirtualSwitch &switchParam(const MethodCall &call, const char *param)
{
    VirtualSwitch *s = call.host().network().findSwitch(referencedKey(call, param, "Msvm_VirtualSwitch", "Name"));
    if (!s)
        call.refuse(kInvalidParameter);
    return *s;
}

SwitchPort &portParam(const MethodCall &call, const char *param)
{
    SwitchPort *p = call.host().network().findPort(referencedKey(call, param, "Msvm_SwitchPort", "Name"));
    if (!p)
        call.refuse(kInvalidParameter);
    return *p;
}

HostAdapter &adapterParam(const MethodCall &call, const char *param, bool external)
{
    NetworkStore &net = call.host().network();
    const QString id = referencedKey(call, param, external ? "Msvm_ExternalEthernetPort" : "Msvm_InternalEthernetPort",
                                     "DeviceID");
    HostAdapter *a = external ? net.externalAdapter(id) : net.internalAdapter(id);
    if (!a)
        call.refuse(kInvalidParameter);
    return *a;
}

QString internalDeviceId(const QString &name) { return QStringLiteral("Microsoft:") + name; }

void outPath(MethodCall &call, const char *param, const ObjectData &row)
{
    call.out(QLatin1String(param), WmiValue::reference(call.ctx().pathText(row)));
}

// A port leads to the adapter behind an endpoint.
void connect(SwitchPort &port, const HostAdapter &adapter, bool external)
{
    port.link = external ? SwitchPort::Link::External : SwitchPort::Link::Internal;
    port.target = adapter.deviceId;
}

void startNetworkJob(MethodCall &call, const QString &caption, std::function<void(NetworkStore &)> change)
{
    JobSpec job;
    job.caption = caption;
    job.queuedMs = 0;
    job.startingMs = 0;
    job.runningMs = call.host().network().setupSwitchMs;
    job.onCompleted = [change = std::move(change)](Host &h) { change(h.network()); };
    call.startJob(std::move(job));
}

void createSwitch(MethodCall &call)
{
    NetworkStore &net = call.host().network();
    const QString name = text(call, "Name");
    const QString friendly = text(call, "FriendlyName");
    if (name.trimmed().isEmpty() || friendly.isEmpty() || net.findSwitch(name))
        call.refuse(kInvalidParameter);
    VirtualSwitch &s = net.addSwitch(friendly, name);
    const WmiValue learn = call.in(QStringLiteral("NumLearnableAddresses"));
    if (!learn.isNull())
        s.learnableAddresses = quint32(learn.toUInt64());
    s.scopeOfResidence = text(call, "ScopeOfResidence");
    outPath(call, "CreatedVirtualSwitch", switchRow(call.ctx(), s));
    call.returns(kCompleted);
}

void deleteSwitch(MethodCall &call)
{
    NetworkStore &net = call.host().network();
    const QString name = switchParam(call, "VirtualSwitch").name;
    std::erase_if(net.switches, [&](const VirtualSwitch &s) { return same(s.name, name); });
    call.returns(kCompleted);
}

void createSwitchPort(MethodCall &call)
{
    NetworkStore &net = call.host().network();
    VirtualSwitch &s = switchParam(call, "VirtualSwitch");
    const QString name = text(call, "Name");
    if (name.trimmed().isEmpty() || net.findPort(name))
        call.refuse(kInvalidParameter);
    SwitchPort &p = net.addPort(s);
    const QString friendly = text(call, "FriendlyName");
    p.name = name;
    p.elementName = friendly.isEmpty() ? name : friendly;
    p.scopeOfResidence = text(call, "ScopeOfResidence");
    outPath(call, "CreatedSwitchPort", portRow(call.ctx(), s, p));
    call.returns(kCompleted);
}

void deleteSwitchPort(MethodCall &call)
{
    call.host().network().removePort(portParam(call, "SwitchPort").name);
    call.returns(kCompleted);
}

void createInternalEthernetPort(MethodCall &call)
{
    NetworkStore &net = call.host().network();
    const QString name = text(call, "Name");
    const QString friendly = text(call, "FriendlyName");
    if (name.trimmed().isEmpty() || friendly.isEmpty() || net.internalAdapter(internalDeviceId(name)))
        call.refuse(kInvalidParameter);
    const HostAdapter &a = net.addInternalAdapter(friendly, internalDeviceId(name));
    outPath(call, "CreatedInternalEthernetPort", adapterRow(call.ctx(), a, false));
    call.returns(kCompleted);
}

void deleteInternalEthernetPort(MethodCall &call)
{
    NetworkStore &net = call.host().network();
    const QString id = adapterParam(call, "InternalEthernetPort", false).deviceId;
    net.disconnectAdapter(id);
    std::erase_if(net.internalAdapters, [&](const HostAdapter &a) { return same(a.deviceId, id); });
    call.returns(kCompleted);
}

void connectSwitchPort(MethodCall &call)
{
    NetworkStore &net = call.host().network();
    SwitchPort &port = portParam(call, "SwitchPort");
    bool external = false;
    HostAdapter *adapter =
        net.adapterOfEndpoint(referencedKey(call, "LANEndpoint", "Msvm_SwitchLANEndpoint", "Name"), &external);
    if (!adapter)
        call.refuse(kInvalidParameter);
    if (port.link != SwitchPort::Link::None || net.portToAdapter(adapter->deviceId))
        call.refuse(kInvalidState);
    connect(port, *adapter, external);
    VirtualSwitch &s = *net.switchOfPort(port.name);
    outPath(call, "ActiveConnection", *connectionRow(call.ctx(), s, port));
    call.returns(kCompleted);
}

void disconnectSwitchPort(MethodCall &call)
{
    SwitchPort &port = portParam(call, "SwitchPort");
    if (port.link == SwitchPort::Link::None)
        call.refuse(kInvalidState);
    port.link = SwitchPort::Link::None;
    port.target.clear();
    call.returns(kCompleted);
}

void bindExternalEthernetPort(MethodCall &call)
{
    HostAdapter &a = adapterParam(call, "ExternalEthernetPort", true);
    if (!a.enabled || !a.endpoint.isEmpty())
        call.refuse(kInvalidState);
    call.host().network().bind(a);
    call.returns(kCompleted);
}

void unbindExternalEthernetPort(MethodCall &call)
{
    HostAdapter &a = adapterParam(call, "ExternalEthernetPort", true);
    if (a.endpoint.isEmpty())
        call.refuse(kInvalidState);
    call.host().network().disconnectAdapter(a.deviceId);
    a.endpoint.clear();
    call.returns(kCompleted);
}

void setupSwitch(MethodCall &call)
{
    NetworkStore &net = call.host().network();
    const SwitchPort &externalPort = portParam(call, "ExternalSwitchPort");
    const SwitchPort &internalPort = portParam(call, "InternalSwitchPort");
    const HostAdapter &adapter = adapterParam(call, "ExternalEthernetPort", true);
    const QString internalName = text(call, "InternalEthernetPortName");
    const QString internalFriendly = text(call, "InternalEthernetPortFriendlyName");
    if (&externalPort == &internalPort || net.switchOfPort(externalPort.name) != net.switchOfPort(internalPort.name) ||
        internalName.trimmed().isEmpty() || internalFriendly.isEmpty() ||
        net.internalAdapter(internalDeviceId(internalName)))
        call.refuse(kInvalidParameter);
    if (externalPort.link != SwitchPort::Link::None || internalPort.link != SwitchPort::Link::None || !adapter.enabled ||
        !adapter.endpoint.isEmpty())
        call.refuse(kInvalidState);
    const QString ext = externalPort.name, in = internalPort.name, device = adapter.deviceId;
    startNetworkJob(call, QStringLiteral("Setting up switch"), [=](NetworkStore &n) {
        // What went in the meantime is left out.
        HostAdapter *a = n.externalAdapter(device);
        SwitchPort *e = n.findPort(ext);
        SwitchPort *i = n.findPort(in);
        if (a && a->endpoint.isEmpty() && e && e->link == SwitchPort::Link::None) {
            n.bind(*a);
            connect(*e, *a, true);
        }
        if (!n.internalAdapter(internalDeviceId(internalName))) {
            const HostAdapter &created = n.addInternalAdapter(internalFriendly, internalDeviceId(internalName));
            if (i && i->link == SwitchPort::Link::None)
                connect(*i, created, false);
        }
    });
}

void teardownSwitch(MethodCall &call)
{
    NetworkStore &net = call.host().network();
    const HostAdapter &adapter = adapterParam(call, "ExternalEthernetPort", true);
    const SwitchPort *externalPort = net.portToAdapter(adapter.deviceId);
    QString internal;
    if (call.given(QStringLiteral("InternalEthernetPort"))) {
        const HostAdapter &a = adapterParam(call, "InternalEthernetPort", false);
        const SwitchPort *p = net.portToAdapter(a.deviceId);
        if (externalPort && (!p || net.switchOfPort(p->name) != net.switchOfPort(externalPort->name)))
            call.refuse(kInvalidParameter);
        internal = a.deviceId;
    }
    if (adapter.endpoint.isEmpty() || !externalPort)
        call.refuse(kInvalidState);
    const QString device = adapter.deviceId;
    startNetworkJob(call, QStringLiteral("Tearing down switch"), [=](NetworkStore &n) {
        n.disconnectAdapter(device);
        if (HostAdapter *a = n.externalAdapter(device))
            a->endpoint.clear();
        if (!internal.isEmpty()) {
            n.disconnectAdapter(internal);
            std::erase_if(n.internalAdapters, [&](const HostAdapter &a) { return same(a.deviceId, internal); });
        }
    });
}

ObjectData serviceRow(const ProviderContext &ctx)
{
    ObjectData r = ctx.newInstance();
    set(r, QStringLiteral("SystemName"), ctx.host().name());
    set(r, QStringLiteral("SystemCreationClassName"), QStringLiteral("Msvm_ComputerSystem"));
    set(r, QStringLiteral("Started"), true);
    set(r, QStringLiteral("HealthState"), u16(5));
    set(r, QStringLiteral("OperationalStatus"), WmiValue::array(CimType::UInt16, {u16(2)}));
    set(r, QStringLiteral("StatusDescriptions"), WmiValue::array(CimType::String, {WmiValue(QStringLiteral("OK"))}));
    return r;
}

} // namespace

void bindSwitchManagementClasses(Bindings &b)
{
    b.bind(QStringLiteral("Msvm_VirtualSwitchManagementService"))
        .enumerate([](const ProviderContext &ctx, Rows &rows) { rows.push_back(serviceRow(ctx)); })
        .onMethod(QStringLiteral("CreateSwitch"), createSwitch)
        .onMethod(QStringLiteral("DeleteSwitch"), deleteSwitch)
        .onMethod(QStringLiteral("CreateSwitchPort"), createSwitchPort)
        .onMethod(QStringLiteral("DeleteSwitchPort"), deleteSwitchPort)
        .onMethod(QStringLiteral("CreateInternalEthernetPortDynamicMac"), createInternalEthernetPort)
        .onMethod(QStringLiteral("DeleteInternalEthernetPort"), deleteInternalEthernetPort)
        .onMethod(QStringLiteral("ConnectSwitchPort"), connectSwitchPort)
        .onMethod(QStringLiteral("DisconnectSwitchPort"), disconnectSwitchPort)
        .onMethod(QStringLiteral("BindExternalEthernetPort"), bindExternalEthernetPort)
        .onMethod(QStringLiteral("UnbindExternalEthernetPort"), unbindExternalEthernetPort)
        .onMethod(QStringLiteral("SetupSwitch"), setupSwitch)
        .onMethod(QStringLiteral("TeardownSwitch"), teardownSwitch);
}

} // namespace hostsim
