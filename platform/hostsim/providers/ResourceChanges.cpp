// The first-generation management service's AddVirtualSystemResources and
// RemoveVirtualSystemResources: a machine's resources (MachineResources.h) added from the
// embedded instances the caller sends (clones of the default instance of their kind) and
// removed by path. Every instance of a call is checked before anything changes, so a refused
// call changes nothing; the change is made when the call's job completes.
//
// Choices where the documentation is silent:
// - A missing or unknown TargetSystem, an instance of no known kind (or an IDE controller), one that is no clone of
//   its kind's default instance (InstanceID), a ResourceType that is not its kind's (the text
//   "6" counts as 6), a parent that is not there or of the wrong kind (a drive needs a
//   controller, a DVD drive an IDE one; a virtual hard disk needs a disk drive, an image a DVD
//   drive), a position taken or beyond the controller (IDE 2, SCSI 64), a drive that holds a
//   medium already, and a medium whose file the host does not have: 32773 (Invalid parameter).
// - While the machine is not off (3): controllers, network adapters and anything on an IDE
//   controller but DVD media cannot be added or removed: 32775 (Invalid state).
// - Removing a resource takes what hangs below it along; an adapter's switch port stays.
// - The jobs "Adding Resource" and "Removing Resource" complete at once (4096 with the job).
#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/hostsim/MachineResources.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/MethodCodes.h"
#include "platform/hostsim/providers/MethodTargets.h"
#include "platform/wmi/ValueText.h"
#include "platform/wmi/WmiError.h"

#include <QSet>

