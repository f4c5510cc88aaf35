// The GUI's door to the model: snapshots by key, changes under the lock, items by key.
#include "core/Corvana.h"

#include "core/devices/HyperVDeviceItem.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/snapshots/VirtualSystemSettingDataItem.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"

namespace {

using HostPtr = std::shared_ptr<THyperVServerItem>;
using MachinePtr = std::shared_ptr<TVirtualMachineItem>;

// Every item of a collection, as snapshots.
template <class Snapshot, class Collection>
std::vector<Snapshot> snapshotsOf(const Collection *collection)
{
    // Takes no lock, so the caller must hold ModelLock for as long as the items are read. A null
    // collection gives the same empty result as one without items.
    std::vector<Snapshot> out;
    if (!collection)
        return out;
    out.reserve(size_t(collection->Count()));
    for (const auto &item : *collection)
        out.push_back(Snapshot::Of(*item));
    return out;
}

// One of a host's (a machine's) collections as snapshots; empty when the key names nothing.
template <class Snapshot, class Collection>
std::vector<Snapshot> ofHost(const TCorvana &core, const QString &key,
                             std::unique_ptr<Collection> THyperVServerItem::*collection)
{
    // hostByKey takes and releases ModelLock itself. The shared pointer keeps the host alive until
    // the guard below is taken, even if it leaves the collection in between.
    const HostPtr h = core.hostByKey(key);
    if (!h)
        return {};
    TModelGuard guard(core.ModelLock);
    // The member pointer picks the collection and lets the compiler deduce its type, so a caller
    // names only the snapshot type: switchesOf passes HyperVNWSwitchCollection and gets
    // SwitchSnapshot values. The owning pointer is read under the guard as well.
    return snapshotsOf<Snapshot>(((*h).*collection).get());
}

// Twin of ofHost, needed because a machine holds its collections in shared_ptr and a host in
// unique_ptr, so one member pointer type cannot fit both.
template <class Snapshot, class Collection>
std::vector<Snapshot> ofMachine(const TCorvana &core, const MachineKey &key,
                                std::shared_ptr<Collection> TVirtualMachineItem::*collection)
{
    const MachinePtr m = core.machineByKey(key);
    if (!m)
        return {};
    TModelGuard guard(core.ModelLock);
    return snapshotsOf<Snapshot>(((*m).*collection).get());
}

} // namespace

// ---- lookups (under the model lock) ----

std::shared_ptr<THyperVServerItem> TCorvana::hostByKey(const QString &HostKey) const
{
    // An empty key is refused before the search, so it cannot match a host whose InstanceGUID is
    // still empty.
    if (HostKey.isEmpty() || !HyperVServerCollection)
        return nullptr;
    TModelGuard guard(ModelLock);
    // A linear search with an exact, case-sensitive comparison; the first match wins. The returned
    // shared pointer outlives the guard, so callers take ModelLock again before they read the
    // item.
    for (const HostPtr &h : HyperVServerCollection->Items())
        if (h->InstanceGUID == HostKey)
            return h;
    return nullptr;
}

std::shared_ptr<TVirtualMachineItem> TCorvana::machineByKey(const MachineKey &Key) const
{
    if (Key.IsNull())
        return nullptr;
    // The host is resolved first because a name alone is not unique: with "web" on hosts A and B,
    // the keys {A, web} and {B, web} must lead to different machines. An unknown host ends the
    // lookup here.
    const HostPtr host = hostByKey(Key.HostKey);
    if (!host)
        return nullptr;
    TModelGuard guard(ModelLock);
    return VirtualMachineCollection ? VirtualMachineCollection->ItemByName(host, Key.Name) : nullptr;
}

std::shared_ptr<THyperVDeviceItem> TCorvana::deviceByKey(const MachineKey &Key, const QString &InstanceID) const
{
    const auto machine = machineByKey(Key);
    if (!machine)
        return nullptr;
    TModelGuard guard(ModelLock);
    // Null covers an unknown machine, a machine without a device collection and an InstanceID that
    // is not found; the caller cannot tell these apart.
    return machine->HyperVDeviceCollection ? machine->HyperVDeviceCollection->ItemByInstanceID(InstanceID, true) : nullptr;
}

MachineKey TCorvana::keyOf(const std::shared_ptr<TVirtualMachineItem> &AMachine) const
{
    if (!AMachine)
        return {};
    TModelGuard guard(ModelLock);
    // A machine without a host gets a key with an empty HostKey. machineByKey finds nothing for
    // such a key, because hostByKey refuses the empty part.
    return {AMachine->Host ? AMachine->Host->InstanceGUID : QString(), AMachine->Name.text()};
}

