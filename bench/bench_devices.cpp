// The machine resource reader: the devices of one machine with 64 SCSI disks, and of 100
// machines read one after another (each with two IDE controllers, a SCSI controller, two
// disks, a DVD drive with an image, a synthetic and an emulated adapter) on a host of those
// 100 machines. Reported per device: the core's time and the simulated host's (every call
// that reaches the host is timed by the backend in front of it), for the first read (which
// creates the items) and for a read again (which finds and refreshes them). The median of
// the rounds is reported.
#include "core/Corvana.h"
#include "core/hosts/WmiConventions.h"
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

QString guid(int i) { return QStringLiteral("DE000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')); }

struct Figures {
    double totalMs = 0, backendMs = 0;
    int devices = 0;
    double coreUs() const { return (totalMs - backendMs) * 1000.0 / std::max(1, devices); }
    double hostUs() const { return backendMs * 1000.0 / std::max(1, devices); }
};

struct Bench {
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<hostsim::Host> sim;
    std::unique_ptr<TCorvana> core = std::make_unique<TCorvana>();
    std::shared_ptr<THyperVServerItem> host;
    QStringList names;

    explicit Bench(bool bigMachine)
    {
        hostsim::HostConfig c;
        c.name = QStringLiteral("BENCH");
        c.version = QStringLiteral("6.1.7601");
        c.credentials = {{QStringLiteral("admin"), QStringLiteral("pw")}};
        sim = lab->addHost(c);
        QJsonArray machines;
        const int n = bigMachine ? 1 : 100;
        for (int i = 0; i < n; ++i) {
            QJsonObject m{{"name", guid(i)}, {"elementName", QStringLiteral("VM%1").arg(i)}, {"enabledState", 3}};
            if (!bigMachine) {
                m.insert("disks", QJsonArray{QStringLiteral("C:\\VMs\\VM%1.vhdx").arg(i),
                                             QStringLiteral("C:\\VMs\\VM%1-data.vhdx").arg(i)});
                m.insert("media", QJsonArray{QStringLiteral("C:\\ISO\\setup.iso")});
                m.insert("devices", QJsonObject{{"legacyAdapters", 1}});
            }
            machines.append(m);
            names << guid(i);
        }
        hostsim::loadHostModel(*sim, QJsonObject{{"machines", machines}});
        {
            std::lock_guard l(sim->mutex());
            for (const auto &m : sim->hyperV().machines) {
                if (bigMachine) {
                    const QString scsi = m->resources[2].deviceId;
                    for (int d = 0; d < 64; ++d)
                        hostsim::addMedium(*m, hostsim::addDrive(*m, scsi, d, false),
                                           QStringLiteral("C:\\VMs\\Big-%1.vhdx").arg(d));
                }
                hostsim::addAdapter(*m, true);
            }
        }
        wmi::setBackend(std::make_shared<SimBackend>(lab));
        host = core->HyperVServerCollection->Add();
        TModelGuard g(core->ModelLock);
        host->ServerNameOrIP = QStringLiteral("BENCH");
        host->UserName = QStringLiteral("admin");
        host->Password = QStringLiteral("pw");
        host->ServerVersion = wmi2008R2;
        host->StringVMIPath = QStringLiteral("root\\virtualization");
        host->Status = ssConnected;
    }
    ~Bench()
    {
        core.reset();
        wmi::setBackend(nullptr);
    }

    // One read of every machine, one after another.
    Figures readAll()
    {
        Figures f;
        g_backendNs = 0;
        QElapsedTimer t;
        t.start();
        for (const QString &name : names)
            core->GetVirtualMachineRecourcesInt(wmi::Services(), name, host, nullptr);
        f.totalMs = double(t.nsecsElapsed()) / 1e6;
        f.backendMs = double(g_backendNs.load()) / 1e6;
        TModelGuard g(core->ModelLock);
        for (const QString &name : names)
            f.devices += core->VirtualMachineCollection->ItemByName(host, name)->HyperVDeviceCollection->Count();
        return f;
    }
};

Figures median(std::vector<Figures> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Figures &a, const Figures &b) { return a.coreUs() < b.coreUs(); });
    return runs[runs.size() / 2];
}

void report(const char *what, bool bigMachine, int rounds)
{
    std::vector<Figures> first, again;
    for (int r = 0; r < rounds; ++r) {
        Bench b(bigMachine);
        b.core->GetVMSummaryInformationInt(wmi::Services(), QString(), b.host, QStringLiteral("0"), QStringLiteral("0"),
                                           nullptr);
        first.push_back(b.readAll());
        again.push_back(b.readAll());
    }
    for (const auto &[label, f] : {std::pair{"first read", median(first)}, std::pair{"read again", median(again)}})
        std::printf("%-28s %-10s %8d %10.1f %10.1f %14.2f %14.2f\n", what, label, f.devices, f.totalMs, f.backendMs,
                    f.coreUs(), f.hostUs());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    wmi::ThreadScope scope;
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    std::printf("Machine resource reader, median of %d rounds\n", rounds);
    std::printf("%-28s %-10s %8s %10s %10s %14s %14s\n", "lab", "read", "devices", "total ms", "host ms",
                "core us/device", "host us/device");
    report("1 machine, 64 SCSI disks", true, rounds);
    report("100 machines one by one", false, rounds);
    return 0;
}
