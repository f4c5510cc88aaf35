// Ten hosts with 500 machines each, polled with the console's intervals for one minute of
// simulated time: 300 cycles of 200 ms on the injectable clock, every host's polling thread
// running its cycle at the same time while the GUI thread runs their events with handlers
// that do what the console's do (refresh a host's machines, copy histories and the
// thumbnail). Reported:
//   - the GUI thread's CPU per cycle spent on the events and their handlers (and the
//     handlers' part);
//   - the polling threads' own CPU per machine, apart from the simulated hosts' share (the
//     simulated hosts run inside the polling threads; a backend that clocks the thread's CPU
//     in every call that reaches them separates the two).
// One cycle before the minute makes the machine items and reads switches, ports and the
// processor count; it is reported on its own.
#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/threads/ServerThread.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/GuiSync.h"
#include "platform/wmi/ThreadScope.h"
#include "BenchNames.h"
#include "TimedBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

constexpr int kHosts = 10;
constexpr int kMachines = 500;
constexpr int kCycles = 300; // one minute of 200 ms cycles

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU of the calling thread spent inside the simulated hosts.
thread_local qint64 t_simNs = 0;
struct SimTimed {
    qint64 start = threadCpuNs();
    ~SimTimed() { t_simNs += threadCpuNs() - start; }
};

using SimBackend = TimedBackend<SimTimed>;

// Lets every polling thread run one cycle per step of the GUI thread.
struct Stepper {
    std::mutex mutex;
    std::condition_variable cv;
    int generation = 0;
    std::atomic<int> done{0};

    void go()
    {
        done = 0;
        {
            std::lock_guard l(mutex);
            ++generation;
        }
        cv.notify_all();
    }
};

// A polling thread that runs its cycle when the benchmark says so, and clocks itself.
class SteppedThread : public TServerThread {
public:
    SteppedThread(THyperVServerItem *host, Stepper &s) : TServerThread(host), m_stepper(s) {}
    ~SteppedThread() override { stopAndJoin(); }

    std::atomic<qint64> cpuNs{0}, simNs{0};

protected:
    void Execute() override
    {
        wmi::ThreadScope scope;
        int seen = 0;
        while (!stopRequested()) {
            {
                std::unique_lock l(m_stepper.mutex);
                if (!m_stepper.cv.wait_for(l, std::chrono::milliseconds(20), [&] { return m_stepper.generation > seen; }))
                    continue;
                seen = m_stepper.generation;
            }
            const qint64 c0 = threadCpuNs();
            const qint64 s0 = t_simNs;
            Cycle();
            cpuNs += threadCpuNs() - c0;
            simNs += t_simNs - s0;
            ++m_stepper.done;
            GuiSync::wake();
        }
    }

private:
    Stepper &m_stepper;
};

class BenchCore : public TCorvana {
public:
    explicit BenchCore(Stepper &s) : m_stepper(s) {}
    ~BenchCore() override { StopAllPolling(); }
    std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &AServer) override
    {
        auto t = std::make_unique<SteppedThread>(&AServer, m_stepper);
        threads.push_back(t.get());
        return t;
    }
    // The machine reader's own share, apart from the simulated hosts'.
    bool GetVMSummaryInformationInt(const wmi::Services &wmiServices, const QString &MachineName,
                                    const std::shared_ptr<THyperVServerItem> &AServer, const QString &ResInfo,
                                    const QString &ReqInfo, TServerThread *FromThread) override
    {
        const qint64 c0 = threadCpuNs();
        const qint64 s0 = t_simNs;
        bool r = false;
        try {
            r = TCorvana::GetVMSummaryInformationInt(wmiServices, MachineName, AServer, ResInfo, ReqInfo, FromThread);
        } catch (...) {
            summaryNs += (threadCpuNs() - c0) - (t_simNs - s0);
            throw;
        }
        summaryNs += (threadCpuNs() - c0) - (t_simNs - s0);
        return r;
    }
    std::vector<SteppedThread *> threads;
    std::atomic<qint64> summaryNs{0};

private:
    Stepper &m_stepper;
};

QString guid(int host, int i) { return benchMachineName(host, i); }

