#pragma once
// Small labs for the polling tests: simulated hosts, a core whose host readers can be
// recorded instead of run, and host items as a successful connect leaves them.
#include "core/Corvana.h"
#include "support/NapUntil.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"
#include "core/threads/ServerThread.h"
#include "support/TeardownBound.h"

#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Clock.h"
#include "platform/wmi/ThreadScope.h"

#include <QJsonDocument>
#include <QTest>
#include <mutex>
#include <optional>
#include <thread>

namespace polltest {

struct SummaryCall {
    QString host;
    QString machine;
    QString sections;
    QString requested;
    bool withServices = false;
    TServerThread *thread = nullptr;
};

// A core whose readers of machines, devices, disks and the attach and detach are recorded.
// The machine reader runs for real unless recordSummaries is set. Polling threads are made
// only when asked for; otherwise tests drive TServerThread::Cycle() themselves.
class PollCore : public TCorvana {
public:
    explicit PollCore(bool threads = false) : m_threads(threads) {}
    ~PollCore() override { StopAllPolling(); }

    bool recordSummaries = false;
    // What the stand-in resource reader answers: whether its reads went through.
    std::atomic<bool> deviceReadsSucceed{true};
    // Runs inside a recorded summary call (on the polling thread); may throw.
    std::function<void(const SummaryCall &)> onSummary;

    std::vector<SummaryCall> summaries() const
    {
        std::lock_guard l(m_mutex);
        return m_summaries;
    }
    QStringList resourceReads() const
    {
        std::lock_guard l(m_mutex);
        return m_resources;
    }
    int diskReads() const
    {
        std::lock_guard l(m_mutex);
        return m_disks;
    }
    QList<bool> attachRuns() const
    {
        std::lock_guard l(m_mutex);
        return m_attach;
    }
    void forget()
    {
        std::lock_guard l(m_mutex);
        m_summaries.clear();
        m_resources.clear();
        m_disks = 0;
        m_attach.clear();
    }

    std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &AServer) override
    {
        return m_threads ? TCorvana::CreatePollingThread(AServer) : nullptr;
    }
    bool GetVMSummaryInformationInt(const wmi::Services &wmiServices, const QString &MachineName,
                                    const std::shared_ptr<THyperVServerItem> &AServer, const QString &ResInfo,
                                    const QString &ReqInfo, TServerThread *FromThread) override
    {
        if (!recordSummaries)
            return TCorvana::GetVMSummaryInformationInt(wmiServices, MachineName, AServer, ResInfo, ReqInfo, FromThread);
        SummaryCall call{AServer ? AServer->ServerNameOrIP : QString(), MachineName, ResInfo, ReqInfo,
                         !wmiServices.isNull(), FromThread};
        {
            std::lock_guard l(m_mutex);
            m_summaries.push_back(call);
        }
        if (onSummary)
            onSummary(call);
        return false;
    }
    // Stands for the resource reader: marks the devices read, as that reader does.
    bool GetVirtualMachineRecourcesInt(const wmi::Services &, const QString &MachineName,
                                       const std::shared_ptr<THyperVServerItem> &AServer, StoppableThread *) override
    {
        {
            std::lock_guard l(m_mutex);
            m_resources << MachineName;
        }
        TModelGuard g(ModelLock);
        if (auto m = VirtualMachineCollection->ItemByName(AServer, MachineName)) {
            m->GotDevices = true;
            m->LastGotDevices = corvana::Clock::instance()->steady();
        }
        return deviceReadsSucceed;
    }
    void GetServerDisks(const std::shared_ptr<THyperVServerItem> &, bool) override
    {
        std::lock_guard l(m_mutex);
        ++m_disks;
    }
    void DoAttachDetach(const wmi::Services &, const std::shared_ptr<THyperVServerItem> &, bool Refresh) override
    {
        std::lock_guard l(m_mutex);
        m_attach << Refresh;
    }

private:
    bool m_threads;
    mutable std::mutex m_mutex;
    std::vector<SummaryCall> m_summaries;
    QStringList m_resources;
    int m_disks = 0;
    QList<bool> m_attach;
};

