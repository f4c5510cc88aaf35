#pragma once
// The management core: registered hosts, the machines of all hosts, the poll switches and
// intervals every polling thread reads, the events through which poll results reach the
// GUI, the current host and machine, and every Hyper-V operation.
//
// Threads: the poll switches, intervals and ImageSize are atomics any thread may read;
// CurrentServer and CurrentMachine are slots any thread may read. ModelLock guards the
// collections and the items' fields.
//
// The GUI's door to the model: it reads value snapshots by key (hostSnapshot, machinesOfHost,
// devicesOf, ...; copied under the lock, so nothing read changes or dangles afterwards),
// changes fields through updateHost and updateMachine (which take the lock inside), and
// hears of changes through the events, Qt signals that carry keys and values only. An event
// is emitted on the thread that did the work (a polling thread, a connection's worker), so a
// listener that lives on the GUI thread gets it queued there and the polling thread never
// waits for the GUI; any number of windows may listen, and a listener that goes is
// disconnected by Qt.
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/EventLogSnapshot.h"
#include "core/hosts/HostError.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/ModelKeys.h"
#include "core/model/ModelLock.h"
#include "core/model/PropertyChangeList.h"
#include "core/model/WeakSlot.h"
#include "core/snapshots/VirtualSystemSettingDataItem.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"

#include "platform/wmi/Scripting.h"

#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TVirtualMachineItem;
class TVirtualMachineCollection;
class TConcreteJobItem;
class TServerThread;
class THyperVDeviceItem;
class QImage;

class TCorvana : public QObject {
    Q_OBJECT
public:
    explicit TCorvana(QObject *AOwner = nullptr);
    // Stops and joins every polling thread, then frees the machines, then the hosts.
    ~TCorvana() override;

    // The one lock of this core's model.
    mutable TModelLock ModelLock;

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


    // ---- the GUI's door to the model ----
    // Readers: copies taken under the model lock, in collection order; none (or empty) when
    // the key names nothing. Any thread.
    std::vector<HostSnapshot> hosts() const;
    std::vector<QString> hostKeys() const;
    std::optional<HostSnapshot> hostSnapshot(const QString &HostKey) const;
    std::optional<MachineSnapshot> machineSnapshot(const QString &HostKey, const QString &Name) const;
    std::optional<MachineSnapshot> machineSnapshot(const MachineKey &Key) const;
    std::vector<MachineSnapshot> machinesOfHost(const QString &HostKey) const;
    // The machines of the hosts named, in one pass over the machine collection.
    std::vector<MachineSnapshot> machinesOfHosts(const QSet<QString> &HostKeys) const;
    // The rows the tree shows of a host's machines (in the collection's order), and of one.
    std::vector<MachineRowSnapshot> machineRowsOfHost(const QString &HostKey) const;
    std::optional<MachineRowSnapshot> machineRow(const MachineKey &Key) const;
    // Every machine's key (of every host).
    std::vector<MachineKey> machineKeys() const;
    std::vector<DeviceSnapshot> devicesOf(const MachineKey &Key) const;
    std::vector<SettingDataSnapshot> settingDataOf(const MachineKey &Key) const;
    std::vector<SwitchSnapshot> switchesOf(const QString &HostKey) const;
    std::vector<SwitchPortSnapshot> portsOf(const QString &HostKey) const;
    std::vector<JobSnapshot> jobsOf(const QString &HostKey) const;
    std::vector<PhysicalDiskSnapshot> physicalDisksOf(const QString &HostKey) const;
    std::vector<LogicalDiskSnapshot> logicalDisksOf(const QString &HostKey) const;

    // Changes: Change runs under the model lock on the item of that key (it must not call a
    // host, wait or run the event loop). False when the key names nothing.
    bool updateHost(const QString &HostKey, const std::function<void(THyperVServerItem &)> &Change);
    bool updateMachine(const MachineKey &Key, const std::function<void(TVirtualMachineItem &)> &Change);
    // The name a machine's settings-data row (a snapshot's) shows until the next read of
    // them; False when the key or the InstanceID names nothing.
    bool setSettingDataElementName(const MachineKey &Key, const QString &InstanceID, const QString &ElementName);

