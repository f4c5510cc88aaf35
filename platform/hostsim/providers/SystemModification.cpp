// The first-generation management service's changes to an existing machine:
// ModifyVirtualSystem (system settings of the machine or of one of its snapshots),
// ModifyVirtualSystemResources (memory and processor settings, a network adapter's name,
// address and connection) and DestroyVirtualSystem.
//
// Each embedded instance is found by its InstanceID and must belong to the machine that
// ComputerSystem names. Every instance of a call is checked before anything changes, so a
// refused call changes nothing. Choices where the documentation is silent:
// - A missing or unknown ComputerSystem, an instance of another machine or class, and a
//   value out of range return 32773 (Invalid parameter); a machine in the wrong state 32775
//   (Invalid state for this operation).
// - A name must be 1 to 100 characters (the second generation documents the upper bound);
//   a boot order holds each of the four boot devices 0 to 3 once.
// - A snapshot's settings take only a new name; its other values stay as taken.
// - Memory and processor settings change only while the machine is off (3); a machine has
//   1 up to the host's logical processors; a processor reservation and limit lie in
//   0..100000, a weight in 0..10000; memory is at least 1 MB, and with dynamic memory its
//   reservation <= startup <= limit.
// - Modifications complete at once (ReturnValue 0). A machine being destroyed shows
//   EnabledState 32775 until the job completes and the machine leaves the store.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/hostsim/MachineResources.h"
#include "platform/hostsim/MachineSnapshots.h"
#include "platform/hostsim/NetworkModel.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/MethodCodes.h"
#include "platform/hostsim/providers/MethodTargets.h"
#include "platform/wmi/WmiError.h"

#include <QRegularExpression>

