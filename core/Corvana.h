#pragma once
// The management core: registered hosts, the machines of all hosts, the poll switches and
// intervals every polling thread reads, the events through which poll results reach the
// GUI, the current host and machine, and every Hyper-V operation.
//
// Threads: the poll switches, intervals and ImageSize are atomics any thread may read;
// CurrentServer and CurrentMachine are slots any thread may read. The events are assigned
// on the GUI thread and called there (through GuiSync), except OnGotMachineDevices, which
// the polling thread calls. ModelLock guards the collections and the items' fields.
#include "core/hosts/HyperVServerItem.h"
#include "core/model/ModelLock.h"
#include "core/model/PropertyChangeList.h"
#include "core/model/WeakSlot.h"

#include "platform/wmi/Scripting.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TVirtualMachineItem;
class TVirtualMachineCollection;
class TConcreteJobItem;
class TServerThread;
class THyperVDeviceItem;
class QImage;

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

    // The names of the computer the program runs on (platform/localnames); no state, any
    // thread. A console of the local host connects to GetFullQComputerName.
    static QString ComputerName();
    static QString GetLocalComputerDomainName();
    static QString GetFullQComputerName();
    static QString GetLocalComputerDomainName2();

    // Selection (no WMI, except the summary read of DOSelectMachine).
    void SelectMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine);
    void DOSelectMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine);
    void DeSelectAll();
    // Removes the machines of AServer (of all hosts when null), last to first.
    void ClearMachines(const std::shared_ptr<THyperVServerItem> &AServer);
    // Removes the machine item from the machine collection under the model lock, after
    // making it no longer current; False when the collection no longer holds it.
    bool RemoveMachineItem(const std::shared_ptr<TVirtualMachineItem> &AMachine);

    // Readers. A null services object means "open your own connection".
    // Reads one machine (MachineName) or all machines of AServer by the section list ResInfo
    // and the summary index list ReqInfo; FromThread is the polling thread, or null.
    virtual bool GetVMSummaryInformationInt(const wmi::Services &wmiServices, const QString &MachineName,
                                            const std::shared_ptr<THyperVServerItem> &AServer,
                                            const QString &ResInfo, const QString &ReqInfo,
                                            TServerThread *FromThread);
    virtual bool GetVirtualMachineMemoryInt(const wmi::Services &wmiServices, const QString &MachineName,
                                            const std::shared_ptr<THyperVServerItem> &AServer);
    // Global settings of one machine: True once the query ran.
    bool GetVirtualMachineGlobSettingsInt(const wmi::Services &wmiServices,
                                          const std::shared_ptr<THyperVServerItem> &AServer,
                                          const QString &AMachineName);

    // Workers that the worker threads' table names. Each is given a services object or
    // none (then it opens its own connection).
    virtual bool GetVirtualMachinesInt(const wmi::Services &wmiServices,
                                       const std::shared_ptr<THyperVServerItem> &AServer,
                                       const QString &AMachineName, bool ClearOld);
    virtual bool GetVirtualMachineCPUInformationInt(const wmi::Services &wmiServices,
                                                    const std::shared_ptr<THyperVServerItem> &AServer,
                                                    const QString &AMachineName);
    virtual bool GetVirtualMachinesCPUInt(const wmi::Services &wmiServices,
                                          const std::shared_ptr<THyperVServerItem> &AServer,
                                          const QString &AMachineName);
    virtual bool SetVirtualMachineMemoryInt(const wmi::Services &wmiServices, const QString &MachineName,
                                            const std::shared_ptr<THyperVServerItem> &AServer,
                                            const PropertyChangeList &NewValues);
    virtual bool SetVirtualMachineCPUCountInt(const wmi::Services &wmiServices, const QString &MachineName,
                                              const std::shared_ptr<THyperVServerItem> &AServer,
                                              const PropertyChangeList &NewValues);
    // The machine's devices. True when its reads went through: the device event
    // (OnGotMachineDevices) follows only such a read.
    virtual bool GetVirtualMachineRecourcesInt(const wmi::Services &wmiServices, const QString &MachineName,
                                               const std::shared_ptr<THyperVServerItem> &AServer,
                                               StoppableThread *FromThread);
    // The settings of one resource (a network adapter's): the object of class
    // RecourceDefClass with that InstanceID. Failures after its reads reach the caller.
    bool SetRecource_SettingDataInt(const wmi::Services &wmiServices, const QString &MachineName,
                                    const std::shared_ptr<THyperVServerItem> &AServer,
                                    const PropertyChangeList &NewValues, const QString &RecourceInstanceID,
                                    const QString &RecourceDefClass);
    virtual bool SetMachine_SettingDataInt(const wmi::Services &wmiServices, const QString &MachineName,
                                           const QString &SettingInstanceID,
                                           const std::shared_ptr<THyperVServerItem> &AServer,
                                           const PropertyChangeList &NewValues);
    virtual std::shared_ptr<TVirtualMachineItem>
    CreateVirtualMachineInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                            PropertyChangeList &NewValues, bool WaitForInstance);
    virtual bool DestroyVirtualMachineInt(const wmi::Services &wmiServices, const QString &MachineName,
                                          const std::shared_ptr<THyperVServerItem> &AServer);
    virtual bool GetVirtualSystemThumbnailImageInt(const wmi::Services &wmiServices,
                                                   const std::shared_ptr<THyperVServerItem> &AServer,
                                                   const QString &AMachineName, QImage &ABitmap, int Xres,
                                                   int YRes);
    virtual bool RemoveDeviceInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                 const QString &AMachineName, const std::shared_ptr<THyperVDeviceItem> &Recource,
                                 const QString &RecourceDefClass, const QString &RecourceID);
    virtual bool SetMachineStateInt(const wmi::Services &wmiServices, const QString &MachineName, int NewState,
                                    const std::shared_ptr<THyperVServerItem> &AServer);
    virtual bool ShutdownMachineInt(const wmi::Services &wmiServices, const QString &MachineName,
                                    const QString &Reason, const std::shared_ptr<THyperVServerItem> &AServer);

    // Public wrappers: each runs its worker on a new TExecThread and waits for it, pumping
    // the GUI, up to WMILocatorTimeOutMilliSec or the given Waitime. False at once when the
    // host is not Active (no thread is made) or, for those that find the host by machine
    // name, when not exactly one host holds a machine of that Name (the console names the
    // host: a machine is known by its host and Name). The result is the worker's own (an
    // operation that raised gives False at once and leaves the status alone). On time-out
    // the host becomes ssOffline and the result is False; a worker that still finishes
    // during the join puts back the status the host had before that mark.
    // A WMILocatorTimeOutMilliSec of 0 or less sets no limit: those wrappers wait for the
    // worker's outcome and mark nothing. A Waitime of 0 or less starts a self-freeing worker
    // and returns False at once, marking nothing.
    // Every refusal or failure (the worker's, a time-out, a host not connected, a Name two
    // hosts hold) is reported as a HostError on the calling thread (HostErrorScope).
    bool SetMachineState(const QString &MachineName, int NewState);
    bool SetMachineState(const QString &MachineName, int NewState, const std::shared_ptr<THyperVServerItem> &AServer);
    bool ShutdownMachine(const QString &MachineName, const QString &Reason);
    bool ShutdownMachine(const QString &MachineName, const QString &Reason,
                         const std::shared_ptr<THyperVServerItem> &AServer);
    bool SetMachine_SettingData(const QString &MachineName, const QString &SettingInstanceID,
                                const std::shared_ptr<THyperVServerItem> &AServer, const PropertyChangeList &NewValues,
                                const QString &RecourceDefClass);
    bool DestroyVirtualMachine(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer);
    bool CreateVirtualMachine(const std::shared_ptr<THyperVServerItem> &AServer, const PropertyChangeList &NewValues);
    bool SetVirtualMachineMemory(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer,
                                 int ANewValue);
    bool SetVirtualMachineCPUCount(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer,
                                   int ANewValue);
    bool GetVirtualMachines(const std::shared_ptr<THyperVServerItem> &AServer, int Waitime,
                            const QString &AMachineName, bool ClearOld);
    bool GetVirtualMachineCPUInformation(const std::shared_ptr<THyperVServerItem> &AServer,
                                         const QString &AMachineName, int Waitime);
    bool GetVirtualMachinesCPU(const std::shared_ptr<THyperVServerItem> &AServer, int Waitime,
                               const QString &AMachineName);
    bool GetVirtualMachineRecources(const QString &MachineName, int Waitime);
    bool GetVirtualMachineMemory(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer,
                                 int Waitime);
    bool GetVirtualMachineGlobSettings(const std::shared_ptr<THyperVServerItem> &AServer,
                                       const QString &AMachineName, int Waitime);
    bool GetVMSummaryInformation(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer,
                                 const QString &ResultInfo, const QString &ReqInfo, int Waitime);
    bool GetVirtualSystemThumbnailImage(const std::shared_ptr<THyperVServerItem> &AServer,
                                        const QString &AMachineName, const std::shared_ptr<QImage> &ABitmap,
                                        int Xres, int YRes, int Waitime);
    bool RemoveDevice(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AMachineName,
                      const std::shared_ptr<THyperVDeviceItem> &Recource, int Waitime);

    // Self-freeing workers of this core that still run. The core waits for them before it
    // goes; a subclass whose overrides they call must wait in its own destructor.
    std::shared_ptr<std::atomic<int>> SelfFreeingWorkers = std::make_shared<std::atomic<int>>(0);
    void WaitForSelfFreeingWorkers();

    // Host service settings: the default machine and disk folders (DefaultVMPath,
    // DefaultVHDPath). Null services: a connection of their own to "root\virtualization".
    // Both always return False; every failure is swallowed.
    bool GetServiceSettings(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer);
    // Only for a connected host; afterwards the host's polls run again in their next cycle.
    bool ModifyServiceSettings(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                               const PropertyChangeList &NewValues);
    // A script control's error event: hands ADescription to ScriptErrorMessage, which the
    // console binds to a message box (the core shows nothing itself).
    void OnScriptError(QObject *Sender, int Line, int Pos, const QString &ASrc, const QString &ADescription);
    std::function<void(const QString &ADescription)> ScriptErrorMessage;

    // Host inventory the polling thread calls: the disks into the host's two disk
    // collections, the sum of the host's logical processors (0 when the host is not
    // ssConnected), and one run of the automatic disk attach and detach.
    virtual void GetServerDisks(const std::shared_ptr<THyperVServerItem> &AServer, bool OnlyLogical);
    // Complete, when given, tells whether every processor was read (the sum is that far).
    virtual int GetNrOfHostLogicalProcessors(const std::shared_ptr<THyperVServerItem> &AServer,
                                             bool *Complete = nullptr);
    virtual void DoAttachDetach(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                bool RefreshVirtualMachines);

    // The polling thread of a new host item (a TServerThread); a subclass may make none.
    virtual std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &AServer);

    // Stops and joins every host's polling thread (serving GUI hand-offs meanwhile). A
    // subclass whose overrides the polling threads call must do this in its own destructor.
    void StopAllPolling();

    // The summary read that making a machine current runs.
    static constexpr const char *SelectSections = "0,1,2,3";
    static constexpr const char *SelectRequestedInfo = "0,1,2,3,4,100,101,102,103,104,105,106,109,110,111,112,113";
    // The summary indices of every all-machine read.
    static constexpr const char *AllMachinesRequestedInfo = "0,1,2,3,4,100,101,102,103,104,105,106,109,110,111,112,113";
};

// The values the console's one instance, Corvana1, runs with.
void applyCorvana1Values(TCorvana &Corvana);
