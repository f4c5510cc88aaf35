// The machine inventory of both Hyper-V views: settings data (a machine's own settings and
// its snapshots), global settings (first generation only), heartbeats, virtual processors,
// processor and memory settings, and the management service's summary and thumbnail
// methods. Everything is read from the host store; MachineModel.h says what a machine
// shows at a moment.
//
// Choices where the platform's documentation is silent: snapshot settings rows are keyed
// "Microsoft:" + the snapshot's own GUID (so a LIKE on the machine's GUID finds only its
// own row); first-generation automatic actions use 0 none / 1 restart or save / 2 always
// or shut down; the first-generation provider of 6.0 has no dynamic memory, so its memory
// settings lack DynamicMemoryEnabled; a machine that is off has no screen (thumbnail null);
// a machine in state 32775 is being deleted, and GetSummaryInformation fails for it.
#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Logging.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/hostsim/MachineSnapshots.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"
#include "platform/runtime/Clock.h"
#include "platform/wmi/WmiError.h"

#include <QHash>
#include <mutex>

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::ObjectPath;
using wmi::WmiValue;

namespace {

// Device parts of the instance IDs, one per kind of device.
const char *const kProcessorDevice = "B637F346-6A0E-4DEC-AF52-BD70CB80A21D";
const char *const kMemoryDevice = "4764334D-E001-4176-82EE-5594EC9B530E";
const char *const kHeartbeatDevice = "84EAAE65-2F2E-45F5-9BB5-0E857DC8EB47";

// The moment used for loads, uptimes and thumbnails comes from the shared clock. Callers that need
// several values for one moment take it once and pass it on.
QDateTime now() { return corvana::Clock::instance()->wallUtc(); }


// Each element carries the UInt16 type as well as the array. An empty list gives an empty array,
// not a null.
WmiValue u16Array(const QVector<quint16> &values)
{
    QVector<WmiValue> e;
    e.reserve(values.size());
    for (quint16 v : values)
        e << u16(v);
    return WmiValue::array(CimType::UInt16, e);
}

// As with u16Array, an empty list stays an empty array, and a single empty string makes an array
// of one element.
WmiValue strings(const QStringList &values)
{
    QVector<WmiValue> e;
    for (const QString &v : values)
        e << WmiValue(v);
    return WmiValue::array(CimType::String, e);
}

// An invalid time gives a null of type DateTime; a valid one is written with the host's UTC
// offset.
WmiValue when(const ProviderContext &ctx, const QDateTime &utc)
{
    if (!utc.isValid())
        return WmiValue::null(CimType::DateTime);
    return WmiValue::dateTime(cimDateTime(utc, ctx.host().os().utcOffsetMinutes));
}

// Serial-number-like texts that stay the same for a machine.
QString serialOf(const QString &name, int salt)
{
    // The name is raised to upper case so that its spelling does not change the serial, and the
    // salt seeds the hash so that one machine's serials differ from each other. With h =
    // 1234567890 and salt 3 the groups are 7890, 3456 and 23757 % 10000 = 3757, giving
    // 7890-3456-3757. The last group depends on the salt alone and is the same for all machines.
    const quint32 h = quint32(qHash(name.toUpper(), size_t(salt)));
    return QStringLiteral("%1-%2-%3")
        .arg(h % 10000, 4, 10, QLatin1Char('0'))
        .arg((h / 10000) % 10000, 4, 10, QLatin1Char('0'))
        .arg(quint32(salt) * 7919u % 10000u, 4, 10, QLatin1Char('0'));
}

// settingsTarget takes this form apart again by cutting off the prefix, so the two have to change
// together.
QString ownInstanceId(const VirtualMachine &m) { return QStringLiteral("Microsoft:") + m.name; }
QString snapshotInstanceId(const MachineSnapshot &s) { return QStringLiteral("Microsoft:") + s.id; }

// Path text of a settings row by its InstanceID.
QString settingsPath(const ProviderContext &ctx, const QString &instanceId)
{
    // Server and namespace come from the asking context, so a link made in one view leads to a
    // settings row of that same view.
    ObjectPath p;
    p.server = ctx.host().name();
    p.nameSpace = ctx.nameSpace();
    p.className = QStringLiteral("Msvm_VirtualSystemSettingData");
    p.keys = {{QStringLiteral("InstanceID"), WmiValue(instanceId)}};
    return p.path();
}

// The machine (and snapshot) a settings row's InstanceID names.
struct SettingsTarget {
    // Empty when the id or path named nothing; callers test this before they use the target.
    std::shared_ptr<VirtualMachine> machine;
    // Null means the machine's own settings. Otherwise it points into the machine's snapshots
    // list, so it holds only as long as that list is not changed.
    const MachineSnapshot *snapshot = nullptr;
};

// Where each machine and snapshot stands in a host's store, so a summary call on a host of
// thousands of machines does not walk them all. An entry is trusted only while the store
// still holds that machine at that place; otherwise the index is built again.
struct StoreIndex {
    // Places are positions and not pointers, so an entry left over from a removed machine can be
    // checked against the present lists before it is used.
    QHash<QString, QPair<int, int>> places; // upper-case id -> machine, snapshot (-1: the machine)
};

// Finds a machine or snapshot by id in at most two tries. The first uses the index as it stands;
// if the id is missing or its place now holds something else, the index is rebuilt and the second
// try reads the new one. An id the store does not hold fails both tries and gives an empty target.
SettingsTarget lookUp(Host &host, const QString &id)
{
    static std::mutex mutex;
    // Indexes are kept by the host's address. One left behind by an earlier host at the same
    // address is caught by the checks on position and id below.
    static QHash<const Host *, StoreIndex> indexes;
    const auto &machines = host.hyperV().machines;
    const QString key = id.toUpper();
    // Held to the end of the function, because index refers into the shared table and an insertion
    // for another host could move it.
    std::lock_guard lock(mutex);
    StoreIndex &index = indexes[&host];
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto it = index.places.constFind(key);
        // The list may have become shorter since the index was built, so the position is tested
        // before it is used.
        if (it != index.places.constEnd() && size_t(it->first) < machines.size()) {
            const auto &m = machines[size_t(it->first)];
            // The id at the place is compared again, since removing a machine shifts those behind
            // it: an entry for position 5 may now find what used to be at 6.
            if (it->second < 0 && m->name.compare(id, Qt::CaseInsensitive) == 0)
                return {m, nullptr};
            if (it->second >= 0 && it->second < m->snapshots.size() &&
                m->snapshots[it->second].id.compare(id, Qt::CaseInsensitive) == 0)
                return {m, &m->snapshots[it->second]};
        }
        // Everything is dropped before the walk, so that ids of removed machines and snapshots do
        // not stay in the index.
        index.places.clear();
        for (size_t i = 0; i < machines.size(); ++i) {
            index.places.insert(machines[i]->name.toUpper(), {int(i), -1});
            for (int s = 0; s < machines[i]->snapshots.size(); ++s)
                index.places.insert(machines[i]->snapshots[s].id.toUpper(), {int(i), s});
        }
    }
    return {};
}