namespace hostsim {

using wmi::ObjectData;
using wmi::ObjectPath;
using wmi::WmiValue;

namespace {

using namespace codes;

constexpr quint16 kOff = 3;
constexpr quint16 kSaved = 32769;
constexpr quint16 kDeleting = 32775;

QString text(const ObjectData &o, const char *name)
{
    const WmiValue v = o.value(QLatin1String(name));
    return v.isNull() ? QString() : v.toString();
}

bool given(const ObjectData &o, const char *name) { return !o.value(QLatin1String(name)).isNull(); }

QString ownSettingsId(const VirtualMachine &m) { return QStringLiteral("Microsoft:") + m.name; }

MachineSnapshot *snapshotWithId(VirtualMachine &m, const QString &instanceId)
{
    const QString prefix = QStringLiteral("Microsoft:");
    return instanceId.startsWith(prefix, Qt::CaseInsensitive) ? findSnapshot(m, instanceId.mid(prefix.size()))
                                                               : nullptr;
}

void checkName(MethodCall &call, const ObjectData &settings)
{
    if (!given(settings, "ElementName"))
        return;
    const QString name = text(settings, "ElementName");
    if (name.isEmpty() || name.size() > 100)
        call.refuse(kInvalidParameter);
}

std::optional<QVector<quint16>> bootOrderOf(MethodCall &call, const ObjectData &settings)
{
    const WmiValue v = settings.value(QStringLiteral("BootOrder"));
    if (v.isNull())
        return std::nullopt;
    QVector<quint16> order;
    for (const WmiValue &e : v.elements())
        order << quint16(e.toUInt64());
    QVector<quint16> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != QVector<quint16>{0, 1, 2, 3})
        call.refuse(kInvalidParameter);
    return order;
}

void modifyVirtualSystem(MethodCall &call)
{
    const auto m = machineOfReference(call, QStringLiteral("ComputerSystem"));
    const QVector<ObjectData> instances = call.embedded(QStringLiteral("SystemSettingData"));
    if (instances.size() != 1 || !instances.front().isA(QStringLiteral("Msvm_VirtualSystemSettingData")))
        call.refuse(kInvalidParameter);
    const ObjectData &settings = instances.front();
    const QString id = text(settings, "InstanceID");
    MachineSnapshot *snap = snapshotWithId(*m, id);
    if (!snap && id.compare(ownSettingsId(*m), Qt::CaseInsensitive) != 0)
        call.refuse(kInvalidParameter);
    checkName(call, settings);
    const std::optional<QVector<quint16>> order = snap ? std::nullopt : bootOrderOf(call, settings);

    if (given(settings, "ElementName"))
        (snap ? snap->elementName : m->elementName) = text(settings, "ElementName");
    if (!snap) {
        if (given(settings, "Notes"))
            m->notes = text(settings, "Notes");
        if (given(settings, "BIOSNumLock"))
            m->biosNumLock = settings.value(QStringLiteral("BIOSNumLock")).toBool();
        if (order)
            m->bootOrder = *order;
    }
    ObjectPath p;
    p.server = call.host().name();
    p.nameSpace = call.ctx().nameSpace();
    p.className = QStringLiteral("Msvm_VirtualSystemSettingData");
    p.keys = {{QStringLiteral("InstanceID"), WmiValue(snap ? QStringLiteral("Microsoft:") + snap->id : ownSettingsId(*m))}};
    call.out(QStringLiteral("ModifiedSettingData"), WmiValue::reference(p.path()));
    call.returns(kCompleted);
}

quint64 number(const ObjectData &o, const char *name, quint64 current)
{
    const WmiValue v = o.value(QLatin1String(name));
    return v.isNull() ? current : v.toUInt64();
}

// One resource change, checked; apply() runs once every instance of the call has passed.
struct ResourceChange {
    std::function<void()> apply;
};

ResourceChange memoryChange(MethodCall &call, VirtualMachine &m, const ObjectData &s)
{
    const quint64 quantity = number(s, "VirtualQuantity", m.memoryMb);
    const bool dynamic = given(s, "DynamicMemoryEnabled") ? s.value(QStringLiteral("DynamicMemoryEnabled")).toBool()
                                                          : m.dynamicMemory;
    const quint64 reservation = dynamic ? number(s, "Reservation", m.memoryMinMb) : quantity;
    const quint64 limit = dynamic ? number(s, "Limit", m.memoryMaxMb) : quantity;
    if (quantity < 1 || reservation > quantity || quantity > limit)
        call.refuse(kInvalidParameter);
    VirtualMachine *target = &m;
    return {[=] {
        target->memoryMb = quantity;
        target->memoryMinMb = reservation;
        target->memoryMaxMb = limit;
        target->dynamicMemory = dynamic;
    }};
}

ResourceChange processorChange(MethodCall &call, VirtualMachine &m, const ObjectData &s)
{
    const quint64 count = number(s, "VirtualQuantity", m.processors);
    const quint64 reservation = number(s, "Reservation", m.processorReservation);
    const quint64 limit = number(s, "Limit", m.processorLimit);
    const quint64 weight = number(s, "Weight", m.processorWeight);
    if (count < 1 || count > call.host().os().logicalProcessors || reservation > 100000 || limit > 100000 ||
        weight > 10000)
        call.refuse(kInvalidParameter);
    VirtualMachine *target = &m;
    return {[=] {
        target->processors = quint16(count);
        target->processorReservation = reservation;
        target->processorLimit = limit;
        target->processorWeight = quint32(weight);
    }};
}

// A network adapter's name, address and connection. Connection holds the path of a port of
// one of the host's switches that leads nowhere or to this machine, or an empty text (or
// none) to be connected to nothing; a static address is 12 hexadecimal digits.
ResourceChange adapterChange(MethodCall &call, VirtualMachine &m, const ObjectData &s)
{
    VirtualResource *r = resourceOfInstanceId(m, text(s, "InstanceID"));
    if (!r || !s.isA(r->className()))
        call.refuse(kInvalidParameter);
    QString elementName = r->elementName;
    if (given(s, "ElementName")) {
        elementName = text(s, "ElementName");
        if (elementName.isEmpty() || elementName.size() > 100)
            call.refuse(kInvalidParameter);
    }
    const bool staticMac = given(s, "StaticMacAddress") ? s.value(QStringLiteral("StaticMacAddress")).toBool()
                                                        : r->staticMacAddress;
    QString address = given(s, "Address") ? text(s, "Address") : r->address;
    static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{12}$"));
    if (staticMac && !mac.match(address).hasMatch())
        call.refuse(kInvalidParameter);
    QString port = r->port;
    const WmiValue connection = s.value(QStringLiteral("Connection"));
    if (!connection.isNull()) {
        const QVector<WmiValue> e = connection.elements();
        const QString path = e.isEmpty() || e.first().isNull() ? QString() : e.first().toString();
        port.clear();
        if (!path.isEmpty()) {
            WmiValue name;
            try {
                const ObjectPath p = ObjectPath::parse(path);
                if (p.className.compare(QLatin1String("Msvm_SwitchPort"), Qt::CaseInsensitive) == 0)
                    name = pathKey(p, QStringLiteral("Name"));
            } catch (const wmi::WmiError &) {
            }
            const SwitchPort *target = name.isNull() ? nullptr : call.host().network().findPort(name.toString());
            if (!target || (target->link != SwitchPort::Link::None &&
                            !(target->link == SwitchPort::Link::Machine &&
                              target->target.compare(m.name, Qt::CaseInsensitive) == 0)))
                call.refuse(kInvalidParameter);
            port = target->name;
        }
    }
    Host *host = &call.host();
    const QString machineName = m.name;
    return {[=] {
        const QString before = r->port;
        r->elementName = elementName;
        r->staticMacAddress = staticMac;
        r->address = address;
        r->port = port;
        if (!before.isEmpty() && before.compare(port, Qt::CaseInsensitive) != 0)
            host->network().connectMachine(before, QString());
        if (!port.isEmpty())
            host->network().connectMachine(port, machineName);
    }};
}

void modifyVirtualSystemResources(MethodCall &call)
{
    const auto m = machineOfReference(call, QStringLiteral("ComputerSystem"));
    const QVector<ObjectData> instances = call.embedded(QStringLiteral("ResourceSettingData"));
    if (instances.isEmpty())
        call.refuse(kInvalidParameter);
    std::vector<ResourceChange> changes;
    for (const ObjectData &s : instances) {
        const QString id = text(s, "InstanceID");
        // Found by InstanceID, and only among this machine's resources.
        if (s.isA(QStringLiteral("Msvm_MemorySettingData")) &&
            id.compare(memorySettingsInstanceId(*m), Qt::CaseInsensitive) == 0) {
            if (m->enabledState != kOff)
                call.refuse(kInvalidState);
            changes.push_back(memoryChange(call, *m, s));
        } else if (s.isA(QStringLiteral("Msvm_ProcessorSettingData")) &&
                   id.compare(processorSettingsInstanceId(*m), Qt::CaseInsensitive) == 0) {
            if (m->enabledState != kOff)
                call.refuse(kInvalidState);
            changes.push_back(processorChange(call, *m, s));
        } else if (s.isA(QStringLiteral("Msvm_SyntheticEthernetPortSettingData")) ||
                   s.isA(QStringLiteral("Msvm_EmulatedEthernetPortSettingData"))) {
            changes.push_back(adapterChange(call, *m, s));
        } else {
            call.refuse(kInvalidParameter);
        }
    }
    for (const ResourceChange &c : changes)
        c.apply();
    call.returns(kCompleted);
}

void destroyVirtualSystem(MethodCall &call)
{
    const auto m = machineOfReference(call, QStringLiteral("ComputerSystem"));
    if (m->enabledState != kOff && m->enabledState != kSaved)
        call.refuse(kInvalidState);
    m->enabledState = kDeleting;
    m->timeOfLastStateChangeUtc = corvana::Clock::instance()->wallUtc();
    JobSpec job;
    job.caption = QStringLiteral("Destroying Virtual Machine");
    job.jobType = 3;
    job.affectedSystem = m->name;
    const QString name = m->name;
    job.onCompleted = [name](Host &host) {
        auto &ms = host.hyperV().machines;
        ms.erase(std::remove_if(ms.begin(), ms.end(),
                                [&](const auto &x) { return x->name.compare(name, Qt::CaseInsensitive) == 0; }),
                 ms.end());
    };
    call.startJob(std::move(job));
}

} // namespace

