#pragma once
// A small lab for the connection tests: the local computer and one host per case, a
// manual clock, instant pauses, and a core whose first machine list is recorded.
#include "core/Corvana.h"
#include "platform/hostsim/Lab.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/Backend.h"
#include "support/TeardownBound.h"
#include "support/UnpolledCorvana.h"

#include <QStringList>
#include <mutex>

namespace conntest {

inline const QString kUser = QStringLiteral("LAB\\admin");
inline const QString kPassword = QStringLiteral("S3cret-pw!");

// Records the machine-list reads of a connection.
class RecordingCore : public UnpolledCorvana {
public:
    ~RecordingCore() override
    {
        WaitForSelfFreeingWorkers();
        StopAllPolling();
    }
    bool GetVirtualMachinesInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                               const QString &AMachineName, bool ClearOld) override
    {
        {
            std::lock_guard lock(mutex);
            machineReads << QStringLiteral("%1|%2|%3|%4")
                                .arg(wmiServices.isNull() ? "none" : wmiServices.NameSpace(), AServer->ServerNameOrIP,
                                     AMachineName)
                                .arg(ClearOld);
        }
        if (duringMachineRead)
            duringMachineRead();
        return false;
    }
    QStringList reads()
    {
        std::lock_guard lock(mutex);
        return machineReads;
    }
    std::function<void()> duringMachineRead; // set before the connection starts
    std::mutex mutex;
    QStringList machineReads;
};

inline hostsim::HostConfig hostConfig(const QString &name, const QString &version)
{
    hostsim::HostConfig c;
    c.name = name;
    c.version = version;
    c.credentials = {{kUser, kPassword}};
    return c;
}

struct Fixture {
    testsupport::TeardownBound teardown; // first, so it goes last
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    std::shared_ptr<hostsim::Lab> lab;
    std::unique_ptr<RecordingCore> core;
    std::unique_ptr<Waits::InstantPauses> instant;

    Fixture()
    {
        corvana::Clock::setInstance(clock);
        instant = std::make_unique<Waits::InstantPauses>();
        lab = hostsim::Lab::create();
        hostsim::HostConfig local;
        local.local = true;
        local.version = QStringLiteral("6.3.9600");
        lab->addHost(local);
        wmi::setBackend(lab);
        core = std::make_unique<RecordingCore>();
        applyCorvana1Values(*core);
    }
    ~Fixture()
    {
        teardown.begin("the connection lab");
        // Calls held by the lab end first, so the core's threads can.
        lab->faults().clear();
        core.reset();
        wmi::setBackend(nullptr);
        instant.reset();
        corvana::Clock::setInstance(nullptr);
    }

    // A registered host of the core with the lab's credentials.
    std::shared_ptr<THyperVServerItem> host(const QString &name)
    {
        auto h = core->HyperVServerCollection->Add();
        TModelGuard guard(core->ModelLock);
        h->ServerNameOrIP = name;
        if (name != QLatin1String(".")) {
            h->UserName = kUser;
            h->Password = kPassword;
        }
        return h;
    }
};

} // namespace conntest
