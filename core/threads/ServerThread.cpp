#include "core/threads/ServerThread.h"

#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/machines/VirtualMachineItem.h"

#include "core/Logging.h"
#include "platform/wmi/ThreadScope.h"

#include <QDebug>

std::unique_ptr<StoppableThread> TCorvana::CreatePollingThread(THyperVServerItem &AServer)
{
    return std::make_unique<TServerThread>(&AServer);
}

TServerThread::TServerThread(THyperVServerItem *AServer)
    : StoppableThread(QStringLiteral("TServerThread")), FServer(*AServer)
{
}

TServerThread::~TServerThread() { stopAndJoin(); }

std::shared_ptr<THyperVServerItem> TServerThread::host() const { return FServer.weak_from_this().lock(); }

bool TServerThread::hostLive() const { return FServer.Active && FServer.Status == ssConnected; }

wmi::Locator &TServerThread::locator()
{
    if (!wmiLocator)
        wmiLocator.emplace();
    return *wmiLocator;
}

QString TServerThread::ThumbnailIndex(int ImageSize)
{
    switch (ImageSize) {
    case 1: return QStringLiteral("6");
    case 2: return QStringLiteral("7");
    default: return QStringLiteral("5");
    }
}

QString TServerThread::FocusedRequestedInfo(int ImageSize)
{
    return QStringLiteral("0,1,2,3,4,") + ThumbnailIndex(ImageSize) +
           QStringLiteral(",100,101,102,103,104,105,106,110,111,112,113,500");
}

void TServerThread::Execute()
{
    wmi::ThreadScope scope;
    FFirstCycle = true;
    while (!stopRequested()) {
        try {
            Cycle();
        } catch (...) {
            // every step catches its own; this keeps the thread whatever slips through
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("a poll cycle"), HostLabel(FServer));
        }
        if (sleepFor(CycleMilliSec))
            break;
        FFirstCycle = false;
    }
    wmiServices = wmi::Services();
    perfServices = wmi::Services();
    wmiLocator.reset();
}

bool TServerThread::mayRetry(const std::optional<TPollTime> &lastFailure, const TCorvana &core) const
{
    return !lastFailure || IntervalPassed(*lastFailure, core.PollMachinesMilliSec);
}

void TServerThread::dropServices(bool failed)
{
    wmiServices = wmi::Services();
    if (failed)
        FConnectFailed = SteadyNow();
}

bool TServerThread::ensureServices(TCorvana &core)
{
    if (!wmiServices.isNull())
        return true;
    if (!mayRetry(FConnectFailed, core))
        return false;
    QString server, nameSpace, user, password;
    {
        TModelGuard guard(core.ModelLock);
        server = FServer.ServerNameOrIP;
        nameSpace = FServer.StringVMIPath;
        user = FServer.UserName;
        password = FServer.Password;
    }
    try {
        wmiServices = locator().ConnectServer(server, nameSpace, user, password, {}, {}, corewmi::ConnectFlags);
        FConnectFailed.reset();
        notAnswering(core, nullptr);
        return true;
    } catch (const std::exception &e) {
        dropServices(true);
        const THostFailure failure = THostFailure::Of(e);
        notAnswering(core, &failure);
        return false;
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("connecting the polling thread"), server);
        dropServices(true);
        return false;
    }
}

void TServerThread::notAnswering(TCorvana &core, const THostFailure *failure)
{
    // The host's values are stale while the host does not answer; the row says so.
    {
        TModelGuard guard(core.ModelLock);
        const bool was = FServer.NotAnswering;
        if (!failure && !was)
            return;
        if (failure && was && FServer.PollFailure == *failure)
            return;
        FServer.PollFailure = failure ? *failure : THostFailure{};
        FServer.NotAnswering = failure != nullptr;
    }
    if (const auto server = host(); server && !stopRequested())
        MachinesUpdatedSync(server);
}