// CurrentMachine is loaded once, so both parts of the key come from the same machine even if the
// selection changes meanwhile.
MachineKey TCorvana::currentMachineKey() const { return keyOf(CurrentMachine.load()); }

// ---- snapshots ----

std::vector<HostSnapshot> TCorvana::hosts() const
{
    std::vector<HostSnapshot> out;
    if (!HyperVServerCollection)
        return out;
    // One guard spans the whole loop, so the list of hosts cannot change under the iteration by
    // way of code that takes ModelLock.
    TModelGuard guard(ModelLock);
    for (const HostPtr &h : HyperVServerCollection->Items())
        out.push_back(HostSnapshot::Of(*h));
    return out;
}

// The keys are copies and may go stale: a host can be removed before its key is used, so a later
// hostSnapshot may return nullopt.
std::vector<QString> TCorvana::hostKeys() const
{
    std::vector<QString> out;
    if (!HyperVServerCollection)
        return out;
    TModelGuard guard(ModelLock);
    for (const HostPtr &h : HyperVServerCollection->Items())
        out.push_back(h->InstanceGUID);
    return out;
}

std::optional<HostSnapshot> TCorvana::hostSnapshot(const QString &HostKey) const
{
    const HostPtr host = hostByKey(HostKey);
    if (!host)
        return std::nullopt;
    TModelGuard guard(ModelLock);
    // Built under a second guard, after the lookup has released its own. The values are therefore
    // those of this moment, not of the lookup.
    return HostSnapshot::Of(*host);
}

std::optional<MachineSnapshot> TCorvana::machineSnapshot(const MachineKey &Key) const
{
    const MachinePtr m = machineByKey(Key);
    if (!m)
        return std::nullopt;
    TModelGuard guard(ModelLock);
    return MachineSnapshot::Of(*m);
}

std::optional<MachineSnapshot> TCorvana::machineSnapshot(const QString &HostKey, const QString &Name) const
{
    return machineSnapshot(MachineKey{HostKey, Name});
}

std::vector<MachineSnapshot> TCorvana::machinesOfHosts(const QSet<QString> &HostKeys) const
{
    std::vector<MachineSnapshot> out;
    // An empty set means no hosts, not all hosts.
    if (HostKeys.isEmpty() || !VirtualMachineCollection)
        return out;
    TModelGuard guard(ModelLock);
    // A single pass over all machines serves any number of hosts, and the result follows the
    // collection's order, not the order of the keys. Machines without a host are skipped.
    for (const MachinePtr &m : *VirtualMachineCollection)
        if (m->Host && HostKeys.contains(m->Host->InstanceGUID))
            out.push_back(MachineSnapshot::Of(*m));
    return out;
}

std::vector<MachineSnapshot> TCorvana::machinesOfHost(const QString &HostKey) const
{
    // The empty key is caught here because a set holding one empty string is not itself empty and
    // would pass the check in machinesOfHosts.
    return HostKey.isEmpty() ? std::vector<MachineSnapshot>() : machinesOfHosts(QSet<QString>{HostKey});
}

std::vector<MachineRowSnapshot> TCorvana::machineRowsOfHost(const QString &HostKey) const
{
    std::vector<MachineRowSnapshot> out;
    if (HostKey.isEmpty() || !VirtualMachineCollection)
        return out;
    TModelGuard guard(ModelLock);
    // Filters as machinesOfHosts does for one key, but compares directly and builds the row type
    // instead of the full snapshot.
    for (const MachinePtr &m : *VirtualMachineCollection)
        if (m->Host && m->Host->InstanceGUID == HostKey)
            out.push_back(MachineRowSnapshot::Of(*m));
    return out;
}

std::optional<MachineRowSnapshot> TCorvana::machineRow(const MachineKey &Key) const
{
    const MachinePtr m = machineByKey(Key);
    if (!m)
        return std::nullopt;
    TModelGuard guard(ModelLock);
    return MachineRowSnapshot::Of(*m);
}

std::vector<MachineKey> TCorvana::machineKeys() const
{
    std::vector<MachineKey> out;
    if (!VirtualMachineCollection)
        return out;
    TModelGuard guard(ModelLock);
    // Count() is an upper limit, since machines without a host are left out below: with 5
    // machines, one of them without a host, room for 5 is reserved and 4 keys are returned.
    out.reserve(size_t(VirtualMachineCollection->Count()));
    for (const MachinePtr &m : *VirtualMachineCollection)
        if (m->Host)
            out.push_back({m->Host->InstanceGUID, m->Name.text()});
    return out;
}

