// The first-generation management service's snapshot methods: CreateVirtualSystemSnapshot,
// ApplyVirtualSystemSnapshot, RemoveVirtualSystemSnapshot and RemoveVirtualSystemSnapshotTree
// (the host store's side in MachineSnapshots.h).
//
// Each runs as a job of the host on the injectable clock, and the change is made when the
// job completes; a job that fails (faults on demand) changes nothing. Create and the removals
// return 4096 with the job. Apply has no job parameter: it returns 0, and its job shows in
// the host's job list all the same. Choices where the documentation is silent:
// - Captions "Creating Virtual Machine Snapshot", "Applying Virtual Machine Snapshot",
//   "Removing Virtual Machine Snapshot" and "Removing Virtual Machine Snapshot Tree", with the
//   ElementNames "Taking Snapshot", "Restoring", "Removing Snapshot" and "Removing Snapshot Tree".
// - A missing or unknown machine or snapshot, a snapshot of another machine, and the machine's
//   own settings in place of a snapshot return 32773 (Invalid parameter).
// - A snapshot is taken of a machine that runs, is off, paused or saved; applying one needs the
//   machine off or saved; other states return 32775 (Invalid state for this operation).
// - A snapshot is a copy of the settings and resources, without differencing disks: the
//   machine's disks keep their paths.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineSnapshots.h"
#include "platform/hostsim/SnapshotFiles.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/MethodCodes.h"
#include "platform/hostsim/providers/MethodTargets.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/runtime/Clock.h"
#include "platform/wmi/WmiError.h"

#include <QUuid>

namespace hostsim {

using wmi::ObjectPath;
using wmi::WmiValue;

namespace {

using namespace codes;

enum : quint16 { kRunning = 2, kOff = 3, kPaused = 32768, kSaved = 32769 };

// The snapshot a settings reference names: its machine and GUID; refuses the call when it
// names no snapshot (the machine's own settings included).
std::pair<std::shared_ptr<VirtualMachine>, QString> snapshotOfRef(MethodCall &call)
{
    const WmiValue ref = call.in(QStringLiteral("SnapshotSettingData"));
    if (ref.isNull())
        call.refuse(kInvalidParameter);
    try {
        const ObjectPath p = ObjectPath::parse(ref.toString());
        const WmiValue key = pathKey(p, QStringLiteral("InstanceID"));
        const QString prefix = QStringLiteral("Microsoft:");
        if (p.className.compare(QLatin1String("Msvm_VirtualSystemSettingData"), Qt::CaseInsensitive) == 0 &&
            !key.isNull() && key.toString().startsWith(prefix, Qt::CaseInsensitive)) {
            const QString id = key.toString().mid(prefix.size());
            if (auto m = machineOfSnapshot(call.host(), id))
                return {m, findSnapshot(*m, id)->id};
        }
    } catch (const wmi::WmiError &) {
    }
    call.refuse(kInvalidParameter);
}

QString settingsPath(const MethodCall &call, const QString &snapshotId)
{
    ObjectPath p;
    p.server = call.host().name();
    p.nameSpace = call.ctx().nameSpace();
    p.className = QStringLiteral("Msvm_VirtualSystemSettingData");
    p.keys = {{QStringLiteral("InstanceID"), WmiValue(QStringLiteral("Microsoft:") + snapshotId)}};
    return p.path();
}

JobSpec snapshotJob(const char *caption, const char *elementName, quint16 jobType, const VirtualMachine &m)
{
    JobSpec job;
    job.caption = QLatin1String(caption);
    job.elementName = QLatin1String(elementName);
    job.jobType = jobType;
    job.affectedSystem = m.name;
    return job;
}

void createVirtualSystemSnapshot(MethodCall &call)
{
    const auto m = machineOfReference(call, QStringLiteral("SourceSystem"));
    const quint16 state = m->enabledState;
    if (state != kRunning && state != kOff && state != kPaused && state != kSaved)
        call.refuse(kInvalidState);
    const QDateTime now = corvana::Clock::instance()->wallUtc();
    MachineSnapshot snap;
    snap.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    snap.elementName = newSnapshotName(*m, now, call.host().os().utcOffsetMinutes);
    snap.createdUtc = now;
    snap.configuration = configurationOf(*m);
    JobSpec job = snapshotJob("Creating Virtual Machine Snapshot", "Taking Snapshot", 70, *m);
    const QString name = m->name;
    job.onCompleted = [name, snap](Host &host) {
        if (const auto target = host.hyperV().machine(name)) {
            addSnapshot(*target, snap);
            if (const MachineSnapshot *taken = findSnapshot(std::as_const(*target), snap.id))
                writeSnapshotFilesOf(host, *target, *taken);
        }
    };
    call.out(QStringLiteral("SnapshotSettingData"), WmiValue::reference(settingsPath(call, snap.id)));
    call.startJob(std::move(job));
}

void applyVirtualSystemSnapshot(MethodCall &call)
{
    const auto m = machineOfReference(call, QStringLiteral("ComputerSystem"));
    const auto [owner, id] = snapshotOfRef(call);
    if (owner != m)
        call.refuse(kInvalidParameter);
    if (m->enabledState != kOff && m->enabledState != kSaved)
        call.refuse(kInvalidState);
    JobSpec job = snapshotJob("Applying Virtual Machine Snapshot", "Restoring", 71, *m);
    const QString name = m->name;
    const QString snapshotId = id;
    job.onCompleted = [name, snapshotId](Host &host) {
        if (const auto target = host.hyperV().machine(name))
            applySnapshot(host, *target, snapshotId);
    };
    call.host().jobs().start(call.host(), std::move(job));
    call.returns(kCompleted);
}

void removal(MethodCall &call, bool tree)
{
    const auto [m, id] = snapshotOfRef(call);
    JobSpec job = tree ? snapshotJob("Removing Virtual Machine Snapshot Tree", "Removing Snapshot Tree", 72, *m)
                       : snapshotJob("Removing Virtual Machine Snapshot", "Removing Snapshot", 72, *m);
    const QString name = m->name;
    const QString snapshotId = id;
    job.onCompleted = [name, snapshotId, tree](Host &host) {
        const auto target = host.hyperV().machine(name);
        if (!target)
            return;
        QStringList before;
        for (const MachineSnapshot &s : target->snapshots)
            before << s.id;
        tree ? removeSnapshotTree(*target, snapshotId) : removeSnapshot(*target, snapshotId);
        for (const QString &id : before)
            if (!findSnapshot(std::as_const(*target), id))
                removeSnapshotFilesOf(host, *target, id);
    };
    call.startJob(std::move(job));
}

} // namespace

void bindSnapshotClasses(Bindings &b)
{
    // First generation only: the second generation moved snapshots to a service of their own.
    b.bind(QStringLiteral("Msvm_VirtualSystemManagementService"))
        .onMethod(QStringLiteral("CreateVirtualSystemSnapshot"), createVirtualSystemSnapshot)
        .onMethod(QStringLiteral("ApplyVirtualSystemSnapshot"), applyVirtualSystemSnapshot)
        .onMethod(QStringLiteral("RemoveVirtualSystemSnapshot"), [](MethodCall &call) { removal(call, false); })
        .onMethod(QStringLiteral("RemoveVirtualSystemSnapshotTree"), [](MethodCall &call) { removal(call, true); });
}

} // namespace hostsim
