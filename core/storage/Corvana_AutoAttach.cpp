// The automatic disk attach and detach: the companion service's assignments, read from the
// local computer's registry, carried out on a host after each of its disk polls. A volume
// that is there gets its assigned disk attached to the running machine's SCSI controller;
// a volume that is gone gets it detached. Snapshot configuration files that still name
// the disk are blanked first, so that applying an old snapshot does not bring it back.
//
// What keeps a running guest's disk safe: a disk read that did not complete decides
// nothing; a machine is looked for on the host being handled only; a removal counts once
// the host has done it (its job completed); a differencing disk's file goes only after its
// drive went.
#include "core/Corvana.h"
#include "core/Logging.h"
#include "core/devices/HyperVDeviceItem.h"
#include "core/files/VHDInfo.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/machines/MachineStates.h"
#include "core/storage/DiskAssignment.h"
#include "core/storage/SnapshotConfiguration.h"
#include "platform/localside/LocalSide.h"
#include "platform/runtime/Logging.h"
#include "platform/runtime/Waits.h"

#include <QUuid>
#include <set>

namespace {

const QString kRegistrations = QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V\\Snapshots\\");
const QString kRegistrationsAside = QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V\\");

QString withBackslash(const QString &Folder)
{
    return Folder.endsWith(QLatin1Char('\\')) ? Folder : Folder + QLatin1Char('\\');
}

QString joined(const QString &Folder, const QString &Name)
{
    QString name = Name;
    while (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    return withBackslash(Folder) + name;
}

// The path without its extension (the last dot of the file name and what follows).
QString withoutExtension(const QString &Path)
{
    const qsizetype dot = Path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('\\'));
    return dot > slash ? Path.left(dot) : Path;
}

bool isDifferencing(const QString &Path)
{
    const QString upper = Path.toUpper();
    return upper.endsWith(QLatin1String(".AVHD")) || upper.endsWith(QLatin1String(".AVHDX"));
}

bool samePath(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A settings id as it must look: the 36 characters of a GUID, nothing else.
bool isSettingsId(const QString &Id)
{
    return Id.size() == 36 && !QUuid::fromString(Id).isNull();
}

// The machine's devices as they are now, and the ones the attach works with.
struct Devices {
    std::vector<DeviceSnapshot> All;
    std::optional<DeviceSnapshot> Controller; // the first SCSI controller
    // The devices of a kind (a part of their subtype) that hang on Parent.
    std::vector<DeviceSnapshot> ChildrenOf(const DeviceSnapshot &Parent, QLatin1String Kind) const
    {
        std::vector<DeviceSnapshot> out;
        for (const DeviceSnapshot &d : All)
            if (d.ResourceSubType.contains(Kind) && d.Parent == Parent.Path)
                out.push_back(d);
        return out;
    }
    std::vector<DeviceSnapshot> DrivesOnController() const
    {
        return Controller ? ChildrenOf(*Controller, QLatin1String("Drive")) : std::vector<DeviceSnapshot>();
    }
    std::vector<DeviceSnapshot> DisksIn(const DeviceSnapshot &Drive) const
    {
        return ChildrenOf(Drive, QLatin1String("Virtual"));
    }
};

Devices attachDevices(TCorvana &Core, const MachineKey &Key)
{
    Devices d;
    d.All = Core.devicesOf(Key);
    for (const DeviceSnapshot &s : d.All)
        if (s.ResourceSubType.contains(QLatin1String("SCSI Controller"))) {
            d.Controller = s;
            break;
        }
    return d;
}

// The lowest position on the controller no drive takes (64 when 0 to 63 are all taken).
int freePosition(const std::vector<DeviceSnapshot> &Drives)
{
    std::set<int> taken;
    for (const DeviceSnapshot &d : Drives) {
        bool ok = false;
        const int address = d.Address.toInt(&ok);
        if (ok)
            taken.insert(address);
    }
    int address = 0;
    while (address < 64 && taken.count(address))
        ++address;
    return address;
}

} // namespace

void TCorvana::DoAttachDetach(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                              bool RefreshVirtualMachines)
{
    Q_UNUSED(wmiServices); // every worker called opens its own connection
    if (!AServer || AServer->Status != ssConnected)
        return;
    // A passing failure of the disk read must not look like a volume that went.
    if (!AServer->DisksReadComplete) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("the disk attach: the disk read did not complete"),
                              HostLabel(*AServer));
        return;
    }
    const auto local = corvana::LocalSide::instance();
    const auto names = local->valueNames(diskassignment::Key());
    if (!names)
        return; // no assignment was ever written here
    for (const QString &name : *names) {
        const auto text = local->expandedString(diskassignment::Key(), name);
        if (!text)
            continue;
        const QStringList pairs = diskassignment::Pairs(*text);
        if (!AttachDetachAssignment(AServer, pairs, RefreshVirtualMachines))
            return;
    }
}

