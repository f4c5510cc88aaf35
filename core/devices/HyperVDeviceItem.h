#pragma once
// A machine's devices: the resource allocation settings of its current configuration, which
// form a tree through Parent (the WMI path of the parent resource). Owned by the machine item.
#include "core/model/OwnedCollection.h"

#include <atomic>

class TCorvana;
class TVirtualMachineItem;

// The fields the device reads fill, but the key: the item holds them, and so does a
// snapshot of it.
struct DeviceFields {
    QString Address; // a drive's position on its controller, or an adapter's address
    QString AllocationUnits, AutomaticAllocation, AutomaticDeallocation, Caption;
    QString StaticMacAddress; // network adapters only: "True" or "False"
    QString Connection; // disk or image path, physical drive, or an adapter's switch port path
    QString Description, ElementName, HostResource;
    QString HostExtentName, HostExtentNameFormat, HostExtentNameNameSpace, HostExtentStartingAddress;
    QString MappingBehavior, OtherResourceType;
    QString Parent; // path text of the parent resource, or "NULL"
    QString PoolID, ResourceSubType, VirtualSystemIdentifiers;
    QString Path; // the resource's own WMI object path text

    int VirtualQuantity = 0, Weight = 0, ResourceType = 0, Limit = 0, ConsumerVisibility = 0, Reservation = 0;

    // Parent after its first "=", runs of backslashes made single, without the last character.
    QString ParentAsStrippedString() const;
    // Name of the switch an adapter's port belongs to, from Connection.
    QString ConnectionAsSwitchName() const;
    // Name of an adapter's switch port, from Connection.
    QString ConnectionAsSwitchPortName() const;
};

class THyperVDeviceItem : public TCollectionItem, public DeviceFields {
public:
    IndexedText InstanceID; // the key; it contains the machine's Name

    corvana::Clock::TimePoint LastPoll = corvana::Clock::instance()->steady();
    TCorvana *MyCorvana = nullptr;
    // Which of the resource reader's passes last filled the item: a later read prunes it
    // only when that pass went through.
    int ReadByPass = 0;
};

// A device as the GUI reads it, copied under the model lock.
struct DeviceSnapshot : DeviceFields {
    QString InstanceID;

    static DeviceSnapshot Of(const THyperVDeviceItem &Item);
};

class THyperVDeviceCollection : public TStampedCollection<THyperVDeviceItem, &THyperVDeviceItem::LastPoll> {
public:
    THyperVDeviceCollection();
    ~THyperVDeviceCollection() override;

    ItemPtr ItemByInstanceID(const QString &AVMName, bool ExactMatch) const;
    ItemPtr ItemByElementName(const QString &AVMName, bool ExactMatch) const;
    ItemPtr ItemByParent(const QString &ParentID, bool ExactMatch) const;
    ItemPtr ItemByInstanceIDAndParent(const QString &InstanceID, const QString &ParentID, bool ExactMatch) const;
    ItemPtr ItemByResourceSubType(const QString &AResourceSubType, int &StartFomIndex) const;
    ItemPtr ItemByResourceSubTypeAndparent(const QString &AResourceSubType, const QString &AParent,
                                           int &StartFomIndex) const;
    ItemPtr ItemByResourceSubTypeAndParentAsPath(const QString &AResourceSubType, const QString &AParentPath,
                                                 int &StartFomIndex) const;
    // Children of AParent, of any kind when AResourceSubType is empty.
    ItemPtr GetChild(const THyperVDeviceItem *AParent, int &StartFomIndex, const QString &AResourceSubType) const;
    ItemPtr GetParent(const THyperVDeviceItem *AItem) const;
    ItemPtr GetNew(int &StartFomIndex) const;

    // Reads the machine's devices and processor settings again after a change and returns
    // LastAdded, sampled after each read. With WaitForNew and no LastAdded it reads again
    // every 500 ms until one appears or 15 s have passed. Pauses and deadline run on the
    // injectable clock and serve hand-offs on the GUI thread. Call it without the model lock.
    ItemPtr RefreshIt(const std::shared_ptr<TVirtualMachineItem> &AMachine, bool WaitForNew);

    // While set the resource reader leaves the collection alone; a reader claims it with
    // exchange(true), so two readers never work on one collection at once.
    std::atomic<bool> Updating{false};
    TCorvana *MyCorvana = nullptr; // copied into every new item
    // The item most recently created by Add or Insert; emptied when that item is deleted.
    ItemPtr LastAdded;

protected:
    void ItemCreated(THyperVDeviceItem &item) override;
    void ItemRemoving(const ItemPtr &item) override;
};
