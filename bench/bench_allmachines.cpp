// What a user waits for from one host, through the real code, with every WMI call of the
// simulated host delayed by a LAN round trip (2 ms, the host's callDelayMs):
//   1. the all-machines poll of the polling thread (the inventory call with section "3" on
//      the thread's connection, then the startup memory the tree shows) for 100, 1,000 and
//      5,000 machines, in steady state (after a first poll made the items), side by side
//      with the floor: the same host answers from the client alone with one round trip per
//      query kind (the management service, the settings rows, one summary call of every
//      machine), and with the traffic of one summary call per machine;
//   2. how many calls each kind of poll makes in one minute of the console's intervals, on
//      a host of 1,000 machines whose focused machine is selected, each kind run alone on
//      the injectable clock.
// Arguments: [rounds (default 5)] [delay ms (default 2)].
#include "core/Corvana.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WmiVariantArrays.h"
#include "core/machines/InventoryRead.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/threads/ServerThread.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Clock.h"
#include "platform/wmi/ThreadScope.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

const char *const kIndices = TCorvana::AllMachinesRequestedInfo;

QString guid(int i) { return QStringLiteral("BE000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')); }

QJsonArray machines(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i) {
        const int states[] = {2, 2, 2, 3, 32768, 32769};
        QJsonObject m{{"name", guid(i)},
                      {"elementName", QStringLiteral("VM%1").arg(i)},
                      {"enabledState", states[i % 6]},
                      {"processors", 1 + i % 4},
                      {"guestOs", "Windows Server 2012 R2"},
                      {"memoryMb", 1024 + 512 * (i % 4)}};
        if (i % 10 == 0)
            m.insert("snapshots", QJsonArray{QJsonObject{{"elementName", "Before"}}});
        a.append(m);
    }
    return a;
}

// A core whose hosts have no polling thread of their own: the benchmark drives the polls.
class BenchCore : public TCorvana {
public:
    ~BenchCore() override { StopAllPolling(); }
    std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override { return nullptr; }
};

struct Setup {
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<hostsim::Host> sim;
    std::unique_ptr<BenchCore> core = std::make_unique<BenchCore>();
    std::shared_ptr<THyperVServerItem> host;

    explicit Setup(int n)
    {
        hostsim::HostConfig c;
        c.name = QStringLiteral("BENCH");
        c.version = QStringLiteral("6.3.9600");
        c.credentials = {{QStringLiteral("admin"), QStringLiteral("pw")}};
        c.os.logicalProcessors = 32;
        sim = lab->addHost(c);
        hostsim::loadHostModel(*sim, QJsonObject{{"machines", machines(n)}});
        wmi::setBackend(lab);
        applyCorvana1Values(*core);
        host = core->HyperVServerCollection->Add();
        TModelGuard g(core->ModelLock);
        host->ServerNameOrIP = QStringLiteral("BENCH");
        host->UserName = QStringLiteral("admin");
        host->Password = QStringLiteral("pw");
        host->ServerVersion = wmi2012;
        host->StringVMIPath = QStringLiteral("root\\virtualization\\v2");
        host->Status = ssConnected;
        host->Active = true;
    }
    ~Setup()
    {
        host.reset();
        core.reset();
        wmi::setBackend(nullptr);
    }
};

QVector<int> requested()
{
    QVector<int> r;
    for (const QString &s : QString::fromLatin1(kIndices).split(QLatin1Char(',')))
        r << s.toInt();
    return r;
}

// The settings paths of the machines (not the snapshots), as the host lists them.
QVector<wmi::WmiValue> machinePaths(wmi::Services &svc, wmi::Object &service)
{
    service = corewmi::LastRow(svc, QStringLiteral("SELECT * FROM Msvm_VirtualSystemManagementService"));
    QVector<wmi::WmiValue> paths;
    for (const wmi::Object &row :
         corewmi::Rows(svc, QStringLiteral("SELECT ConfigurationID,VirtualSystemType FROM Msvm_VirtualSystemsettingData")))
        if (!wmi::valueToText(row.Get(QStringLiteral("VirtualSystemType"))).contains(QLatin1String("Snapshot")))
            paths << wmi::WmiValue(row.Path_().path());
    return paths;
}

void summaryCall(const wmi::Object &service, const QVector<wmi::WmiValue> &paths, const wmi::WmiValue &req)
{
    wmi::Object in = corewmi::SpawnInParameters(service, QStringLiteral("GetSummaryInformation"));
    in.Set(QStringLiteral("SettingData"), VariantsToVarArray(paths));
    in.Set(QStringLiteral("RequestedInformation"), req);
    const wmi::Object out = service.ExecMethod_(QStringLiteral("GetSummaryInformation"), in, 0);
    if (out.Get(QStringLiteral("SummaryInformation")).elements().size() != paths.size())
        std::abort();
}

// The floor: one round trip per query kind, every machine in the one summary call.
void floorTraffic(wmi::Services &svc, const wmi::WmiValue &req)
{
    wmi::Object service;
    const QVector<wmi::WmiValue> paths = machinePaths(svc, service);
    summaryCall(service, paths, req);
}

// One summary call per machine, as the poll was before.
void perMachineTraffic(wmi::Services &svc, const wmi::WmiValue &req)
{
    wmi::Object service;
    for (const wmi::WmiValue &path : machinePaths(svc, service))
        summaryCall(service, {path}, req);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct PollFigures {
    double pollMs, floorMs, perMachineMs;
    int calls;
};

PollFigures measurePoll(int n, int rounds, qint64 delayMs)
{
    Setup s(n);
    wmi::Services svc = corewmi::Connect(*s.host, s.host->StringVMIPath);
    const auto poll = [&] {
        s.core->GetVMSummaryInformationInt(svc, QString(), s.host, QLatin1String(TServerThread::AllMachinesSections),
                                           QLatin1String(TServerThread::AllMachinesRequestedInfo), nullptr);
        s.core->ReadUnknownStartupMemory(svc, s.host);
    };
    poll(); // makes the items and reads the memory settings once
    if (s.core->VirtualMachineCollection->Count() != n)
        std::abort();
    s.sim->setCallDelayMs(delayMs);
    const wmi::WmiValue req = IntArrayToVarArray(requested());
    std::vector<double> polls, floors, perMachine;
    int calls = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        const int before = int(s.lab->log().records().size());
        t.start();
        poll();
        polls.push_back(double(t.nsecsElapsed()) / 1e6);
        calls = int(s.lab->log().records().size()) - before;
        t.restart();
        floorTraffic(svc, req);
        floors.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r == 0) { // long at 5,000 machines; once is enough
            t.restart();
            perMachineTraffic(svc, req);
            perMachine.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    svc = wmi::Services();
    return {median(polls), median(floors), median(perMachine), calls};
}

// One minute of the console's intervals, on the injectable clock, with only the named
// poll switched on; the read-once steps run before the count starts.
std::map<QString, int> callsPerMinute(int n)
{
    auto clock = std::make_shared<corvana::ManualClock>();
    corvana::Clock::setInstance(clock);
    std::map<QString, int> out;
    {
        Setup s(n);
        s.core->PollServerDisksActive = false;
        TServerThread thread(s.host.get());
        const auto allOff = [&] {
            s.core->PollJobsActive = false;
            s.core->PollServerPerfData = false;
            s.core->PollFocusedMachineActive = false;
            s.core->PollMachinesActive = false;
        };
        const auto minute = [&](const QString &kind, const std::function<void()> &switchOn) {
            allOff();
            switchOn();
            clock->advanceMs(65000); // every interval has passed
            s.lab->log().clear();
            for (int c = 0; c < 300; ++c) {
                thread.Cycle();
                clock->advanceMs(200);
            }
            out[kind] = int(s.lab->log().records().size());
        };
        // The machines, the read-once steps and the focused machine's devices first.
        s.core->PollMachinesActive = true;
        thread.Cycle();
        const auto focused = [&] {
            TModelGuard g(s.core->ModelLock);
            return s.core->VirtualMachineCollection->ItemByName(s.host, guid(0));
        }();
        s.core->CurrentServer = s.host;
        s.core->SelectMachine(focused);
        s.core->PollFocusedMachineActive = true;
        clock->advanceMs(2000);
        thread.Cycle();
        minute(QStringLiteral("all machines (every 10 s)"), [&] { s.core->PollMachinesActive = true; });
        minute(QStringLiteral("focused machine (every 1.5 s)"), [&] { s.core->PollFocusedMachineActive = true; });
        minute(QStringLiteral("jobs (every 2.5 s)"), [&] { s.core->PollJobsActive = true; });
        minute(QStringLiteral("load of the current host (every 12 s and 1.5 s)"),
               [&] { s.core->PollServerPerfData = true; });
        s.core->CurrentServer.clear();
        minute(QStringLiteral("load of another host (every 12 s)"), [&] { s.core->PollServerPerfData = true; });
        // The selection read left to the polling thread: once per selection.
        allOff();
        s.lab->log().clear();
        s.core->SelectMachineForPolling(nullptr);
        s.core->SelectMachineForPolling(focused);
        thread.Cycle();
        out[QStringLiteral("selecting a machine (once, on the polling thread)")] = int(s.lab->log().records().size());
    }
    corvana::Clock::setInstance(nullptr);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    wmi::ThreadScope scope;
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    const qint64 delay = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLongLong() : 2;

    std::printf("All-machines poll of one host, %lld ms per WMI call, median of %d polls (summary calls of %d rows)\n",
                delay, rounds, inventory::kSummaryChunkRows);
    std::printf("%6s %8s %10s %10s %8s %18s\n", "VMs", "calls", "poll ms", "floor ms", "x floor", "per-machine ms");
    double at1000 = 0;
    for (const int n : {100, 1000, 5000}) {
        const PollFigures f = measurePoll(n, rounds, delay);
        if (n == 1000)
            at1000 = f.pollMs;
        std::printf("%6d %8d %10.1f %10.1f %8.2f %18.1f", n, f.calls, f.pollMs, f.floorMs, f.pollMs / f.floorMs,
                    f.perMachineMs);
        if (n == 5000 && at1000 > 0)
            std::printf("   (x%.2f of 1,000 machines)", f.pollMs / at1000);
        std::printf("\n");
    }

    std::printf("\nCalls per minute of each poll, one host of 1,000 machines, the console's intervals\n");
    for (const auto &[kind, calls] : callsPerMinute(1000))
        std::printf("  %-52s %6d\n", qPrintable(kind), calls);
    return 0;
}
