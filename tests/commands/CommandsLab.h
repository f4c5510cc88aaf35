#pragma once
// A small lab for the machine commands: one simulated host of either Hyper-V generation
// on a manual clock, and a core with that host registered, connected and its machines read.
#include "core/Corvana.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Clock.h"
#include "platform/wmi/ThreadScope.h"
#include "support/TeardownBound.h"
#include "support/UnpolledCorvana.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace cmdtest {

inline const QString kRunning = QStringLiteral("C0000000-0000-0000-0000-000000000002");
inline const QString kOff = QStringLiteral("C0000000-0000-0000-0000-000000000003");
inline const QString kPaused = QStringLiteral("C0000000-0000-0000-0000-000000000009");
inline const QString kSaved = QStringLiteral("C0000000-0000-0000-0000-000000000006");
inline const QString kNoServices = QStringLiteral("C0000000-0000-0000-0000-00000000000E");
inline const QString kSnapshot = QStringLiteral("5C000000-0000-0000-0000-000000000001");

// One machine in each resting state; the off machine has a snapshot, and one running
// machine's guest has no integration services.
inline const char *const kMachines = R"([
  { "name": "C0000000-0000-0000-0000-000000000002", "elementName": "Web", "enabledState": 2, "processors": 2 },
  { "name": "C0000000-0000-0000-0000-000000000003", "elementName": "Build", "enabledState": 3,
    "notes": "nightly", "memoryMb": 1024,
    "snapshots": [ { "id": "5C000000-0000-0000-0000-000000000001", "elementName": "Clean" } ] },
  { "name": "C0000000-0000-0000-0000-000000000009", "elementName": "Db", "enabledState": 32768 },
  { "name": "C0000000-0000-0000-0000-000000000006", "elementName": "Mail", "enabledState": 32769 },
  { "name": "C0000000-0000-0000-0000-00000000000E", "elementName": "Appliance", "enabledState": 2,
    "integrationServices": false }
])";

// Adds a "v2" column with a first- and a second-generation row.
inline void generations()
{
    QTest::addColumn<bool>("v2");
    QTest::newRow("v1") << false;
    QTest::newRow("v2") << true;
}

using QuietCore = UnpolledCorvana;

struct Lab {
    testsupport::TeardownBound teardown; // first, so it goes last
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<hostsim::Host> sim;
    std::unique_ptr<TCorvana> core;
    std::shared_ptr<THyperVServerItem> host;
    wmi::ThreadScope scope;
    bool v2;

    explicit Lab(bool secondGeneration) : v2(secondGeneration)
    {
        corvana::Clock::setInstance(clock);
        hostsim::HostConfig c;
        c.name = QStringLiteral("HV");
        c.version = v2 ? QStringLiteral("6.3.9600") : QStringLiteral("6.1.7601");
        c.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw")}};
        sim = lab->addHost(c);
        hostsim::loadHostModel(*sim, QJsonObject{{QStringLiteral("machines"),
                                                  QJsonDocument::fromJson(QByteArray(kMachines)).array()}});
        wmi::setBackend(lab);
        core = std::make_unique<QuietCore>();
        applyCorvana1Values(*core);
        host = core->HyperVServerCollection->Add();
        {
            TModelGuard g(core->ModelLock);
            host->ServerNameOrIP = QStringLiteral("HV");
            host->UserName = QStringLiteral("LAB\\admin");
            host->Password = QStringLiteral("pw");
            host->ServerVersion = v2 ? wmi2012 : wmi2008R2;
            host->StringVMIPath = v2 ? QStringLiteral("root\\virtualization\\v2") : QStringLiteral("root\\virtualization");
        }
        host->Status = ssConnected;
        host->Active = true;
        core->GetVirtualMachinesInt(wmi::Services(), host, QString(), true);
        lab->log().clear();
    }
    ~Lab()
    {
        teardown.begin("the commands lab");
        lab->faults().clear();
        host.reset();
        core.reset();
        wmi::setBackend(nullptr);
        corvana::Clock::setInstance(nullptr);
    }

    // The host's model, under its lock.
    std::shared_ptr<hostsim::VirtualMachine> simMachine(const QString &name)
    {
        std::lock_guard l(sim->mutex());
        return sim->hyperV().machine(name);
    }
    template <class Fn>
    auto withSim(const QString &name, Fn fn)
    {
        std::lock_guard l(sim->mutex());
        sim->advance();
        const auto m = sim->hyperV().machine(name);
        return fn(m.get());
    }
    // The machine's EnabledState as its host's own namespace shows it; -1 when it is gone.
    int shownState(const QString &name)
    {
        wmi::Locator locator;
        wmi::Services svc = locator.ConnectServer(QStringLiteral("HV"), host->StringVMIPath,
                                                  QStringLiteral("LAB\\admin"), QStringLiteral("pw"));
        wmi::ObjectSet rows = svc.ExecQuery(QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = \"") +
                                                name + QLatin1Char('"'),
                                            QStringLiteral("WQL"), 48);
        wmi::Object row;
        int state = -1;
        while (rows.Next(row))
            state = int(row.Get(QStringLiteral("EnabledState")).toInt64());
        return state;
    }
    void advanceMs(qint64 ms)
    {
        clock->advanceMs(ms);
        std::lock_guard l(sim->mutex());
        sim->advance();
    }

    std::shared_ptr<TVirtualMachineItem> machine(const QString &name)
    {
        TModelGuard g(core->ModelLock);
        return core->VirtualMachineCollection->ItemByName(name);
    }

    // The method calls of that name, each as its "Name=value" parameters joined with "|".
    QStringList calls(const QString &method) const
    {
        QStringList out;
        for (const hostsim::CallRecord &r : lab->log().of(hostsim::CallKind::Method))
            if (r.method.compare(method, Qt::CaseInsensitive) == 0)
                out << r.params.join(QLatin1Char('|'));
        return out;
    }
    int traffic() const { return int(lab->log().records().size()); }
};

// Turns a lab's clock by stepMs about every millisecond from another thread, while the
// test's thread waits on the clock (in the core or a window).
struct TurningClock {
    std::atomic<bool> on{true};
    std::thread t;
    TurningClock(Lab &lab, qint64 stepMs)
        : t([this, &lab, stepMs] {
              while (on) {
                  lab.advanceMs(stepMs);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~TurningClock()
    {
        on = false;
        t.join();
    }
    TurningClock(const TurningClock &) = delete;
    TurningClock &operator=(const TurningClock &) = delete;
};

} // namespace cmdtest