SettingsTarget settingsTarget(Host &host, const QString &instanceId)
{
    if (!instanceId.startsWith(QLatin1String("Microsoft:"), Qt::CaseInsensitive))
        return {};
    // The prefix "Microsoft:" is 10 characters long and the rest must be the bare id. An id with a
    // further part, such as the \Global of the global settings, therefore finds no machine.
    return lookUp(host, instanceId.mid(10));
}

// Resolves the text of a settings path to its machine or snapshot. Text that cannot be parsed is
// logged and, like a path without a fitting key, gives an empty target. What that means is up to
// the caller: the summary returns an entry with an empty Name, the thumbnail method refuses.
SettingsTarget targetOfPath(Host &host, const QString &pathText)
{
    try {
        const ObjectPath p = ObjectPath::parse(pathText);
        // A key without a name is accepted as well, for the short path form that gives only the
        // value after the class name. The first key that fits decides.
        for (const auto &k : p.keys)
            if (k.first.compare(QLatin1String("InstanceID"), Qt::CaseInsensitive) == 0 || k.first.isEmpty())
                return settingsTarget(host, k.second.toString());
    } catch (const wmi::WmiError &) {
        corvana::LogSwallowed(lcHostsim(), QStringLiteral("reading the settings path ") + pathText, host.name());
    }
    return {};
}

// ---- settings data ----

