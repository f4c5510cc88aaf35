#pragma once
// The physical disks of a host (one Win32_DiskDrive row per item), owned by the host item.
// Polls stamp them but never prune them.
#include "core/model/OwnedCollection.h"

// The fields the disk read fills, but the key: the item holds them, and so does a snapshot
// of it.
struct PhysicalDiskFields {
    QString Caption, Description, DeviceID, FirmwareRevision, InterfaceType, Manufacturer, MediaLoaded,
        MediaType, Model, Name, NeedsCleaning;
    QString SerialNumber, Signature, Status, StatusInfo;

    int DIndex = 0; // the disk's Index property
    int NumberOfMediaSupported = 0, Partitions = 0, SCSIBus = 0, SCSILogicalUnit = 0, SCSIPort = 0,
        SCSITargetId = 0;

    double BytesPerSector = 0, MaxBlockSize = 0, MaxMediaSize = 0, MinBlockSize = 0, SectorsPerTrack = 0;
    double Size = 0; // GiB
    double TotalCylinders = 0, TotalHeads = 0, TotalSectors = 0, TotalTracks = 0, TracksPerCylinder = 0;
};

class TServerPhysicalDisksItem : public TCollectionItem, public PhysicalDiskFields {
public:
    IndexedText PNPDeviceID; // the key

    corvana::Clock::TimePoint LastPoll{};
};

// A physical disk as the GUI reads it.
struct PhysicalDiskSnapshot : PhysicalDiskFields {
    QString PNPDeviceID;

    static PhysicalDiskSnapshot Of(const TServerPhysicalDisksItem &Item);
};

class TServerPhysicalDisksCollection
    : public TStampedCollection<TServerPhysicalDisksItem, &TServerPhysicalDisksItem::LastPoll> {
public:
    TServerPhysicalDisksCollection();
    ~TServerPhysicalDisksCollection() override;

    ItemPtr ItemByPNPDeviceID(const QString &APNPDeviceID) const;
    ItemPtr ItemByDiskIndex(int ADiskIndex) const;
};
