#pragma once
// One registered Hyper-V host and the collection of registered hosts.
//
// Sharing: the fields that threads write and read at any time (Status, Active, the poll
// stamps and switches, the load values, the version) are atomics. Texts, LastBootTime and
// the histories are read and written under the core's model lock (MyCorvana->ModelLock);
// the host's collections likewise. The event log component's logs and records are guarded
// by its own EventLogList->DataLock() (a connection lists them on its worker thread), so a
// reader holds that one, after the model lock when it takes both.
#include "core/hosts/HostError.h"
#include "core/hosts/HostFailure.h"
#include "core/model/ModelLock.h"
#include "platform/runtime/PollClock.h"
#include "platform/runtime/StoppableThread.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <memory>
#include <vector>

class TVirtualMachineItem;
class TCorvana;
class TzkWMIEventLogList;
class TConcreteJobCollection;
class TServerLogicalDisksCollection;
class TServerPhysicalDisksCollection;
class THyperVNWSwitchCollection;
class THyperVNWSwitchPortCollection;
class TServerThread;
namespace wmi {
class Locator;
class Services;
} // namespace wmi

enum TServerStatusType { ssUnknown, ssNotConnected, ssConnecting, ssConnected, ssNoHyperV, ssOffline };

enum TWMIVersionType { wmi2008, wmi2008R2, wmi2012 };

// Holds the model lock of that core while it lives; holds nothing when there is no core.
std::unique_lock<TModelLock> LockModelOf(TCorvana *Core);

// "Unknown", "Not Connected", "Connecting", "Connected", "No Hyper-V", "Offline";
// any other value "Unknown".
QString ServerStatusText(TServerStatusType Status);

// days:hours:minutes:seconds of a span, each part at least two digits; negative spans count
// as their size. Hosts and machines show their uptime in this one form.
QString UpTimeText(qint64 Seconds);

// A load history: decimal texts, newest first. Every change runs the change handler, which
// keeps the list within its cap.
class TLoadHistory {
public:
    using ChangeHandler = std::function<void(TLoadHistory &Sender)>;
    explicit TLoadHistory(ChangeHandler onChange = {}) : m_onChange(std::move(onChange)) {}

    void Insert(int Index, const QString &S);
    void Add(const QString &S);
    void Delete(int Index);
    void Clear();
    int Count() const { return int(m_strings.size()); }
    QString operator[](int Index) const { return m_strings.value(Index); }
    const QStringList &Strings() const { return m_strings; }

private:
    void changed();
    QStringList m_strings;
    ChangeHandler m_onChange;
    bool m_inHandler = false;
};

// A host's texts (its address, credentials, description, system facts, default folders and
// namespace): the host item holds them, and so does a snapshot of it.
struct HostFields {
    QString ServerNameOrIP;
    QString RDPServerNameOrIP;
    QString UserName;
    QString Password;
    QString RDPUserName;
    QString RDPPassword;
    QString InstanceGUID;
    QString Description;
    bool AutoConnect = false;
    QString OperatingSystem;
    QString OperatingSystemVersion;
    QString CSName;
    QString SystemDirectory;
    QString WindowsDirectory;
    // The boot time as the host states it: its local date and time, with the host's UTC
    // offset attached (Qt::OffsetFromUTC), so the moment itself stays exact.
    QDateTime LastBootTime;
    QString DefaultVHDPath;
    QString DefaultVMPath;
    QString StringVMIPath;
};

class THyperVServerItem : public HostFields, public std::enable_shared_from_this<THyperVServerItem> {
public:
    // The most entries each load history keeps.
    static constexpr int MaxHistoryEntries = 240;

    // MyCorvana is in place before the polling thread starts (StartPolling).
    explicit THyperVServerItem(TCorvana *corvana = nullptr);
    // Stops and joins the polling thread, serving GUI hand-offs meanwhile.
    virtual ~THyperVServerItem();
    THyperVServerItem(const THyperVServerItem &) = delete;
    THyperVServerItem &operator=(const THyperVServerItem &) = delete;

    // Properties (the texts are HostFields).
    std::unique_ptr<TConcreteJobCollection> ConcreteJobCollection;
    std::unique_ptr<TServerLogicalDisksCollection> ServerLogicalDisksCollection;
    std::unique_ptr<TServerPhysicalDisksCollection> ServerPhysicalDisksCollection;
    std::unique_ptr<TzkWMIEventLogList> EventLogList;
    std::unique_ptr<THyperVNWSwitchCollection> HyperVNWSwitchCollection;
    std::unique_ptr<THyperVNWSwitchPortCollection> HyperVNWSwitchPortCollection;
    std::atomic<bool> Active{false};
    std::atomic<TServerStatusType> Status{ssNotConnected};
    std::atomic<int> NrOfLogicalProcessors{0};
    std::atomic<int> ServerCPUUsage{0};
    std::atomic<int> ServerMemUsage{0};
    std::atomic<double> ServerMemory{0};
    std::atomic<TWMIVersionType> ServerVersion{wmi2008};
    std::atomic<bool> PellinorInstalled{false};

