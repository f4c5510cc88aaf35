// Running polling threads: their events reach the GUI thread without the threads waiting for
// it, and stopping or freeing them in the middle of a cycle neither locks nor crashes (these
// also run in the thread-sanitizer build).
#include "PollFixture.h"
#include "support/TestRegistry.h"

#include "platform/runtime/GuiSync.h"

using namespace polltest;

namespace {

const char *const kHost = R"({
  "machines": [ { "name": "VM-1", "elementName": "One", "enabledState": 2 } ],
  "network": { "switches": [ { "name": "SW-1", "elementName": "Host only", "internal": true } ] } })";

struct Counters {
    std::atomic<int> machines{0}, perf{0}, selected{0}, devices{0};
    std::atomic<bool> offGui{false};  // a GUI-thread event that ran elsewhere
    std::atomic<bool> devicesOnGui{false};
};

// The listeners live on the GUI thread in context (the core itself when none is given).
void count(PollCore &core, Counters &c, QObject *context = nullptr)
{
    if (!context)
        context = &core;
    auto gui = [&c] {
        if (!GuiSync::isGuiThread())
            c.offGui = true;
    };
    // The device event is heard where it is raised.
    QObject::connect(&core, &TCorvana::OnMachinesUpdated, context, [&c, gui](const QString &) { gui(), ++c.machines; });
    QObject::connect(&core, &TCorvana::OnServerPerfDataUpdated, context, [&c, gui](const QString &) { gui(), ++c.perf; });
    QObject::connect(&core, &TCorvana::OnSelectedMachineUpdated, context,
                     [&c, gui](const MachineKey &) { gui(), ++c.selected; });
    QObject::connect(&core, &TCorvana::OnGotMachineDevices, context, [&c](const MachineKey &) {
        if (GuiSync::isGuiThread())
            c.devicesOnGui = true;
        ++c.devices;
    }, Qt::DirectConnection);
}

int total(const Counters &c) { return c.machines + c.perf + c.selected; }

} // namespace

