/*
 * Keeps the list of hosts and, for each host, its collections, load histories, event log and
 * polling thread. The collection guards its list with the core's ModelLock and hands out shared
 * references, so an item stays alive for whoever still uses it after removal. Destroying an item
 * joins its polling thread, which shapes the rest: references are dropped outside the lock, and
 * HostDeleter moves the deletion to the GUI thread. HostSnapshot copies a host's values so that
 * they can be read without holding on to the item.
 */
#include "core/hosts/HyperVServerItem.h"

#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/Logging.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"
#include "eventlog/zkWMIEventLogList.h"

#include <QCoreApplication>
#include <algorithm>

// Without a core the result is a lock that owns nothing, so callers need no second path. Keep it
// in a named variable, since a temporary would unlock at the end of its statement.
std::unique_lock<TModelLock> LockModelOf(TCorvana *Core)
{
    return Core ? std::unique_lock<TModelLock>(Core->ModelLock) : std::unique_lock<TModelLock>();
}

QString ServerStatusText(TServerStatusType Status)
{
    switch (Status) {
    case ssUnknown: return QStringLiteral("Unknown");
    case ssNotConnected: return QStringLiteral("Not Connected");
    case ssConnecting: return QStringLiteral("Connecting");
    case ssConnected: return QStringLiteral("Connected");
    case ssNoHyperV: return QStringLiteral("No Hyper-V");
    case ssOffline: return QStringLiteral("Offline");
    }
    return QStringLiteral("Unknown");
}

// ---- TLoadHistory ----

void TLoadHistory::Insert(int Index, const QString &S)
{
    // Out-of-range positions are pulled in, so -1 inserts at the front and a large index appends;
    // Delete ignores such an index instead.
    m_strings.insert(std::clamp(Index, 0, Count()), S);
    changed();
}

void TLoadHistory::Add(const QString &S)
{
    m_strings.append(S);
    changed();
}

void TLoadHistory::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    m_strings.removeAt(Index);
    changed();
}

void TLoadHistory::Clear()
{
    m_strings.clear();
    changed();
}

void TLoadHistory::changed()
{
    // The handler deletes entries itself; its own changes do not call it again.
    if (!m_onChange || m_inHandler)
        return;
    m_inHandler = true;
    try {
        m_onChange(*this);
    } catch (...) {
        // Swallowed so that the flag below is cleared; if the exception left this method,
        // m_inHandler would stay true and the handler would not run again.
        corvana::LogSwallowed(lcCore(), QStringLiteral("the load history's change handler"));
    }
    m_inHandler = false;
}

// ---- THyperVServerItem ----

THyperVServerItem::THyperVServerItem(TCorvana *corvana)
    : CPUHistory([this](TLoadHistory &s) { CPUHistoryAdd(s); }),
      MemHistory([this](TLoadHistory &s) { CPUHistoryAdd(s); }),
      MyCorvana(corvana)
{
    // The handlers set up above capture this, so an item must stay at its address. Polling does
    // not begin here: Insert starts it once the item is in the list.
    Status = ssNotConnected;
    InstanceGUID = TCorvana::CreateGuid(true);
    HyperVNWSwitchCollection = std::make_unique<THyperVNWSwitchCollection>();
    HyperVNWSwitchPortCollection = std::make_unique<THyperVNWSwitchPortCollection>();
    ConcreteJobCollection = std::make_unique<TConcreteJobCollection>();
    ServerLogicalDisksCollection = std::make_unique<TServerLogicalDisksCollection>();
    ServerPhysicalDisksCollection = std::make_unique<TServerPhysicalDisksCollection>();
    Active = false;
    EventLogList = std::make_unique<TzkWMIEventLogList>();
    EventLogList->UpdateIntervall = 30000;
    EventLogList->PageSize = 20;
    ResetPolls();
    // ResetPolls does not touch these three, so they get their start value here and keep their
    // progress when it is called later.
    LastSvrDiskPoll = TPollTime{};
    LastSvrPerfPoll = TPollTime{};
    LastFocSvrPerfPoll = TPollTime{};
}

// The polling thread works on this item, so it is stopped before the collections go. The two stops
// have separate try blocks: a failure of the first must not skip the second, and an exception
// leaving a destructor would end the program.
THyperVServerItem::~THyperVServerItem()
{
    try {
        StopPolling();
    } catch (...) {
        // no other thread holds the item any more: its name is read without the lock
        corvana::LogSwallowed(lcCore(), QStringLiteral("stopping the polling thread"), ServerNameOrIP);
    }
    try {
        if (EventLogList)
            EventLogList->Stop();
    } catch (...) {
        corvana::LogSwallowed(lcCore(), QStringLiteral("stopping the event log component"), ServerNameOrIP);
    }
    HyperVNWSwitchCollection.reset();
    HyperVNWSwitchPortCollection.reset();
    ConcreteJobCollection.reset();
    ServerLogicalDisksCollection.reset();
    ServerPhysicalDisksCollection.reset();
    EventLogList.reset();
}

