// root\CIMV2: the host's physical disks (Win32_DiskDrive), their partitions
// (Win32_DiskPartition) and the drive each partition holds (Win32_LogicalDiskToPartition),
// from the file store's physical disks (FileStore.h). A disk whose drives are all unplugged
// is not listed, nor are its partitions.
//
// Where the documentation is silent: the geometry is the platform's usual translation (255
// heads, 63 sectors a track, 512 bytes a sector), so Size is the whole cylinders' bytes, a
// little less than the disk; a partition's Type is "Installable File System" (a system
// reserved one the same, as the platform shows both); StatusInfo, NeedsCleaning,
// NumberOfMediaSupported and the block sizes are null, as the platform gives them for
// fixed disks.
#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"
#include "platform/wmi/ObjectPath.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {

constexpr quint64 kSectorBytes = 512;
constexpr quint64 kHeads = 255;
constexpr quint64 kSectorsPerTrack = 63;

ObjectData diskDriveRow(const ProviderContext &ctx, const FileStore &store, const PhysicalDisk &d)
{
    ObjectData r = ctx.newInstance();
    const quint64 cylinders = d.size / (kHeads * kSectorsPerTrack * kSectorBytes);
    set(r, QStringLiteral("DeviceID"), d.deviceID());
    set(r, QStringLiteral("Name"), d.deviceID());
    set(r, QStringLiteral("Caption"), d.model);
    set(r, QStringLiteral("Model"), d.model);
    set(r, QStringLiteral("Description"), QStringLiteral("Disk drive"));
    set(r, QStringLiteral("Manufacturer"), d.manufacturer);
    set(r, QStringLiteral("InterfaceType"), d.interfaceType);
    set(r, QStringLiteral("MediaType"), d.mediaType);
    set(r, QStringLiteral("MediaLoaded"), true);
    set(r, QStringLiteral("Status"), QStringLiteral("OK"));
    set(r, QStringLiteral("PNPDeviceID"), d.pnpDeviceID);
    set(r, QStringLiteral("SerialNumber"), d.serialNumber);
    set(r, QStringLiteral("FirmwareRevision"), d.firmwareRevision);
    set(r, QStringLiteral("Signature"), u32(d.signature));
    set(r, QStringLiteral("Index"), u32(d.index));
    set(r, QStringLiteral("Partitions"), u32(quint32(store.drivesOn(d.index).size()) + (d.reservedBytes ? 1 : 0)));
    set(r, QStringLiteral("SCSIBus"), u32(d.scsiBus));
    set(r, QStringLiteral("SCSILogicalUnit"), u16(d.scsiLogicalUnit));
    set(r, QStringLiteral("SCSIPort"), u16(d.scsiPort));
    set(r, QStringLiteral("SCSITargetId"), u16(d.scsiTargetId));
    set(r, QStringLiteral("BytesPerSector"), u32(kSectorBytes));
    set(r, QStringLiteral("SectorsPerTrack"), u32(kSectorsPerTrack));
    set(r, QStringLiteral("TracksPerCylinder"), u32(kHeads));
    set(r, QStringLiteral("TotalHeads"), u32(kHeads));
    set(r, QStringLiteral("TotalCylinders"), u64(cylinders));
    set(r, QStringLiteral("TotalTracks"), u64(cylinders * kHeads));
    set(r, QStringLiteral("TotalSectors"), u64(cylinders * kHeads * kSectorsPerTrack));
    set(r, QStringLiteral("Size"), u64(cylinders * kHeads * kSectorsPerTrack * kSectorBytes));
    set(r, QStringLiteral("Capabilities"), WmiValue::array(wmi::CimType::UInt16, {u16(3), u16(4)}));
    set(r, QStringLiteral("CapabilityDescriptions"),
        WmiValue::array(wmi::CimType::String, {WmiValue(QStringLiteral("Random Access")),
                                               WmiValue(QStringLiteral("Supports Writing"))}));
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Win32_DiskDrive"));
    set(r, QStringLiteral("SystemCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("SystemName"), ctx.host().name());
    return r;
}

QString partitionID(quint32 disk, quint32 partition)
{
    return QStringLiteral("Disk #%1, Partition #%2").arg(disk).arg(partition);
}

ObjectData partitionRow(const ProviderContext &ctx, quint32 disk, quint32 partition, quint64 offset, quint64 size,
                        bool boot)
{
    ObjectData r = ctx.newInstance();
    const QString id = partitionID(disk, partition);
    set(r, QStringLiteral("DeviceID"), id);
    set(r, QStringLiteral("Name"), id);
    set(r, QStringLiteral("Caption"), id);
    set(r, QStringLiteral("Description"), QStringLiteral("Installable File System"));
    set(r, QStringLiteral("Type"), QStringLiteral("Installable File System"));
    set(r, QStringLiteral("DiskIndex"), u32(disk));
    set(r, QStringLiteral("Index"), u32(partition));
    set(r, QStringLiteral("StartingOffset"), u64(offset));
    set(r, QStringLiteral("Size"), u64(size));
    set(r, QStringLiteral("BlockSize"), u64(kSectorBytes));
    set(r, QStringLiteral("NumberOfBlocks"), u64(size / kSectorBytes));
    set(r, QStringLiteral("HiddenSectors"), u32(quint32(offset / kSectorBytes)));
    set(r, QStringLiteral("PrimaryPartition"), true);
    set(r, QStringLiteral("Bootable"), boot);
    set(r, QStringLiteral("BootPartition"), boot);
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Win32_DiskPartition"));
    set(r, QStringLiteral("SystemCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("SystemName"), ctx.host().name());
    return r;
}

// The partitions of the present disks, each with the drive it holds (none for a system
// reserved partition).
template <class Fn> void forEachPartition(const FileStore &store, Fn fn)
{
    for (const PhysicalDisk &d : store.physicalDisks()) {
        if (!d.present)
            continue;
        if (d.reservedBytes)
            fn(d, 0u, quint64(1024 * 1024), d.reservedBytes, static_cast<const StoredDrive *>(nullptr));
        for (const StoredDrive *drive : store.drivesOn(d.index))
            fn(d, drive->partition, drive->startingOffset, drive->size.value_or(0), drive);
    }
}

// A reference as the platform writes it: \\HOST\root\cimv2:Class.DeviceID="..." (the
// namespace in lower case).
QString reference(const ProviderContext &ctx, const QString &className, const QString &deviceID)
{
    wmi::ObjectPath p;
    p.server = ctx.host().name();
    p.nameSpace = QStringLiteral("root\\cimv2");
    p.className = className;
    p.keys.push_back({QStringLiteral("DeviceID"), WmiValue(deviceID)});
    return p.path();
}

} // namespace

void bindDiskClasses(Bindings &b)
{
    b.bind(QStringLiteral("Win32_DiskDrive")).enumerate([](const ProviderContext &ctx, Rows &rows) {
        const FileStore &store = ctx.host().files();
        for (const PhysicalDisk &d : store.physicalDisks())
            if (d.present)
                rows.push_back(diskDriveRow(ctx, store, d));
    });
    b.bind(QStringLiteral("Win32_DiskPartition")).enumerate([](const ProviderContext &ctx, Rows &rows) {
        forEachPartition(ctx.host().files(), [&](const PhysicalDisk &d, quint32 index, quint64 offset, quint64 size,
                                                 const StoredDrive *drive) {
            // The partition the system starts from: the reserved one, else the one of the
            // system drive.
            const bool boot = drive ? !d.reservedBytes && drive->name == ctx.host().os().systemDrive.toUpper()
                                    : true;
            rows.push_back(partitionRow(ctx, d.index, index, offset, size, boot));
        });
    });
    b.bind(QStringLiteral("Win32_LogicalDiskToPartition")).enumerate([](const ProviderContext &ctx, Rows &rows) {
        forEachPartition(ctx.host().files(), [&](const PhysicalDisk &d, quint32 index, quint64 offset, quint64 size,
                                                 const StoredDrive *drive) {
            if (!drive)
                return;
            ObjectData r = ctx.newInstance();
            set(r, QStringLiteral("Antecedent"),
                WmiValue::reference(reference(ctx, QStringLiteral("Win32_DiskPartition"), partitionID(d.index, index))));
            set(r, QStringLiteral("Dependent"),
                WmiValue::reference(reference(ctx, QStringLiteral("Win32_LogicalDisk"), drive->name)));
            set(r, QStringLiteral("StartingAddress"), u64(offset));
            set(r, QStringLiteral("EndingAddress"), u64(offset + size - (size ? 1 : 0)));
            rows.push_back(r);
        });
    });
}

} // namespace hostsim