void bindSystemModificationClasses(Bindings &b)
{
    // A machine and its current settings (its snapshots' settings define no state of it).
    b.bind(QStringLiteral("Msvm_SettingsDefineState")).enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const auto &m : ctx.host().hyperV().machines) {
            ObjectPath system;
            system.server = ctx.host().name();
            system.nameSpace = ctx.nameSpace();
            system.className = QStringLiteral("Msvm_ComputerSystem");
            system.keys = {{QStringLiteral("CreationClassName"), WmiValue("Msvm_ComputerSystem")},
                           {QStringLiteral("Name"), WmiValue(m->name)}};
            ObjectPath settings;
            settings.server = system.server;
            settings.nameSpace = system.nameSpace;
            settings.className = QStringLiteral("Msvm_VirtualSystemSettingData");
            settings.keys = {{QStringLiteral("InstanceID"), WmiValue(ownSettingsId(*m))}};
            ObjectData r = ctx.newInstance();
            set(r, QStringLiteral("ManagedElement"), WmiValue::reference(system.path()));
            set(r, QStringLiteral("SettingData"), WmiValue::reference(settings.path()));
            rows.push_back(std::move(r));
        }
    });
    // First generation only: the second-generation service does not describe these methods.
    b.bind(QStringLiteral("Msvm_VirtualSystemManagementService"))
        .onMethod(QStringLiteral("ModifyVirtualSystem"), modifyVirtualSystem)
        .onMethod(QStringLiteral("ModifyVirtualSystemResources"), modifyVirtualSystemResources)
        .onMethod(QStringLiteral("DestroyVirtualSystem"), destroyVirtualSystem);
}

} // namespace hostsim