// Does nothing when a thread already exists or there is no core. The thread gets a reference to
// this item, so it must be joined before the item dies.
void THyperVServerItem::StartPolling()
{
    if (UpdateThread || !MyCorvana)
        return;
    UpdateThread = MyCorvana->CreatePollingThread(*this);
    if (UpdateThread)
        UpdateThread->start();
}

// Waits for the thread to end, so it must not be called from that thread or while holding the
// model lock the thread may want. The reset afterwards lets StartPolling create a new one.
void THyperVServerItem::StopPolling()
{
    if (!UpdateThread)
        return;
    UpdateThread->stopAndJoin();
    UpdateThread.reset();
}

void THyperVServerItem::ResetPolls()
{
    // Taken once, so the five timestamps below are equal.
    const TPollTime past = SteadyBeforeNow(65000);
    LastGot_Msvm_ComputerSystem = past;
    LastGot_Msvm_HeartbeatComponent = past;
    LastGot_Msvm_VirtualSystemsettingData = past;
    LastGotConcreteJobs = past;
    LastPoll = past;
}

void THyperVServerItem::CPUHistoryAdd(TLoadHistory &Sender)
{
    // Trims from the end, so the entries at the low indexes survive. Each Delete calls changed
    // again, which returns at once because the handler is already running.
    while (Sender.Count() > MaxHistoryEntries)
        Sender.Delete(Sender.Count() - 1);
}

namespace {
QString upTimeSince(const QDateTime &boot)
{
    qint64 secs = 0;
    // An unknown boot time counts as 0 seconds, and one ahead of the clock is raised to 0, which
    // both read "00:00:00:00".
    if (boot.isValid()) // the boot moment by its own offset, so no zone shifts the uptime
        secs = std::max<qint64>(0, boot.msecsTo(corvana::Clock::instance()->wallUtc()) / 1000);
    return UpTimeText(secs);
}
} // namespace

QString THyperVServerItem::UpTimeAsString() const
{
    QDateTime boot;
    {
        // The lock covers just the copy; the formatting runs after its release.
        auto lock = LockModelOf(MyCorvana);
        boot = LastBootTime;
    }
    return upTimeSince(boot);
}

QString HostSnapshot::UpTimeAsString() const { return upTimeSince(LastBootTime); }

HostSnapshot HostSnapshot::Of(const THyperVServerItem &h)
{
    HostSnapshot s;
    // Copies the HostFields part of the item in one assignment. The members are read here without
    // taking the model lock, so the caller must hold it for the snapshot to be consistent.
    static_cast<HostFields &>(s) = h;
    s.Key = h.InstanceGUID;
    s.Active = h.Active;
    s.Status = h.Status;
    s.NrOfLogicalProcessors = h.NrOfLogicalProcessors;
    s.ServerCPUUsage = h.ServerCPUUsage;
    s.ServerMemUsage = h.ServerMemUsage;
    s.ServerMemory = h.ServerMemory;
    s.ServerVersion = h.ServerVersion;
    s.PellinorInstalled = h.PellinorInstalled;
    s.CPUHistory = h.CPUHistory.Strings();
    s.MemHistory = h.MemHistory.Strings();
    s.GotNWSwitches = h.GotNWSwitches;
    s.GotNWSwitchPorts = h.GotNWSwitchPorts;
    s.GotServerGeneralData = h.GotServerGeneralData;
    s.MachinesError = h.MachinesError;
    s.ConnectFailure = h.ConnectFailure;
    s.NotAnswering = h.NotAnswering;
    s.PollFailure = h.PollFailure;
    if (h.EventLogList) {
        // The component's own lock, after the model lock.
        std::lock_guard logs(h.EventLogList->DataLock());
        s.EventLogPageSize = h.EventLogList->PageSize;
        s.EventLogUpdateIntervall = h.EventLogList->UpdateIntervall;
    }
    return s;
}