namespace hostsim {

using wmi::ObjectData;
using wmi::ObjectPath;
using wmi::WmiValue;

namespace {

using namespace codes;

constexpr quint16 kOff = 3;

QString text(const ObjectData &o, const char *name)
{
    const WmiValue v = o.value(QLatin1String(name));
    if (v.isNull())
        return {};
    if (v.isArray())
        return v.elements().isEmpty() ? QString() : v.elements().front().toString();
    return v.toString();
}

// The machine's resource a path text names; refuses the call when it names none of it.
VirtualResource &resourceOfPath(MethodCall &call, VirtualMachine &m, const QString &path)
{
    try {
        const WmiValue id = pathKey(ObjectPath::parse(path), QStringLiteral("InstanceID"));
        if (!id.isNull())
            if (VirtualResource *r = resourceOfInstanceId(m, id.toString()))
                return *r;
    } catch (const wmi::WmiError &) {
    }
    call.refuse(kInvalidParameter);
}

int capacityOf(ResourceKind controller) { return controller == ResourceKind::IdeController ? 2 : 64; }

bool isDrive(ResourceKind k) { return k == ResourceKind::DiskDrive || k == ResourceKind::DvdDrive; }
bool isMedium(ResourceKind k) { return k == ResourceKind::HardDisk || k == ResourceKind::DvdMedium; }
bool isController(ResourceKind k) { return k == ResourceKind::IdeController || k == ResourceKind::ScsiController; }
bool isAdapter(ResourceKind k) { return k == ResourceKind::SyntheticAdapter || k == ResourceKind::EmulatedAdapter; }

// The controller a resource hangs on (itself for a controller); null for an adapter.
const VirtualResource *controllerOf(const VirtualMachine &m, const VirtualResource &r)
{
    const VirtualResource *c = &r;
    for (int depth = 0; c && !isController(c->kind) && depth < 4; ++depth)
        c = c->parentId.isEmpty() ? nullptr : findResource(m, c->parentId);
    return c && isController(c->kind) ? c : nullptr;
}

// Whether a change of this resource needs the machine off.
bool needsOff(const VirtualMachine &m, const VirtualResource &r)
{
    if (r.kind == ResourceKind::DvdMedium)
        return false;
    if (isController(r.kind) || isAdapter(r.kind))
        return true;
    const VirtualResource *c = controllerOf(m, r);
    return !c || c->kind == ResourceKind::IdeController;
}

struct NewResource {
    ResourceKind kind;
    QString parentId;
    int position = -1;
    QString connection;
    QString elementName;
    QString address;
    bool staticMac = false;
    QString port;
    bool physical = false; // a DVD medium that is one of the host's CD drives
};

// Whether the text is the DeviceID of one of the host's CD drives.
bool isHostCdDrive(Host &host, const QString &deviceId)
{
    for (const StoredDrive &d : host.files().drives())
        if (d.driveType == 5 && cdromDeviceId(d).compare(deviceId, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

NewResource checked(MethodCall &call, VirtualMachine &m, const ObjectData &s, QSet<QString> &taken)
{
    const ResourceKindInfo *k = kindOf(s.className, text(s, "ResourceSubType"));
    if (!k || text(s, "InstanceID").compare(defaultResourceInstanceId(*k), Qt::CaseInsensitive) != 0 ||
        wmi::valueToInt32(s.value(QStringLiteral("ResourceType")), -1) != int(k->resourceType))
        call.refuse(kInvalidParameter);
    if (k->kind == ResourceKind::IdeController)
        call.refuse(kInvalidParameter); // a machine has its two, and no more
    NewResource n;
    n.kind = k->kind;
    n.elementName = text(s, "ElementName");
    const QString parentPath = text(s, "Parent");
    VirtualResource *parent = parentPath.isEmpty() ? nullptr : &resourceOfPath(call, m, parentPath);
    if (isDrive(n.kind) || isMedium(n.kind)) {
        const bool fits = parent && (isDrive(n.kind) ? (n.kind == ResourceKind::DvdDrive
                                                            ? parent->kind == ResourceKind::IdeController
                                                            : isController(parent->kind))
                                                     : parent->kind == (n.kind == ResourceKind::DvdMedium
                                                                            ? ResourceKind::DvdDrive
                                                                            : ResourceKind::DiskDrive));
        if (!fits)
            call.refuse(kInvalidParameter);
        n.parentId = parent->deviceId;
    } else if (parent) {
        call.refuse(kInvalidParameter); // controllers and adapters hang on nothing
    }
    if (isDrive(n.kind)) {
        bool ok = false;
        n.position = text(s, "Address").toInt(&ok);
        if (!ok || n.position < 0 || n.position >= capacityOf(parent->kind))
            call.refuse(kInvalidParameter);
        for (const VirtualResource &r : m.resources)
            if (r.parentId == parent->deviceId && r.address.toInt() == n.position)
                call.refuse(kInvalidParameter);
        if (taken.contains(parent->deviceId + QLatin1Char('/') + QString::number(n.position)))
            call.refuse(kInvalidParameter);
        taken.insert(parent->deviceId + QLatin1Char('/') + QString::number(n.position));
    }
    if (isMedium(n.kind)) {
        for (const VirtualResource &r : m.resources)
            if (r.parentId == parent->deviceId)
                call.refuse(kInvalidParameter); // the drive holds one already
        n.connection = text(s, "Connection");
        n.physical = n.kind == ResourceKind::DvdMedium && !n.connection.isEmpty() &&
                     isHostCdDrive(call.host(), n.connection);
        const StoredFile *f = n.physical ? nullptr : call.host().files().find(n.connection);
        if (n.connection.isEmpty() || (!n.physical && (!f || f->folder)))
            call.refuse(kInvalidParameter);
        if (taken.contains(parent->deviceId))
            call.refuse(kInvalidParameter);
        taken.insert(parent->deviceId);
    }
    if (isAdapter(n.kind)) {
        n.address = text(s, "Address");
        n.staticMac = s.value(QStringLiteral("StaticMacAddress")).toString().compare(QLatin1String("true"),
                                                                                    Qt::CaseInsensitive) == 0;
    }
    // What the machine's state allows: judged as if the new resource were there.
    VirtualResource probe;
    probe.kind = n.kind;
    probe.parentId = n.parentId;
    if (m.enabledState != kOff && needsOff(m, probe))
        call.refuse(kInvalidState);
    return n;
}

// A job of the machine that completes at once, making the change then.
void startResourceJob(MethodCall &call, const QString &caption, const QString &machineName,
                      std::function<void(VirtualMachine &)> change)
{
    JobSpec job;
    job.caption = caption;
    job.affectedSystem = machineName;
    job.queuedMs = job.startingMs = job.runningMs = 0;
    job.onCompleted = [machineName, change = std::move(change)](Host &host) {
        if (const auto machine = host.hyperV().machine(machineName))
            change(*machine);
    };
    call.startJob(std::move(job));
}

void addVirtualSystemResources(MethodCall &call)
{
    const auto m = machineOfReference(call, QStringLiteral("TargetSystem"));
    const QVector<ObjectData> instances = call.embedded(QStringLiteral("ResourceSettingData"));
    if (instances.isEmpty())
        call.refuse(kInvalidParameter);
    QSet<QString> taken;
    std::vector<NewResource> adds;
    for (const ObjectData &s : instances)
        adds.push_back(checked(call, *m, s, taken));

    startResourceJob(call, QStringLiteral("Adding Resource"), m->name, [adds](VirtualMachine &vm) {
        for (const NewResource &n : adds) {
            QString id;
            switch (n.kind) {
            case ResourceKind::ScsiController: id = addScsiController(vm); break;
            case ResourceKind::DiskDrive:
            case ResourceKind::DvdDrive:
                id = addDrive(vm, n.parentId, n.position, n.kind == ResourceKind::DvdDrive);
                break;
            case ResourceKind::HardDisk:
            case ResourceKind::DvdMedium: id = addMedium(vm, n.parentId, n.connection, n.physical); break;
            case ResourceKind::SyntheticAdapter:
            case ResourceKind::EmulatedAdapter:
                id = addAdapter(vm, n.kind == ResourceKind::SyntheticAdapter, n.port);
                break;
            case ResourceKind::IdeController: break;
            }
            VirtualResource *r = findResource(vm, id);
            // A host's drive keeps the name the host gives such a medium.
            if (r && !n.elementName.isEmpty() && !n.physical)
                r->elementName = n.elementName;
            if (r && isAdapter(n.kind)) {
                r->staticMacAddress = n.staticMac;
                if (n.staticMac && !n.address.isEmpty())
                    r->address = n.address;
            }
        }
    });
}

void removeVirtualSystemResources(MethodCall &call)
{
    const auto m = machineOfReference(call, QStringLiteral("TargetSystem"));
    const WmiValue refs = call.in(QStringLiteral("ResourceSettingData"));
    if (refs.isNull() || refs.elements().isEmpty())
        call.refuse(kInvalidParameter);
    QStringList ids;
    for (const WmiValue &ref : refs.elements()) {
        const VirtualResource &r = resourceOfPath(call, *m, ref.toString());
        if (m->enabledState != kOff && needsOff(*m, r))
            call.refuse(kInvalidState);
        ids << r.deviceId;
    }
    startResourceJob(call, QStringLiteral("Removing Resource"), m->name, [ids](VirtualMachine &vm) {
        // The resources and everything below them.
        QSet<QString> gone;
        for (const QString &id : ids)
            gone.insert(id.toUpper());
        for (bool more = true; more;) {
            more = false;
            for (const VirtualResource &r : vm.resources)
                if (!r.parentId.isEmpty() && gone.contains(r.parentId.toUpper()) && !gone.contains(r.deviceId.toUpper())) {
                    gone.insert(r.deviceId.toUpper());
                    more = true;
                }
        }
        std::erase_if(vm.resources, [&](const VirtualResource &r) { return gone.contains(r.deviceId.toUpper()); });
    });
}

} // namespace

void bindResourceChangeClasses(Bindings &b)
{
    b.bind(QStringLiteral("Msvm_VirtualSystemManagementService"))
        .onMethod(QStringLiteral("AddVirtualSystemResources"), addVirtualSystemResources)
        .onMethod(QStringLiteral("RemoveVirtualSystemResources"), removeVirtualSystemResources);
}

} // namespace hostsim
