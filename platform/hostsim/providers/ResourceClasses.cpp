// The machines' resource allocation settings in root\virtualization (MachineResources.h):
// Msvm_ResourceAllocationSettingData for controllers, drives and media, and the synthetic
// and emulated Ethernet port setting data for network adapters; each class also lists the
// default instances of its kinds ("Microsoft:Definition\<pool>\Default"), which hold no
// machine's Name.
//
// A snapshot's resources are listed too, as it keeps them (MachineSnapshots.h): their
// InstanceIDs name the snapshot's GUID where the machine's name its Name.
//
// Choices where the platform's documentation is silent: a resource is Automatic-allocated
// and -deallocated, its PoolID names its kind's pool, MappingBehavior and OtherResourceType
// are null; a drive's and a controller's Address is its position; an adapter connected to
// nothing has a null Connection.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineSnapshots.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/NetworkRows.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::ObjectPath;
using wmi::WmiValue;

namespace {

WmiValue strings(const QStringList &values)
{
    if (values.isEmpty())
        return WmiValue::null(CimType::String, true);
    QVector<WmiValue> e;
    for (const QString &v : values)
        e << WmiValue(v);
    return WmiValue::array(CimType::String, e);
}

bool hasProperty(const ObjectData &row, const char *name) { return row.property(QLatin1String(name)) != nullptr; }

QString poolId(const ResourceKindInfo &k) { return QStringLiteral("Microsoft:") + QLatin1String(k.poolGuid); }

// Whose resources a row shows: a machine's current ones or a snapshot's.
struct ResourceOwner {
    QString id; // the machine's Name or the snapshot's GUID
    const std::vector<VirtualResource> *resources = nullptr;
};

ResourceOwner ownerOf(const VirtualMachine &m) { return {m.name, &m.resources}; }
ResourceOwner ownerOf(const MachineSnapshot &s) { return {s.id, &s.configuration.resources}; }

QString instanceIdOf(const ResourceOwner &o, const VirtualResource &r)
{
    return QStringLiteral("Microsoft:") + o.id + QLatin1Char('\\') + r.deviceId;
}

const VirtualResource *resourceOf(const ResourceOwner &o, const QString &deviceId)
{
    for (const VirtualResource &r : *o.resources)
        if (r.deviceId.compare(deviceId, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

// The path text of a resource row, as its children's Parent holds it.
QString resourcePath(const ProviderContext &ctx, const ResourceOwner &o, const VirtualResource &r)
{
    ObjectPath p;
    p.server = ctx.host().name();
    p.nameSpace = ctx.nameSpace();
    p.className = r.className();
    p.keys = {{QStringLiteral("InstanceID"), WmiValue(instanceIdOf(o, r))}};
    return p.path();
}

// The path of the switch port an adapter is connected to; empty when the port is gone.
QString portPath(const ProviderContext &ctx, const QString &port)
{
    NetworkStore &net = ctx.host().network();
    const VirtualSwitch *sw = net.switchOfPort(port);
    const SwitchPort *p = net.findPort(port);
    if (!sw || !p)
        return {};
    return ctx.pathText(portRow(ctx.forClass(QStringLiteral("Msvm_SwitchPort")), *sw, *p));
}

void fillCommon(ObjectData &row, const ResourceKindInfo &k)
{
    set(row, "ResourceType", u16(k.resourceType));
    set(row, "ResourceSubType", k.resourceSubType);
    set(row, "AllocationUnits", k.allocationUnits);
    set(row, "Description", QStringLiteral("Settings for the ") + QLatin1String(k.resourceSubType) + QLatin1Char('.'));
    set(row, "PoolID", poolId(k));
    set(row, "ConsumerVisibility", u16(3));
    set(row, "AutomaticAllocation", true);
    set(row, "AutomaticDeallocation", true);
    set(row, "MappingBehavior", WmiValue::null(CimType::UInt16));
    set(row, "OtherResourceType", WmiValue::null(CimType::String));
}

ObjectData resourceRow(const ProviderContext &ctx, const ResourceOwner &o, const VirtualResource &r)
{
    const ResourceKindInfo &k = r.info();
    ObjectData row = ctx.newInstance(r.className());
    fillCommon(row, k);
    set(row, "InstanceID", instanceIdOf(o, r));
    set(row, "Caption", r.caption);
    set(row, "ElementName", r.elementName);
    set(row, "Address", r.address.isEmpty() ? WmiValue::null(CimType::String) : WmiValue(r.address));
    set(row, "HostResource", strings(r.hostResource));
    set(row, "VirtualQuantity", u64(r.virtualQuantity));
    set(row, "Reservation", u64(r.reservation));
    set(row, "Limit", u64(r.limit));
    set(row, "Weight", u32(r.weight));
    const VirtualResource *parent = r.parentId.isEmpty() ? nullptr : resourceOf(o, r.parentId);
    set(row, "Parent", parent ? WmiValue(resourcePath(ctx, o, *parent)) : WmiValue::null(CimType::String));
    if (k.resourceType == 10) {
        const QString port = r.port.isEmpty() ? QString() : portPath(ctx, r.port);
        set(row, "Connection", port.isEmpty() ? WmiValue::null(CimType::String, true) : strings({port}));
        set(row, "StaticMacAddress", r.staticMacAddress);
    } else {
        set(row, "Connection", strings(r.connection));
    }
    if (hasProperty(row, "VirtualSystemIdentifiers"))
        set(row, "VirtualSystemIdentifiers", strings(r.virtualSystemIdentifiers));
    for (const QString &name : r.nulls)
        if (wmi::PropertyData *p = row.property(name))
            p->value = WmiValue::null(p->type, p->isArray);
    return row;
}

ObjectData defaultRow(const ProviderContext &ctx, const ResourceKindInfo &k)
{
    ObjectData row = ctx.newInstance(QLatin1String(k.className));
    fillCommon(row, k);
    set(row, "InstanceID", defaultResourceInstanceId(k));
    set(row, "Caption", k.caption);
    set(row, "ElementName", k.elementName);
    set(row, "VirtualQuantity", u64(1));
    set(row, "Reservation", u64(1));
    set(row, "Limit", u64(1));
    set(row, "Weight", u32(0));
    if (k.resourceType == 10)
        set(row, "StaticMacAddress", false);
    return row;
}

bool ofClass(const ProviderContext &ctx, const ResourceKindInfo &k)
{
    return ctx.cls().name.compare(QLatin1String(k.className), Qt::CaseInsensitive) == 0;
}

// A query that asks for the resources of one machine names its Name; a host of many
// machines then builds only that machine's rows (the query still filters them).
bool plainName(const QString &name)
{
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            return false;
    return !name.isEmpty();
}

bool asked(const ProviderContext &ctx, const QString &ownerId)
{
    const QString &q = ctx.queryText();
    return q.isEmpty() || !plainName(ownerId) || !q.contains(QLatin1String("LIKE"), Qt::CaseInsensitive) ||
           !q.contains(QLatin1String("InstanceID"), Qt::CaseInsensitive) || q.contains(ownerId, Qt::CaseInsensitive) ||
           q.contains(QLatin1String("Default"), Qt::CaseInsensitive);
}

void ownerRows(const ProviderContext &ctx, const ResourceOwner &o, Rows &rows)
{
    if (!asked(ctx, o.id))
        return;
    for (const VirtualResource &r : *o.resources)
        if (ofClass(ctx, r.info()))
            rows.push_back(resourceRow(ctx, o, r));
}

void resourceRows(const ProviderContext &ctx, Rows &rows)
{
    for (const ResourceKindInfo &k : resourceKinds())
        if (ofClass(ctx, k))
            rows.push_back(defaultRow(ctx, k));
    for (const auto &m : ctx.host().hyperV().machines) {
        ownerRows(ctx, ownerOf(*m), rows);
        for (const MachineSnapshot &s : m->snapshots)
            ownerRows(ctx, ownerOf(s), rows);
    }
}

std::optional<ObjectData> resourceByPath(const ProviderContext &ctx, const ObjectPath &path)
{
    const WmiValue key = pathKey(path, QStringLiteral("InstanceID"));
    if (key.isNull())
        return std::nullopt;
    const QString id = key.toString();
    for (const ResourceKindInfo &k : resourceKinds())
        if (ofClass(ctx, k) && id.compare(defaultResourceInstanceId(k), Qt::CaseInsensitive) == 0)
            return defaultRow(ctx, k);
    const QString prefix = QStringLiteral("Microsoft:");
    if (!id.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype slash = id.indexOf(QLatin1Char('\\'));
    if (slash < 0)
        return std::nullopt;
    const QString ownerId = id.mid(prefix.size(), slash - prefix.size());
    ResourceOwner owner;
    if (const auto m = ctx.host().hyperV().machine(ownerId))
        owner = ownerOf(*m);
    else if (const auto of = machineOfSnapshot(ctx.host(), ownerId))
        owner = ownerOf(*findSnapshot(*of, ownerId));
    else
        return std::nullopt;
    const VirtualResource *r = resourceOf(owner, id.mid(slash + 1));
    if (!r || !ofClass(ctx, r->info()))
        return std::nullopt;
    return resourceRow(ctx, owner, *r);
}

} // namespace

void bindResourceClasses(Bindings &b)
{
    for (const char *cls : {"Msvm_ResourceAllocationSettingData", "Msvm_SyntheticEthernetPortSettingData",
                            "Msvm_EmulatedEthernetPortSettingData"})
        b.bind(QLatin1String(cls)).enumerate(resourceRows).onGet(resourceByPath);
}

} // namespace hostsim