ObjectData settingsRow(const ProviderContext &ctx, const VirtualMachine &m, const MachineSnapshot *snap)
{
    // Builds the row for a machine's own settings when snap is null, and for that snapshot
    // otherwise. Only the number lock, boot order and notes are read from the snapshot's saved
    // configuration; data roots and automatic actions come from the machine in both cases.
    ObjectData r = ctx.newInstance();
    const bool v2 = ctx.isV2();
    set(r, "InstanceID", snap ? snapshotInstanceId(*snap) : ownInstanceId(m));
    set(r, "ElementName", snap ? snap->elementName : m.elementName);
    set(r, "Description", snap ? QStringLiteral("Snapshot settings for the virtual machine")
                               : QStringLiteral("Active settings for the virtual machine"));
    set(r, "CreationTime", when(ctx, snap ? snap->createdUtc : m.createdUtc));
    // For a snapshot this is the one before it, for the machine's own row its current snapshot. An
    // empty id, where the chain ends, becomes a null Parent instead of a path that leads nowhere.
    const QString parent = snap ? snap->parent : m.currentSnapshot;
    set(r, "Parent", parent.isEmpty() ? WmiValue::null(CimType::String)
                                      : WmiValue(settingsPath(ctx, QStringLiteral("Microsoft:") + parent)));
    set(r, "BIOSGUID", QStringLiteral("{") + m.name + QStringLiteral("}"));
    set(r, "BIOSSerialNumber", serialOf(m.name, 1));
    set(r, "BaseBoardSerialNumber", serialOf(m.name, 2));
    set(r, "ChassisSerialNumber", serialOf(m.name, 3));
    set(r, "ChassisAssetTag", serialOf(m.name, 4));
    set(r, "BIOSNumLock", snap ? snap->configuration.biosNumLock : m.biosNumLock);
    set(r, "BootOrder", u16Array(snap ? snap->configuration.bootOrder : m.bootOrder));
    // The first generation gives the notes as one string, the second as an array with that string
    // as its only element, even when it is empty.
    const QString notes = snap ? snap->configuration.notes : m.notes;
    // The first-generation row ends here; the properties set further down are for the second
    // generation only.
    if (!v2) {
        set(r, "SystemName", m.name);
        set(r, "SettingType", u16(snap ? 5 : 3));
        set(r, "Notes", notes);
        return r;
    }
    set(r, "VirtualSystemIdentifier", m.name);
    set(r, "VirtualSystemType", snap ? QStringLiteral("Microsoft:Hyper-V:Snapshot:Realized")
                                     : QStringLiteral("Microsoft:Hyper-V:System:Realized"));
    set(r, "ConfigurationID", snap ? snap->id : m.name);
    set(r, "Notes", strings({notes}));
    set(r, "ConfigurationDataRoot", m.externalDataRoot);
    set(r, "SnapshotDataRoot", m.externalDataRoot);
    set(r, "SuspendDataRoot", m.externalDataRoot);
    set(r, "SwapFileDataRoot", m.externalDataRoot);
    set(r, "LogDataRoot", m.externalDataRoot);
    set(r, "ConfigurationFile", m.externalDataRoot + QStringLiteral("\\Virtual Machines\\") + m.name + QStringLiteral(".xml"));
    // Second-generation action numbers are the first's plus 2.
    set(r, "AutomaticStartupAction", u16(m.automaticStartupAction + 2u));
    set(r, "AutomaticShutdownAction", u16(m.automaticShutdownAction + 2u));
    set(r, "AutomaticRecoveryAction", u16(m.automaticRecoveryAction + 2u));
    set(r, "AutomaticStartupActionDelay", WmiValue::dateTime(cimInterval(0)));
    set(r, "AdditionalRecoveryInformation", QString());
    set(r, "AllowFullSCSICommandSet", false);
    set(r, "DebugChannelId", u32(0));
    set(r, "DebugPort", u32(0));
    set(r, "DebugPortEnabled", u16(0));
    set(r, "IsSaved", m.enabledState == 32769);
    set(r, "Version", ctx.schema().version().atLeast(6, 3) ? QStringLiteral("5.0") : QStringLiteral("4.0"));
    set(r, "VirtualSystemSubType", QStringLiteral("Microsoft:Hyper-V:SubType:1"));
    return r;
}