bool TCorvana::AttachDetachAssignment(const std::shared_ptr<THyperVServerItem> &AServer, const QStringList &Pairs,
                                      bool RefreshVirtualMachines)
{
    const QString serial = diskassignment::Value(Pairs, QStringLiteral("VolumeSerial"));
    const QString vmName = diskassignment::Value(Pairs, QStringLiteral("VMName"));
    const QString deviceId = diskassignment::Value(Pairs, QStringLiteral("DeviceID"));
    const QString file = diskassignment::Value(Pairs, QStringLiteral("VirtualDiskFile"));
    // An assignment that names no volume (or the serial every volume without one reads)
    // or no file decides nothing.
    if (serial.isEmpty() || serial == QLatin1String("NULL") || file.isEmpty() || vmName.isEmpty())
        return true;

    std::optional<QString> volumeDrive;
    MachineKey key;
    int state = 0;
    bool gotDevices = false;
    TPollTime lastGotDevices{};
    bool localHost = false;
    {
        TModelGuard guard(ModelLock);
        localHost = AServer->ServerNameOrIP == QLatin1String(".");
        if (const auto v = AServer->ServerLogicalDisksCollection->ItemByVolumeSerialNumber(serial))
            volumeDrive = v->DeviceID;
        const auto machine = VirtualMachineCollection->ItemByName(AServer, vmName);
        if (!machine)
            return true; // no such machine on this host: nothing to do for it
        key = {AServer->InstanceGUID, machine->Name};
        state = machine->EnabledState();
        gotDevices = machine->GotDevices;
        lastGotDevices = machine->LastGotDevices;
    }
    // A machine that is not running waits for a later run; the others go on.
    if (state != esRunning)
        return true;
    if (!GetVirtualMachineRecourcesInt(wmi::Services(), key.Name, AServer, nullptr))
        return true; // its devices could not be read: nothing is decided on old ones
    Devices devices = attachDevices(*this, key);
    QString diskPath = joined(deviceId, file);

    std::optional<DeviceSnapshot> holdingDrive;
    if (devices.Controller) {
        if (volumeDrive)
            diskPath = joined(*volumeDrive, file);
        const QString base = withoutExtension(diskPath);
        for (const DeviceSnapshot &drive : devices.DrivesOnController()) {
            bool attached = false;
            for (const DeviceSnapshot &disk : devices.DisksIn(drive)) {
                if (isDifferencing(disk.Connection) && disk.Connection.startsWith(base, Qt::CaseInsensitive)) {
                    // A differencing disk of the assigned one (a snapshot's): its snapshots
                    // must no longer name the disk before it goes.
                    if (!RemoveDriveInSnapshots(wmi::Services(), AServer, key.Name, diskPath))
                        return false;
                    const auto item = deviceByKey(key, drive.InstanceID);
                    if (!item || !RemoveDeviceInt(wmi::Services(), AServer, key.Name, item, QString(), QString()))
                        return true; // still on its differencing disk: its parent must not go in beside it
                    DeleteFileInt(AServer, disk.Connection);
                } else if (samePath(disk.Connection, diskPath)) {
                    attached = true;
                }
            }
            if (attached) {
                holdingDrive = drive;
                break;
            }
        }
    }

    if (CountNewJobsOf(*AServer, lastGotDevices) > 0 || !gotDevices || RefreshVirtualMachines)
        RemoveDriveInSnapshots(wmi::Services(), AServer, key.Name, diskPath);

    if (!devices.Controller)
        return true;
    if (holdingDrive && !volumeDrive) {
        // The volume is gone: its disk leaves the machine.
        if (const auto item = deviceByKey(key, holdingDrive->InstanceID))
            RemoveDeviceInt(wmi::Services(), AServer, key.Name, item, QString(), QString());
        updateMachine(key, [](TVirtualMachineItem &m) { m.GotDevices = false; });
        return true;
    }
    if (holdingDrive || !volumeDrive)
        return true;
    // The local computer's own disk is looked for in its own file system.
    const bool exists = localHost ? corvana::LocalSide::instance()->fileExists(diskPath) : FileExistsInt(AServer, diskPath);
    if (!exists)
        return true;
    QStringList info;
    GetVHDInfoInt(wmi::Services(), AServer, diskPath, info);
    if (!vhdinfo::notInUse(info))
        return true;

    const int address = freePosition(devices.DrivesOnController());
    const auto controller = deviceByKey(key, devices.Controller->InstanceID);
    if (!controller)
        return true;
    {
        PropertyChangeList values;
        values.AddObject(QStringLiteral("Address"), wmi::WmiValue(qint32(address)));
        wmi::Object out, job;
        CreateNewDeviceInt(wmi::Services(), AServer, key.Name, controller, QStringLiteral("22"),
                           QStringLiteral("Microsoft Synthetic Disk Drive"), values, out, job, QString());
        if (!job.isNull()) {
            QString progress;
            WaitForJob(progress, job, 10);
        }
    }
    Waits::pause(1000);
    GetVirtualMachineRecourcesInt(wmi::Services(), key.Name, AServer, nullptr);
    devices = attachDevices(*this, key);
    std::optional<DeviceSnapshot> newDrive;
    for (const DeviceSnapshot &d : devices.DrivesOnController())
        if (d.Address == QString::number(address))
            newDrive = d;
    const auto driveItem = newDrive ? deviceByKey(key, newDrive->InstanceID) : nullptr;
    if (!driveItem)
        return true;
    int result = -1;
    wmi::Object out, job;
    try {
        PropertyChangeList values;
        values.AddObject(QStringLiteral("Connection"), wmi::WmiValue(diskPath));
        result = CreateNewDeviceInt(wmi::Services(), AServer, key.Name, driveItem, QStringLiteral("21"),
                                    QStringLiteral("Microsoft Virtual Hard Disk"), values, out, job, QString());
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, QStringLiteral("AddVirtualSystemResources")));
        result = -1;
    }
    QString progress;
    if (result != 0 && (job.isNull() || !WaitForJob(progress, job, 20)))
        RemoveDeviceInt(wmi::Services(), AServer, key.Name, driveItem, QString(), QString());
    return true;
}

