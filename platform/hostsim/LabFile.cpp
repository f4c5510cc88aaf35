/*
 * Turns a JSON lab description into a lab with filled hosts. Parsing checks the document's outer
 * shape, then handles the host entries in list order: first the fixed facts become a HostConfig,
 * then the registered host has its machines, network, files and load values loaded. Values read
 * through the helpers here stop the load with an exception when they have the wrong type, while
 * plain toBool, toArray and toObject reads quietly fall back. Relative times are resolved against
 * the injectable clock at load time.
 */
#include "platform/hostsim/LabFile.h"

#include "platform/hostsim/SnapshotFiles.h"
#include "platform/hostsim/MachineSnapshots.h"

#include "platform/hostsim/CimText.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/runtime/Exception.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace hostsim {

namespace {
[[noreturn]] void bad(const QString &what)
{
    throw corvana::Exception(QStringLiteral("Lab file: ") + what);
}

// Missing and null both give the default. Text is accepted as well as a number, which lets a value
// above 2^53 be written exactly where a JSON double would round it. Negative numbers are refused
// and fractions are cut off, so 3.9 becomes 3.
quint64 u64(const QJsonValue &v, quint64 def, const QString &key)
{
    if (v.isUndefined() || v.isNull())
        return def;
    if (v.isString()) {
        bool ok = false;
        const quint64 r = v.toString().toULongLong(&ok);
        if (!ok)
            bad(key + QStringLiteral(" is not a number"));
        return r;
    }
    if (!v.isDouble() || v.toDouble() < 0)
        bad(key + QStringLiteral(" is not a number"));
    return quint64(v.toDouble());
}

// Here null counts as a wrong type and throws; leaving the key out is the way to get the default.
QString str(const QJsonObject &o, const char *key, const QString &def = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return def;
    if (!v.isString())
        bad(QLatin1String(key) + QStringLiteral(" is not a text"));
    return v.toString();
}

// An absent or empty text gives an invalid QDateTime, which callers test with isValid. An offset
// is converted, so 08:00 at +02:00 is stored as 06:00 UTC; a time without a zone is read as local
// time.
QDateTime utcTime(const QJsonObject &o, const char *key)
{
    const QString t = str(o, key);
    if (t.isEmpty())
        return {};
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        bad(QLatin1String(key) + QStringLiteral(" is not an ISO date-time"));
    return d.toUTC();
}
} // namespace

HostConfig hostConfigFromJson(const QJsonObject &h)
{
    HostConfig c;
    c.name = str(h, "name");
    c.local = h.value(QLatin1String("local")).toBool(false);
    // A local host can be reached as "." without a name; another host would have nothing in its
    // name field to be found by.
    if (c.name.isEmpty() && !c.local)
        bad(QStringLiteral("a host without a name"));
    for (const QJsonValue &a : h.value(QLatin1String("aliases")).toArray())
        c.aliases << a.toString();
    c.version = str(h, "version", c.version);
    c.hyperV = h.value(QLatin1String("hyperV")).toBool(c.hyperV);
    c.reachable = h.value(QLatin1String("reachable")).toBool(c.reachable);
    c.latencyMs = qint64(u64(h.value(QLatin1String("latencyMs")), 0, QStringLiteral("latencyMs")));
    c.callDelayMs = qint64(u64(h.value(QLatin1String("callDelayMs")), 0, QStringLiteral("callDelayMs")));
    for (const QJsonValue &v : h.value(QLatin1String("credentials")).toArray()) {
        const QJsonObject o = v.toObject();
        c.credentials.push_back({str(o, "user"), str(o, "password")});
    }
    const QJsonObject os = h.value(QLatin1String("os")).toObject();
    OsFacts &f = c.os;
    f.caption = str(os, "caption");
    // Read without str because null is allowed here: it clears the text, while a missing key keeps
    // the default from OsFacts.
    if (os.contains(QLatin1String("csdVersion")))
        f.csdVersion = os.value(QLatin1String("csdVersion")).toString();
    f.servicePackMajor = quint16(u64(os.value(QLatin1String("servicePackMajor")), 0, QStringLiteral("servicePackMajor")));
    f.servicePackMinor = quint16(u64(os.value(QLatin1String("servicePackMinor")), 0, QStringLiteral("servicePackMinor")));
    f.osArchitecture = str(os, "osArchitecture", f.osArchitecture);
    f.productType = quint32(u64(os.value(QLatin1String("productType")), f.productType, QStringLiteral("productType")));
    f.systemDirectory = str(os, "systemDirectory", f.systemDirectory);
    f.windowsDirectory = str(os, "windowsDirectory", f.windowsDirectory);
    f.systemDrive = str(os, "systemDrive", f.systemDrive);
    f.lastBootUpTimeUtc = utcTime(os, "lastBootUpTime");
    // An explicit boot time wins over an uptime. The uptime is turned into a fixed moment once, so
    // 3600 loaded at 12:00 gives a boot at 11:00 and the uptime then grows with the clock.
    if (!f.lastBootUpTimeUtc.isValid() && os.contains(QLatin1String("uptimeSeconds")))
        f.lastBootUpTimeUtc = corvana::Clock::instance()->wallUtc().addSecs(
            -qint64(u64(os.value(QLatin1String("uptimeSeconds")), 0, QStringLiteral("uptimeSeconds"))));
    f.installDateUtc = utcTime(os, "installDate");
    f.utcOffsetMinutes = os.value(QLatin1String("utcOffsetMinutes")).toInt(0);
    f.totalVisibleMemoryKb = u64(os.value(QLatin1String("totalVisibleMemoryKb")), f.totalVisibleMemoryKb, QStringLiteral("totalVisibleMemoryKb"));
    f.freePhysicalMemoryKb = u64(os.value(QLatin1String("freePhysicalMemoryKb")), f.freePhysicalMemoryKb, QStringLiteral("freePhysicalMemoryKb"));
    f.totalPhysicalMemoryBytes = u64(os.value(QLatin1String("totalPhysicalMemoryBytes")), 0, QStringLiteral("totalPhysicalMemoryBytes"));
    f.domain = str(os, "domain", f.domain);
    f.manufacturer = str(os, "manufacturer", f.manufacturer);
    f.model = str(os, "model", f.model);
    f.systemType = str(os, "systemType", f.systemType);
    f.logicalProcessors = quint32(u64(os.value(QLatin1String("logicalProcessors")), f.logicalProcessors, QStringLiteral("logicalProcessors")));
    f.processors = quint32(u64(os.value(QLatin1String("processors")), f.processors, QStringLiteral("processors")));
    // The whole entry is kept with the host, so keys not read here stay available later.
    c.data = h;
    return c;
}