// A machine's own row comes first and its snapshots follow directly, in the order of the list.
void settingsRows(const ProviderContext &ctx, Rows &rows)
{
    for (const auto &m : ctx.host().hyperV().machines) {
        rows.push_back(settingsRow(ctx, *m, nullptr));
        for (const MachineSnapshot &s : m->snapshots)
            rows.push_back(settingsRow(ctx, *m, &s));
    }
}

ObjectData globalRow(const ProviderContext &ctx, const VirtualMachine &m)
{
    // The automatic actions are given here as they are stored, while settingsRow adds 2 for the
    // second generation: a stored 1 shows as 1 in this row and as 3 there.
    ObjectData r = ctx.newInstance();
    set(r, "InstanceID", ownInstanceId(m) + QStringLiteral("\\Global"));
    set(r, "SystemName", m.name);
    set(r, "CreationTime", when(ctx, m.createdUtc));
    set(r, "ExternalDataRoot", m.externalDataRoot);
    set(r, "SnapshotDataRoot", m.externalDataRoot);
    set(r, "AutomaticStartupAction", u16(m.automaticStartupAction));
    set(r, "AutomaticShutdownAction", u16(m.automaticShutdownAction));
    set(r, "AutomaticRecoveryAction", u16(m.automaticRecoveryAction));
    set(r, "AdditionalRecoveryInformation", QString());
    set(r, "ScopeOfResidence", QString());
    set(r, "DebugChannelId", u32(0));
    set(r, "DebugPort", u32(0));
    set(r, "DebugPortEnabled", u16(0));
    set(r, "Version", QString());
    return r;
}

// ---- devices ----

QString deviceIdOf(const QString &owner, const char *device, int index = -1)
{
    // Joins the prefix, the owner and the device part with backslashes. Index 0 adds \0 at the
    // end, while the default of -1 adds nothing, for devices an owner has only once. The owner is
    // a machine's name or a snapshot's id.
    QString id = QStringLiteral("Microsoft:") + owner + QLatin1Char('\\') + QLatin1String(device);
    if (index >= 0)
        id += QLatin1Char('\\') + QString::number(index);
    return id;
}

QString deviceId(const VirtualMachine &m, const char *device, int index = -1)
{
    return deviceIdOf(m.name, device, index);
}

// Machines that are not active have no heartbeat row at all. One that is active but not running
// keeps its row and reports no contact.
void heartbeatRows(const ProviderContext &ctx, Rows &rows)
{
    for (const auto &m : ctx.host().hyperV().machines) {
        if (!isActive(*m))
            continue;
        // A heartbeat needs both a running machine and its integration services. The status number
        // and its text follow from this one flag, 2 with "OK" or 12 with "No Contact", so they
        // cannot disagree.
        const bool ok = m->integrationServices && isRunning(*m);
        ObjectData r = ctx.newInstance();
        set(r, "SystemName", m->name);
        set(r, "DeviceID", deviceId(*m, kHeartbeatDevice));
        set(r, "EnabledState", u16(2));
        set(r, "OperationalStatus", u16Array({quint16(ok ? 2 : 12)}));
        set(r, "StatusDescriptions", strings({ok ? QStringLiteral("OK") : QStringLiteral("No Contact")}));
        if (ctx.isV2())
            set(r, "InstanceID", deviceId(*m, kHeartbeatDevice));
        rows.push_back(std::move(r));
    }
}

void processorRows(const ProviderContext &ctx, Rows &rows)
{
    // Taken once before the loops, so that the loads of all machines and processors describe the
    // same moment.
    const QDateTime t = now();
    for (const auto &m : ctx.host().hyperV().machines) {
        if (!isActive(*m))
            continue;
        // Each virtual processor gets a row of its own, and its index keeps the DeviceIDs of one
        // machine apart.
        for (int i = 0; i < m->processors; ++i) {
            ObjectData r = ctx.newInstance();
            set(r, "SystemName", m->name);
            set(r, "DeviceID", deviceId(*m, kProcessorDevice, i));
            set(r, "Name", m->name);
            set(r, "EnabledState", u16(2));
            set(r, "LoadPercentage", u16(processorLoad(*m, i, t)));
            if (ctx.isV2()) {
                set(r, "InstanceID", deviceId(*m, kProcessorDevice, i));
                QVector<quint16> history;
                // Gives 100 values one second apart, the oldest first. No samples are stored: each
                // is worked out for its past moment, and the last one, with k = 0, is for the same
                // moment as LoadPercentage.
                for (int k = 99; k >= 0; --k)
                    history << processorLoad(*m, i, t.addSecs(-k));
                set(r, "LoadPercentageHistory", u16Array(history));
            }
            rows.push_back(std::move(r));
        }
    }
}