QJsonObject hostEntry(int host)
{
    QJsonArray machines;
    for (int i = 0; i < kMachines; ++i) {
        const int states[] = {2, 2, 2, 32768};
        QJsonObject m{{"name", guid(host, i)},
                      {"elementName", QStringLiteral("VM%1-%2").arg(host).arg(i)},
                      {"enabledState", states[i % 4]},
                      {"processors", 1 + i % 4},
                      {"guestOs", "Windows Server 2012 R2"},
                      {"memoryMb", 2048}};
        if (i % 10 == 0)
            m.insert("snapshots", QJsonArray{QJsonObject{{"elementName", "Before"}}});
        machines.append(m);
    }
    QJsonObject network{{"adapters", QJsonArray{QJsonObject{{"elementName", "Intel Gigabit"}}}},
                        {"switches", QJsonArray{QJsonObject{{"elementName", "LAN"}, {"external", "Intel Gigabit"}, {"internal", true}},
                                                QJsonObject{{"elementName", "Private"}}}}};
    return QJsonObject{{"machines", machines}, {"network", network}};
}

struct Stats {
    std::vector<double> guiMs; // per cycle
    double handlerMs = 0;
    int handOffs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto clock = std::make_shared<corvana::ManualClock>();
    corvana::Clock::setInstance(clock);
    auto lab = hostsim::Lab::create();
    std::vector<std::shared_ptr<hostsim::Host>> sims;
    for (int h = 0; h < kHosts; ++h) {
        hostsim::HostConfig c;
        c.name = QStringLiteral("HV%1").arg(h);
        c.version = h % 2 ? QStringLiteral("6.3.9600") : QStringLiteral("6.1.7601");
        c.credentials = {{QStringLiteral("admin"), QStringLiteral("pw")}};
        c.os.logicalProcessors = 32;
        c.os.processors = 2;
        auto sim = lab->addHost(c);
        hostsim::loadHostModel(*sim, hostEntry(h));
        sims.push_back(sim);
    }
    wmi::setBackend(std::make_shared<SimBackend>(lab));
    wmi::ThreadScope scope;

    Stepper stepper;
    auto core = std::make_unique<BenchCore>(stepper);
    applyCorvana1Values(*core);
    core->PollServerDisksActive = false; // the disk reader has no body yet

    // Handlers as the console's: they read snapshots of the model by key.
    qint64 handlerNs = 0;
    std::atomic<qint64> sink{0};
    auto timed = [&handlerNs](auto fn) {
        const qint64 t0 = threadCpuNs();
        fn();
        handlerNs += threadCpuNs() - t0;
    };
    TCorvana *door = core.get();
    QObject::connect(door, &TCorvana::OnMachinesUpdated, door, [&](const QString &h) {
        timed([&] {
            qint64 n = 0;
            for (const MachineSnapshot &m : door->machinesOfHost(h))
                n += m.ElementName.size() + m.EnabledStateAsString().size() + m.HeartBeatAsString().size() +
                     m.UpTimeAsString().size() + QString::number(m.CPULoad).size() + m.GuestOperatingSystem.size() +
                     m.LatestJob.size();
            sink += n;
        });
    });
    QObject::connect(door, &TCorvana::OnServerPerfDataUpdated, door, [&](const QString &h) {
        timed([&] {
            if (const auto host = door->hostSnapshot(h))
                sink += host->CPUHistory.join(QLatin1Char(',')).size() + host->MemHistory.size();
        });
    });
    QObject::connect(door, &TCorvana::OnSelectedMachineUpdated, door, [&](const MachineKey &k) {
        timed([&] {
            if (const auto m = door->machineSnapshot(k))
                sink += m->ElementName.size() + m->ProcessorLoadHistory.size() + m->ConcreteJobs.size();
        });
    });
    QObject::connect(door, &TCorvana::OnMachineBitMapUpdated, door, [&](const MachineKey &, const QImage &thumb) {
        timed([&] { sink += thumb.copy().sizeInBytes(); });
    });
    QObject::connect(door, &TCorvana::OnJobComplete, door, [&](const QString &, const JobSnapshot &j) {
        timed([&] { sink += j.Caption.size() + j.JobStatus.size(); });
    });

    std::vector<std::shared_ptr<THyperVServerItem>> hosts;
    for (int h = 0; h < kHosts; ++h) {
        auto host = core->HyperVServerCollection->Add();
        TModelGuard g(core->ModelLock);
        host->ServerNameOrIP = QStringLiteral("HV%1").arg(h);
        host->UserName = QStringLiteral("admin");
        host->Password = QStringLiteral("pw");
        const bool v2 = h % 2;
        host->ServerVersion = v2 ? wmi2012 : wmi2008R2;
        host->StringVMIPath = v2 ? QStringLiteral("root\\virtualization\\v2") : QStringLiteral("root\\virtualization");
        host->Status = ssConnected;
        host->Active = true;
        hosts.push_back(host);
    }
    core->CurrentServer = hosts[0];

