// The all-machine summary read of one host (the polling thread's poll of every machine):
// the core's own time per machine, apart from the simulated host's time, for 100, 1,000 and
// 5,000 machines.
//
// The host's share is measured twice: inside the poll, by a backend that times every call
// that reaches the simulated host (queries, row fetches, method calls); and by sending the
// same traffic from the client alone (the management-service query, the two-column settings
// query with every row fetched, one GetSummaryInformation call per chunk of rows with the same
// in-parameters, its out-parameter read), which adds the client objects' own work. The
// core's share is the poll's time less the first.
#include "core/Corvana.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WmiVariantArrays.h"
#include "core/machines/InventoryRead.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/wmi/ThreadScope.h"
#include "TimedBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

std::atomic<qint64> g_backendNs{0};

using SimBackend = TimedBackend<WallTimed<g_backendNs>>;

const char *const kIndices = "0,1,2,3,4,100,101,102,103,104,105,106,109,110,111,112,113";

QString guid(int i) { return QStringLiteral("BE000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')); }

QJsonArray machines(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i) {
        // Active machines only: one that is off has its memory settings read on the first
        // poll, a query whose cost on the host grows with the host's machines.
        const int states[] = {2, 32768};
        QJsonObject m{{"name", guid(i)},
                      {"elementName", QStringLiteral("VM%1").arg(i)},
                      {"enabledState", states[i % 2]},
                      {"processors", 1 + i % 4},
                      {"guestOs", "Windows Server 2012 R2"},
                      {"memoryMb", 1024}};
        if (i % 10 == 0)
            m.insert("snapshots", QJsonArray{QJsonObject{{"elementName", "Before"}}});
        a.append(m);
    }
    return a;
}

// The same traffic as the summary read, without the core.
void clientOnly(wmi::Services &svc, bool v2)
{
    const wmi::Object service = corewmi::LastRow(svc, QStringLiteral("SELECT * FROM Msvm_VirtualSystemManagementService"));
    const QString wql = v2 ? QStringLiteral("SELECT ConfigurationID,VirtualSystemType FROM Msvm_VirtualSystemsettingData")
                           : QStringLiteral("SELECT SystemName,SettingType FROM Msvm_VirtualSystemsettingData");
    const std::vector<wmi::Object> rows = corewmi::Rows(svc, wql);
    QVector<int> requested;
    for (const QString &s : QString::fromLatin1(kIndices).split(QLatin1Char(',')))
        requested << s.toInt();
    const wmi::WmiValue req = IntArrayToVarArray(requested);
    QVector<wmi::WmiValue> paths;
    for (const wmi::Object &row : rows) {
        const wmi::WmiValue type = row.Get(v2 ? QStringLiteral("VirtualSystemType") : QStringLiteral("SettingType"));
        if (wmi::valueToText(type).contains(QLatin1String("Snapshot")) || wmi::valueToText(type) == QLatin1String("5"))
            continue;
        paths << wmi::WmiValue(row.Path_().path());
    }
    // The summary calls of the poll: one per chunk of settings rows.
    for (qsizetype first = 0; first < paths.size(); first += inventory::kSummaryChunkRows) {
        wmi::Object in = corewmi::SpawnInParameters(service, QStringLiteral("GetSummaryInformation"));
        in.Set(QStringLiteral("SettingData"), VariantsToVarArray(paths.mid(first, inventory::kSummaryChunkRows)));
        in.Set(QStringLiteral("RequestedInformation"), req);
        const wmi::Object out = service.ExecMethod_(QStringLiteral("GetSummaryInformation"), in, 0);
        if (out.Get(QStringLiteral("SummaryInformation")).elements().isEmpty())
            std::abort();
    }
}

struct Figures {
    double totalMs, backendMs, replayMs;
};

Figures measure(int n, bool v2, int rounds)
{
    auto lab = hostsim::Lab::create();
    hostsim::HostConfig c;
    c.name = QStringLiteral("BENCH");
    c.version = v2 ? QStringLiteral("6.3.9600") : QStringLiteral("6.1.7601");
    c.credentials = {{QStringLiteral("admin"), QStringLiteral("pw")}};
    auto sim = lab->addHost(c);
    hostsim::loadHostModel(*sim, QJsonObject{{"machines", machines(n)}});
    wmi::setBackend(std::make_shared<SimBackend>(lab));

    TCorvana core;
    auto host = core.HyperVServerCollection->Add();
    {
        TModelGuard g(core.ModelLock);
        host->ServerNameOrIP = QStringLiteral("BENCH");
        host->UserName = QStringLiteral("admin");
        host->Password = QStringLiteral("pw");
        host->ServerVersion = v2 ? wmi2012 : wmi2008R2;
        host->StringVMIPath = v2 ? QStringLiteral("root\\virtualization\\v2") : QStringLiteral("root\\virtualization");
        host->Status = ssConnected;
    }
    wmi::Services svc = corewmi::Connect(*host, host->StringVMIPath);
    const auto poll = [&] {
        core.GetVMSummaryInformationInt(svc, QString(), host, QStringLiteral("3"), QString::fromLatin1(kIndices), nullptr);
    };
    poll(); // the first read creates the items; the figures are of the polls after it
    if (core.VirtualMachineCollection->Count() != n)
        std::abort();

    // Rounds sorted by the core's share; the median round is reported.
    std::vector<Figures> runs;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        g_backendNs = 0;
        t.start();
        poll();
        Figures f;
        f.totalMs = double(t.nsecsElapsed()) / 1e6;
        f.backendMs = double(g_backendNs.load()) / 1e6;
        t.restart();
        clientOnly(svc, v2);
        f.replayMs = double(t.nsecsElapsed()) / 1e6;
        runs.push_back(f);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Figures &a, const Figures &b) { return a.totalMs - a.backendMs < b.totalMs - b.backendMs; });
    svc = wmi::Services();
    wmi::setBackend(nullptr);
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    wmi::ThreadScope scope;
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    const int only = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0; // one size only
    std::printf("All-machine summary read of one host (section 3, %s), median of %d polls\n", kIndices, rounds);
    std::printf("%-4s %6s %10s %10s %10s %10s %16s\n", "view", "VMs", "poll ms", "host ms", "replay ms", "core ms",
                "core us/machine");
    for (const bool v2 : {false, true}) {
        double first = 0;
        for (const int n : {100, 1000, 5000}) {
            if (only > 0 && n != only)
                continue;
            const Figures f = measure(n, v2, rounds);
            const double core = f.totalMs - f.backendMs;
            const double perMachine = core * 1000.0 / n;
            if (n == 100)
                first = perMachine;
            std::printf("%-4s %6d %10.1f %10.1f %10.1f %10.1f %16.2f   (x%.2f of 100)\n", v2 ? "v2" : "v1", n,
                        f.totalMs, f.backendMs, f.replayMs, core, perMachine, first > 0 ? perMachine / first : 0.0);
        }
    }
    return 0;
}