    // Public fields.
    TLoadHistory CPUHistory;
    TLoadHistory MemHistory;
    TPollStamp LastPoll;
    TPollStamp LastGot_Msvm_ComputerSystem;
    TPollStamp LastGot_Msvm_HeartbeatComponent;
    TPollStamp LastGot_Msvm_VirtualSystemsettingData;
    TPollStamp LastGotConcreteJobs;
    TPollStamp LastSvrDiskPoll;
    TPollStamp LastSvrPerfPoll;
    TPollStamp LastFocSvrPerfPoll;
    // The polling thread; owned. Empty until StartPolling made one.
    std::unique_ptr<StoppableThread> UpdateThread;
    TCorvana *MyCorvana = nullptr;
    std::atomic<bool> GotNWSwitches{false};
    std::atomic<bool> GotNWSwitchPorts{false};
    std::atomic<bool> GotServerGeneralData{false};
    void *Data = nullptr;

    // Sets the machine-list, job and three inventory stamps to 65 seconds before now.
    void ResetPolls();
    // days:hours:minutes:seconds since LastBootTime, each at least two digits; never negative.
    QString UpTimeAsString() const;
    // The change handler of both histories: keeps the newest MaxHistoryEntries.
    void CPUHistoryAdd(TLoadHistory &Sender);

    // Host-wide polls (Corvana_HostPolls.cpp). Each does nothing unless the host is
    // ssConnected. A null services object: open an own connection (switches and ports).
    void UpdateNWSwitches(const wmi::Services &wmiServices);
    void UpdateNWSwitchPorts(const wmi::Services &wmiServices);
    // Uses the given connection to the host's own namespace; announces each job that has
    // just finished through FromThread (none: no announcement).
    void GetConcreteJobs(const wmi::Services &wmiServices, TServerThread *FromThread);
    // Jobs created at or after NewerThan whose state and element name are in the comma
    // texts (an empty list admits every value). No WMI, no status condition.
    int CountNewJobs(TPollTime NewerThan, const QString &WithJobState, const QString &WithElementName) const;
    // Processor and committed-memory load into the load fields and histories. Failures
    // reach the caller. Kept, when given, is a connection to the host's root\CIMV2 that the
    // read uses and keeps (made when it is none, dropped after any failure), so a poller
    // does not log on for every read.
    void GetPerfData(wmi::Locator &wmiLocator, wmi::Services *Kept = nullptr);

    // Connection (HyperVServerItem_Connect.cpp). Connect runs ConnectInt on a worker thread
    // and waits for it up to 30000 ms, pumping the GUI; it returns the Status the host ends
    // with. The item must be held by a shared pointer (as the collection holds it).
    TServerStatusType Connect();
    // The connect step itself; returns the status it reached.
    TServerStatusType ConnectInt();
    // Whether the host answers a ping from the local computer.
    bool PingServer();
    // Why the last read of all of the host's machines did not go through (its text and
    // code, for the tree); none once one went through. Under the model lock.
    HostError MachinesError;

    // The machine the console made current, whose full read this host's polling thread
    // owes it (taken and cleared by that thread). Under the model lock.
    std::weak_ptr<TVirtualMachineItem> SelectionRead;

    // The disk read (TCorvana::GetServerDisks): one at a time per host (the polling thread's
    // and the pages'), never held across a hand-off; whether the last one read every query
    // to its end (an incomplete one prunes nothing, and the automatic detach skips it); the
    // start of the last complete read of the physical disks (under the model lock): only a
    // disk seen by it is linked to a volume.
    std::mutex DiskReadLock;
    std::atomic<bool> DisksReadComplete{false};
    TPollTime LastPhysicalDiskRead{};

    // Set by a connection: the polling thread drops its services object at the start of
    // its next cycle (and clears this), so that it connects anew.
    std::atomic<bool> PollServicesDropRequested{false};

    // Every connection and every disconnect (or removal) takes the next number. A connection
    // applies its outcome only while its number is the latest, so a late result never
    // brings back a host that was disconnected or removed meanwhile.
    std::atomic<unsigned> ConnectionEpoch{0};
    std::atomic<unsigned> DisconnectEpoch{0};
    // The console's disconnect: any running connection is let go, the host becomes
    // inactive and ssNotConnected, and what its connection or polling met is forgotten.
    void MarkDisconnected();