// A machine's processor and memory settings, and each snapshot's copy of them (keyed by
// the snapshot's GUID).
// (Settings: a VirtualMachine or a MachineConfiguration, which name these fields alike.)
template <class Settings>
void processorSettingRow(const ProviderContext &ctx, const QString &owner, const Settings &c, Rows &rows)
{
    // An owner has one row for all its processors, unlike processorRows: with 4 processors there
    // is a single row ending in \0 whose VirtualQuantity is 4.
    ObjectData r = ctx.newInstance();
    set(r, "InstanceID", deviceIdOf(owner, kProcessorDevice, 0));
    set(r, "VirtualQuantity", u64(c.processors));
    set(r, "Reservation", u64(c.processorReservation));
    set(r, "Limit", u64(c.processorLimit));
    set(r, "Weight", u32(c.processorWeight));
    if (ctx.isV1())
        set(r, "DeviceID", QStringLiteral("Microsoft:") + owner);
    rows.push_back(std::move(r));
}

// A field read here must exist under the same name in both VirtualMachine and
// MachineConfiguration, or one of the two uses no longer compiles.
template <class Settings>
void memorySettingRow(const ProviderContext &ctx, const QString &owner, const Settings &c, Rows &rows)
{
    // Asks the class itself whether it has the property instead of testing the host version, so
    // the row follows what the schema describes.
    const bool dynamicKnown = ctx.cls().object->property(QStringLiteral("DynamicMemoryEnabled")) != nullptr;
    ObjectData r = ctx.newInstance();
    set(r, "InstanceID", deviceIdOf(owner, kMemoryDevice));
    set(r, "VirtualQuantity", u64(c.memoryMb));
    set(r, "Reservation", u64(c.memoryMinMb));
    set(r, "Limit", u64(c.memoryMaxMb));
    set(r, "Weight", u32(5000));
    if (dynamicKnown) {
        set(r, "DynamicMemoryEnabled", c.dynamicMemory);
        set(r, "TargetMemoryBuffer", u32(20));
    }
    if (ctx.isV1())
        set(r, "DeviceID", QStringLiteral("Microsoft:") + owner);
    rows.push_back(std::move(r));
}

// A snapshot's row is filled from its saved configuration and not from the machine, so it keeps
// its own values when the machine's settings differ.
void processorSettingRows(const ProviderContext &ctx, Rows &rows)
{
    for (const auto &m : ctx.host().hyperV().machines) {
        processorSettingRow(ctx, m->name, *m, rows);
        for (const MachineSnapshot &s : m->snapshots)
            processorSettingRow(ctx, s.id, s.configuration, rows);
    }
}

// Follows the same pattern as processorSettingRows: the machine's row, then one for each snapshot
// under the snapshot's id.
void memorySettingRows(const ProviderContext &ctx, Rows &rows)
{
    for (const auto &m : ctx.host().hyperV().machines) {
        memorySettingRow(ctx, m->name, *m, rows);
        for (const MachineSnapshot &s : m->snapshots)
            memorySettingRow(ctx, s.id, s.configuration, rows);
    }
}

// ---- the management service ----

ObjectData serviceRow(const ProviderContext &ctx)
{
    // Apart from the host's name the values are fixed; the simulated service is shown as started
    // and healthy at all times.
    ObjectData r = ctx.newInstance();
    set(r, "SystemName", ctx.host().name());
    set(r, "EnabledState", u16(2));
    set(r, "HealthState", u16(5));
    set(r, "OperationalStatus", u16Array({2}));
    set(r, "StatusDescriptions", strings({QStringLiteral("The service is running normally")}));
    set(r, "Started", true);
    set(r, "StartMode", QStringLiteral("Auto"));
    return r;
}