    auto runCycle = [&](Stats *stats) {
        clock->advanceMs(200);
        const qint64 h0 = handlerNs;
        const qint64 c0 = threadCpuNs();
        stepper.go();
        GuiSync::waitUntil([&] { return stepper.done.load() == kHosts; });
        QCoreApplication::processEvents(); // the cycle's events, queued for this thread
        const qint64 c1 = threadCpuNs();
        if (stats) {
            stats->guiMs.push_back(double(c1 - c0) / 1e6);
            stats->handlerMs += double(handlerNs - h0) / 1e6;
        }
        return double(c1 - c0) / 1e6;
    };

    // Warm-up: the first cycle makes 5,000 machine items and reads the read-once data.
    auto cpuOf = [&] {
        qint64 cpu = 0, sim = 0;
        for (auto *t : core->threads) {
            cpu += t->cpuNs;
            sim += t->simNs;
        }
        return std::pair<qint64, qint64>(cpu, sim);
    };
    QElapsedTimer wall;
    wall.start();
    const double warmGui = runCycle(nullptr);
    const double warmWall = double(wall.nsecsElapsed()) / 1e6;
    const auto [warmCpu, warmSim] = cpuOf();
    const qint64 warmSummary = core->summaryNs;
    {
        TModelGuard g(core->ModelLock);
        if (core->VirtualMachineCollection->Count() != kHosts * kMachines) {
            std::fprintf(stderr, "expected %d machines, have %d\n", kHosts * kMachines, core->VirtualMachineCollection->Count());
            return 1;
        }
    }
    // The focused machine: one of host 0, as when the user selected it.
    core->SelectMachine([&] {
        TModelGuard g(core->ModelLock);
        return core->VirtualMachineCollection->ItemByName(guid(0, 1));
    }());

    Stats stats;
    wall.restart();
    for (int c = 0; c < kCycles; ++c) {
        if (c % 50 == 0)
            for (int h = 0; h < kHosts; ++h) {
                std::lock_guard l(sims[size_t(h)]->mutex());
                hostsim::JobSpec job;
                job.caption = QStringLiteral("Adding Resource");
                job.affectedSystem = guid(h, c % kMachines);
                sims[size_t(h)]->jobs().start(*sims[size_t(h)], job);
            }
        runCycle(&stats);
    }
    const double minuteWall = double(wall.nsecsElapsed()) / 1e6;
    const auto [cpuAll, simAll] = cpuOf();
    const double ownMs = double((cpuAll - warmCpu) - (simAll - warmSim)) / 1e6;
    const double simMs = double(simAll - warmSim) / 1e6;
    const double summaryMs = double(core->summaryNs - warmSummary) / 1e6;

    std::vector<double> sorted = stats.guiMs;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted)
        sum += v;
    const int machines = kHosts * kMachines;
    std::printf("Polling %d hosts x %d machines, %d cycles (one minute of simulated time), console intervals\n", kHosts,
                kMachines, kCycles);
    std::printf("warm-up cycle: GUI %.2f ms CPU, polling threads %.1f ms CPU (%.1f ms of it in the simulated hosts), %.0f ms wall\n",
                warmGui, double(warmCpu) / 1e6, double(warmSim) / 1e6, warmWall);
    std::printf("GUI thread per cycle (events and handlers, CPU): mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                sum / double(sorted.size()), sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back());
    std::printf("  of which handlers: %.3f ms per cycle on average\n", stats.handlerMs / double(kCycles));
    std::printf("polling threads' own CPU in the minute: %.1f ms = %.1f us per machine (simulated hosts: %.1f ms = %.1f us per machine)\n",
                ownMs, ownMs * 1000 / machines, simMs, simMs * 1000 / machines);
    std::printf("  of which the machine summary reads (all machines every 10 s, the focused one every 1.5 s): %.1f ms = %.1f us per machine;\n"
                "  the rest of the cycle (jobs, load, switches, stamps, hand-offs): %.1f ms = %.1f us per machine\n",
                summaryMs, summaryMs * 1000 / machines, ownMs - summaryMs, (ownMs - summaryMs) * 1000 / machines);
    std::printf("  the minute took %.0f ms of wall time\n", minuteWall);
    hosts.clear();
    core.reset();
    wmi::setBackend(nullptr);
    corvana::Clock::setInstance(nullptr);
    return sink.load() < 0 ? 1 : 0;
}
