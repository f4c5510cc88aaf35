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
    const quint32 low = QRandomGenerator::global()->bounded(0x1000000u);
    return QStringLiteral("00155D%1").arg(low, 6, 16, QLatin1Char('0')).toUpper();
}
} // namespace

VirtualSwitch *NetworkStore::findSwitch(const QString &name)
{
    for (auto &s : switches)
        if (same(s.name, name))
            return &s;
    return nullptr;
}

const HostAdapter *NetworkStore::externalAdapter(const QString &deviceId) const
{
    for (const auto &a : externalAdapters)
        if (same(a.deviceId, deviceId))
            return &a;
    return nullptr;
}

const HostAdapter *NetworkStore::internalAdapter(const QString &deviceId) const
{
    for (const auto &a : internalAdapters)
        if (same(a.deviceId, deviceId))
            return &a;
    return nullptr;
}

VirtualSwitch &NetworkStore::addSwitch(const QString &elementName, const QString &name)
{
    VirtualSwitch s;
    s.name = name.isEmpty() ? newGuid() : name;
    s.elementName = elementName.isEmpty() ? s.name : elementName;
    s.createdUtc = corvana::Clock::instance()->wallUtc();
    switches.push_back(std::move(s));
    return switches.back();
}

HostAdapter &NetworkStore::addExternalAdapter(const QString &elementName, const QString &deviceId)
{
    HostAdapter a;
    a.deviceId = deviceId.isEmpty() ? QLatin1Char('{') + newGuid() + QLatin1Char('}') : deviceId;
    a.elementName = elementName;
    a.mac = newMac();
    externalAdapters.push_back(std::move(a));
    return externalAdapters.back();
}

SwitchPort &NetworkStore::addPort(VirtualSwitch &sw, SwitchPort::Link link, const QString &target,
                                  const QString &elementName)
{
    SwitchPort p;
    p.name = newGuid();
    p.elementName = elementName.isEmpty() ? p.name : elementName;
    p.link = link;
    p.target = target;
    sw.ports.push_back(std::move(p));
    return sw.ports.back();
}

SwitchPort &NetworkStore::bindExternal(VirtualSwitch &sw, const QString &adapterDeviceId)
{
    return addPort(sw, SwitchPort::Link::External, adapterDeviceId, QStringLiteral("ExternalSwitchPort"));
}

SwitchPort &NetworkStore::addInternal(VirtualSwitch &sw)
{
    HostAdapter a;
    a.deviceId = QStringLiteral("Microsoft:") + newGuid();
    a.elementName = sw.elementName;
    a.mac = newMac();
    internalAdapters.push_back(a);
    return addPort(sw, SwitchPort::Link::Internal, a.deviceId, QStringLiteral("InternalSwitchPort"));
}

bool NetworkStore::removeSwitch(const QString &name)
{
    auto it = std::find_if(switches.begin(), switches.end(), [&](const VirtualSwitch &s) { return same(s.name, name); });
    if (it == switches.end())
        return false;
    for (const SwitchPort &p : it->ports)
        if (p.link == SwitchPort::Link::Internal)
            internalAdapters.erase(std::remove_if(internalAdapters.begin(), internalAdapters.end(),
                                                  [&](const HostAdapter &a) { return same(a.deviceId, p.target); }),
                                   internalAdapters.end());
    switches.erase(it);
    return true;
}

void loadNetworkFromJson(NetworkStore &store, const QJsonObject &hostEntry)
{
    const QJsonObject net = hostEntry.value(QLatin1String("network")).toObject();
    for (const QJsonValue &v : net.value(QLatin1String("adapters")).toArray()) {
        const QJsonObject o = v.toObject();
        HostAdapter &a = store.addExternalAdapter(o.value(QLatin1String("elementName")).toString(),
                                                  o.value(QLatin1String("deviceId")).toString());
        const QString mac = o.value(QLatin1String("mac")).toString();
        if (!mac.isEmpty())
            a.mac = mac;
    }
    for (const QJsonValue &v : net.value(QLatin1String("switches")).toArray()) {
        const QJsonObject o = v.toObject();
        VirtualSwitch &sw =
            store.addSwitch(o.value(QLatin1String("elementName")).toString(), o.value(QLatin1String("name")).toString());
        sw.scopeOfResidence = o.value(QLatin1String("scopeOfResidence")).toString();
        const QString external = o.value(QLatin1String("external")).toString();
        if (!external.isEmpty()) {
            const HostAdapter *adapter = nullptr;
            for (const HostAdapter &a : store.externalAdapters)
                if (same(a.elementName, external) || same(a.deviceId, external))
                    adapter = &a;
            if (!adapter)
                throw corvana::Exception(QStringLiteral("Lab file: switch \"%1\" is bound to an adapter the host lacks: %2")
                                             .arg(sw.elementName, external));
            store.bindExternal(sw, adapter->deviceId);
        }
        if (o.value(QLatin1String("internal")).toBool(false))
            store.addInternal(sw);
        for (const QJsonValue &pv : o.value(QLatin1String("ports")).toArray()) {
            const QJsonObject p = pv.toObject();
            const QString machine = p.value(QLatin1String("machine")).toString();
            SwitchPort &port = store.addPort(sw, machine.isEmpty() ? SwitchPort::Link::None : SwitchPort::Link::Machine,
                                             machine, p.value(QLatin1String("elementName")).toString());
            const QString name = p.value(QLatin1String("name")).toString();
            if (!name.isEmpty())
                port.name = name;
        }
    }
}

} // namespace hostsim
