#pragma once
// The management core: registered hosts, the machines of all hosts, the poll switches and
// intervals every polling thread reads, the events through which poll results reach the
// GUI, the current host and machine, and every Hyper-V operation.
//
// Threads: the poll switches, intervals and ImageSize are atomics any thread may read;
// CurrentServer and CurrentMachine are slots any thread may read. The events are assigned
// on the GUI thread and called there (through GuiSync), except OnGotMachineDevices, which
// the polling thread calls. ModelLock guards the collections and the items' fields.
#include "HyperVServerItem.h"
#include "ModelLock.h"
#include "WeakSlot.h"

#include "platform/wmi/Scripting.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TVirtualMachineItem;
class TVirtualMachineCollection;
class TConcreteJobItem;
class TServerThread;

using TOnMachinesUpdated = std::function<void(const std::shared_ptr<THyperVServerItem> &AServer)>;
using TOnJobComplete = std::function<void(const std::shared_ptr<THyperVServerItem> &AServer,
                                          const std::shared_ptr<TConcreteJobItem> &AJob)>;
using TOnMachinesBitMapUpdated = std::function<void(const std::shared_ptr<TVirtualMachineItem> &AMachine)>;

class TCorvana : public QObject {
    Q_OBJECT
public:
    explicit TCorvana(QObject *AOwner = nullptr);
    // Stops and joins every polling thread, then frees the machines, then the hosts.
    ~TCorvana() override;

    // The one lock of this core's model.
    TModelLock ModelLock;

    // Poll switches and intervals (milliseconds); defaults as a component created without
    // stored values has them. applyCorvana1Values() sets the console's values.
    std::atomic<int> WMILocatorTimeOutMilliSec{5000};
    std::atomic<int> PollMachinesMilliSec{8000};
    std::atomic<bool> PollMachinesActive{true};
    std::atomic<int> PollFocusedMachineMilliSec{2000};
    std::atomic<bool> PollFocusedMachineActive{true};
    std::atomic<int> PollJobsMilliSec{2000};
    std::atomic<bool> PollJobsActive{true};
    std::atomic<int> ImageSize{0};
    std::atomic<int> PollServerDisksMilliSec{10000};
    std::atomic<int> PollServerPerfDataMilliSec{8000};
    std::atomic<int> PollFocusedServerMilliSec{2000};
    std::atomic<bool> PollServerDisksActive{false};
    std::atomic<bool> PollServerDisksLogicalOnly{false};
    std::atomic<bool> HandleAutoAttach{false};
    std::atomic<bool> PollServerPerfData{false};

    // The machines of all hosts.
    std::unique_ptr<TVirtualMachineCollection> VirtualMachineCollection;
    std::unique_ptr<THyperVServerCollection> HyperVServerCollection;

    // The host selected in the console; the console writes it, polling threads read it.
    WeakSlot<THyperVServerItem> CurrentServer;
    // The focused machine; written only through DOSelectMachine (and DeSelectAll).
    WeakSlot<TVirtualMachineItem> CurrentMachine;

    // Events (none assigned by default; an event is called only when assigned).
    TOnMachinesUpdated OnMachinesUpdated;
    TOnMachinesUpdated OnServerPerfDataUpdated;
    TOnJobComplete OnJobComplete;
    TOnMachinesBitMapUpdated OnMachineBitMapUpdated;
    TOnMachinesBitMapUpdated OnSelectedMachineUpdated;
    TOnMachinesBitMapUpdated OnGotMachineDevices;

    // Text routines of WMI access; pure, any thread.
    static QString StringAsWQLString(const QString &ASource);
    static QString CreateGuid(bool StripBrackets);
    static QString ExtractInstanceID(const QString &ASource);
    static QString ExtractVMIDFromInstanceID(const QString &ASource);

    // Selection (no WMI, except the summary read of DOSelectMachine).
    void SelectMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine);
    void DOSelectMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine);
    void DeSelectAll();
    // Removes the machines of AServer (of all hosts when null), last to first.
    void ClearMachines(const std::shared_ptr<THyperVServerItem> &AServer);

    // Readers. A null services object means "open your own connection".
    // Reads one machine (MachineName) or all machines of AServer by the section list ResInfo
    // and the summary index list ReqInfo; FromThread is the polling thread, or null.
    virtual bool GetVMSummaryInformationInt(const wmi::Services &wmiServices, const QString &MachineName,
                                            const std::shared_ptr<THyperVServerItem> &AServer,
                                            const QString &ResInfo, const QString &ReqInfo,
                                            TServerThread *FromThread);
    virtual bool GetVirtualMachineMemoryInt(const wmi::Services &wmiServices, const QString &MachineName,
                                            const std::shared_ptr<THyperVServerItem> &AServer);

    // The polling thread of a new host item; null while the core makes none.
    virtual std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &AServer);

    // Stops and joins every host's polling thread (serving GUI hand-offs meanwhile). A
    // subclass whose overrides the polling threads call must do this in its own destructor.
    void StopAllPolling();

    // The summary read that making a machine current runs.
    static constexpr const char *SelectSections = "0,1,2,3";
    static constexpr const char *SelectRequestedInfo = "0,1,2,3,4,100,101,102,103,104,105,106,109,110,111,112,113";
};

// The values the console's one instance, Corvana1, runs with.
void applyCorvana1Values(TCorvana &Corvana);
