/*
 * Holds the state of a machine, turns its raw numbers into the texts shown, and finds machines by
 * name across all hosts. Reads fill the items under the core's model lock, and the Of functions
 * copy an item into a snapshot or a smaller row that can be used after the lock is released.
 * ReadMemoryVirtualQuantity and OnGotMachineDevicesSync take the lock themselves, and let go of it
 * before they call the host or emit a signal. The collection gives each new item its core pointer
 * and keeps NewItem in step as items come and go.
 */
#include "core/machines/VirtualMachineItem.h"

#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/model/CommaText.h"

#include "platform/wmi/ValueText.h"

#include <limits>
#include <optional>

using Item = TVirtualMachineItem;

// Either all elements are kept as integers or the whole value becomes text: [10, 20, 30] is held
// as three numbers, while [10, null, 30] drops the 10 already gathered and takes valueToText's
// result. A single value or an empty array goes straight to text.
LoadHistoryText LoadHistoryText::FromValue(const wmi::WmiValue &Value)
{
    LoadHistoryText h;
    if (Value.isArray() && !Value.elements().isEmpty()) {
        QVector<qint64> values;
        values.reserve(Value.elements().size());
        bool integers = true;
        for (const wmi::WmiValue &e : Value.elements()) {
            // A null element, a non-integer or an unsigned value past 64-bit signed reads
            // differently as text: such a history is kept as its text.
            if (e.isNull() || !wmi::isInteger(e.type()) ||
                (wmi::isUnsignedInteger(e.type()) && e.toUInt64() > quint64(std::numeric_limits<qint64>::max()))) {
                integers = false;
                break;
            }
            // The test above has limited unsigned values to the qint64 range, so this cast cannot
            // change the number.
            values << (wmi::isUnsignedInteger(e.type()) ? qint64(e.toUInt64()) : e.toInt64());
        }
        if (integers) {
            h.m_values = std::move(values);
            h.m_isValues = true;
            return h;
        }
    }
    h.m_text = wmi::valueToText(Value);
    return h;
}

// Has to match what valueToText makes of the same integers, since readers compare and split the
// text without knowing which form is held. The values 5, 12 and 7 give "5|12|7".
QString LoadHistoryText::text() const
{
    if (!m_isValues)
        return m_text;
    QString out;
    // Four characters cover a value of up to three digits and its separator; longer values merely
    // make the string grow.
    out.reserve(m_values.size() * 4);
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('|');
        out += QString::number(m_values[i]);
    }
    return out;
}

TVirtualMachineItem::TVirtualMachineItem()
    : HyperVDeviceCollection(std::make_shared<THyperVDeviceCollection>()),
      VirtualSystemSettingDataCollection(std::make_shared<TVirtualSystemSettingDataCollection>())
{
}

// The resets drop only this item's share: a collection that another shared_ptr still holds
// outlives the machine.
TVirtualMachineItem::~TVirtualMachineItem()
{
    FThumb = QImage();
    HyperVDeviceCollection.reset();
    VirtualSystemSettingDataCollection.reset();
}

void TVirtualMachineItem::SetEnabledState(int AEnabledState)
{
    // The old state must be saved before it is overwritten. A repeated state counts as a write
    // too: 3 followed by two reads of 2 leaves 2 in both members.
    PreviousEnabledState = FEnabledState;
    FEnabledState = AEnabledState;
}

double TVirtualMachineItem::ReadMemoryVirtualQuantity()
{
    // A caller that holds the model lock must not wait for the host: the read would hold
    // the lock across a WMI call. Ask before taking the lock here.
    const bool callerLocked = MyCorvana && MyCorvana->ModelLock.heldByCurrentThread();
    std::shared_ptr<THyperVServerItem> host;
    QString name;
    double stored = 0;
    {
        // The inner block ends this guard before the host is called. When the caller already holds
        // the lock it is taken a second time here, which relies on ModelLock letting one thread
        // lock it again. The shared_ptr copy keeps the host alive during the call.
        std::optional<TModelGuard> guard;
        if (MyCorvana)
            guard.emplace(MyCorvana->ModelLock);
        host = Host;
        name = Name;
        stored = FMemoryVirtualQuantity;
    }
    if (stored >= 1)
        return stored;
    TCorvana *core = host ? host->MyCorvana : nullptr;
    // The host's core is checked separately, as it need not be the item's own MyCorvana. With no
    // host, no core or a lock already held, the caller gets the stored value, below 1, without
    // waiting.
    if (!core || callerLocked || core->ModelLock.heldByCurrentThread())
        return stored;
    core->GetVirtualMachineMemoryInt(wmi::Services(), name, host);

    std::optional<TModelGuard> guard;
    if (MyCorvana)
        guard.emplace(MyCorvana->ModelLock);
    // Read again because the call above hands back no value here. If nothing was stored, the
    // result is still below 1 and the next call asks the host again.
    return FMemoryVirtualQuantity;
}

