#pragma once
// One simulated host: how it is reached (names, addresses, credentials, reachable), what it
// runs (Windows version, Hyper-V), its operating-system facts, and its model: ONE Hyper-V
// store and ONE job engine that both Hyper-V namespaces present as views, plus the static
// instances of classes without a provider, and its drives and files. Providers read and
// change the model under the host's lock (mutex()); the framework takes it around every
// provider call.
#include "platform/hostsim/EventLogFeed.h"
#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/HostRegistry.h"
#include "platform/hostsim/JobEngine.h"
#include "platform/hostsim/MachineResources.h"
#include "platform/hostsim/Namespaces.h"
#include "platform/hostsim/NetworkModel.h"
#include "platform/hostsim/PerfModel.h"
#include "platform/hostsim/Schema.h"
#include "platform/wmi/ObjectData.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hostsim {

class Lab;

struct Credential {
    QString user; // as typed at connection, compared without regard to case
    QString password;
};

struct OsFacts {
    QString caption; // empty: the caption of the host's version
    // Unset: the service pack the build number stands for (6002 "Service Pack 2", 7601
    // "Service Pack 1"); empty: none, which the class shows as NULL.
    std::optional<QString> csdVersion;
    quint16 servicePackMajor = 0;
    quint16 servicePackMinor = 0;
    QString osArchitecture = QStringLiteral("64-bit");
    quint32 productType = 3; // server
    QString systemDirectory = QStringLiteral("C:\\Windows\\system32");
    QString windowsDirectory = QStringLiteral("C:\\Windows");
    QString systemDrive = QStringLiteral("C:");
    QDateTime lastBootUpTimeUtc;
    QDateTime installDateUtc;
    int utcOffsetMinutes = 0; // the host's zone, used in every date-time it writes
    quint64 totalVisibleMemoryKb = 16ull * 1024 * 1024;
    quint64 freePhysicalMemoryKb = 10ull * 1024 * 1024;
    quint64 totalPhysicalMemoryBytes = 0; // 0: the visible memory's size
    QString domain = QStringLiteral("WORKGROUP");
    QString manufacturer = QStringLiteral("Simulated Hardware");
    QString model = QStringLiteral("Virtual Host Platform");
    QString systemType = QStringLiteral("x64-based PC");
    quint32 logicalProcessors = 4;
    quint32 processors = 1;
};

// What a snapshot keeps of its machine: the settings and resources applying it brings back.
struct MachineConfiguration {
    QString notes;
    quint16 processors = 1;
    quint32 processorWeight = 100;
    quint64 processorReservation = 0;
    quint64 processorLimit = 100000;
    quint64 memoryMb = 1024;
    quint64 memoryMinMb = 1024;
    quint64 memoryMaxMb = 1024;
    bool dynamicMemory = false;
    bool biosNumLock = false;
    QVector<quint16> bootOrder{1, 2, 3, 0};
    std::vector<VirtualResource> resources;
    bool savedState = false; // taken while the machine was active: applying it leaves it saved
};

// A snapshot of a machine (MachineSnapshots.h). Its settings row has the InstanceID
// "Microsoft:" + id and the machine's Name as its system; its resources' InstanceIDs are
// "Microsoft:" + id + "\" + their device id.
struct MachineSnapshot {
    QString id; // a GUID
    QString elementName;
    QString parent; // id of the snapshot it was taken from; empty for the first
    QDateTime createdUtc;
    MachineConfiguration configuration{};
};

// A virtual machine in the host's Hyper-V store. Both namespaces show it; later issues add
// what their classes need (settings, devices, ...) here or in data.
//
// enabledState holds first-generation numbers: 2 running, 3 off, 32768 paused, 32769 saved,
// 32770 starting, 32771 snapshotting, 32773 saving, 32774 stopping, 32776 pausing,
// 32777 resuming. The second-generation view shows 9, 6, 10 and 4 for paused, saved,
// starting and stopping (MachineModel.h converts both ways).
struct VirtualMachine {
    QString name; // the GUID
    QString elementName;
    quint16 enabledState = 3;
    quint16 healthState = 5;
    QDateTime timeOfLastStateChangeUtc;
    QJsonObject data; // the machine's entry of the lab file

    // Inventory, summary and processor/memory settings (providers/MachineClasses.cpp).
    QString notes;
    QDateTime createdUtc;
    QDateTime startedUtc; // last start, reset or restore: the uptime of an active machine counts from here
    std::optional<QString> guestOs; // unset: the guest reports none
    bool integrationServices = true; // the heartbeat answers while the machine runs
    quint16 processors = 1;
    quint32 processorWeight = 100;
    quint64 processorReservation = 0;
    quint64 processorLimit = 100000;
    quint32 loadPercent = 10; // mean processor load while it runs
    quint64 memoryMb = 1024; // startup memory
    quint64 memoryMinMb = 1024;
    quint64 memoryMaxMb = 1024;
    bool dynamicMemory = false;
    QString externalDataRoot = QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V");
    quint16 automaticStartupAction = 1;
    quint16 automaticShutdownAction = 1;
    quint16 automaticRecoveryAction = 1;
    quint32 processId = 0;
    QVector<MachineSnapshot> snapshots; // in the order they were taken
    QString currentSnapshot; // the snapshot the current settings descend from; empty: none

