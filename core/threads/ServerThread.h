#pragma once
// The polling thread of one host. While the host is Active and ssConnected it keeps its own
// connection to the host's namespace and, every 200 ms, runs the host's polls whose switch
// is on and whose interval has passed: switches, ports and the processor count once, jobs,
// load (and the extra load read of the current host), disks, the focused machine and all
// machines. Results go into the model; the core's events are emitted on this thread, so a
// GUI listener gets them queued and the thread never waits for the GUI.
//
// Cycle() is one pass; Execute() repeats it. A thread that was never started may be driven
// by calling Cycle() on one other thread that holds a wmi::ThreadScope (the tests do, with
// the injectable clock).
//
// Failures: each step catches its own. A failure of a step that uses this thread's
// connection drops it; the connection is made again at most once per machine-poll interval,
// so a host that went away costs one attempt per interval and polling resumes when it is
// back. While connecting again fails the host is marked NotAnswering (its values stale),
// until a connection succeeds. The read-once steps are retried after a failure no sooner
// than that interval either.
#include "core/hosts/HyperVServerItem.h"
#include "platform/runtime/PollClock.h"
#include "platform/runtime/StoppableThread.h"

#include "platform/wmi/Scripting.h"

#include <memory>
#include <optional>

class TCorvana;
class TConcreteJobItem;
class TVirtualMachineItem;

class TServerThread : public StoppableThread {
public:
    static constexpr int CycleMilliSec = 200;
    // What the focused-machine and all-machines polls ask for.
    static constexpr const char *FocusedSections = "0,1,2,3";
    static constexpr const char *AllMachinesSections = "3";
    static constexpr const char *AllMachinesRequestedInfo = "0,1,2,3,4,100,101,102,103,104,105,106,109,110,111,112,113";
    // The jobs after which a focused machine's devices are read again.
    static constexpr const char *DeviceJobNames = "\"Taking Snapshot\",Restoring,\"Adding Resource\",\"Removing Resource\"";

    // The host item owns the thread and joins it before it goes, so the host outlives it.
    explicit TServerThread(THyperVServerItem *AServer);
    ~TServerThread() override;

    // One cycle's steps (without the pause). Ends early on a stop request.
    void Cycle();
    // The focused-machine poll and the all-machines poll of one cycle.
    void GetMachines();

    // Called by the summary read on this thread once it has decoded a machine's thumbnail:
    // OnMachineBitMapUpdated with the machine's key and the picture.
    void BitmapChanged(const std::shared_ptr<TVirtualMachineItem> &VMItem);
    // Called by the jobs poll for a job that has just finished: OnJobComplete with the host's
    // key and the job as it is now.
    void JobCompleted(const std::shared_ptr<TConcreteJobItem> &AJob);

    // The thumbnail index of the focused-machine poll for an ImageSize: 1 gives "6", 2 "7",
    // any other value "5"; and the whole requested-information list with it.
    static QString ThumbnailIndex(int ImageSize);
    static QString FocusedRequestedInfo(int ImageSize);

    THyperVServerItem &Server() const { return FServer; }
    // The machine of the last thumbnail notice; written and read on this thread only.
    std::shared_ptr<TVirtualMachineItem> AVMItem;
    // True during the first cycle (whether or not the host was connected then).
    bool FirstCycle() const { return FFirstCycle; }
    // Whether the thread holds a connection now; only for the thread that runs Cycle().
    bool HasServices() const { return !wmiServices.isNull(); }

protected:
    void Execute() override;

private:
    // The host as an owning reference for this cycle; null while the item is being freed.
    std::shared_ptr<THyperVServerItem> host() const;
    bool hostLive() const;
    wmi::Locator &locator();
    // Step 1; false when there is no connection to work with this cycle.
    bool ensureServices(TCorvana &core);
    void dropServices(bool failed);
    // Marks the host as not answering (with why), or as answering again (null); the GUI
    // hears of a change.
    void notAnswering(TCorvana &core, const THostFailure *failure);
    bool mayRetry(const std::optional<TPollTime> &lastFailure, const TCorvana &core) const;
    void pollFocusedMachine(TCorvana &core, const std::shared_ptr<THyperVServerItem> &server,
                            const std::shared_ptr<TVirtualMachineItem> &item);
    // The read a selection left to this thread (TCorvana::SelectMachineForPolling).
    void readSelection(TCorvana &core, const std::shared_ptr<THyperVServerItem> &server);
    // The focused machine's devices when they were never read or a job changed them.
    void readDevices(TCorvana &core, const std::shared_ptr<THyperVServerItem> &server,
                     const std::shared_ptr<TVirtualMachineItem> &item, bool evenIfRead);

    // The events, emitted on this thread.
    QString hostKey() const;
    void MachinesUpdatedSync(const std::shared_ptr<THyperVServerItem> &server);
    void ServerPerfDataUpdatedSync(const std::shared_ptr<THyperVServerItem> &server);
    void JobCompletedSync(const std::shared_ptr<THyperVServerItem> &server, const std::shared_ptr<TConcreteJobItem> &job);
    // After a snapshot job: the settings data (the snapshot tree) of the machine it worked on,
    // read at once, so every listener sees the new tree whichever machine is focused.
    void readSnapshotsAfter(TCorvana &core, const std::shared_ptr<THyperVServerItem> &server,
                            const TConcreteJobItem &job);
    void SelMachineUpdatedSync(const std::shared_ptr<TVirtualMachineItem> &item);
    void BitMapChangedSync(const std::shared_ptr<TVirtualMachineItem> &item);

    THyperVServerItem &FServer;
    wmi::Services wmiServices;
    // The load read's connection to the host's root\CIMV2, kept between reads.
    wmi::Services perfServices;
    std::optional<wmi::Locator> wmiLocator; // made on the thread that runs the cycle
    // The job of the last job notice.
    std::weak_ptr<TConcreteJobItem> FObject;
    bool FFirstCycle = true;
    // When the connection last failed (a failed connect or a failed step that used it).
    std::optional<TPollTime> FConnectFailed;
    // When a read-once step last failed.
    std::optional<TPollTime> FSwitchesFailed, FPortsFailed, FProcessorsFailed;
};
