#pragma once
// The virtual switch ports of a host (one Msvm_SwitchPort row per item), owned by the host item.
#include "core/model/OwnedCollection.h"

class TCorvana;

// The fields the port read fills, but the keys: the item holds them, and so does a
// snapshot of it.
struct SwitchPortFields {
    QString AllowMacSpoofing, BroadcastResetSupported, Caption, CreationClassName, Description;
    QString InstallDate;
    QString NameFormat, OtherTypeDescription, ScopeOfResidence, StatusDescriptions,
        SystemCreationClassName;
    QString TimeOfLastStateChange;

    int ChimneyOffloadLimit = 0, ChimneyOffloadUsage = 0, ChimneyOffloadWeight = 0, EnabledDefault = 0,
        EnabledState = 0, HealthState = 0, OperationalStatus = 0, OtherEnabledState = 0, PortNumber = 0,
        ProtocolIFType = 0, ProtocolType = 0, RequestedState = 0, Status = 0, VMQOffloadLimit = 0,
        VMQOffloadUsage = 0, VMQOffloadWeight = 0;
};

class THyperVNWSwitchPortItem : public TCollectionItem, public SwitchPortFields {
public:
    IndexedText ElementName;
    IndexedText Name; // a GUID, or the name given when the port was created
    IndexedText SystemName; // Name of the switch the port belongs to
    IndexedText Path; // the port's WMI object path text

    corvana::Clock::TimePoint LastPoll = corvana::Clock::instance()->steady();
    TCorvana *MyCorvana = nullptr;
};

// A switch port as the GUI reads it.
struct SwitchPortSnapshot : SwitchPortFields {
    QString ElementName;
    QString Name;
    QString SystemName;
    QString Path;

    static SwitchPortSnapshot Of(const THyperVNWSwitchPortItem &Item);
};

class THyperVNWSwitchPortCollection
    : public TStampedCollection<THyperVNWSwitchPortItem, &THyperVNWSwitchPortItem::LastPoll> {
public:
    THyperVNWSwitchPortCollection();
    ~THyperVNWSwitchPortCollection() override;

    ItemPtr ItemByName(const QString &ASWName) const;
    ItemPtr ItemByElementName(const QString &AElementName) const;
    ItemPtr ItemBySwitch(const QString &ASystemName, int &StartFomIndex) const;
    ItemPtr ItemByPath(const QString &APath) const;

    TCorvana *MyCorvana = nullptr; // copied into every new item

protected:
    void ItemCreated(THyperVNWSwitchPortItem &item) override;
};