void TServerThread::Cycle()
{
    TCorvana *core = FServer.MyCorvana;
    const std::shared_ptr<THyperVServerItem> server = host();
    if (!core || !server)
        return;
    // A new connect asked for a fresh connection; only this thread touches the old one.
    if (FServer.PollServicesDropRequested.exchange(false)) {
        dropServices(false);
        perfServices = wmi::Services();
        FConnectFailed.reset();
    }
    if (!hostLive() || stopRequested())
        return;

    // Connection.
    if (!ensureServices(*core) || stopRequested())
        return;

    // Switches, ports and the processor count, once; each method tells success by
    // its flag (the count by a complete walk giving a value above 0).
    if (!FServer.GotNWSwitches && mayRetry(FSwitchesFailed, *core)) {
        try {
            FServer.UpdateNWSwitches(wmi::Services());
        } catch (...) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the virtual switches"), HostLabel(FServer));
        }
        if (!FServer.GotNWSwitches)
            FSwitchesFailed = SteadyNow();
    }
    if (stopRequested())
        return;
    if (!FServer.GotNWSwitchPorts && mayRetry(FPortsFailed, *core)) {
        try {
            FServer.UpdateNWSwitchPorts(wmi::Services());
        } catch (...) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the switch ports"), HostLabel(FServer));
        }
        if (!FServer.GotNWSwitchPorts)
            FPortsFailed = SteadyNow();
    }
    if (stopRequested())
        return;
    if (!FServer.GotServerGeneralData && mayRetry(FProcessorsFailed, *core)) {
        int count = 0;
        bool complete = false;
        try {
            count = core->GetNrOfHostLogicalProcessors(server, &complete);
        } catch (...) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the processor count"), HostLabel(FServer));
        }
        // A walk cut short sums only some sockets; that count would stay for the host's life.
        if (complete && count > 0) {
            FServer.NrOfLogicalProcessors = count;
            FServer.GotServerGeneralData = true;
        } else {
            FProcessorsFailed = SteadyNow();
        }
    }
    if (stopRequested())
        return;

    // Jobs (the read catches its own failures).
    if (core->PollJobsActive && IntervalPassed(FServer.LastGotConcreteJobs, core->PollJobsMilliSec)) {
        try {
            FServer.GetConcreteJobs(wmiServices, this);
        } catch (...) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the jobs"), HostLabel(FServer));
        }
        FServer.LastGotConcreteJobs = SteadyNow();
    }
    if (stopRequested())
        return;

    // Load, and the extra load read while this host is the current one. The read keeps a
    // connection of its own (another namespace): its failure says nothing about this
    // thread's, and drops only its own.
    auto loadRead = [&](TPollStamp &stamp, int intervalMs) {
        if (!hostLive() || !core->PollServerPerfData || !IntervalPassed(stamp, intervalMs))
            return;
        bool read = false;
        try {
            FServer.GetPerfData(locator(), &perfServices);
            read = true;
        } catch (...) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the load"), HostLabel(FServer));
        }
        if (read && !stopRequested())
            ServerPerfDataUpdatedSync(server);
        stamp = SteadyNow();
    };
    loadRead(FServer.LastSvrPerfPoll, core->PollServerPerfDataMilliSec);
    if (stopRequested())
        return;
    if (core->CurrentServer.is(&FServer))
        loadRead(FServer.LastFocSvrPerfPoll, core->PollFocusedServerMilliSec);
    if (stopRequested())
        return;

    // Disks, and the automatic attach and detach after them.
    if (hostLive() && core->PollServerDisksActive && IntervalPassed(FServer.LastSvrDiskPoll, core->PollServerDisksMilliSec)) {
        try {
            core->GetServerDisks(server, core->PollServerDisksLogicalOnly);
        } catch (...) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the disks"), HostLabel(FServer));
        }
        FServer.LastSvrDiskPoll = SteadyNow();
        if (core->HandleAutoAttach && !stopRequested()) {
            try {
                core->DoAttachDetach(wmiServices, server, FFirstCycle);
            } catch (...) {
                corvana::LogSwallowed(lcCorePoll(), QStringLiteral("attaching and detaching disks"),
                                      HostLabel(FServer));
            }
        }
    }
    if (stopRequested())
        return;

    // Machines.
    GetMachines();
}

void TServerThread::pollFocusedMachine(TCorvana &core, const std::shared_ptr<THyperVServerItem> &server,
                                       const std::shared_ptr<TVirtualMachineItem> &item)
{
    QString name;
    {
        TModelGuard guard(core.ModelLock);
        name = item->Name;
    }
    auto stampFocus = [&] {
        const TPollTime now = SteadyNow();
        TModelGuard guard(core.ModelLock);
        item->LastFocusPoll = now;
    };
    try {
        core.GetVMSummaryInformationInt(wmiServices, name, server, QLatin1String(FocusedSections),
                                        FocusedRequestedInfo(core.ImageSize), this);
    } catch (...) {
        stampFocus();
        throw;
    }
    stampFocus();

    readDevices(core, server, item, true);
    if (!stopRequested())
        SelMachineUpdatedSync(item);
}