QString TVirtualMachineItem::EnabledStateAsString() const
{
    return EnabledStateText(FEnabledState, Host && Host->Status.load() == ssConnected);
}

// The codes of both generations share a text where they mean the same, such as 9 and 32768 for
// "Paused". A code with no case, such as 5, 7, 8 or 11, is shown as its number.
QString MachineFields::EnabledStateText(int EnabledState, bool HostConnected)
{
    if (!HostConnected)
        return QStringLiteral("Host offline");
    switch (EnabledState) {
    case 2:
        return QStringLiteral("Running");
    case 3:
        return QStringLiteral("Stopped");
    case 9:
    case 32768:
        return QStringLiteral("Paused");
    case 6:
    case 32769:
        return QStringLiteral("Suspended");
    case 10:
    case 32770:
        return QStringLiteral("Starting...");
    case 32771:
        return QStringLiteral("Snappshotting...");
    case 32772:
        return QStringLiteral("Migrating...");
    case 32773:
        return QStringLiteral("Saving...");
    case 4:
    case 32774:
        return QStringLiteral("Stopping...");
    case 32775:
        return QStringLiteral("Deleted");
    case 32776:
        return QStringLiteral("Pausing...");
    case 1:
        return QStringLiteral("Other");
    case 0:
        return QStringLiteral("Unknown");
    default:
        return QString::number(EnabledState);
    }
}

QString MachineFields::HeartBeatAsString() const
{
    switch (Heartbeat) {
    case 2:
        return QStringLiteral("OK");
    case 6:
        return QStringLiteral("Error");
    case 12:
        return QStringLiteral("No Contact");
    case 13:
        return QStringLiteral("Lost Communication");
    default:
        return QStringLiteral("N/A");
    }
}

// For example, 93784999 ms becomes 93784 s, shown as 01:02:03:04.
QString MachineFields::UpTimeAsString() const
{
    // The span between now and now plus Uptime, in whole seconds, truncated.
    return UpTimeText(Uptime / 1000);
}

QString MachineFields::BootOrderAsString() const
{
    // Splitting an empty text would give one empty entry rather than none.
    if (BootOrder.isEmpty())
        return QString();
    static const QString names[] = {QStringLiteral("Floppy"), QStringLiteral("CD/DVD"), QStringLiteral("IDE"),
                                    QStringLiteral("Network (Emulated)")};
    QStringList entries = BootOrder.split(QLatin1Char('|'));
    // "1|2|0" becomes CD/DVD, IDE and Floppy. The size test keeps "10" from being taken for a 1,
    // and the range test keeps the index inside names; other entries stay as they are.
    for (QString &e : entries)
        if (e.size() == 1 && e[0] >= QLatin1Char('0') && e[0] <= QLatin1Char('3'))
            e = names[e[0].unicode() - '0'];
    return joinCommaText(entries);
}

MachineSnapshot MachineSnapshot::Of(const TVirtualMachineItem &Item)
{
    MachineSnapshot s;
    // Copies the whole MachineFields part at once, so a field added there needs no change here.
    // Members declared in TVirtualMachineItem itself need their own line below.
    static_cast<MachineFields &>(s) = Item;
    s.HostKey = Item.Host ? Item.Host->InstanceGUID : QString();
    s.Name = Item.Name;
    s.ElementName = Item.ElementName;
    s.EnabledState = Item.EnabledState();
    s.PreviousEnabledState = Item.PreviousEnabledState;
    s.HostConnected = Item.Host && Item.Host->Status.load() == ssConnected;
    // Takes the stored value, since the getter may call the host; the copy holds 0 while no memory
    // size has been read.
    s.MemoryVirtualQuantity = Item.StoredMemoryVirtualQuantity();
    s.FThumb = Item.FThumb;
    s.IsFocused = Item.IsFocused;
    s.GotProcessorInformation = Item.GotProcessorInformation;
    s.GotMachineInfo = Item.GotMachineInfo;
    s.GotMemInfo = Item.GotMemInfo;
    s.GotDevices = Item.GotDevices;
    return s;
}