int TCorvana::CountNewJobsOf(const THyperVServerItem &AServer, TPollTime NewerThan)
{
    return AServer.CountNewJobs(NewerThan, QStringLiteral("7"), QStringLiteral("\"Taking Snapshot\",Restoring"));
}

bool TCorvana::RemoveDriveInSnapshots(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                      const QString &AVMName, const QString &ADriveName)
{
    bool result = false;
    if (!AServer || AServer->Status != ssConnected)
        return false;
    const auto local = corvana::LocalSide::instance();
    // The disk's path without its drive: a snapshot may name it under the letter it had then.
    const QString rel = diskassignment::RelativePath(ADriveName).prepend(QLatin1Char('\\'));
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(wmiServices, *AServer, corewmi::virtualization());
        for (const wmi::Object &row : corewmi::Rows(svc, wql::virtualDisks())) {
            const QString sid = corewmi::Text(row, QStringLiteral("InstanceID")).mid(10).left(36);
            if (!isSettingsId(sid) || sid.compare(AVMName, Qt::CaseInsensitive) == 0 ||
                !samePath(corewmi::Text(row, QStringLiteral("Connection")), ADriveName))
                continue;
            for (const wmi::Object &setting :
                 corewmi::Rows(svc, wql::snapshotByInstanceID(QStringLiteral("Microsoft:") + sid))) {
                const QString owner = corewmi::Text(setting, QStringLiteral("SystemName"));
                if (owner.compare(sid, Qt::CaseInsensitive) == 0)
                    continue;
                QString root;
                {
                    TModelGuard guard(ModelLock);
                    const auto machine = VirtualMachineCollection->ItemByName(AServer, owner);
                    if (!machine)
                        continue;
                    root = machine->SnapshotDataRoot;
                }
                QString file = joined(root, QStringLiteral("Snapshots\\") + sid + QStringLiteral(".xml"));
                if (!FileExistsInt(AServer, file)) {
                    file = joined(root, sid + QStringLiteral(".xml"));
                    if (!FileExistsInt(AServer, file))
                        continue;
                }
                // The host must not read the file while it changes: its registration goes aside.
                const QString registration = kRegistrations + sid + QStringLiteral(".xml");
                const QString aside = kRegistrationsAside + sid + QStringLiteral(".xml");
                // A machine in the default data root keeps its snapshots where they are
                // registered: the file is then its own registration and stays in place.
                const bool ownRegistration = samePath(registration, file);
                if (!ownRegistration && FileExistsInt(AServer, registration)) {
                    try {
                        RenameFileInt(AServer, registration, aside);
                    } catch (const std::exception &e) {
                        HostError::Report(HostError::FromException(e, QStringLiteral("CIM_DataFile.Rename")));
                    }
                }
                Waits::pause(1000);
                bool edited = false;
                QString why;
                if (const auto content = local->readFile(file)) {
                    const snapshotconfig::Edit edit = snapshotconfig::BlankDisk(*content, rel);
                    if (!edit.Ok)
                        why = edit.Error;
                    else if (edit.Content == *content || local->replaceFile(file, edit.Content, &why))
                        edited = true;
                } else {
                    why = QStringLiteral("The file cannot be read on this computer.");
                }
                if (!ownRegistration && FileExistsInt(AServer, aside)) {
                    try {
                        if (RenameFileInt(AServer, aside, registration) != 0)
                            HostError::Report(HostError::Found(
                                QStringLiteral("The snapshot's registration %1 could not be put back.").arg(aside),
                                QStringLiteral("CIM_DataFile.Rename")));
                    } catch (const std::exception &e) {
                        HostError::Report(HostError::FromException(e, QStringLiteral("CIM_DataFile.Rename")));
                    }
                }
                if (!edited) {
                    HostError::Report(HostError::Found(
                        QStringLiteral("The snapshot configuration %1 was not changed: %2").arg(file, why),
                        QStringLiteral("RemoveDriveInSnapshots")));
                    return result;
                }
                result = true;
            }
        }
    } catch (const std::exception &e) {
        // The scan ends at the first failure; what was saved stays saved.
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("blanking a disk in the snapshots"), HostLabel(*AServer));
        HostError::Report(HostError::FromException(e, QStringLiteral("RemoveDriveInSnapshots")));
    }
    return result;
}
