/*
 * Keeps a host's virtual switches, their ports and the host's adapters, and the links between
 * them. A port's link tells how to read its target: as an adapter's device id or as a machine's
 * name. Links are texts looked up on demand, so whoever removes or renames one end must deal with
 * the other. The lab loader builds its network through the same add and bind methods that other
 * callers use, adapters first, because a switch may be bound to one. The add methods return
 * references into the lists, which further additions to the same list may invalidate.
 */
#include "platform/hostsim/NetworkModel.h"

#include "platform/hostsim/CimText.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Exception.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <algorithm>

namespace hostsim {

namespace {
bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A locally administered address in the range Hyper-V hands out (00-15-5D).
QString newMac()
{
    // The bound is exclusive, so the number fits six hex digits. Padding keeps the address at
    // twelve characters: 0x2A gives 00155D00002A.
    const quint32 low = QRandomGenerator::global()->bounded(0x1000000u);
    return QStringLiteral("00155D%1").arg(low, 6, 16, QLatin1Char('0')).toUpper();
}

// One template serves const and plain lists, so the pointer returned is const exactly when the
// list is.
template <typename Adapters>
auto *byDeviceId(Adapters &list, const QString &deviceId)
{
    for (auto &a : list)
        if (same(a.deviceId, deviceId))
            return &a;
    // The null needs the same pointer type as the return above for the return type to be deduced.
    // decltype does not run front(), so an empty list is fine.
    return decltype(&list.front())(nullptr);
}

// Only for these links is the target a device id. Callers test this first so that a machine's name
// is never compared as one.
bool leadsToAdapter(const SwitchPort &p)
{
    return p.link == SwitchPort::Link::Internal || p.link == SwitchPort::Link::External;
}
} // namespace

VirtualSwitch *NetworkStore::findSwitch(const QString &name)
{
    for (auto &s : switches)
        if (same(s.name, name))
            return &s;
    return nullptr;
}

SwitchPort *NetworkStore::findPort(const QString &name)
{
    for (auto &s : switches)
        for (auto &p : s.ports)
            if (same(p.name, name))
                return &p;
    return nullptr;
}

VirtualSwitch *NetworkStore::switchOfPort(const QString &portName)
{
    for (auto &s : switches)
        for (const auto &p : s.ports)
            if (same(p.name, portName))
                return &s;
    return nullptr;
}

HostAdapter *NetworkStore::externalAdapter(const QString &deviceId) { return byDeviceId(externalAdapters, deviceId); }
HostAdapter *NetworkStore::internalAdapter(const QString &deviceId) { return byDeviceId(internalAdapters, deviceId); }

const HostAdapter *NetworkStore::externalAdapter(const QString &deviceId) const
{
    return byDeviceId(externalAdapters, deviceId);
}

const HostAdapter *NetworkStore::internalAdapter(const QString &deviceId) const
{
    return byDeviceId(internalAdapters, deviceId);
}

HostAdapter *NetworkStore::adapterOfEndpoint(const QString &endpointName, bool *external)
{
    // An external adapter gets its endpoint only when it is bound, so an empty name could
    // otherwise match an unbound one.
    if (endpointName.isEmpty())
        return nullptr;
    // Internal adapters are searched first. The flag is written only on a match, so a caller must
    // not read it after a null result.
    for (const bool ext : {false, true})
        for (HostAdapter &a : ext ? externalAdapters : internalAdapters)
            if (same(a.endpoint, endpointName)) {
                if (external)
                    *external = ext;
                return &a;
            }
    return nullptr;
}

SwitchPort *NetworkStore::portToAdapter(const QString &deviceId)
{
    for (auto &s : switches)
        for (auto &p : s.ports)
            if (leadsToAdapter(p) && same(p.target, deviceId))
                return &p;
    return nullptr;
}

// Lists the ports in switch order, then port order. The pointers reach into the switches' own
// lists, so use them before ports or switches are added or removed.
std::vector<SwitchPort *> NetworkStore::portsOfMachine(const QString &machineName)
{
    std::vector<SwitchPort *> r;
    for (auto &s : switches)
        for (auto &p : s.ports)
            if (p.link == SwitchPort::Link::Machine && same(p.target, machineName))
                r.push_back(&p);
    return r;
}

VirtualSwitch &NetworkStore::addSwitch(const QString &elementName, const QString &name)
{
    VirtualSwitch s;
    // The name is settled first because an empty elementName falls back to it.
    s.name = name.isEmpty() ? newGuid() : name;
    s.elementName = elementName.isEmpty() ? s.name : elementName;
    s.createdUtc = corvana::Clock::instance()->wallUtc();
    switches.push_back(std::move(s));
    return switches.back();
}

HostAdapter &NetworkStore::addExternalAdapter(const QString &elementName, const QString &deviceId)
{
    HostAdapter a;
    // A generated id is a GUID in braces, whereas an internal adapter's starts with "Microsoft:".
    // No endpoint is given here; bind does that.
    a.deviceId = deviceId.isEmpty() ? QLatin1Char('{') + newGuid() + QLatin1Char('}') : deviceId;
    a.elementName = elementName;
    a.mac = newMac();
    externalAdapters.push_back(std::move(a));
    return externalAdapters.back();
}

HostAdapter &NetworkStore::addInternalAdapter(const QString &elementName, const QString &deviceId)
{
    HostAdapter a;
    a.deviceId = deviceId.isEmpty() ? QStringLiteral("Microsoft:") + newGuid() : deviceId;
    a.elementName = elementName;
    a.mac = newMac();
    // An internal adapter has its endpoint from the start, since addInternal connects it to a
    // switch without calling bind.
    a.endpoint = newGuid();
    internalAdapters.push_back(std::move(a));
    return internalAdapters.back();
}

SwitchPort &NetworkStore::addPort(VirtualSwitch &sw, SwitchPort::Link link, const QString &target,
                                  const QString &elementName)
{
    SwitchPort p;
    p.name = newGuid();
    p.elementName = elementName.isEmpty() ? p.name : elementName;
    p.link = link;
    p.target = target;
    // The scope is copied once, so changing the switch's scope later does not reach ports that
    // already exist.
    p.scopeOfResidence = sw.scopeOfResidence;
    sw.ports.push_back(std::move(p));
    return sw.ports.back();
}

void NetworkStore::bind(HostAdapter &adapter)
{
    // An endpoint that is already there is kept, so binding again does not change the name others
    // may look it up by.
    if (adapter.endpoint.isEmpty())
        adapter.endpoint = newGuid();
}

SwitchPort &NetworkStore::bindExternal(VirtualSwitch &sw, const QString &adapterDeviceId)
{
    // An unknown device id only skips the binding; the port is added all the same. The lab loader
    // therefore checks the adapter before it calls this.
    if (HostAdapter *a = externalAdapter(adapterDeviceId))
        bind(*a);
    return addPort(sw, SwitchPort::Link::External, adapterDeviceId, QStringLiteral("ExternalSwitchPort"));
}

SwitchPort &NetworkStore::addInternal(VirtualSwitch &sw)
{
    // The adapter comes first because the port needs its device id as target. It goes into another
    // list than the switches, so sw stays valid.
    const QString deviceId = addInternalAdapter(sw.elementName).deviceId;
    return addPort(sw, SwitchPort::Link::Internal, deviceId, QStringLiteral("InternalSwitchPort"));
}

// An empty machine name disconnects the port. Whatever the port led to before is overwritten
// without a check, so a caller that must not take a port from another owner looks first, as
// applySnapshot does.
bool NetworkStore::connectMachine(const QString &portName, const QString &machineName)
{
    SwitchPort *p = findPort(portName);
    if (!p)
        return false;
    p->link = machineName.isEmpty() ? SwitchPort::Link::None : SwitchPort::Link::Machine;
    p->target = machineName;
    return true;
}

void NetworkStore::disconnectAdapter(const QString &deviceId)
{
    // Goes through all ports rather than stopping at the first match as portToAdapter does, so no
    // port is left leading to the adapter.
    for (auto &s : switches)
        for (auto &p : s.ports)
            if (leadsToAdapter(p) && same(p.target, deviceId)) {
                p.link = SwitchPort::Link::None;
                p.target.clear();
            }
}

bool NetworkStore::removeSwitch(const QString &name)
{
    auto it = std::find_if(switches.begin(), switches.end(), [&](const VirtualSwitch &s) { return same(s.name, name); });
    if (it == switches.end())
        return false;
    // Internal adapters exist for their switch and go with it, while external ones stay, with
    // their endpoints. This runs before the switch is erased because the loop reads its ports.
    for (const SwitchPort &p : it->ports)
        if (p.link == SwitchPort::Link::Internal)
            internalAdapters.erase(std::remove_if(internalAdapters.begin(), internalAdapters.end(),
                                                  [&](const HostAdapter &a) { return same(a.deviceId, p.target); }),
                                   internalAdapters.end());
    switches.erase(it);
    return true;
}

// Only the port goes. An adapter its target names stays in the store, unlike in removeSwitch.
bool NetworkStore::removePort(const QString &name)
{
    for (auto &s : switches) {
        auto it = std::find_if(s.ports.begin(), s.ports.end(), [&](const SwitchPort &p) { return same(p.name, name); });
        if (it != s.ports.end()) {
            s.ports.erase(it);
            return true;
        }
    }
    return false;
}

void loadNetworkFromJson(NetworkStore &store, const QJsonObject &hostEntry)
{
    // A host entry without "network" gives an empty object, so both loops below do nothing and the
    // setup time is 0.
    const QJsonObject net = hostEntry.value(QLatin1String("network")).toObject();
    store.setupSwitchMs = qint64(net.value(QLatin1String("setupSwitchMs")).toDouble(0));
    for (const QJsonValue &v : net.value(QLatin1String("adapters")).toArray()) {
        const QJsonObject o = v.toObject();
        HostAdapter &a = store.addExternalAdapter(o.value(QLatin1String("elementName")).toString(),
                                                  o.value(QLatin1String("deviceId")).toString());
        const QString mac = o.value(QLatin1String("mac")).toString();
        // Without a "mac" the random address from addExternalAdapter stays.
        if (!mac.isEmpty())
            a.mac = mac;
        a.enabled = o.value(QLatin1String("enabled")).toBool(true);
    }
    for (const QJsonValue &v : net.value(QLatin1String("switches")).toArray()) {
        const QJsonObject o = v.toObject();
        // The reference holds for the whole turn: the calls below add adapters and ports but no
        // switch.
        VirtualSwitch &sw =
            store.addSwitch(o.value(QLatin1String("elementName")).toString(), o.value(QLatin1String("name")).toString());
        // Must be set before any port is added, because addPort copies it into the port.
        sw.scopeOfResidence = o.value(QLatin1String("scopeOfResidence")).toString();
        const QString external = o.value(QLatin1String("external")).toString();
        if (!external.isEmpty()) {
            const HostAdapter *adapter = nullptr;
            // The file may name the adapter by elementName or device id. The search does not stop
            // at a match, so of two adapters with the same elementName the later one is taken.
            for (const HostAdapter &a : store.externalAdapters)
                if (same(a.elementName, external) || same(a.deviceId, external))
                    adapter = &a;
            if (!adapter)
                throw corvana::Exception(QStringLiteral("Lab file: switch \"%1\" is bound to an adapter the host lacks: %2")
                                             .arg(sw.elementName, external));
            if (!adapter->enabled)
                throw corvana::Exception(QStringLiteral("Lab file: switch \"%1\" is bound to a disabled adapter: %2")
                                             .arg(sw.elementName, external));
            // Passes the device id rather than the file's text, since port targets are compared
            // with device ids.
            store.bindExternal(sw, adapter->deviceId);
        }
        if (o.value(QLatin1String("internal")).toBool(false))
            store.addInternal(sw);
        for (const QJsonValue &pv : o.value(QLatin1String("ports")).toArray()) {
            const QJsonObject p = pv.toObject();
            const QString machine = p.value(QLatin1String("machine")).toString();
            // A port entry without a machine becomes an unconnected port that can be linked later
            // through connectMachine.
            SwitchPort &port = store.addPort(sw, machine.isEmpty() ? SwitchPort::Link::None : SwitchPort::Link::Machine,
                                             machine, p.value(QLatin1String("elementName")).toString());
            const QString name = p.value(QLatin1String("name")).toString();
            // Replaces the GUID that addPort has just generated.
            if (!name.isEmpty())
                port.name = name;
        }
    }
}

} // namespace hostsim