void TServerThread::readDevices(TCorvana &core, const std::shared_ptr<THyperVServerItem> &server,
                                const std::shared_ptr<TVirtualMachineItem> &item, bool evenIfRead)
{
    TPollTime lastGotDevices;
    bool gotDevices = false;
    std::optional<TPollTime> failedAt;
    QString name;
    {
        TModelGuard guard(core.ModelLock);
        lastGotDevices = item->LastGotDevices;
        gotDevices = item->GotDevices;
        failedAt = item->DevicesReadFailedAt;
        name = item->Name;
    }
    // The selection's read takes only devices never read. The focused poll also reads after
    // new resource jobs; while the reads fail, its next try waits a machine-poll interval,
    // whatever else is due.
    bool due = !gotDevices;
    if (evenIfRead)
        due = failedAt ? IntervalPassed(*failedAt, core.PollMachinesMilliSec)
                       : !gotDevices ||
                             FServer.CountNewJobs(lastGotDevices, QStringLiteral("7"), QLatin1String(DeviceJobNames)) > 0;
    if (due) {
        // The event says the devices were read: only after a read that went through.
        const bool read = core.GetVirtualMachineRecourcesInt(wmi::Services(), name, server, nullptr);
        if (read) {
            try {
                item->OnGotMachineDevicesSync();
            } catch (...) {
                corvana::LogSwallowed(lcCorePoll(), QStringLiteral("a listener of OnGotMachineDevices for ") + name,
                                      HostLabel(FServer));
            }
        }
    }
}

namespace {
// Whether a failure that reached the machine polls was the connection's own.
bool connectionFailed(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return HostError::FromException(e, QString()).IsConnectionFailure();
    } catch (...) {
        return false;
    }
}
} // namespace

void TServerThread::readSelection(TCorvana &core, const std::shared_ptr<THyperVServerItem> &server)
{
    std::shared_ptr<TVirtualMachineItem> item;
    QString name;
    {
        TModelGuard guard(core.ModelLock);
        item = FServer.SelectionRead.lock();
        FServer.SelectionRead.reset();
        if (!item || item->Host.get() != &FServer || core.VirtualMachineCollection->IndexOf(item) < 0)
            return;
        name = item->Name;
    }
    // The failure is the host's to tell (reported and logged where it happened); the
    // console shows what it has, and the polls read the machine again.
    std::exception_ptr failure;
    try {
        core.GetVMSummaryInformationInt(wmiServices, name, server, QLatin1String(TCorvana::SelectSections),
                                        QLatin1String(TCorvana::SelectRequestedInfo), nullptr);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        readDevices(core, server, item, false);
    if (!stopRequested())
        SelMachineUpdatedSync(item);
    if (failure)
        std::rethrow_exception(failure);
}

void TServerThread::GetMachines()
{
    TCorvana *core = FServer.MyCorvana;
    const std::shared_ptr<THyperVServerItem> server = host();
    if (!core || !server || !hostLive() || wmiServices.isNull())
        return;
    // Only a failed connection is dropped (the next cycle connects anew); a machine or a
    // query the host fails on fails alone, and the host's other polls go on.
    try {
        // A machine the console selected: its full read, as selecting it had it.
        try {
            readSelection(*core, server);
        } catch (...) {
            if (connectionFailed(std::current_exception()))
                throw;
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the selected machine"), HostLabel(FServer));
        }
        if (stopRequested())
            return;
        // The focused machine, when it is one of this host's. Only the selection sets
        // IsFocused, and only on the current machine, so that is the one item to look at
        // (a walk over thousands of machines in every cycle of every host would find no other).
        if (core->PollFocusedMachineActive) {
            const int interval = core->PollFocusedMachineMilliSec;
            std::shared_ptr<TVirtualMachineItem> due = core->CurrentMachine.load();
            if (due) {
                TModelGuard guard(core->ModelLock);
                if (!due->IsFocused || due->Host.get() != &FServer || core->VirtualMachineCollection->IndexOf(due) < 0 ||
                    !IntervalPassed(due->LastFocusPoll, interval))
                    due.reset();
            }
            if (due) {
                try {
                    pollFocusedMachine(*core, server, due);
                } catch (...) {
                    if (connectionFailed(std::current_exception()))
                        throw;
                    corvana::LogSwallowed(lcCorePoll(), QStringLiteral("polling the focused machine"),
                                          HostLabel(FServer));
                }
            }
        }
        if (stopRequested())
            return;

        // All machines of this host.
        if (FServer.Active && core->PollMachinesActive && FServer.Status == ssConnected &&
            IntervalPassed(FServer.LastPoll, core->PollMachinesMilliSec)) {
            bool read = false;
            std::exception_ptr failure;
            try {
                core->GetVMSummaryInformationInt(wmiServices, QString(), server, QLatin1String(AllMachinesSections),
                                                 QLatin1String(AllMachinesRequestedInfo), this);
                read = true;
            } catch (...) {
                failure = std::current_exception();
            }
            // The startup memory the tree shows, while a running machine's is not known.
            if (read && !stopRequested())
                core->ReadUnknownStartupMemory(wmiServices, server);
            // Also after a failure; deferring every focused poll by one interval.
            const TPollTime now = SteadyNow();
            FServer.LastPoll = now;
            {
                TModelGuard guard(core->ModelLock);
                for (const auto &item : *core->VirtualMachineCollection)
                    item->LastFocusPoll = now;
            }
            if (failure && connectionFailed(failure))
                std::rethrow_exception(failure);
            // Also after the host failed the read: the tree shows why (the host's
            // MachinesError) with what it had.
            if ((read || failure) && !stopRequested())
                MachinesUpdatedSync(server);
        }
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("polling the machines (the connection is dropped)"),
                              HostLabel(FServer));
        dropServices(true);
    }
}

