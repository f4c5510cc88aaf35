#pragma once
// A machine's settings data: its own settings and its snapshots (one
// Msvm_VirtualSystemSettingData row per item), owned by the machine item.
#include "core/model/OwnedCollection.h"

class TVirtualSystemSettingDataItem : public TCollectionItem {
public:
    QString Caption, Description;
    QString ElementName; // for a snapshot, its name
    IndexedText InstanceID; // the key
    QString SystemName; // the machine's Name
    QString CreationTime, VirtualSystemType, Notes, BIOSNumLock, BIOSGUID, BIOSSerialNumber,
        BaseBoardSerialNumber, ChassisSerialNumber, ChassisAssetTag, BootOrder;
    QString Parent; // path text of the parent snapshot's settings data, "NULL" for the root

    int SettingType = 0; // 3 the machine's own settings, 5 a snapshot

    corvana::Clock::TimePoint LastPoll{};
};

class TVirtualSystemSettingDataCollection
    : public TStampedCollection<TVirtualSystemSettingDataItem, &TVirtualSystemSettingDataItem::LastPoll> {
public:
    TVirtualSystemSettingDataCollection();
    ~TVirtualSystemSettingDataCollection() override;

    ItemPtr ItemByInstanceID(const QString &AInstanceID, int &SIndex) const;
    // Parent contains the argument: "NULL" finds the root, a snapshot's InstanceID its children.
    ItemPtr ItemByParent(const QString &AInstanceID, int &SIndex) const;
};