class TstPollingLifecycle : public QObject {
    Q_OBJECT

private slots:
    // A running thread polls the host and its events reach the GUI thread; the device event is
    // raised on the polling thread.
    void eventsReachTheGuiThread()
    {
        Counters c;
        PollLab lab(true);
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        lab.core->PollServerPerfData = true;
        count(*lab.core, c);
        auto host = lab.addHost(QStringLiteral("HV"));
        QTRY_VERIFY_WITH_TIMEOUT(c.machines > 0, 10000);
        auto m = [&] {
            TModelGuard g(lab.core->ModelLock);
            return lab.core->VirtualMachineCollection->ItemByName(QStringLiteral("VM-1"));
        }();
        QVERIFY(m);
        {
            TModelGuard g(lab.core->ModelLock);
            m->GotDevices = false;
        }
        lab.focus(m);
        lab.clock->advanceMs(5000);
        QTRY_VERIFY_WITH_TIMEOUT(c.selected > 0 && c.devices > 0 && c.perf > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(host->GotNWSwitches && host->GotServerGeneralData, 10000);
        QVERIFY(!c.offGui);
        QVERIFY(!c.devicesOnGui);
        host.reset();
        lab.core.reset();
    }

    // A polling thread never waits for the GUI thread: while the GUI thread runs nothing, the
    // thread goes past its load event to the machines read, and a stop request ends it at
    // once. Its events wait for the GUI thread's event loop, and reach the listeners there.
    void threadNeverWaitsForTheGui()
    {
        Counters c;
        PollLab lab(true);
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        lab.core->PollServerPerfData = true;
        lab.core->recordSummaries = true;
        count(*lab.core, c);
        auto host = lab.addHost(QStringLiteral("HV"));
        QVERIFY(waitWithoutServing([&] { return !lab.core->summaries().empty(); }));
        StoppableThread *thread = host->UpdateThread.get();
        thread->requestStop();
        QVERIFY(waitWithoutServing([&] { return thread->finished(); }));
        QCOMPARE(GuiSync::pendingCount(), 0);
        QCOMPARE(total(c), 0);
        QTRY_VERIFY_WITH_TIMEOUT(c.perf > 0 && c.machines > 0, 10000);
        QVERIFY(!c.offGui);
        host->StopPolling();
        QVERIFY(!host->UpdateThread);
    }

    // The core goes while its threads' events still wait for the GUI thread: its destruction
    // stops and joins them, and none of those events reaches a listener of the freed core.
    void coreFreedWithEventsPending()
    {
        Counters c;
        PollLab lab(true);
        lab.addSimHost(QStringLiteral("HV1"), QStringLiteral("6.3.9600"), kHost);
        lab.addSimHost(QStringLiteral("HV2"), QStringLiteral("6.1.7601"), kHost);
        lab.core->PollServerPerfData = true;
        lab.core->recordSummaries = true;
        count(*lab.core, c);
        lab.addHost(QStringLiteral("HV1"));
        lab.addHost(QStringLiteral("HV2"));
        QVERIFY(waitWithoutServing([&] { return lab.core->summaries().size() >= 2; }));
        lab.core.reset();
        QCOMPARE(GuiSync::pendingCount(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(total(c), 0);
    }

    // A host removed while its thread is inside a WMI call: the thread finishes its cycle,
    // drops the host, and the host item is freed on the GUI thread, joining its thread.
    void hostRemovedWhileItsThreadIsMidCycle()
    {
        Counters c;
        PollLab lab(true);
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        lab.core->recordSummaries = true;
        count(*lab.core, c);
        auto gate = lab.lab->faults().hang(hostsim::FaultMatch::query(QStringLiteral("Msvm_ConcreteJob")), 1);
        auto host = lab.addHost(QStringLiteral("HV"));
        QVERIFY(waitWithoutServing([&] { return gate->waiting() > 0; }));
        std::weak_ptr<THyperVServerItem> weak = host;
        host.reset();
        lab.core->HyperVServerCollection->Delete(0);
        QVERIFY(!weak.expired()); // its thread still holds it for the rest of the cycle
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);
        QCOMPARE(lab.core->HyperVServerCollection->Count(), 0);
    }

    // The core goes while a thread hangs in a WMI call: the destruction waits for the call to
    // return (here released once the stop was asked for) and the thread ends without
    // announcing anything more.
    void coreFreedWhileAThreadIsInAWmiCall()
    {
        Counters c;
        PollLab lab(true);
        auto sim = lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        startJob(*sim, QStringLiteral("Finished"), QStringLiteral("VM-1"), 10);
        lab.clock->advanceMs(1000);
        lab.core->recordSummaries = true;
        QObject listener; // outlives the core, so whatever was still announced would reach it
        count(*lab.core, c, &listener);
        std::atomic<int> jobs{0};
        QObject::connect(lab.core.get(), &TCorvana::OnJobComplete, &listener,
                         [&jobs](const QString &, const JobSnapshot &) { ++jobs; });
        auto gate = lab.lab->faults().hang(hostsim::FaultMatch::query(QStringLiteral("Msvm_ConcreteJob")), 1);
        auto host = lab.addHost(QStringLiteral("HV"));
        QVERIFY(waitWithoutServing([&] { return gate->waiting() > 0; }));
        const std::shared_ptr<StopToken> stop = host->UpdateThread->stopToken();
        std::thread releaser([&] {
            waitWithoutServing([&] { return stop->stopRequested(); });
            gate->release();
        });
        host.reset();
        lab.core.reset();
        releaser.join();
        QCoreApplication::processEvents();
        QCOMPARE(jobs.load(), 0);
        QCOMPARE(total(c), 0);
    }

    // A handler that removes the very host whose event it handles.
    void handlerRemovesItsOwnHost()
    {
        PollLab lab(true);
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        lab.core->recordSummaries = true;
        TCorvana *core = lab.core.get();
        std::atomic<int> calls{0};
        QObject::connect(core, &TCorvana::OnMachinesUpdated, core, [core, &calls](const QString &key) {
            ++calls;
            const auto h = core->hostByKey(key);
            core->ClearMachines(h);
            core->HyperVServerCollection->Remove(h.get());
        });
        std::weak_ptr<THyperVServerItem> weak = lab.addHost(QStringLiteral("HV"));
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);
        QCOMPARE(calls.load(), 1);
    }
};

CORVANA_TEST(TstPollingLifecycle)
#include "tst_PollingLifecycle.moc"