// Turns the picture into the byte array that WMI carries. Each 16-bit pixel becomes two bytes, the
// low one first: 0x1234 is sent as 0x34, 0x12.
WmiValue thumbnailValue(const VirtualMachine &m, int width, int height, const QDateTime &t,
                        const MachineSnapshot *snap)
{
    const QVector<quint16> px = thumbnailPixels(m, width, height, t, snap);
    // No pixels means there is no picture, which is reported as null and not as an empty array.
    if (px.isEmpty())
        return WmiValue::null(CimType::UInt8, true);
    QVector<WmiValue> bytes;
    bytes.reserve(px.size() * 2);
    for (quint16 p : px) {
        bytes << WmiValue::uinteger(CimType::UInt8, p & 0xFF);
        bytes << WmiValue::uinteger(CimType::UInt8, p >> 8);
    }
    return WmiValue::array(CimType::UInt8, bytes);
}

// Jobs still at work on the machine, as their rows.
WmiValue tasksOf(const ProviderContext &ctx, const VirtualMachine &m)
{
    // Works in two steps: it collects the ids of the unfinished jobs of this machine, then has the
    // job class's own provider make the rows and keeps those with a collected id. The embedded
    // rows thus look the same as queried ones.
    QStringList ids;
    for (const auto &j : ctx.host().jobs().jobs())
        if (!j->finished && j->spec.affectedSystem.compare(m.name, Qt::CaseInsensitive) == 0)
            ids << j->instanceId;
    QVector<WmiValue> tasks;
    // Without unfinished jobs the enumeration is skipped, and the result is an empty array, not a
    // null.
    if (!ids.isEmpty()) {
        // The job provider creates its rows through the context it is given, so it needs one for
        // its own class instead of the management service's.
        const ProviderContext jobs = ctx.forClass(QStringLiteral("Msvm_ConcreteJob"));
        Rows rows;
        jobs.cls().provider->enumerate(jobs, rows);
        for (ObjectData &r : rows)
            if (ids.contains(r.value(QStringLiteral("InstanceID")).toString()))
                tasks << WmiValue::object(std::make_shared<ObjectData>(std::move(r)));
    }
    return WmiValue::array(CimType::Object, tasks);
}

