/*
 * Builds a simulated host, points the process-wide clock and WMI backend at it, and creates a core
 * whose model already holds that host as connected. Tests change the simulated side with
 * addMachines and removeSimMachine, call read to have the core take it in, then compare the model
 * through machine, modelNames and settingIds, or the traffic through queries. The two sides have
 * separate locks: helpers for the simulated host take its mutex, those for the model take the
 * core's ModelLock. Nothing passes from one side to the other until a test calls read.
 */
#pragma once
// A small lab for the inventory tests: one simulated host of either Hyper-V generation, a
// core with that host registered and connected, and helpers to add machines and read the
// model.
#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/threads/ServerThread.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/runtime/Clock.h"
#include "platform/wmi/ThreadScope.h"
#include "support/TeardownBound.h"
#include "support/UnpolledCorvana.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

namespace invtest {

// Default for the indices argument of read; a test that wants a narrower request passes its own
// comma-separated list.
inline const char *const kAll = "0,1,2,3,4,100,101,102,103,104,105,106,109,110,111,112,113";

// Adds a "v2" column with a first- and a second-generation row.
inline void generations()
{
    // A test has to fetch this as QFETCH(bool, v2): Qt matches both the column's name and its type
    // at run time.
    QTest::addColumn<bool>("v2");
    QTest::newRow("v1") << false;
    QTest::newRow("v2") << true;
}

// A polling thread stand-in: counts the thumbnail notices it passes on.
class NoticeThread : public TServerThread {
public:
    using TServerThread::TServerThread;
    // Joined here and not left to the base class, because once this destructor ends the object no
    // longer has its Execute override for a running thread to call.
    ~NoticeThread() override { stopAndJoin(); }

protected:
    // Empty, so the thread does no work of its own; tests only hand the object to read as its
    // thread argument.
    void Execute() override {}
};


// Keep just one alive at a time: the constructor replaces the global clock and backend, and the
// destructor sets both to null, which would pull them from under a second lab.
struct Lab {
    testsupport::TeardownBound teardown; // first, so it goes last
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<hostsim::Host> sim;
    std::unique_ptr<TCorvana> core;
    std::shared_ptr<THyperVServerItem> host;
    wmi::ThreadScope scope;
    bool v2;

    // An explicit version changes only what the simulated host reports. The model item and its
    // namespace still follow secondGeneration, so Lab(true) gives 6.3.9600 with wmi2012, and
    // Lab(false, "6.2.9200") gives 6.2.9200 with wmi2008R2.
    explicit Lab(bool secondGeneration, const QString &version = {}) : v2(secondGeneration)
    {
        corvana::Clock::setInstance(clock);
        hostsim::HostConfig c;
        c.name = QStringLiteral("HV");
        c.version = !version.isEmpty() ? version : v2 ? QStringLiteral("6.3.9600") : QStringLiteral("6.1.7601");
        // The same user and password that addHost writes into the model item; change them
        // together.
        c.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw")}};
        sim = lab->addHost(c);
        wmi::setBackend(lab);
        core = std::make_unique<UnpolledCorvana>();
        host = addHost(QStringLiteral("HV"), v2 ? wmi2012 : wmi2008R2);
    }
    ~Lab()
    {
        // The order matters: injected faults go first so they can't disturb the shutdown, then the
        // host reference, then the core. Backend and clock are reset last, so whatever the core
        // does while it is destroyed still meets the simulated ones.
        teardown.begin("the inventory lab");
        lab->faults().clear();
        host.reset();
        core.reset();
        wmi::setBackend(nullptr);
        corvana::Clock::setInstance(nullptr);
    }