inline const QString kUser = QStringLiteral("LAB\\admin");
inline const QString kPassword = QStringLiteral("pw");

struct PollLab {
    testsupport::TeardownBound teardown; // first, so it goes last
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::optional<wmi::ThreadScope> scope;
    std::unique_ptr<PollCore> core;

    explicit PollLab(bool threads = false)
    {
        corvana::Clock::setInstance(clock);
        wmi::setBackend(lab);
        scope.emplace();
        core = std::make_unique<PollCore>(threads);
    }
    ~PollLab()
    {
        teardown.begin("the polling lab");
        lab->faults().clear();
        core.reset();
        scope.reset();
        wmi::setBackend(nullptr);
        corvana::Clock::setInstance(nullptr);
    }

    // A simulated host; entry holds further lab-file keys ("network", "machines", "perf").
    std::shared_ptr<hostsim::Host> addSimHost(const QString &name, const QString &version = QStringLiteral("6.1.7601"),
                                              const char *entryJson = "{}", quint32 logicalProcessors = 4,
                                              quint32 sockets = 1)
    {
        const QJsonObject entry = QJsonDocument::fromJson(QByteArray(entryJson)).object();
        hostsim::HostConfig c;
        c.name = name;
        c.version = version;
        c.credentials = {{kUser, kPassword}};
        c.os.logicalProcessors = logicalProcessors;
        c.os.processors = sockets;
        c.data = entry;
        auto h = lab->addHost(c);
        hostsim::loadHostModel(*h, entry);
        return h;
    }

    // A registered host as a successful connect leaves it (Active, ssConnected).
    std::shared_ptr<THyperVServerItem> addHost(const QString &name, bool connected = true)
    {
        auto sim = lab->host(name);
        const bool v2 = sim && sim->version().atLeast(6, 2) && sim->hasNamespace(hostsim::NamespaceKind::VirtualizationV2);
        auto h = core->HyperVServerCollection->Add();
        TModelGuard g(core->ModelLock);
        h->ServerNameOrIP = name;
        h->UserName = kUser;
        h->Password = kPassword;
        h->ServerVersion = v2 ? wmi2012 : wmi2008R2;
        h->StringVMIPath = v2 ? QStringLiteral("root\\virtualization\\v2") : QStringLiteral("root\\virtualization");
        if (connected) {
            h->Status = ssConnected;
            h->Active = true;
        }
        return h;
    }

    std::shared_ptr<TVirtualMachineItem> addMachine(const std::shared_ptr<THyperVServerItem> &host, const QString &name)
    {
        TModelGuard g(core->ModelLock);
        auto m = core->VirtualMachineCollection->Add(host);
        m->Name = name;
        m->GotDevices = true;
        return m;
    }
    void focus(const std::shared_ptr<TVirtualMachineItem> &m) { core->SelectMachine(m); }

    // Queries sent to a host whose text contains the part.
    int queries(const QString &part, const QString &host = {}) const
    {
        int n = 0;
        for (const QString &t : lab->log().texts(hostsim::CallKind::Query, host))
            n += t.contains(part, Qt::CaseInsensitive) ? 1 : 0;
        return n;
    }
    int connects(const QString &host = {}) const { return lab->log().count(hostsim::CallKind::Connect, host); }

    template <class Fn>
    void withSim(const QString &name, Fn fn)
    {
        auto h = lab->host(name);
        std::lock_guard l(h->mutex());
        fn(*h);
    }
};

// A job on a simulated host; returns its InstanceID.
inline QString startJob(hostsim::Host &h, const QString &caption, const QString &machine = {}, qint64 runningMs = 1000,
                        qint64 shuttingDownMs = 0)
{
    std::lock_guard l(h.mutex());
    hostsim::JobSpec job;
    job.caption = caption;
    job.affectedSystem = machine;
    job.runningMs = runningMs;
    job.shuttingDownMs = shuttingDownMs;
    return h.jobs().start(h, job)->instanceId;
}

// Waits for a condition without serving GUI hand-offs (a plain wait of the test thread).
inline bool waitWithoutServing(const std::function<bool()> &done, int naps = 10000)
{
    return testsupport::napUntil(done, naps);
}

} // namespace polltest