ObjectData summaryOf(const ProviderContext &ctx, const SettingsTarget &t, const QVector<quint32> &requested)
{
    // The call runs in the context of the management service, so the summary needs a context for
    // its own class before an instance can be made. Beyond the identifying properties, only what
    // the caller requested is filled in.
    const ProviderContext info = ctx.forClass(QStringLiteral("Msvm_SummaryInformation"));
    ObjectData r = info.newInstance();
    // Every entry carries its Name, empty for settings that are not there.
    if (!t.machine) {
        set(r, "Name", QString());
        return r;
    }
    const VirtualMachine &m = *t.machine;
    const MachineSnapshot *snap = t.snapshot;
    // One moment serves the whole entry, so that load, history, memory and uptime agree with each
    // other.
    const QDateTime at = now();
    const bool v2 = ctx.isV2();
    set(r, "Name", snap ? snap->id : m.name);
    if (v2)
        set(r, "InstanceID", snap ? snapshotInstanceId(*snap) : ownInstanceId(m));
    for (const quint32 index : requested) {
        // 100 and above describe a running system, which a snapshot is not.
        if (snap && index >= 100)
            continue;
        switch (index) {
        case 1:
            set(r, "ElementName", snap ? snap->elementName : m.elementName);
            break;
        case 2:
            set(r, "CreationTime", when(info, snap ? snap->createdUtc : m.createdUtc));
            break;
        case 3:
            set(r, "Notes", snap ? snap->configuration.notes : m.notes);
            break;
        case 4:
            set(r, "NumberOfProcessors", u16(snap ? snap->configuration.processors : m.processors));
            break;
        case 5:
        case 6:
        case 7: {
            // The height is three quarters of the width, which gives 80x60, 160x120 and 320x240.
            // All three indexes write to the same ThumbnailImage property.
            const int w = index == 5 ? 80 : index == 6 ? 160 : 320;
            set(r, "ThumbnailImage", thumbnailValue(m, w, w * 3 / 4, at, snap));
            break;
        }
        // The stored state is translated for the asking view here, while cases 110 and 111 test
        // the stored number itself.
        case 100:
            set(r, "EnabledState", u16(enabledStateInView(m.enabledState, v2)));
            break;
        // A share of the host's logical processors, as the platform reports it (the console
        // turns it into the machine's own share with the processor counts).
        case 101:
            set(r, "ProcessorLoad", u16(hostShareLoad(m, ctx.host().os().logicalProcessors, at)));
            break;
        case 102:
            set(r, "ProcessorLoadHistory", u16Array(loadHistory(m, ctx.host().os().logicalProcessors, at)));
            break;
        case 103:
            set(r, "MemoryUsage", u64(memoryUsageMb(m, at)));
            break;
        // A machine that is not running leaves Heartbeat unset, whereas heartbeatRows reports 12
        // for one that is active but not running.
        case 104:
            if (isRunning(m))
                set(r, "Heartbeat", u16(m.integrationServices ? 2 : 12));
            break;
        case 105:
            set(r, "UpTime", u64(quint64(uptimeMs(m, at))));
            break;
        // The guest system is known only through the integration services of a running machine; in
        // any other case the property stays unset.
        case 106:
            if (isRunning(m) && m.integrationServices && m.guestOs)
                set(r, "GuestOperatingSystem", *m.guestOs);
            break;
        case 107: {
            QVector<WmiValue> snaps;
            // settingsRow makes its instance from the context it receives, so it has to be one for
            // the settings class. The embedded rows are built by the same function as the
            // enumerated ones.
            const ProviderContext settings = ctx.forClass(QStringLiteral("Msvm_VirtualSystemSettingData"));
            for (const MachineSnapshot &s : m.snapshots)
                snaps << WmiValue::object(std::make_shared<ObjectData>(settingsRow(settings, m, &s)));
            set(r, "Snapshots", WmiValue::array(CimType::Object, snaps));
            break;
        }
        case 108:
            set(r, "AsynchronousTasks", tasksOf(ctx, m));
            break;
        case 109:
            set(r, "HealthState", u16(m.healthState));
            break;
        // Cases 110 and 111 belong together: both test state 32771 and add a second element for
        // it, so that each description stands at the position of its status.
        case 110:
            set(r, "OperationalStatus", u16Array(m.enabledState == 32771 ? QVector<quint16>{2, 32768} : QVector<quint16>{2}));
            break;
        case 111:
            set(r, "StatusDescriptions",
                strings(m.enabledState == 32771
                            ? QStringList{QStringLiteral("Operating normally"), QStringLiteral("Creating Snapshot")}
                            : QStringList{QStringLiteral("Operating normally")}));
            break;
        // The figure rises with the load in whole steps: a load of 55 gives 20 + 5 = 25. Without
        // dynamic memory, or on a machine that is not active, it is 0.
        case 112:
            set(r, "MemoryAvailable",
                WmiValue::integer(CimType::SInt32, isActive(m) && m.dynamicMemory ? 20 + machineLoad(m, at) / 10 : 0));
            break;
        // The fixed 20 is the same figure that memorySettingRow gives as TargetMemoryBuffer.
        case 113:
            set(r, "AvailableMemoryBuffer",
                WmiValue::integer(CimType::SInt32, isActive(m) && m.dynamicMemory ? 20 : 0));
            break;
        default:
            break; // an index the provider does not know is passed over
        }
    }
    return r;
}

// Collects all targets, checks them, and only then builds the summaries, so that a refusal comes
// before any output. The result has one entry for each target in the order given, including those
// that were not found, which lets a caller match entries by position.
void getSummaryInformation(MethodCall &call)
{
    Host &host = call.host();
    QVector<quint32> requested;
    for (const WmiValue &v : call.in(QStringLiteral("RequestedInformation")).elements())
        requested << quint32(v.toUInt64());
    QVector<SettingsTarget> targets;
    const WmiValue settingData = call.in(QStringLiteral("SettingData"));
    // Only a null stands for all machines; an array that is given but empty selects none and
    // returns an empty result.
    if (settingData.isNull()) {
        // No settings given: every machine.
        for (const auto &m : host.hyperV().machines)
            targets.push_back({m, nullptr});
    } else {
        // A null element becomes an empty path, which names no machine, so it still takes up its
        // place in the result.
        for (const WmiValue &v : settingData.elements())
            targets.push_back(targetOfPath(host, v.isNull() ? QString() : v.toString()));
    }
    // A machine that is being deleted has no summary: the call fails and returns none.
    for (const SettingsTarget &t : targets)
        if (t.machine && t.machine->enabledState == 32775)
            call.refuse(32775);
    QVector<WmiValue> out;
    out.reserve(targets.size());
    for (const SettingsTarget &t : targets)
        out << WmiValue::object(std::make_shared<ObjectData>(summaryOf(call.ctx(), t, requested)));
    call.out(QStringLiteral("SummaryInformation"), WmiValue::array(CimType::Object, out));
    call.returns(0);
}

