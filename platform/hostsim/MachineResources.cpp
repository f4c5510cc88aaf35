/*
 * Builds a machine's virtual hardware as a flat list of resources linked by device ids:
 * controllers, drives on them, media in the drives, and network adapters. A fixed table gives each
 * kind its class, subtype and texts, and serves lookups in both directions. Generated ids depend
 * on the machine's name and the length of its list at that moment, so the order of additions is
 * part of the result. The loader adds parents before children, because a child's id is made from
 * its parent's. Instance ids put the machine's name in front of a device id and are taken apart
 * again on lookup.
 */
#include "platform/hostsim/MachineResources.h"

#include "platform/hostsim/Host.h"
#include "platform/runtime/Exception.h"

#include <QJsonArray>
#include <QUuid>

namespace hostsim {

namespace {

// The platform's texts where its documentation gives them (the Ethernet ports' Caption,
// ElementNames of the adapters); the others as the provider of the first generation shows
// its default instances. The pool GUIDs are fixed, so device ids are stable across runs.
const std::vector<ResourceKindInfo> kKinds{
    {ResourceKind::IdeController, "Msvm_ResourceAllocationSettingData", 5, "Microsoft Emulated IDE Controller",
     "IDE Controller", "IDE Controller", "Controllers", "83F8638B-8DCA-4152-9EDA-2CA8B33039B4"},
    {ResourceKind::ScsiController, "Msvm_ResourceAllocationSettingData", 6, "Microsoft Synthetic SCSI Controller",
     "SCSI Controller", "SCSI Controller", "Controllers", "8D9CC5A9-7A3F-4A41-8C57-76E8F1A7CD11"},
    {ResourceKind::DiskDrive, "Msvm_ResourceAllocationSettingData", 22, "Microsoft Synthetic Disk Drive",
     "Hard Drive", "Hard Drive", "Disks", "D2A6A1B6-2E4B-4C8D-9B16-0F9B1C2D3E41"},
    {ResourceKind::DvdDrive, "Msvm_ResourceAllocationSettingData", 16, "Microsoft Synthetic DVD Drive", "DVD Drive",
     "DVD Drive", "Disks", "E4B7B2C7-3F5C-4D9E-AC27-1FAC2D3E4F52"},
    {ResourceKind::HardDisk, "Msvm_ResourceAllocationSettingData", 21, "Microsoft Virtual Hard Disk",
     "Hard Disk Image", "Hard Disk Image", "Disks", "F5C8C3D8-406D-4EAF-BD38-20BD3E4F5A63"},
    {ResourceKind::DvdMedium, "Msvm_ResourceAllocationSettingData", 21, "Microsoft Virtual CD/DVD Disk",
     "ISO Disk Image", "ISO Disk Image", "Disks", "06D9D4E9-517E-4FB0-CE49-31CE4F5A6B74"},
    {ResourceKind::SyntheticAdapter, "Msvm_SyntheticEthernetPortSettingData", 10, "Microsoft Synthetic Ethernet Port",
     "Ethernet Port", "Network Adapter", "Ports", "17EAE5FA-628F-40C1-DF5A-42DF5A6B7C85"},
    {ResourceKind::EmulatedAdapter, "Msvm_EmulatedEthernetPortSettingData", 10, "Microsoft Emulated Ethernet Port",
     "Ethernet Port", "Legacy Network Adapter", "Ports", "28FBF60B-7390-41D2-E06B-53E06B7C8D96"},
};

// Seeds the GUIDs and hardware addresses generated below; changing it changes them for every
// machine.
const QUuid kDeviceNamespace(QStringLiteral("{5b0e4d3a-8c71-4f2e-9a06-3d1c7e2b9f48}"));

// A GUID of its own for each new resource of a machine, the same on every run of a lab.
QString nextGuid(const VirtualMachine &m)
{
    // The current resource count makes the ids differ, so this must run before the new resource is
    // added. The name is upper-cased first, so its spelling in the lab file does not alter the id.
    return QUuid::createUuidV5(kDeviceNamespace, m.name.toUpper() + QLatin1Char('/') +
                                                     QString::number(m.resources.size()))
        .toString(QUuid::WithoutBraces)
        .toUpper();
}

// Uses the same count as nextGuid with a different text, so an adapter's address and GUID come
// from separate hashes. Six fixed digits and the first six of the hash make the twelve of an
// address. Unlike in nextGuid, the name's case matters here.
QString macOf(const VirtualMachine &m)
{
    const QString hex = QUuid::createUuidV5(kDeviceNamespace, m.name + QStringLiteral("/mac/") +
                                                                  QString::number(m.resources.size()))
                            .toString(QUuid::Id128)
                            .toUpper();
    return QStringLiteral("00155D") + hex.left(6);
}

// Fills the texts from the kind table and returns a reference into the machine's list. Callers
// finish with it before they add another resource.
VirtualResource &add(VirtualMachine &m, ResourceKind kind, const QString &deviceId, const QString &parentId)
{
    VirtualResource r;
    r.kind = kind;
    r.deviceId = deviceId;
    r.parentId = parentId;
    r.caption = QLatin1String(kindInfo(kind).caption);
    r.elementName = QLatin1String(kindInfo(kind).elementName);
    m.resources.push_back(std::move(r));
    return m.resources.back();
}

[[noreturn]] void bad(const VirtualMachine &m, const QString &what)
{
    throw corvana::Exception(QStringLiteral("lab file: machine ") + m.elementName + QStringLiteral(": ") + what);
}

// Disks take positions in list order: the first goes to IDE controller 0 at position 0, the rest
// to the SCSI controller from position 0. Three disks thus land on IDE 0, SCSI 0 and SCSI 1.
// Without SCSI the second disk takes IDE 0 position 1 and a third is an error.
void loadDevices(Host &host, VirtualMachine &m)
{
    const QJsonObject d = m.data.value(QLatin1String("devices")).toObject();
    const QString ide0 = addIdeController(m, 0);
    const QString ide1 = addIdeController(m, 1);
    const bool scsi = d.value(QLatin1String("scsi")).toBool(true);
    const QString scsiId = scsi ? addScsiController(m) : QString();
    const QJsonArray disks = m.data.value(QLatin1String("disks")).toArray();
    int scsiPosition = 0;
    for (qsizetype i = 0; i < disks.size(); ++i) {
        if (!disks[i].isString())
            bad(m, QStringLiteral("a disk is not a path"));
        QString drive;
        if (i == 0)
            drive = addDrive(m, ide0, 0, false);
        else if (scsi)
            drive = addDrive(m, scsiId, scsiPosition++, false);
        else if (i == 1)
            drive = addDrive(m, ide0, 1, false);
        else
            bad(m, QStringLiteral("more disks than free positions without a SCSI controller"));
        addMedium(m, drive, disks[i].toString());
    }
    if (d.value(QLatin1String("dvd")).toBool(true)) {
        // The DVD drive sits on the second IDE controller, so it does not compete with disks for a
        // position.
        const QString dvd = addDrive(m, ide1, 0, true);
        const QString physical = d.value(QLatin1String("physicalDvd")).toString();
        const QJsonArray media = m.data.value(QLatin1String("media")).toArray();
        // A physical drive path wins over an image, and of the listed media the first alone is
        // inserted.
        if (!physical.isEmpty())
            addMedium(m, dvd, physical, true);
        else if (!media.isEmpty())
            addMedium(m, dvd, media[0].toString());
    }
    // One synthetic adapter is made for each switch port of the machine, so the network must be
    // loaded before this runs. The legacy adapters below are added without a port.
    for (const SwitchPort *p : host.network().portsOfMachine(m.name))
        addAdapter(m, true, p->name);
    const int legacy = d.value(QLatin1String("legacyAdapters")).toInt(0);
    for (int i = 0; i < legacy; ++i)
        addAdapter(m, false);
}

} // namespace

const std::vector<ResourceKindInfo> &resourceKinds() { return kKinds; }

// A kind without a row gets the first row, the IDE controller, so a new kind needs its own entry
// in the table.
const ResourceKindInfo &kindInfo(ResourceKind kind)
{
    for (const ResourceKindInfo &k : kKinds)
        if (k.kind == kind)
            return k;
    return kKinds.front();
}

// Both texts are needed, because several kinds share a class name: a hard disk image and an ISO
// image differ in their subtype alone. The pointer refers to the constant table and is not to be
// freed; nullptr means no match.
const ResourceKindInfo *kindOf(const QString &className, const QString &resourceSubType)
{
    for (const ResourceKindInfo &k : kKinds)
        if (className.compare(QLatin1String(k.className), Qt::CaseInsensitive) == 0 &&
            resourceSubType.compare(QLatin1String(k.resourceSubType), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

// For the IDE controller this gives
// Microsoft:Definition\83F8638B-8DCA-4152-9EDA-2CA8B33039B4\Default.
QString defaultResourceInstanceId(const ResourceKindInfo &kind)
{
    return QStringLiteral("Microsoft:Definition\\") + QLatin1String(kind.poolGuid) + QStringLiteral("\\Default");
}

// The id is the table's GUID and the position, so it repeats from machine to machine; the instance
// id tells them apart by machine name.
QString addIdeController(VirtualMachine &m, int position)
{
    VirtualResource &r =
        add(m, ResourceKind::IdeController,
            QLatin1String(kindInfo(ResourceKind::IdeController).poolGuid) + QLatin1Char('\\') + QString::number(position),
            {});
    r.address = QString::number(position);
    r.elementName = QStringLiteral("IDE Controller ") + QString::number(position);
    return r.deviceId;
}

QString addScsiController(VirtualMachine &m)
{
    const QString guid = nextGuid(m);
    VirtualResource &r = add(m, ResourceKind::ScsiController, guid, {});
    r.virtualSystemIdentifiers = {QLatin1Char('{') + guid + QLatin1Char('}')};
    return r.deviceId;
}

// The id is the controller's id, the position and a final D, as in controller\0\D. Disk and DVD
// drives share this pattern, so two drives at one position would get the same id.
QString addDrive(VirtualMachine &m, const QString &controllerId, int position, bool dvd)
{
    VirtualResource &r = add(m, dvd ? ResourceKind::DvdDrive : ResourceKind::DiskDrive,
                             controllerId + QLatin1Char('\\') + QString::number(position) + QStringLiteral("\\D"),
                             controllerId);
    r.address = QString::number(position);
    return r.deviceId;
}

// The drive must be added first: its kind decides between an ISO and a hard disk image, and an
// unknown id is taken as a hard disk. The medium's id is the drive's with the last letter changed
// from D to L, so controller\0\D holds controller\0\L.
QString addMedium(VirtualMachine &m, const QString &driveId, const QString &path, bool physical)
{
    const VirtualResource *drive = findResource(m, driveId);
    const bool dvd = drive && drive->kind == ResourceKind::DvdDrive;
    VirtualResource &r = add(m, dvd ? ResourceKind::DvdMedium : ResourceKind::HardDisk,
                             driveId.left(driveId.size() - 1) + QLatin1Char('L'), driveId);
    r.connection = {path};
    if (physical) {
        r.elementName = QStringLiteral("CD/DVD Disk");
        r.caption = QStringLiteral("CD/DVD Disk");
        r.hostResource = {path};
    }
    return r.deviceId;
}

QString addAdapter(VirtualMachine &m, bool synthetic, const QString &port)
{
    // Both values are taken before add, while the resource count is still the one they should be
    // based on.
    const QString guid = nextGuid(m);
    const QString mac = macOf(m);
    VirtualResource &r = add(m, synthetic ? ResourceKind::SyntheticAdapter : ResourceKind::EmulatedAdapter, guid, {});
    r.address = mac;
    r.port = port;
    if (synthetic)
        r.virtualSystemIdentifiers = {QLatin1Char('{') + guid + QLatin1Char('}')};
    return r.deviceId;
}

VirtualResource *findResource(VirtualMachine &m, const QString &deviceId)
{
    for (VirtualResource &r : m.resources)
        if (r.deviceId.compare(deviceId, Qt::CaseInsensitive) == 0)
            return &r;
    return nullptr;
}

const VirtualResource *findResource(const VirtualMachine &m, const QString &deviceId)
{
    // The cast is sound because the other overload does not change the machine, and the result is
    // const again here.
    return findResource(const_cast<VirtualMachine &>(m), deviceId);
}

QString resourceInstanceId(const VirtualMachine &m, const VirtualResource &r)
{
    return QStringLiteral("Microsoft:") + m.name + QLatin1Char('\\') + r.deviceId;
}

// Undoes resourceInstanceId, ignoring case. The backslash that ends the prefix keeps machine VM1
// from matching an id of VM10. An id of another machine or an unknown device gives nullptr.
VirtualResource *resourceOfInstanceId(VirtualMachine &m, const QString &instanceId)
{
    const QString prefix = QStringLiteral("Microsoft:") + m.name + QLatin1Char('\\');
    return instanceId.startsWith(prefix, Qt::CaseInsensitive) ? findResource(m, instanceId.mid(prefix.size()))
                                                               : nullptr;
}

// Loading gives a machine at least two IDE controllers, so an empty list means it has not been
// loaded yet. A second call therefore adds no duplicates.
void loadMachineResources(Host &host)
{
    for (const auto &m : host.hyperV().machines)
        if (m->resources.empty())
            loadDevices(host, *m);
}

} // namespace hostsim