void loadHostModel(Host &host, const QJsonObject &entry)
{
    // Held for the whole load, so the part loaders below run under it and another thread that
    // takes it sees the finished model.
    std::lock_guard lock(host.mutex());
    for (const QJsonValue &v : entry.value(QLatin1String("machines")).toArray()) {
        const QJsonObject o = v.toObject();
        auto m = std::make_shared<VirtualMachine>();
        // The name seeds the load curves, thumbnail colour and device GUIDs, so giving one in the
        // file keeps them the same from load to load.
        m->name = str(o, "name", newGuid());
        m->elementName = str(o, "elementName", m->name);
        m->enabledState = quint16(u64(o.value(QLatin1String("enabledState")), 3, QStringLiteral("enabledState")));
        m->healthState = quint16(u64(o.value(QLatin1String("healthState")), 5, QStringLiteral("healthState")));
        // Must be set before loadMachineResources, which reads the disks, media and device options
        // from it.
        m->data = o;
        // Comes after enabledState is read, because it converts that number to the stored form.
        loadMachineInventory(*m, o, corvana::Clock::instance()->wallUtc());
        host.hyperV().machines.push_back(m);
    }
    host.hyperV().newMachineDelayMs =
        qint64(u64(entry.value(QLatin1String("newMachineDelayMs")), 0, QStringLiteral("newMachineDelayMs")));
    loadRegistryFromJson(host, entry);
    loadServiceSettingsFromJson(host, entry);
    loadFileStoreFromJson(host, entry);
    // The network has to be in place before the machine resources, since a machine gets a network
    // adapter for each switch port that belongs to it.
    loadNetworkFromJson(host.network(), entry);
    loadMachineResources(host);
    loadSnapshotConfigurations(host);
    writeSnapshotFiles(host);
    loadPerfFromJson(host.perf(), entry);
    const QJsonObject processes = entry.value(QLatin1String("processes")).toObject();
    if (processes.contains(QLatin1String("createReturnValue")))
        host.processes().createReturnValue = quint32(
            u64(processes.value(QLatin1String("createReturnValue")), 0, QStringLiteral("createReturnValue")));
}

// Entries are handled one by one and the first bad one ends the load. Hosts added before it stay
// in the lab passed in, and so does a host whose own model failed halfway. An empty list is valid
// and adds nothing.
void addHostsFromJson(Lab &lab, const QJsonObject &root)
{
    const QJsonValue hosts = root.value(QLatin1String("hosts"));
    if (!hosts.isArray())
        bad(QStringLiteral("no \"hosts\" list"));
    for (const QJsonValue &v : hosts.toArray()) {
        if (!v.isObject())
            bad(QStringLiteral("a host entry is not an object"));
        auto host = lab.addHost(hostConfigFromJson(v.toObject()));
        loadHostModel(*host, v.toObject());
    }
}

std::shared_ptr<Lab> labFromJson(const QByteArray &json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        bad(err.errorString() + QStringLiteral(" at offset ") + QString::number(err.offset));
    if (!doc.isObject())
        bad(QStringLiteral("the document is not an object"));
    // The lab is local until it is returned, so a failure in the host entries discards it and the
    // caller gets the exception, not a half-filled lab.
    auto lab = Lab::create();
    addHostsFromJson(*lab, doc.object());
    return lab;
}

} // namespace hostsim