QString UpTimeText(qint64 Seconds)
{
    // A negative span is shown by its size. 93784 seconds give 1 day, 2 hours, 3 minutes and 4
    // seconds, "01:02:03:04"; two digits are a minimum, so 123 days show in full.
    const qint64 s = Seconds < 0 ? -Seconds : Seconds;
    const qint64 parts[] = {s / 86400, s / 3600 % 24, s / 60 % 60, s % 60};
    QStringList texts;
    for (qint64 p : parts)
        texts << QStringLiteral("%1").arg(p, 2, 10, QLatin1Char('0'));
    return texts.join(QLatin1Char(':'));
}

// ---- THyperVServerCollection ----

namespace {
// A host item is destroyed on the GUI thread: its destruction joins its polling thread,
// which must not be the thread that drops the last reference (a polling thread holds its
// host for a cycle), and the GUI thread serves what a joined thread may still hand off.
struct HostDeleter {
    void operator()(THyperVServerItem *item) const
    {
        // Nor under the model lock, which the polling thread may be waiting for.
        const bool locked = item->MyCorvana && item->MyCorvana->ModelLock.heldByCurrentThread();
        // A GUI thread that holds the lock posts the deletion as well, so it runs later, after the
        // release. Without an application object nothing would run a posted call, so the item is
        // deleted on the spot. The core is consulted here, so it must outlive the last reference
        // to an item.
        if ((GuiSync::isGuiThread() && !locked) || !QCoreApplication::instance())
            delete item;
        else
            GuiSync::post([item] { delete item; });
    }
};
} // namespace

// Clear takes the core's model lock, so the core's lock must still exist when the collection goes.
THyperVServerCollection::~THyperVServerCollection() { Clear(); }

std::shared_ptr<THyperVServerItem> THyperVServerCollection::makeItem()
{
    return std::shared_ptr<THyperVServerItem>(new THyperVServerItem(MyCorvana), HostDeleter{});
}

// The count may be out of date by the time Insert locks. If it was 3 and one host has gone since,
// Insert pulls the index in to 2.
std::shared_ptr<THyperVServerItem> THyperVServerCollection::Add() { return Insert(Count()); }

std::shared_ptr<THyperVServerItem> THyperVServerCollection::Insert(int Index)
{
    // Built before the lock is taken, and polled only after the item is in the list and the lock
    // is released, so the new thread can find its host there.
    auto item = makeItem();
    {
        auto lock = LockModelOf(MyCorvana);
        Index = std::clamp(Index, 0, int(m_items.size()));
        m_items.insert(m_items.begin() + Index, item);
    }
    item->StartPolling();
    return item;
}

std::shared_ptr<THyperVServerItem> THyperVServerCollection::GetItem(int Index) const
{
    auto lock = LockModelOf(MyCorvana);
    return Index >= 0 && Index < int(m_items.size()) ? m_items[size_t(Index)] : nullptr;
}

int THyperVServerCollection::Count() const
{
    auto lock = LockModelOf(MyCorvana);
    return int(m_items.size());
}

// The match is exact, including case; with duplicate names the first in the list is returned.
std::shared_ptr<THyperVServerItem> THyperVServerCollection::ItemByName(const QString &AName) const
{
    auto lock = LockModelOf(MyCorvana);
    for (const auto &item : m_items)
        if (item->ServerNameOrIP == AName)
            return item;
    return nullptr;
}

int THyperVServerCollection::IndexOf(const THyperVServerItem *AItem) const
{
    auto lock = LockModelOf(MyCorvana);
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == AItem)
            return int(i);
    return -1;
}

std::vector<std::shared_ptr<THyperVServerItem>> THyperVServerCollection::Items() const
{
    // Returns a copy of the list, so callers can walk it without the lock while others add or
    // remove hosts.
    auto lock = LockModelOf(MyCorvana);
    return m_items;
}

void THyperVServerCollection::Delete(int Index)
{
    std::shared_ptr<THyperVServerItem> gone;
    {
        auto lock = LockModelOf(MyCorvana);
        if (Index < 0 || Index >= int(m_items.size()))
            return;
        // Moving the reference out leaves an empty pointer for erase to drop, so no item is
        // destroyed while the lock is held.
        gone = std::move(m_items[size_t(Index)]);
        m_items.erase(m_items.begin() + Index);
    }
    // Released outside the lock: the item's destruction waits for its polling thread.
    gone.reset();
}

void THyperVServerCollection::Remove(const THyperVServerItem *AItem)
{
    const int i = IndexOf(AItem);
    if (i >= 0)
        Delete(i);
}

void THyperVServerCollection::Clear()
{
    std::vector<std::shared_ptr<THyperVServerItem>> gone;
    {
        auto lock = LockModelOf(MyCorvana);
        // The swap empties the list under the lock, and the items are released after it, for the
        // same reason as in Delete.
        gone.swap(m_items);
    }
    gone.clear();
}