    // While a state change runs, the state it was asked for; 12 (not applicable) otherwise.
    quint16 requestedState = 12;
    // How long turning the machine off runs (a lab's "turnOffMs"): a machine that takes
    // longer than a caller waits is still stopping when the caller goes on.
    qint64 turnOffMs = 1000;
    // System settings that ModifyVirtualSystem changes (providers/SystemModification.cpp).
    bool biosNumLock = false;
    QVector<quint16> bootOrder{1, 2, 3, 0};
    // Controllers, drives, media and network adapters (MachineResources.h), parents
    // before their children.
    std::vector<VirtualResource> resources;
};

// The settings of the host's virtual system management service (the documented defaults,
// the system drive being C:); null reads as NULL.
struct ServiceSettings {
    std::optional<QString> defaultExternalDataRoot = QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Virtualization");
    std::optional<QString> defaultVirtualHardDiskPath = QStringLiteral("C:\\Users\\Public\\Documents\\Virtual Hard Disks");
};

class HyperVStore {
public:
    std::vector<std::shared_ptr<VirtualMachine>> machines;
    ServiceSettings serviceSettings;
    // A machine just defined joins the list only this long after (a lab's "newMachineDelayMs",
    // on the clock); until then queries do not see it.
    qint64 newMachineDelayMs = 0;
    std::vector<std::pair<corvana::Clock::TimePoint, std::shared_ptr<VirtualMachine>>> definedLater;
    std::shared_ptr<VirtualMachine> machine(const QString &name) const; // by Name, case-insensitive
};

struct HostConfig {
    QString name; // NetBIOS name; empty for the local host: this computer's name
    QStringList aliases; // further names and addresses
    bool local = false;
    QString version = QStringLiteral("6.3.9600");
    bool hyperV = true;
    bool reachable = true;
    qint64 latencyMs = 0; // every connection waits this long on the injectable clock
    // Every call (connection, query, get, method, put, delete) waits this long on the
    // injectable clock: a round trip on the network, where latencyMs is a slow logon.
    qint64 callDelayMs = 0;
    QVector<Credential> credentials; // the local host also accepts empty ones
    OsFacts os;
    QJsonObject data; // the host's whole entry of the lab file, for what later classes read
};

class Host {
public:
    explicit Host(HostConfig config);

    const QString &name() const { return m_config.name; }
    bool isLocal() const { return m_config.local; }
    // Every name the host answers to: its name, aliases, and for the local computer ".",
    // "localhost", the loopback addresses and this computer's own name.
    QStringList names() const;
    bool answersTo(const QString &nameOrAddress) const;
    OsVersion version() const { return m_version; }
    QString versionText() const { return m_config.version; }
    bool hasHyperV() const { return m_config.hyperV; }
    QVector<NamespaceKind> namespaces() const { return namespacesFor(m_version, m_config.hyperV); }
    bool hasNamespace(NamespaceKind k) const { return namespaces().contains(k); }

    bool reachable() const { return m_reachable; }
    void setReachable(bool r) { m_reachable = r; }
    qint64 latencyMs() const { return m_latencyMs; }
    void setLatencyMs(qint64 ms) { m_latencyMs = ms; }
    qint64 callDelayMs() const { return m_callDelayMs; }
    void setCallDelayMs(qint64 ms) { m_callDelayMs = ms; }
    bool accepts(const QString &user, const QString &password) const;

    std::recursive_mutex &mutex() const { return m_mutex; }
    // The model; use under mutex().
    OsFacts &os() { return m_config.os; }
    HyperVStore &hyperV() { return m_hyperV; }
    JobEngine &jobs() { return m_jobs; }
    RegistryStore &registry() { return m_registry; }
    ProcessStore &processes() { return m_processes; }
    NetworkStore &network() { return m_network; }
    FileStore &files() { return m_files; }
    PerfModel &perf() { return m_perf; }
    // The logs whose content grows while the lab runs (EventLogFeed.h).
    std::vector<EventLogFeed> &eventFeeds() { return m_eventFeeds; }
    const QJsonObject &data() const { return m_config.data; }
    Rows &staticInstances(NamespaceKind ns, const QString &className);
    // Brings the model to the clock's present (jobs move, finish, expire). Every call to
    // the host does this first; tests may call it to see a job's effect without a query.
    void advance();

    // The lab the host belongs to (providers that look at other hosts, such as the ping);
    // null for a host outside a lab.
    std::shared_ptr<Lab> lab() const { return m_lab.lock(); }
    void setLab(std::weak_ptr<Lab> lab) { m_lab = std::move(lab); }

    // The caption Win32_OperatingSystem shows for the host's version.
    static QString defaultCaption(const OsVersion &v);

private:
    HostConfig m_config;
    OsVersion m_version;
    std::atomic<bool> m_reachable;
    std::atomic<qint64> m_latencyMs;
    std::atomic<qint64> m_callDelayMs;
    mutable std::recursive_mutex m_mutex;
    HyperVStore m_hyperV;
    JobEngine m_jobs;
    RegistryStore m_registry;
    ProcessStore m_processes;
    NetworkStore m_network;
    PerfModel m_perf;
    std::vector<EventLogFeed> m_eventFeeds;
    FileStore m_files{*this};
    std::weak_ptr<Lab> m_lab;
    QHash<QString, Rows> m_static;
};

} // namespace hostsim
