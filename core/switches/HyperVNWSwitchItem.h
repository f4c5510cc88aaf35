#pragma once
// The virtual switches of a host (one Msvm_VirtualSwitch row per item), owned by the host item.
#include "core/model/OwnedCollection.h"

class TCorvana;

class THyperVNWSwitchItem : public TCollectionItem {
public:
    QString Caption, CreationClassName, Dedicated, Description;
    IndexedText ElementName; // the switch's display name
    QString Roles, ScopeOfResidence, IdentifyingDescriptions, InstallDate, PrimaryOwnerContact,
        PrimaryOwnerName, Status, StatusDescriptions, TimeOfLastStateChange;
    IndexedText Name; // the switch's GUID
    QString NameFormat, OtherDedicatedDescriptions, OtherIdentifyingInfo, PowerManagementCapabilities;
    QString ExtNWCardName; // physical adapter an external switch is bound to; empty for others

    int EnabledDefault = 0, EnabledState = 0, HealthState = 0, MaxChimneyOffloads = 0, MaxVMQOffloads = 0,
        NumLearnableAddresses = 0, OperationalStatus = 0, OtherEnabledState = 0, RequestedState = 0,
        ResetCapability = 0;

    bool HasInternalInterface = false;
    bool HasExternalInterFace = false;

    corvana::Clock::TimePoint LastPoll = corvana::Clock::instance()->steady();
    TCorvana *MyCorvana = nullptr;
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
