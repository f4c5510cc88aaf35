#pragma once
// A machine's settings data: its own settings and its snapshots (one
// Msvm_VirtualSystemSettingData row per item), owned by the machine item.
#include "core/model/OwnedCollection.h"

// The fields a settings-data read fills, but the key: the item holds them, and so does a
// snapshot of it.
struct SettingDataFields {
    QString Caption, Description;
    QString ElementName; // for a snapshot, its name
    QString SystemName; // the machine's Name
    QString CreationTime, VirtualSystemType, Notes, BIOSNumLock, BIOSGUID, BIOSSerialNumber,
        BaseBoardSerialNumber, ChassisSerialNumber, ChassisAssetTag, BootOrder;
    QString Parent; // path text of the parent snapshot's settings data, "NULL" for the root

    int SettingType = 0; // 3 the machine's own settings, 5 a snapshot
};

class TVirtualSystemSettingDataItem : public TCollectionItem, public SettingDataFields {
public:
    IndexedText InstanceID; // the key

    corvana::Clock::TimePoint LastPoll{};
};

// A settings-data row (a machine's own settings or a snapshot) as the GUI reads it.
struct SettingDataSnapshot : SettingDataFields {
    QString InstanceID;

    static SettingDataSnapshot Of(const TVirtualSystemSettingDataItem &Item);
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