void TServerThread::BitmapChanged(const std::shared_ptr<TVirtualMachineItem> &VMItem)
{
    AVMItem = VMItem;
    BitMapChangedSync(VMItem);
}

void TServerThread::JobCompleted(const std::shared_ptr<TConcreteJobItem> &AJob)
{
    FObject = AJob;
    if (const auto server = host()) {
        if (TCorvana *core = FServer.MyCorvana; core && AJob)
            readSnapshotsAfter(*core, server, *AJob);
        JobCompletedSync(server, AJob);
    }
}

void TServerThread::readSnapshotsAfter(TCorvana &core, const std::shared_ptr<THyperVServerItem> &server,
                                       const TConcreteJobItem &job)
{
    QString machine;
    {
        TModelGuard guard(core.ModelLock);
        if (!job.Caption.toUpper().contains(QLatin1String("SNAPSHOT")) || job.ComputerSystemName.isEmpty() ||
            !core.VirtualMachineCollection->ItemByName(server, job.ComputerSystemName))
            return;
        machine = job.ComputerSystemName;
    }
    try {
        core.GetVMSummaryInformationInt(wmiServices, machine, server, QStringLiteral("2"), QString(), this);
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the snapshots of ") + machine, HostLabel(FServer));
    }
}

// ---- the events ----
// Each is emitted here, on the polling thread, with keys and values taken under the model
// lock: a listener on the GUI thread gets it queued, so this thread never waits for the GUI,
// and what it carries stays true to the moment of the poll.

namespace {
// A listener's failure stays the listener's: it is no failure of the poll.
template <class Emit>
void announce(const char *event, const THyperVServerItem &server, Emit &&emitIt)
{
    try {
        emitIt();
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("a listener of ") + QLatin1String(event), HostLabel(server));
    }
}
} // namespace

QString TServerThread::hostKey() const
{
    auto lock = LockModelOf(FServer.MyCorvana);
    return FServer.InstanceGUID;
}

void TServerThread::MachinesUpdatedSync(const std::shared_ptr<THyperVServerItem> &)
{
    if (TCorvana *core = FServer.MyCorvana)
        announce("OnMachinesUpdated", FServer, [&] { emit core->OnMachinesUpdated(hostKey()); });
}

void TServerThread::ServerPerfDataUpdatedSync(const std::shared_ptr<THyperVServerItem> &)
{
    if (TCorvana *core = FServer.MyCorvana)
        announce("OnServerPerfDataUpdated", FServer, [&] { emit core->OnServerPerfDataUpdated(hostKey()); });
}

void TServerThread::JobCompletedSync(const std::shared_ptr<THyperVServerItem> &,
                                     const std::shared_ptr<TConcreteJobItem> &job)
{
    TCorvana *core = FServer.MyCorvana;
    if (!core || !job)
        return;
    JobSnapshot snapshot;
    {
        TModelGuard guard(core->ModelLock);
        snapshot = JobSnapshot::Of(*job);
    }
    announce("OnJobComplete", FServer, [&] { emit core->OnJobComplete(hostKey(), snapshot); });
}

void TServerThread::SelMachineUpdatedSync(const std::shared_ptr<TVirtualMachineItem> &item)
{
    if (TCorvana *core = FServer.MyCorvana)
        announce("OnSelectedMachineUpdated", FServer, [&] { emit core->OnSelectedMachineUpdated(core->keyOf(item)); });
}

void TServerThread::BitMapChangedSync(const std::shared_ptr<TVirtualMachineItem> &item)
{
    TCorvana *core = FServer.MyCorvana;
    if (!core || !item)
        return;
    MachineKey key;
    QImage thumb;
    {
        TModelGuard guard(core->ModelLock);
        key = {item->Host ? item->Host->InstanceGUID : QString(), item->Name.text()};
        thumb = item->FThumb;
    }
    announce("OnMachineBitMapUpdated", FServer, [&] { emit core->OnMachineBitMapUpdated(key, thumb); });
}