namespace {
// Copies what item and snapshot hold under the same names. Keys, state and memory are reached
// differently in each, so the two Of functions fill those before passing the row in.
template <class From>
MachineRowSnapshot rowOf(const From &m, MachineRowSnapshot r)
{
    r.CPULoad = m.CPULoad;
    r.Memory = m.Memory;
    r.Uptime = m.Uptime;
    r.GuestOperatingSystem = m.GuestOperatingSystem;
    r.DynamicMemoryEnabled = m.DynamicMemoryEnabled;
    r.StatusDescriptions = m.StatusDescriptions;
    r.StatusDescriptionsHB = m.StatusDescriptionsHB;
    r.LatestJob = m.LatestJob;
    return r;
}
} // namespace

MachineRowSnapshot MachineRowSnapshot::Of(const TVirtualMachineItem &Item)
{
    MachineRowSnapshot r;
    r.HostKey = Item.Host ? Item.Host->InstanceGUID : QString();
    r.Name = Item.Name;
    r.ElementName = Item.ElementName;
    r.EnabledState = Item.EnabledState();
    r.HostConnected = Item.Host && Item.Host->Status.load() == ssConnected;
    r.MemoryVirtualQuantity = Item.StoredMemoryVirtualQuantity();
    return rowOf(Item, std::move(r));
}

// Works from a copy, so it needs no model lock; HostConnected is as it was when the snapshot was
// taken.
MachineRowSnapshot MachineRowSnapshot::Of(const MachineSnapshot &Snapshot)
{
    MachineRowSnapshot r;
    r.HostKey = Snapshot.HostKey;
    r.Name = Snapshot.Name;
    r.ElementName = Snapshot.ElementName;
    r.EnabledState = Snapshot.EnabledState;
    r.HostConnected = Snapshot.HostConnected;
    r.MemoryVirtualQuantity = Snapshot.MemoryVirtualQuantity;
    return rowOf(Snapshot, std::move(r));
}

void TVirtualMachineItem::OnGotMachineDevicesSync()
{
    if (!MyCorvana)
        return;
    MachineKey key;
    {
        // The key is copied under the lock and the guard ends before the emit, so directly
        // connected slots do not run inside it.
        TModelGuard guard(MyCorvana->ModelLock);
        key = {Host ? Host->InstanceGUID : QString(), Name.text()};
    }
    emit MyCorvana->OnGotMachineDevices(key);
}

// ---- collection ----

TVirtualMachineCollection::TVirtualMachineCollection(TCorvana *corvana) : MyCorvana(corvana)
{
    addKeyIndex(&Item::Name);
    addKeyIndex(&Item::ElementName);
}

TVirtualMachineCollection::~TVirtualMachineCollection() = default;

TVirtualMachineCollection::ItemPtr TVirtualMachineCollection::Add(const std::shared_ptr<THyperVServerItem> &AServer)
{
    // The machine is in the collection before its host is set, so the caller must hold the model
    // lock across this call.
    ItemPtr item = TStampedCollection::Add();
    item->Host = AServer;
    return item;
}

void TVirtualMachineCollection::ItemCreated(Item &item)
{
    item.MyCorvana = MyCorvana;
    // The hook receives a reference, so the shared pointer is fetched by the item's position.
    NewItem = GetItem(item.Index());
}

void TVirtualMachineCollection::ItemRemoving(const ItemPtr &item)
{
    // Otherwise NewItem would keep a removed machine alive and go on offering it.
    if (NewItem == item)
        NewItem.reset();
}

TVirtualMachineCollection::ItemPtr TVirtualMachineCollection::ItemByName(const THyperVServerItem *AServer,
                                                                        const QString &AName) const
{
    // Hosts are compared by pointer, so a null AServer matches machines that have no host.
    return findExact(&Item::Name, AName, 0, [AServer](const Item &i) { return i.Host.get() == AServer; });
}

TVirtualMachineCollection::ItemPtr TVirtualMachineCollection::ItemByName(const QString &AName, int *Holders) const
{
    const ItemPtr first = findExact(&Item::Name, AName);
    if (Holders) {
        // Each host holds a Name at most once, so the items of the Name count the hosts.
        int n = 0;
        // Each search starts one past the last hit: hits at positions 2 and 7 mean searches from 3
        // and 8, and a count of 2. An unknown Name gives 0.
        for (ItemPtr hit = first; hit; hit = findExact(&Item::Name, AName, hit->Index() + 1))
            ++n;
        *Holders = n;
    }
    return first;
}

TVirtualMachineCollection::ItemPtr TVirtualMachineCollection::ItemByElementName(const QString &AName) const
{
    return findExact(&Item::ElementName, AName);
}

int TVirtualMachineCollection::PruneMachinesOfHost(const THyperVServerItem *AServer, corvana::Clock::TimePoint start)
{
    // The host test matters because a read of one host leaves the stamps of the others' machines
    // old, and without it they would be pruned too.
    return PruneOlderThan(start, [AServer](const Item &i) { return i.Host.get() == AServer; });
}