std::vector<DeviceSnapshot> TCorvana::devicesOf(const MachineKey &Key) const
{
    // An unknown machine and one without devices both give an empty vector; machineSnapshot tells
    // them apart, as it returns nullopt for the unknown one.
    return ofMachine<DeviceSnapshot>(*this, Key, &TVirtualMachineItem::HyperVDeviceCollection);
}

std::vector<SettingDataSnapshot> TCorvana::settingDataOf(const MachineKey &Key) const
{
    return ofMachine<SettingDataSnapshot>(*this, Key, &TVirtualMachineItem::VirtualSystemSettingDataCollection);
}

std::vector<SwitchSnapshot> TCorvana::switchesOf(const QString &HostKey) const
{
    // This and the other host lists below differ only in the member pointer and snapshot type;
    // lookup, locking and the empty result for an unknown host come from ofHost.
    return ofHost<SwitchSnapshot>(*this, HostKey, &THyperVServerItem::HyperVNWSwitchCollection);
}

std::vector<SwitchPortSnapshot> TCorvana::portsOf(const QString &HostKey) const
{
    return ofHost<SwitchPortSnapshot>(*this, HostKey, &THyperVServerItem::HyperVNWSwitchPortCollection);
}

std::vector<JobSnapshot> TCorvana::jobsOf(const QString &HostKey) const
{
    return ofHost<JobSnapshot>(*this, HostKey, &THyperVServerItem::ConcreteJobCollection);
}

std::vector<PhysicalDiskSnapshot> TCorvana::physicalDisksOf(const QString &HostKey) const
{
    return ofHost<PhysicalDiskSnapshot>(*this, HostKey, &THyperVServerItem::ServerPhysicalDisksCollection);
}

std::vector<LogicalDiskSnapshot> TCorvana::logicalDisksOf(const QString &HostKey) const
{
    return ofHost<LogicalDiskSnapshot>(*this, HostKey, &THyperVServerItem::ServerLogicalDisksCollection);
}

// ---- changes ----

bool TCorvana::updateHost(const QString &HostKey, const std::function<void(THyperVServerItem &)> &Change)
{
    const HostPtr h = hostByKey(HostKey);
    if (!h)
        return false;
    TModelGuard guard(ModelLock);
    // Change runs with ModelLock held, so it should be short and must not keep the reference. An
    // empty Change is skipped and the result is still true: it reports that the host was found.
    if (Change)
        Change(*h);
    return true;
}

bool TCorvana::updateMachine(const MachineKey &Key, const std::function<void(TVirtualMachineItem &)> &Change)
{
    // Same contract as updateHost: false only means that the key named no machine, and an
    // exception from Change passes through to the caller while the guard releases the lock.
    const MachinePtr m = machineByKey(Key);
    if (!m)
        return false;
    TModelGuard guard(ModelLock);
    if (Change)
        Change(*m);
    return true;
}

bool TCorvana::setSettingDataElementName(const MachineKey &Key, const QString &InstanceID, const QString &ElementName)
{
    const MachinePtr m = machineByKey(Key);
    if (!m)
        return false;
    TModelGuard guard(ModelLock);
    // ItemByInstanceID demands this second argument; its value is not used afterwards.
    int at = 0;
    const auto item = m->VirtualSystemSettingDataCollection->ItemByInstanceID(InstanceID, at);
    if (!item)
        return false;
    // The assignment changes the item in the model; this method sends nothing to the host.
    item->ElementName = ElementName;
    return true;
}

QString TCorvana::addHost(const std::function<void(THyperVServerItem &)> &Init)
{
    const HostPtr h = HyperVServerCollection->Add();
    TModelGuard guard(ModelLock);
    if (Init)
        Init(*h);
    // The key is read after Init has run, so an InstanceGUID that Init assigns is the one
    // returned.
    return h->InstanceGUID;
}

bool TCorvana::removeHost(const QString &HostKey)
{
    HostPtr h = hostByKey(HostKey);
    if (!h)
        return false;
    // h still shares ownership here, so the item lives at least until this method returns, and
    // longer if others hold it. After the removal hostByKey no longer finds it.
    HyperVServerCollection->Remove(h.get());
    return true;
}

double TCorvana::readMemoryVirtualQuantity(const MachineKey &Key)
{
    const MachinePtr m = machineByKey(Key);
    // An unknown machine gives 0, which the caller cannot tell from a stored quantity of 0.
    if (!m)
        return 0;
    TModelGuard guard(ModelLock);
    return m->StoredMemoryVirtualQuantity();
}
