#pragma once
// The volumes of a host (one Win32_LogicalDisk row per item), owned by the host item.
#include "core/model/OwnedCollection.h"

class TServerPhysicalDisksItem;

class TServerLogicalDisksItem : public TCollectionItem {
public:
    QString Caption, Compressed, Description;
    IndexedText DeviceID; // the drive, as "C:"
    QString FileSystem, Name, SupportsDiskQuotas;
    QString PhysicalDiskPNPDeviceID; // PNPDeviceID of the physical disk the volume lies on
    QString SupportsFileBasedCompression, VolumeName;
    IndexedText VolumeSerialNumber; // the key

    int DriveType = 0, MediaType = 0, DiskIndex = 0, PartitionIndex = 0;

    double FreeSpace = 0, Size = 0; // GiB

    corvana::Clock::TimePoint LastPoll{};
    // The physical disk of the same host the volume lies on; physical disks are never pruned,
    // so the pointer stays valid for as long as the host item lives.
    std::shared_ptr<TServerPhysicalDisksItem> PhysicalDisk;
};

class TServerLogicalDisksCollection
    : public TStampedCollection<TServerLogicalDisksItem, &TServerLogicalDisksItem::LastPoll> {
public:
    TServerLogicalDisksCollection();
    ~TServerLogicalDisksCollection() override;

    ItemPtr ItemByVolumeSerialNumber(const QString &AVolumeSerialNumber) const;
    ItemPtr ItemByDeviceID(const QString &ADeviceID) const;
};