    // Adds to the model only. The item is marked connected without any connection being made, and
    // a name other than HV has no simulated host behind it unless the test adds one to lab.
    std::shared_ptr<THyperVServerItem> addHost(const QString &name, TWMIVersionType version)
    {
        auto h = core->HyperVServerCollection->Add();
        TModelGuard g(core->ModelLock);
        h->ServerNameOrIP = name;
        h->UserName = QStringLiteral("LAB\\admin");
        h->Password = QStringLiteral("pw");
        h->ServerVersion = version;
        h->StringVMIPath = version == wmi2012 ? QStringLiteral("root\\virtualization\\v2")
                                              : QStringLiteral("root\\virtualization");
        h->Status = ssConnected;
        h->Active = true;
        return h;
    }

    // Machines as the lab file writes them.
    void addMachines(const char *json)
    {
        const QJsonArray machines = QJsonDocument::fromJson(QByteArray(json)).array();
        // Malformed JSON or a top level that isn't an array also ends up here as an empty array.
        // QVERIFY2 returns from this helper only, so the calling test runs on after the failure is
        // recorded.
        QVERIFY2(!machines.isEmpty(), json);
        hostsim::loadHostModel(*sim, QJsonObject{{QStringLiteral("machines"), machines}});
    }
    // The mutex is released on return, so it covers the lookup but not what the caller then does
    // with the machine.
    std::shared_ptr<hostsim::VirtualMachine> simMachine(const QString &name)
    {
        std::lock_guard l(sim->mutex());
        return sim->hyperV().machine(name);
    }
    // Removes each machine of that exact name and does nothing if there is none. The model keeps
    // its item, which lets a test see what the next read makes of a vanished machine.
    void removeSimMachine(const QString &name)
    {
        std::lock_guard l(sim->mutex());
        auto &ms = sim->hyperV().machines;
        ms.erase(std::remove_if(ms.begin(), ms.end(), [&](const auto &m) { return m->name == name; }), ms.end());
    }

    // Runs on the calling thread with a default-constructed Services, and without ModelLock held
    // by this helper.
    void read(const QString &name, const QString &sections, const QString &indices = QString::fromLatin1(kAll),
              TServerThread *thread = nullptr)
    {
        core->GetVMSummaryInformationInt(wmi::Services(), name, host, sections, indices, thread);
    }

    // The lab host's machine of that Name.
    std::shared_ptr<TVirtualMachineItem> machine(const QString &name)
    {
        TModelGuard g(core->ModelLock);
        return core->VirtualMachineCollection->ItemByName(host, name);
    }
    // A machine item placed in the model by hand, as an earlier read would have left it.
    std::shared_ptr<TVirtualMachineItem> modelMachine(const QString &name,
                                                      const std::shared_ptr<THyperVServerItem> &owner)
    {
        TModelGuard g(core->ModelLock);
        auto m = core->VirtualMachineCollection->Add(owner);
        m->Name = name;
        return m;
    }
    // Lists the machines of all hosts in collection order, whereas machine and settingIds look
    // only under the lab's own host.
    QStringList modelNames()
    {
        TModelGuard g(core->ModelLock);
        QStringList out;
        for (const auto &m : *core->VirtualMachineCollection)
            out << m->Name.text();
        return out;
    }
    // An unknown machine and one without settings both give an empty list, so check machine first
    // where the difference matters.
    QStringList settingIds(const QString &name)
    {
        TModelGuard g(core->ModelLock);
        QStringList out;
        if (const auto m = core->VirtualMachineCollection->ItemByName(host, name))
            for (const auto &s : *m->VirtualSystemSettingDataCollection)
                out << s->InstanceID.text();
        return out;
    }
    QStringList queries() const { return lab->log().texts(hostsim::CallKind::Query); }
    // Counts matching queries, not occurrences: a query holding the text twice adds 1. The log is
    // not cleared here, so compare counts from before and after a step to measure that step alone.
    int queriesContaining(const QString &part) const
    {
        int n = 0;
        for (const QString &q : queries())
            n += q.contains(part, Qt::CaseInsensitive) ? 1 : 0;
        return n;
    }
};

} // namespace invtest
