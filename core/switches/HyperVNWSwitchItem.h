#pragma once
// The virtual switches of a host (one Msvm_VirtualSwitch row per item), owned by the host item.
#include "core/model/OwnedCollection.h"

class TCorvana;

// The fields the switch read fills, but the keys: the item holds them, and so does a
// snapshot of it.
struct SwitchFields {
    QString Caption, CreationClassName, Dedicated, Description;
    QString Roles, ScopeOfResidence, IdentifyingDescriptions, InstallDate, PrimaryOwnerContact,
        PrimaryOwnerName, Status, StatusDescriptions, TimeOfLastStateChange;
    QString NameFormat, OtherDedicatedDescriptions, OtherIdentifyingInfo, PowerManagementCapabilities;
    QString ExtNWCardName; // physical adapter an external switch is bound to; empty for others

    int EnabledDefault = 0, EnabledState = 0, HealthState = 0, MaxChimneyOffloads = 0, MaxVMQOffloads = 0,
        NumLearnableAddresses = 0, OperationalStatus = 0, OtherEnabledState = 0, RequestedState = 0,
        ResetCapability = 0;

    bool HasInternalInterface = false;
    bool HasExternalInterFace = false;
};

class THyperVNWSwitchItem : public TCollectionItem, public SwitchFields {
public:
    IndexedText ElementName; // the switch's display name
    IndexedText Name; // the switch's GUID

    corvana::Clock::TimePoint LastPoll = corvana::Clock::instance()->steady();
    TCorvana *MyCorvana = nullptr;
};

// A virtual switch as the GUI reads it.
struct SwitchSnapshot : SwitchFields {
    QString ElementName;
    QString Name;

    static SwitchSnapshot Of(const THyperVNWSwitchItem &Item);
};

class THyperVNWSwitchCollection : public TStampedCollection<THyperVNWSwitchItem, &THyperVNWSwitchItem::LastPoll> {
public:
    THyperVNWSwitchCollection();
    ~THyperVNWSwitchCollection() override;

    ItemPtr ItemByName(const QString &ASWName) const;
    ItemPtr ItemByElementName(const QString &AElementName) const;

    TCorvana *MyCorvana = nullptr; // copied into every new item

protected:
    void ItemCreated(THyperVNWSwitchItem &item) override;
};