    // Registers a new host (its polling thread starts idle), Init filling its fields under
    // the model lock; returns its key. removeHost lets it go (its machines must be gone
    // first, ClearMachines); False when the key names no host.
    QString addHost(const std::function<void(THyperVServerItem &)> &Init = {});
    bool removeHost(const QString &HostKey);

    // The items of keys, for the operations that take an item: hold one only for the call,
    // never across anything that runs the event loop. Null when the key names nothing.
    std::shared_ptr<THyperVServerItem> hostByKey(const QString &HostKey) const;
    std::shared_ptr<TVirtualMachineItem> machineByKey(const MachineKey &Key) const;
    // A machine's device by its InstanceID (exact); null when either names nothing.
    std::shared_ptr<THyperVDeviceItem> deviceByKey(const MachineKey &Key, const QString &InstanceID) const;
    // The key of a machine item (read under the lock); null for none.
    MachineKey keyOf(const std::shared_ptr<TVirtualMachineItem> &AMachine) const;
    // The current machine's key; null when none is current.
    MachineKey currentMachineKey() const;
    // A host's event log component (the event page's): its logs and a log's records as
    // copies (newest first), changes under the component's lock (Change must not call a
    // host), and a read of the monitored logs (UpdateEventLogValues) on the calling thread,
    // whose failures are reported as HostErrors. Nothing, empty or False when the key names
    // no host.
    std::vector<EventLogSnapshot> eventLogsOf(const QString &HostKey) const;
    std::vector<EventRecordSnapshot> eventRecordsOf(const QString &HostKey, const QString &LogName) const;
    bool updateEventLogs(const QString &HostKey, const std::function<void(TzkWMIEventLogList &)> &Change);
    bool readEventLogs(const QString &HostKey);
    // The machine's startup memory in MB as stored; the host's polling thread reads it while
    // it is not known (ReadUnknownStartupMemory), so the GUI never asks the host for it. 0
    // when the key names nothing.
    double readMemoryVirtualQuantity(const MachineKey &Key);

signals:
    // The events. Emitted on the thread that did the work; each carries keys or values.
    // After each all-machines poll of a host, and after a host connected.
    void OnMachinesUpdated(const QString &HostKey);
    // After each processor and memory load read of a host.
    void OnServerPerfDataUpdated(const QString &HostKey);
    // For each job the jobs poll sees finished, with the job as it was then.
    void OnJobComplete(const QString &HostKey, const JobSnapshot &Job);
    // When a summary read of the polling thread has decoded a machine's thumbnail: the
    // picture itself travels with it.
    void OnMachineBitMapUpdated(const MachineKey &Machine, const QImage &Thumb);
    // After each focused-machine poll.
    void OnSelectedMachineUpdated(const MachineKey &Machine);
    // After the focused machine's devices were read again; emitted on the polling thread (a
    // listener connected there directly runs on it, while the thread waits).
    void OnGotMachineDevices(const MachineKey &Machine);

public:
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
    // The console's selection: makes AMachine current and focused as DOSelectMachine does,
    // and leaves its full read (and its devices, while they were never read) to its host's
    // polling thread, which reads it on its next cycle on its own connection and then
    // announces OnSelectedMachineUpdated. The calling thread asks no host.
    void SelectMachineForPolling(const std::shared_ptr<TVirtualMachineItem> &AMachine);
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
    // The memory settings of the given machines of AServer in one query of all the host's
    // memory settings, each row matched to its machine by the GUID its InstanceID names.
    // Failures end the read quietly.
    // The memory settings of AServer's running machines whose startup memory is not known
    // yet (the tree shows it), in one such query; the polling thread runs it after each
    // all-machines poll.
    void ReadUnknownStartupMemory(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer);
    void GetVirtualMachinesMemoryInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                     const std::vector<std::shared_ptr<TVirtualMachineItem>> &Machines);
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
    // Snapshots (core/snapshots/Corvana_Snapshots.cpp): each starts the change and returns
    // whether the host took it (ReturnValue 0 or 4096); a refusal or failure is reported as
    // a HostError. The outcome shows in the host's jobs and the snapshot tree.
    virtual bool CreateVirtualSystemSnapshotInt(const wmi::Services &wmiServices, const QString &MachineName,
                                                const std::shared_ptr<THyperVServerItem> &AServer);
    virtual bool RemoveVirtualSystemSnapshotInt(const wmi::Services &wmiServices, const QString &SnapShotInstanceID,
                                                const std::shared_ptr<THyperVServerItem> &AServer);
    virtual bool RemoveVirtualSystemSnapshotTreeInt(const wmi::Services &wmiServices,
                                                    const QString &SnapShotInstanceID,
                                                    const std::shared_ptr<THyperVServerItem> &AServer);
    virtual bool ApplyVirtualSystemSnapshotInt(const wmi::Services &wmiServices, const QString &SnapShotInstanceID,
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

    // Files of a host, by the paths the host sees (D:\VMs\disk.vhd). The file wrappers run
    // their worker as the others do, waiting WMILocatorTimeOutMilliSec: FileExists gives
    // the worker's answer, RenameFile True when the host renamed the file, DeleteFile,
    // GetVHDInfo and MergeVHD True when the host refused nothing; GetVHDInfo's lines reach
    // ResultStr once its worker has run (also when it ends after the wait ran out).
    bool FileExists(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AFileName);
    bool DeleteFile(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AFileName);
    bool RenameFile(const std::shared_ptr<THyperVServerItem> &AServer, const QString &OldName, const QString &NewName);
    bool GetVHDInfo(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AVHDFile, QStringList &ResultStr);
    bool MergeVHD(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AVHDFile,
                  const QString &AdestVHDFile);

    // Self-freeing workers of this core that still run. The core waits for them before it
    // goes; a subclass whose overrides they call must wait in its own destructor.
    std::shared_ptr<std::atomic<int>> SelfFreeingWorkers = std::make_shared<std::atomic<int>>(0);
    void WaitForSelfFreeingWorkers();

    // The workers of a host's files. Each does nothing (False) unless the host is
    // ssConnected, except RenameFileInt, and reports what the host refuses or raises.
    // Whether a file (never a folder) of that full path exists; False on any failure.
    virtual bool FileExistsInt(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AFileName);
    virtual void DeleteFileInt(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AFileName);
    // Rename's ReturnValue (0 when done); NewName is the full new path. A failed connection,
    // a file that is not there or a failed call raises.
    virtual int RenameFileInt(const std::shared_ptr<THyperVServerItem> &AServer, const QString &OldName,
                              const QString &NewName);
    // The disk's information as name=value lines added to ResultStr (the caller's; not
    // cleared): "InUse", "FileSize", "MaxInternalSize", "InSavedState", ... as the host
    // writes them (vhdinfo::notInUse reads "InUse"). Null services: root\virtualization.
    virtual void GetVHDInfoInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                               const QString &AVHDFile, QStringList &ResultStr);
    // Merges the differencing disk AVHDFile into AdestVHDFile; the job it starts is not
    // waited for. Null services: the host's own namespace.
    virtual void MergeVHDInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                             const QString &AVHDFile, const QString &AdestVHDFile);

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
    // The automatic disk attach and detach (core/storage/Corvana_AutoAttach.cpp): each
    // assignment of the local computer's registry, in its order, carried out on AServer's
    // machines (a volume there attaches the disk to its running machine, a volume gone
    // detaches it). Does nothing for a disk read of the host that did not complete; a
    // machine that is not running waits for a later run while the others go on. The polling
    // thread calls it after each disk poll while HandleAutoAttach is on.
    virtual void DoAttachDetach(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                bool RefreshVirtualMachines);
    // Blanks the disk ADriveName (a full path; its drive may differ in the files) in the
    // configuration files of the snapshots of the machine AVMName of AServer, whose
    // registrations are put aside meanwhile and back afterwards. True when at least one
    // file was edited. Failures are reported; the scan ends at the first.
    virtual bool RemoveDriveInSnapshots(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                        const QString &AVMName, const QString &ADriveName);

    // New virtual hard disks through the host's image management service, on the calling
    // thread: AVHDName is the file's full path, AVHDSize its size in GiB (sent in bytes, in
    // 64 bits). The result is the method's ReturnValue (0 made, 4096 a job started) or -1
    // when it was not called (host not ssConnected, no service, a failure before the call).
    // OutParam is set whenever the method returned; Job only with 4096 (null when the job
    // cannot be fetched). Every refusal or failure is reported as a HostError.
    // The first generation (root\virtualization) makes a dynamic or fixed disk; the second
    // (root\virtualization\v2) sends AFormat (2 VHD, 3 VHDX) and AType (2 fixed, 3 dynamic)
    // as they are.
    int CreateNewVHDInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                        const QString &AVHDName, qint64 AVHDSize, bool IsDynamic, wmi::Object &OutParam,
                        wmi::Object &Job);
    int CreateNewVHDIntv2(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                          const QString &AVHDName, qint64 AVHDSize, int AFormat, int AType, wmi::Object &OutParam,
                          wmi::Object &Job);
    // Waits up to WaitMaxSeconds on the clock for a job to leave the states 3 and 4 (starting,
    // running), reading it again from the host every 500 ms, StrOutput taking its
    // PercentComplete each time; on the GUI thread it serves the hand-offs and the GUI's
    // events meanwhile. True when the job completed (state 7); a limit of 0 or less never
    // waits. A job that ended in another state is reported as a HostError with the host's
    // error code and text, as is a failure to read the job (then False).
    static bool WaitForJob(QString &StrOutput, wmi::Object Job, int WaitMaxSeconds);
    // The host's failure of a job that ended in a state other than 7: its ErrorCode and
    // ErrorDescription (or ErrorSummaryDescription, or its JobStatus), as Operation's.
    static HostError JobFailure(const wmi::Object &Job, const QString &Operation);
    // Whether a job's JobState says it has not ended yet: queued (2), starting (3), running (4).
    static bool JobRunning(int JobState) { return JobState == 2 || JobState == 3 || JobState == 4; }

    // Virtual switches and their ports (core/switches/Corvana_Switches.cpp), synchronous on
    // the calling thread; with no services object each opens its own connection to
    // "root\virtualization" (RemoveSwitchPortInt: to the host's own namespace). Nothing is
    // done for a host that is not ssConnected. Every refusal and failure is reported
    // (HostError); the switch and port collections are not touched (re-read them).
    // The creating workers take the new switch's friendly name (empty: a new GUID), name the
    // switch, its ports and its host adapter by new GUIDs, and return the new switch's Name
    // (empty when none was made). An external switch needs an enabled physical adapter of
    // that friendly name; when a later step fails, what was made goes again.
    virtual QString CreateSwitchInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                    const QString &Name);
    virtual QString CreateInternalSwitchInt(const wmi::Services &wmiServices,
                                            const std::shared_ptr<THyperVServerItem> &AServer, const QString &Name);
    virtual QString CreateExternalSwitchInt(const wmi::Services &wmiServices,
                                            const std::shared_ptr<THyperVServerItem> &AServer,
                                            const QString &PhysicalAdapterElementName, const QString &Name);
    // Removes the switch of that Name (its GUID) with its host adapters and ports, once the
    // host's switch collection holds it; returns empty text.
    virtual QString RemovewitchInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                   const QString &Name);
    // A port on the switch of that friendly name (the last one the host lists); Name empty:
    // a new GUID, FriendlyName empty: Name. Returns the port's path, empty when none was made.
    virtual QString CreateSwitchPortInt(const wmi::Services &wmiServices,
                                        const std::shared_ptr<THyperVServerItem> &AServer, const QString &SwitchName,
                                        const QString &Name, const QString &FriendlyName);
    // Deletes the port of that Name; True when the host deleted it (no call for a port the
    // host does not list).
    virtual bool RemoveSwitchPortInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                     const QString &SwitchPortName);

    // A machine's resources added and removed (core/devices/Corvana_DeviceChanges.cpp), in
    // "root\virtualization" whatever the host's generation, synchronous on the calling thread;
    // with no services object each opens its own connection. Every refusal and failure is
    // reported (HostError).
    // Adds the host's default resource of the type and subtype (of RecourceDefClass, empty:
    // Msvm_ResourceAllocationSettingData), changed as NewValues lists ("Connection" and
    // "VirtualSystemIdentifiers" as one-element arrays) and put below RecourceParent (none:
    // no parent). Returns the ReturnValue (0, 4096 with Job set, or the host's code), -1
    // when nothing was called; OutParam holds the method's output once it was called. Does
    // not wait for the job.
    virtual int CreateNewDeviceInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                   const QString &AMachineName, const std::shared_ptr<THyperVDeviceItem> &RecourceParent,
                                   const QString &ResourceType, const QString &ResourceSubType,
                                   const PropertyChangeList &NewValues, wmi::Object &OutParam, wmi::Object &Job,
                                   const QString &RecourceDefClass);
    // RemoveDeviceInt (above) removes a resource with everything below it, depth first; True
    // once the host removed it (0, or 4096 and its job completed). A network adapter's switch
    // port is deleted after the adapter went. The machine reads its devices again.
    // Removes the given machine's resources that match every readable pair of the comma
    // text AFilter (name=value, without regard to case); always False.
    bool RemoveDeviceFromSetingsDataInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                        const QString &AMachineName, const QString &AFilter, bool DeleteAssociated);
    // Prepares an addition in the host's own namespace and stops before calling; always False.
    bool CreateNewDevice2Int(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AMachineName,
                             const std::shared_ptr<THyperVDeviceItem> &RecourceParent, const QString &ResourceType,
                             const QString &ResourceSubType, const PropertyChangeList &NewValues);

    // A machine's network adapter (of NetWorkCardClass, one of the two adapter classes, by
    // its InstanceID) connected to a new port of the switch of friendly name SwitchName, or
    // disconnected; the port it left is deleted once the change is done
    // (core/switches/Corvana_AdapterConnection.cpp). True when the host made the change.
    virtual bool ConnectNWCardInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                  const QString &MachineName, const QString &NetWorkCardClass,
                                  const QString &NetCardInstanceID, const QString &SwitchName);
    virtual bool DisConnectNWCardInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                     const QString &MachineName, const QString &NetWorkCardClass,
                                     const QString &NetCardInstanceID);

    // The dialogs' host inventory (core/hosts/Corvana_HostAdapters.cpp), each through its own
    // connection; a host that is not ssConnected leaves the list untouched. ResultStr :=
    // the friendly names of the host's enabled physical adapters, less those the host's
    // switch collection says a switch uses (RemoveUsedCards); or one "drive=device id" pair
    // per CD or DVD drive ("D:=IDE\CDROM...").
    virtual void EnumerateNWCards(const std::shared_ptr<THyperVServerItem> &AServer, QStringList &ResultStr,
                                  bool RemoveUsedCards);
    virtual void EnumeratePhysicalDVD(const std::shared_ptr<THyperVServerItem> &AServer, QStringList &ResultStr);

    // One assignment of the attach and detach; False ends the run.
    bool AttachDetachAssignment(const std::shared_ptr<THyperVServerItem> &AServer, const QStringList &Pairs,
                                bool RefreshVirtualMachines);
    // Snapshots taken or applied (completed jobs) since NewerThan.
    static int CountNewJobsOf(const THyperVServerItem &AServer, TPollTime NewerThan);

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
