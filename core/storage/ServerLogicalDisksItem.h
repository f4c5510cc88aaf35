#pragma once
// The volumes of a host (one Win32_LogicalDisk row per item), owned by the host item.
#include "core/model/OwnedCollection.h"

class TServerPhysicalDisksItem;

// The fields the disk read fills, but the keys: the item holds them, and so does a snapshot
// of it.
struct LogicalDiskFields {
    QString Caption, Compressed, Description;
    QString FileSystem, Name, SupportsDiskQuotas;
    QString PhysicalDiskPNPDeviceID; // PNPDeviceID of the physical disk the volume lies on
    QString SupportsFileBasedCompression, VolumeName;

    int DriveType = 0, MediaType = 0, DiskIndex = 0, PartitionIndex = 0;

    double FreeSpace = 0, Size = 0; // GiB
};

class TServerLogicalDisksItem : public TCollectionItem, public LogicalDiskFields {
public:
    IndexedText DeviceID; // the drive, as "C:"
    IndexedText VolumeSerialNumber; // the key

    corvana::Clock::TimePoint LastPoll{};
    // The physical disk of the same host the volume lies on; physical disks are never pruned,
    // so the pointer stays valid for as long as the host item lives.
    std::shared_ptr<TServerPhysicalDisksItem> PhysicalDisk;
};

// A volume as the GUI reads it.
struct LogicalDiskSnapshot : LogicalDiskFields {
    QString DeviceID;
    QString VolumeSerialNumber;

    static LogicalDiskSnapshot Of(const TServerLogicalDisksItem &Item);
};

class TServerLogicalDisksCollection
    : public TStampedCollection<TServerLogicalDisksItem, &TServerLogicalDisksItem::LastPoll> {
public:
    TServerLogicalDisksCollection();
    ~TServerLogicalDisksCollection() override;

    ItemPtr ItemByVolumeSerialNumber(const QString &AVolumeSerialNumber) const;
    ItemPtr ItemByDeviceID(const QString &ADeviceID) const;
};