void getVirtualSystemThumbnailImage(MethodCall &call)
{
    // A missing width or height becomes 0, which the check below refuses along with an unknown
    // target.
    const int w = int(call.in(QStringLiteral("WidthPixels")).isNull() ? 0 : call.in(QStringLiteral("WidthPixels")).toUInt64());
    const int h = int(call.in(QStringLiteral("HeightPixels")).isNull() ? 0 : call.in(QStringLiteral("HeightPixels")).toUInt64());
    const WmiValue target = call.in(QStringLiteral("TargetSystem"));
    const SettingsTarget t = targetOfPath(call.host(), target.isNull() ? QString() : target.toString());
    // Unlike the summary, which returns an entry for an unknown path, this method has nothing to
    // show for one and refuses the call with 32773.
    if (!t.machine || w <= 0 || h <= 0)
        call.refuse(32773);
    call.out(QStringLiteral("ImageData"), thumbnailValue(*t.machine, w, h, now(), t.snapshot));
    call.returns(0);
}

} // namespace

// Must give the same text that memorySettingRow writes as InstanceID for the machine itself, so
// that the id leads to that row.
QString memorySettingsInstanceId(const VirtualMachine &m) { return deviceId(m, kMemoryDevice); }
// The index is 0 whatever the number of processors, because processorSettingRow makes one row for
// them all.
QString processorSettingsInstanceId(const VirtualMachine &m) { return deviceId(m, kProcessorDevice, 0); }

// Adds to a row that the caller has made and owns, leaving its other properties alone. A machine
// that is not active shows an uptime of 0 and a null ProcessID.
void fillMachineSystemRow(const ProviderContext &ctx, const VirtualMachine &m, ObjectData &r)
{
    const bool active = isActive(m);
    set(r, "OnTimeInMilliseconds", active ? u64(quint64(uptimeMs(m, now()))) : u64(0));
    set(r, "ProcessID", active ? u32(m.processId) : WmiValue::null(CimType::UInt32));
    set(r, "InstallDate", when(ctx, m.createdUtc));
    set(r, "TimeOfLastConfigurationChange",
        when(ctx, m.snapshots.isEmpty() ? m.createdUtc : m.snapshots.back().createdUtc));
    set(r, "EnabledDefault", u16(2));
    // The replication properties are filled for the second generation only, and all with 0.
    if (ctx.isV2()) {
        set(r, "ReplicationHealth", u16(0));
        set(r, "ReplicationMode", u16(0));
        set(r, "ReplicationState", u16(0));
        set(r, "FailedOverReplicationType", u16(0));
    }
}

// Ties the functions above to their class names. They read the host's store when they are called,
// so a change to a machine shows in the next query; no rows are kept between calls, only the
// position index of lookUp.
void bindMachineClasses(Bindings &b)
{
    b.bind("Msvm_VirtualSystemSettingData").enumerate(settingsRows);
    // First generation only: the second-generation namespace does not describe the class.
    b.bind("Msvm_VirtualSystemGlobalSettingData").enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const auto &m : ctx.host().hyperV().machines)
            rows.push_back(globalRow(ctx, *m));
    });
    b.bind("Msvm_HeartbeatComponent").enumerate(heartbeatRows);
    b.bind("Msvm_Processor").enumerate(processorRows);
    b.bind("Msvm_ProcessorSettingData").enumerate(processorSettingRows);
    b.bind("Msvm_MemorySettingData").enumerate(memorySettingRows);
    // Instances of the summary are made only for GetSummaryInformation.
    b.bind("Msvm_SummaryInformation").enumerate([](const ProviderContext &, Rows &) {});
    // The host's one management service. Its further methods are bound in the files of
    // their topics.
    b.bind("Msvm_VirtualSystemManagementService")
        .enumerate([](const ProviderContext &ctx, Rows &rows) { rows.push_back(serviceRow(ctx)); })
        .onMethod("GetSummaryInformation", getSummaryInformation)
        .onMethod("GetVirtualSystemThumbnailImage", getVirtualSystemThumbnailImage);
}

} // namespace hostsim