    // Why the last connection did not connect the host (unset while it connects and once
    // it connected). Under the model lock.
    THostFailure ConnectFailure;
    // Set by the polling thread when it cannot connect again after losing its connection
    // (the host stays ssConnected, its values are then stale); cleared when it is back.
    std::atomic<bool> NotAnswering{false};
    THostFailure PollFailure; // why, under the model lock

    // The host's registry under HKEY_LOCAL_MACHINE (StdRegProv) and processes on the host
    // (Win32_Process), each call through its own connection to "root\CIMV2", on the calling
    // thread, with no time limit (HyperVServerItem_Registry.cpp). The registry calls throw
    // nothing; a failed call, and a write the provider refuses, go to the caller's error
    // scope (HostErrorScope) with their code. The writes return whether they succeeded.
    void GetRegSubKeys(const QString &sSubKeyName, QStringList &Keys) const;    // appends
    void GetRegValueNames(const QString &sSubKeyName, QStringList &Keys) const; // appends
    // Empty when the value is missing or anything fails.
    QString GetRegStr(const QString &sSubKeyName, const QString &sValueName) const;
    bool DelRegValue(const QString &sSubKeyName, const QString &sValueName) const;
    // Creates the key when needed, then writes an expandable string.
    bool SetRegStr(const QString &sSubKeyName, const QString &sValueName, const QString &AValue) const;
    // Starts CommandLine hidden on the host; a failure to connect or to call reaches the
    // caller. The result is Create's ReturnValue (0 started, 2 access denied, 3 insufficient
    // privilege, 8 unknown failure, 9 path not found, 21 invalid parameter; -1 when the host
    // gave none); any but 0 is also reported as a HostError.
    int CreateRemoteProcess(const QString &CommandLine) const;

    // Asks the core for this host's polling thread and starts it (the collection does so
    // right after creating the item). Does nothing when one runs or the core makes none.
    void StartPolling();
    // Stops the polling thread and waits for its end, serving GUI hand-offs meanwhile.
    // Must not be called with the model lock held.
    void StopPolling();
};

// A host as the GUI reads it: its fields and state, copied under the model lock.
struct HostSnapshot : HostFields {
    QString Key; // its InstanceGUID
    bool Active = false;
    TServerStatusType Status = ssNotConnected;
    int NrOfLogicalProcessors = 0;
    int ServerCPUUsage = 0;
    int ServerMemUsage = 0;
    double ServerMemory = 0;
    TWMIVersionType ServerVersion = wmi2008;
    bool PellinorInstalled = false;
    QStringList CPUHistory; // newest first
    QStringList MemHistory;
    bool GotNWSwitches = false;
    bool GotNWSwitchPorts = false;
    bool GotServerGeneralData = false;
    HostError MachinesError;
    THostFailure ConnectFailure;
    bool NotAnswering = false;
    THostFailure PollFailure;
    // The host's event log component: its page size and update interval (ms).
    double EventLogPageSize = 0;
    int EventLogUpdateIntervall = 0;

    // days:hours:minutes:seconds since LastBootTime (as THyperVServerItem::UpTimeAsString).
    QString UpTimeAsString() const;

    // Copies the item; under the model lock.
    static HostSnapshot Of(const THyperVServerItem &Item);
};

// The registered hosts. Items are held by shared pointers; a host item is always destroyed
// on the GUI thread (a last reference dropped elsewhere hands the deletion over), since its
// destruction joins its polling thread. Its members take the model lock themselves (the
// collections' locking rule is in core/model/OwnedCollection.h).
class THyperVServerCollection {
public:
    explicit THyperVServerCollection(TCorvana *corvana = nullptr) : MyCorvana(corvana) {}
    ~THyperVServerCollection();
    THyperVServerCollection(const THyperVServerCollection &) = delete;
    THyperVServerCollection &operator=(const THyperVServerCollection &) = delete;

    TCorvana *MyCorvana = nullptr;

    // Appends (inserts) a new item with the collection's MyCorvana and starts its polling.
    std::shared_ptr<THyperVServerItem> Add();
    std::shared_ptr<THyperVServerItem> Insert(int Index);
    std::shared_ptr<THyperVServerItem> GetItem(int Index) const; // null outside the range
    int Count() const;
    // First item whose ServerNameOrIP equals AName exactly (case-sensitive); null when none.
    std::shared_ptr<THyperVServerItem> ItemByName(const QString &AName) const;
    int IndexOf(const THyperVServerItem *AItem) const;
    std::vector<std::shared_ptr<THyperVServerItem>> Items() const;
    // Removes an item; its machines must be gone first (TCorvana::ClearMachines).
    void Delete(int Index);
    void Remove(const THyperVServerItem *AItem);
    void Clear();

private:
    std::shared_ptr<THyperVServerItem> makeItem();
    std::vector<std::shared_ptr<THyperVServerItem>> m_items;
};
