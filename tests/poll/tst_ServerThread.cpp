// One host's polling cycle, driven step by step on the test thread with the injectable clock.
#include "PollFixture.h"
#include "support/TestRegistry.h"

#include "platform/wmi/WmiError.h"

using namespace polltest;
namespace wbem = wmi::wbem;

namespace {

const char *const kHost = R"({
  "machines": [ { "name": "VM-A1", "elementName": "A1", "enabledState": 3 },
                { "name": "VM-A2", "elementName": "A2", "enabledState": 2 } ],
  "network": { "switches": [ { "name": "SW-1", "elementName": "Host only", "internal": true } ] } })";

// Cycles of one thread, the clock moving by stepMs before each.
void cycles(PollLab &lab, TServerThread &t, int n, qint64 stepMs)
{
    for (int i = 0; i < n; ++i) {
        lab.clock->advanceMs(stepMs);
        t.Cycle();
    }
}

QStringList focusedCalls(const PollCore &core)
{
    QStringList out;
    for (const auto &c : core.summaries())
        if (!c.machine.isEmpty())
            out << c.host + QLatin1Char('/') + c.machine;
    return out;
}

int allMachineCalls(const PollCore &core, const QString &host)
{
    int n = 0;
    for (const auto &c : core.summaries())
        n += c.machine.isEmpty() && c.host == host ? 1 : 0;
    return n;
}

} // namespace

class TstServerThread : public QObject {
    Q_OBJECT

private slots:
    // A host that is not both Active and connected costs no WMI traffic at all.
    void idleHostSendsNothing_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("status");
        QTest::newRow("registered, never connected") << false << int(ssNotConnected);
        QTest::newRow("disconnected by the user") << false << int(ssConnected);
        QTest::newRow("active but offline") << true << int(ssOffline);
        QTest::newRow("active, connecting") << true << int(ssConnecting);
    }
    void idleHostSendsNothing()
    {
        QFETCH(bool, active);
        QFETCH(int, status);
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), kHost);
        auto host = lab.addHost(QStringLiteral("HV"), false);
        host->Active = active;
        host->Status = TServerStatusType(status);
        lab.core->PollServerPerfData = true;
        lab.core->PollServerDisksActive = true;
        lab.core->CurrentServer = host;
        TServerThread t(host.get());
        cycles(lab, t, 50, 1000);
        QCOMPARE(lab.lab->log().records().size(), 0);
        QCOMPARE(lab.core->diskReads(), 0);
    }

    // Switches, ports and the processor count are read once per host item; a reconnect
    // does not read them again.
    void readOnce()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), kHost, 12, 2);
        auto host = lab.addHost(QStringLiteral("HV"));
        TServerThread t(host.get());
        cycles(lab, t, 5, 1000);
        QCOMPARE(lab.connects(), 4); // the thread's own, switches, ports, processors
        QVERIFY(host->GotNWSwitches && host->GotNWSwitchPorts && host->GotServerGeneralData);
        QCOMPARE(host->NrOfLogicalProcessors.load(), 12);
        host->PollServicesDropRequested = true; // a new connect
        cycles(lab, t, 30, 1000);
        QCOMPARE(lab.connects(), 5);
        QCOMPARE(lab.queries(QStringLiteral("FROM Msvm_VirtualSwitch")), 1);
        QCOMPARE(lab.queries(QStringLiteral("FROM Msvm_SwitchPort")), 1);
        QCOMPARE(lab.queries(QStringLiteral("FROM Win32_Processor")), 1);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(host->HyperVNWSwitchCollection->Count(), 1);
    }

    // A read-once step that failed is not marked done and is tried again, no sooner than
    // one machine-poll interval later.
    void readOnceRetriedAfterFailure_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("step"); // 0 switches, 1 ports, 2 processor count
        QTest::addColumn<int>("rowsBeforeFailure"); // -1: the query itself fails
        QTest::newRow("switches") << "FROM Msvm_VirtualSwitch" << 0 << -1;
        QTest::newRow("ports") << "FROM Msvm_SwitchPort" << 1 << -1;
        QTest::newRow("processors") << "FROM Win32_Processor" << 2 << -1;
        // Two sockets, the walk cut after the first: half the count is no count.
        QTest::newRow("processors cut after one socket") << "FROM Win32_Processor" << 2 << 1;
    }
    void readOnceRetriedAfterFailure()
    {
        QFETCH(QString, query);
        QFETCH(int, step);
        QFETCH(int, rowsBeforeFailure);
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), kHost, 4, 2);
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->PollMachinesMilliSec = 10000;
        auto done = [&] {
            return step == 0 ? host->GotNWSwitches.load()
                             : step == 1 ? host->GotNWSwitchPorts.load() : host->GotServerGeneralData.load();
        };
        if (rowsBeforeFailure < 0)
            lab.lab->faults().fail(hostsim::FaultMatch::query(query), wbem::Failed, 1);
        else
            lab.lab->faults().failAfterRows(hostsim::FaultMatch::query(query), rowsBeforeFailure, wbem::Failed, 1);
        TServerThread t(host.get());
        t.Cycle();
        QVERIFY(!done());
        if (step == 2)
            QCOMPARE(host->NrOfLogicalProcessors.load(), 0);
        cycles(lab, t, 9, 1000);
        QCOMPARE(lab.queries(query), 1);
        QVERIFY(!done());
        cycles(lab, t, 2, 1000);
        QCOMPARE(lab.queries(query), 2);
        QVERIFY(done());
        if (step == 2)
            QCOMPARE(host->NrOfLogicalProcessors.load(), 4);
    }

    // The focused machine is read in full with the thumbnail of the core's ImageSize.
    void thumbnailIndex_data()
    {
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<QString>("index");
        QTest::newRow("0: 80 x 60") << 0 << "5";
        QTest::newRow("1: 160 x 120") << 1 << "6";
        QTest::newRow("2: 320 x 240") << 2 << "7";
        QTest::newRow("3: other") << 3 << "5";
        QTest::newRow("-1: other") << -1 << "5";
    }
    void thumbnailIndex()
    {
        QFETCH(int, imageSize);
        QFETCH(QString, index);
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"));
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        lab.core->ImageSize = imageSize;
        auto m = lab.addMachine(host, QStringLiteral("VM-A1"));
        lab.focus(m);
        TServerThread t(host.get());
        lab.clock->advanceMs(10);
        t.Cycle();
        const auto calls = lab.core->summaries();
        QCOMPARE(calls.size(), size_t(2)); // the focused machine, then all machines
        QCOMPARE(calls[0].machine, QStringLiteral("VM-A1"));
        QCOMPARE(calls[0].sections, QStringLiteral("0,1,2,3"));
        QCOMPARE(calls[0].requested, QStringLiteral("0,1,2,3,4,%1,100,101,102,103,104,105,106,110,111,112,113,500").arg(index));
        QCOMPARE(calls[0].thread, &t);
        QVERIFY(calls[0].withServices);
        QCOMPARE(calls[1].sections, QStringLiteral("3"));
        QCOMPARE(calls[1].requested, QStringLiteral("0,1,2,3,4,100,101,102,103,104,105,106,109,110,111,112,113"));
        QVERIFY(calls[1].machine.isEmpty());
    }

    // Each host's thread reads only its own host's focused machine; and an all-machines poll
    // of one host defers every focused poll by one interval.
    void focusedMachineOfItsOwnHost()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HVA"));
        lab.addSimHost(QStringLiteral("HVB"));
        auto a = lab.addHost(QStringLiteral("HVA"));
        auto b = lab.addHost(QStringLiteral("HVB"));
        lab.core->recordSummaries = true;
        lab.core->PollFocusedMachineMilliSec = 1500;
        lab.core->PollMachinesMilliSec = 10000;
        lab.addMachine(a, QStringLiteral("VM-A1"));
        auto mb = lab.addMachine(b, QStringLiteral("VM-B1"));
        lab.focus(mb);
        TServerThread ta(a.get()), tb(b.get());
        lab.clock->advanceMs(10);
        ta.Cycle(); // all machines of A: every focus poll waits 1500 ms from now
        QCOMPARE(focusedCalls(*lab.core), QStringList{});
        tb.Cycle();
        QCOMPARE(focusedCalls(*lab.core), QStringList{});
        QCOMPARE(allMachineCalls(*lab.core, QStringLiteral("HVB")), 1);
        lab.clock->advanceMs(1500);
        ta.Cycle();
        tb.Cycle();
        QCOMPARE(focusedCalls(*lab.core), QStringList{}); // not later than the stamp, not yet
        lab.clock->advanceMs(1);
        ta.Cycle();
        tb.Cycle();
        QCOMPARE(focusedCalls(*lab.core), QStringList{QStringLiteral("HVB/VM-B1")});
    }

    // The selected-machine event carries the machine just polled, even when the summary read
    // announced a thumbnail of another machine meanwhile.
    void selectedMachineEventCarriesThePolledMachine()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"));
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        lab.core->PollMachinesActive = false;
        auto focused = lab.addMachine(host, QStringLiteral("VM-A1"));
        auto other = lab.addMachine(host, QStringLiteral("VM-A2"));
        lab.focus(focused);
        lab.core->onSummary = [other](const SummaryCall &c) {
            if (c.thread)
                c.thread->BitmapChanged(other);
        };
        QList<MachineKey> selected, bitmaps;
        QObject::connect(lab.core.get(), &TCorvana::OnSelectedMachineUpdated, lab.core.get(),
                         [&](const MachineKey &m) { selected << m; });
        QObject::connect(lab.core.get(), &TCorvana::OnMachineBitMapUpdated, lab.core.get(),
                         [&](const MachineKey &m, const QImage &) { bitmaps << m; });
        TServerThread t(host.get());
        cycles(lab, t, 2, 2001);
        const MachineKey focusedKey{host->InstanceGUID, QStringLiteral("VM-A1")};
        const MachineKey otherKey{host->InstanceGUID, QStringLiteral("VM-A2")};
        QCOMPARE(selected, (QList<MachineKey>{focusedKey, focusedKey}));
        QCOMPARE(bitmaps, (QList<MachineKey>{otherKey, otherKey}));
        QCOMPARE(t.AVMItem, other);
    }

    // The focused machine's devices are read again when new resource or snapshot jobs
    // completed since the last device read, or while they were never read; the device event
    // is raised on the polling thread.
    void devicesReadAgain_data()
    {
        QTest::addColumn<bool>("gotDevices");
        QTest::addColumn<QString>("jobName");
        QTest::addColumn<int>("jobState");
        QTest::addColumn<bool>("read");
        QTest::newRow("nothing new") << true << "" << 0 << false;
        QTest::newRow("never read") << false << "" << 0 << true;
        QTest::newRow("resource added") << true << "Adding Resource" << 7 << true;
        QTest::newRow("snapshot taken") << true << "Taking Snapshot" << 7 << true;
        QTest::newRow("snapshot restored") << true << "Restoring" << 7 << true;
        QTest::newRow("resource removal still running") << true << "Removing Resource" << 4 << false;
        QTest::newRow("other completed job") << true << "Turning Off" << 7 << false;
    }
    void devicesReadAgain()
    {
        QFETCH(bool, gotDevices);
        QFETCH(QString, jobName);
        QFETCH(int, jobState);
        QFETCH(bool, read);
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"));
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        lab.core->PollJobsActive = false;
        auto m = lab.addMachine(host, QStringLiteral("VM-A1"));
        lab.focus(m);
        {
            TModelGuard g(lab.core->ModelLock);
            m->GotDevices = gotDevices;
            m->LastGotDevices = lab.clock->steady();
            if (!jobName.isEmpty()) {
                auto job = host->ConcreteJobCollection->Add();
                job->ElementName = jobName;
                job->JobState = jobState;
            }
        }
        std::atomic<int> deviceEvents{0};
        std::thread::id eventThread;
        QObject::connect(lab.core.get(), &TCorvana::OnGotMachineDevices, lab.core.get(),
                         [&](const MachineKey &item) {
                             QCOMPARE(item, (MachineKey{host->InstanceGUID, QStringLiteral("VM-A1")}));
                             eventThread = std::this_thread::get_id();
                             ++deviceEvents;
                         }, Qt::DirectConnection);
        TServerThread t(host.get());
        lab.clock->advanceMs(3000);
        t.Cycle();
        QCOMPARE(lab.core->resourceReads(), read ? QStringList{QStringLiteral("VM-A1")} : QStringList{});
        QCOMPARE(deviceEvents.load(), read ? 1 : 0);
        if (read)
            QCOMPARE(eventThread, std::this_thread::get_id()); // the thread that ran the cycle
        // Read once: the next poll finds no job newer than that read.
        lab.clock->advanceMs(3000);
        t.Cycle();
        QCOMPARE(lab.core->resourceReads().size(), read ? 1 : 0);
    }

    // The device event says the devices were read: a read that failed raises none.
    void deviceEventOnlyAfterARead()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"));
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        lab.core->deviceReadsSucceed = false;
        auto m = lab.addMachine(host, QStringLiteral("VM-A1"));
        {
            TModelGuard g(lab.core->ModelLock);
            m->GotDevices = false;
        }
        lab.focus(m);
        int events = 0;
        QObject::connect(lab.core.get(), &TCorvana::OnGotMachineDevices, lab.core.get(),
                         [&](const MachineKey &) { ++events; });
        TServerThread t(host.get());
        lab.clock->advanceMs(3000);
        t.Cycle();
        QCOMPARE(lab.core->resourceReads().size(), 1);
        QCOMPARE(events, 0);
        lab.core->deviceReadsSucceed = true;
        {
            TModelGuard g(lab.core->ModelLock);
            m->GotDevices = false;
        }
        lab.clock->advanceMs(3000);
        t.Cycle();
        QCOMPARE(lab.core->resourceReads().size(), 2);
        QCOMPARE(events, 1);
    }

    // A focused machine whose read keeps failing fails alone: the thread keeps its
    // connection, and the host's all-machines poll and jobs go on while the machine stays
    // selected. Only a failed connection is dropped (and made again).
    void focusedReadFailsAlone_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("provider failure") << quint32(wbem::ProviderFailure) << false;
        QTest::newRow("access denied to the class") << quint32(wbem::AccessDenied) << false;
        QTest::newRow("connection lost") << quint32(wbem::RpcServerUnavailable) << true;
    }
    void focusedReadFailsAlone()
    {
        QFETCH(quint32, code);
        QFETCH(bool, dropped);
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->PollMachinesMilliSec = 10000;
        lab.core->PollFocusedMachineMilliSec = 500; // due in every cycle
        TServerThread t(host.get());
        t.Cycle();
        std::shared_ptr<TVirtualMachineItem> m;
        {
            TModelGuard g(lab.core->ModelLock);
            m = lab.core->VirtualMachineCollection->ItemByName(host, QStringLiteral("VM-A2"));
        }
        QVERIFY(m);
        lab.focus(m);
        lab.lab->faults().fail(hostsim::FaultMatch::query(QStringLiteral("WHERE Name = \"VM-A2\"")), code);
        int updates = 0;
        QObject::connect(lab.core.get(), &TCorvana::OnMachinesUpdated, lab.core.get(), [&](const QString &) { ++updates; });
        lab.lab->log().clear();
        cycles(lab, t, 22, 1000);
        QVERIFY(lab.queries(QStringLiteral("WHERE Name = \"VM-A2\"")) >= (dropped ? 1 : 10));
        QCOMPARE(lab.connects(QStringLiteral("HV")) > 0, dropped);
        if (!dropped) {
            QVERIFY(t.HasServices());
            QCOMPARE(updates, 2); // at 11 and 22 s
            QVERIFY(lab.queries(QStringLiteral("FROM Msvm_ConcreteJob")) >= 6); // every 3 s
        }
    }

    // The host failing the read of all its machines (a provider error) keeps the machines
    // and the connection, leaves the failure on the host and tells the GUI, whose tree
    // shows it.
    void allMachinesFailureIsShown()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->PollMachinesMilliSec = 10000;
        int updates = 0;
        QObject::connect(lab.core.get(), &TCorvana::OnMachinesUpdated, lab.core.get(), [&](const QString &) { ++updates; });
        TServerThread t(host.get());
        t.Cycle();
        QCOMPARE(updates, 1);
        lab.lab->faults().fail(hostsim::FaultMatch::query(QStringLiteral("FROM Msvm_VirtualSystemsettingData")),
                               wbem::ProviderFailure);
        cycles(lab, t, 1, 10001);
        QCOMPARE(updates, 2);
        QVERIFY(t.HasServices());
        {
            TModelGuard g(lab.core->ModelLock);
            QCOMPARE(lab.core->VirtualMachineCollection->Count(), 2);
            QCOMPARE(host->MachinesError.CodeText(), QStringLiteral("0x80041004"));
        }
        lab.lab->faults().clear();
        cycles(lab, t, 1, 10001);
        TModelGuard g(lab.core->ModelLock);
        QVERIFY(!host->MachinesError.IsError());
    }

    // The regular load read every PollServerPerfDataMilliSec; the extra read every
    // PollFocusedServerMilliSec only while the host is the current one.
    void loadReads()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"));
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        lab.core->PollServerPerfData = true;
        lab.core->PollServerPerfDataMilliSec = 12000;
        lab.core->PollFocusedServerMilliSec = 1500;
        int events = 0;
        QObject::connect(lab.core.get(), &TCorvana::OnServerPerfDataUpdated, lab.core.get(), [&](const QString &h) {
            QCOMPARE(h, host->InstanceGUID);
            ++events;
        });
        const QString cpu = QStringLiteral("Counters_ProcessorInformation");
        TServerThread t(host.get());
        cycles(lab, t, 30, 1000); // t = 1 .. 30 s
        QCOMPARE(lab.queries(cpu), 3); // at 1, 14 and 27 s
        QCOMPARE(events, 3);
        const auto cimv2Connects = [&] {
            int n = 0;
            for (const auto &c : lab.lab->log().of(hostsim::CallKind::Connect, QStringLiteral("HV")))
                n += c.nameSpace.contains(QLatin1String("cimv2"), Qt::CaseInsensitive) ? 1 : 0;
            return n;
        };
        const int connectsBefore = cimv2Connects();
        lab.core->CurrentServer = host;
        cycles(lab, t, 8, 500); // t = 30.5 .. 34 s: extra reads at 30.5, 32.5
        QCOMPARE(lab.queries(cpu), 5);
        QCOMPARE(cimv2Connects(), connectsBefore); // the reads keep their connection
        {
            TModelGuard g(lab.core->ModelLock);
            QCOMPARE(host->CPUHistory.Count(), 5);
        }
        lab.core->PollServerPerfData = false;
        cycles(lab, t, 30, 1000);
        QCOMPARE(lab.queries(cpu), 5);
    }

    // The disk poll and, when switched on, the automatic attach and detach after it.
    void disksAndAttach()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"));
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        lab.core->PollServerDisksActive = true;
        lab.core->PollServerDisksMilliSec = 60000;
        TServerThread t(host.get());
        QVERIFY(t.FirstCycle());
        cycles(lab, t, 130, 1000);
        QCOMPARE(lab.core->diskReads(), 3); // at 1, 62 and 123 s
        QCOMPARE(lab.core->attachRuns(), QList<bool>{});
        lab.core->HandleAutoAttach = true;
        cycles(lab, t, 61, 1000);
        QCOMPARE(lab.core->diskReads(), 4);
        QCOMPARE(lab.core->attachRuns(), QList<bool>{true}); // this thread never left its first cycle
    }

    // Jobs through the thread: each finished job announced once.
    void jobsAnnouncedByTheThread()
    {
        PollLab lab;
        auto sim = lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        lab.core->PollJobsMilliSec = 2500;
        QStringList done;
        QObject::connect(lab.core.get(), &TCorvana::OnJobComplete, lab.core.get(),
                         [&](const QString &h, const JobSnapshot &j) {
                             QCOMPARE(h, host->InstanceGUID);
                             done << j.ElementName;
                         });
        startJob(*sim, QStringLiteral("Finished before"), QStringLiteral("VM-A1"), 100);
        lab.clock->advanceMs(1000);
        TServerThread t(host.get());
        t.Cycle();
        QCOMPARE(done, QStringList{QStringLiteral("Finished before")});
        startJob(*sim, QStringLiteral("Started later"), QStringLiteral("VM-A2"), 6000);
        cycles(lab, t, 20, 1000);
        QCOMPARE(done, (QStringList{QStringLiteral("Finished before"), QStringLiteral("Started later")}));
        QCOMPARE(lab.queries(QStringLiteral("FROM Msvm_ConcreteJob")), 7); // at 1, 4, 7, ... 19 s
    }

    // A host that goes away: the failed machine poll drops the connection, the thread keeps
    // running, connects again at most once per machine-poll interval, and polls as before
    // once the host is back.
    void pollingResumesAfterTheHostComesBack()
    {
        PollLab lab;
        auto sim = lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->PollMachinesMilliSec = 10000;
        int updates = 0;
        QObject::connect(lab.core.get(), &TCorvana::OnMachinesUpdated, lab.core.get(), [&](const QString &) { ++updates; });
        TServerThread t(host.get());
        t.Cycle();
        QCOMPARE(updates, 1);
        QVERIFY(t.HasServices());

        sim->setReachable(false);
        cycles(lab, t, 10, 1001); // the all-machines poll at 10.01 s fails
        QVERIFY(!t.HasServices());
        QCOMPARE(updates, 1);
        lab.lab->log().clear();
        cycles(lab, t, 9, 1000);
        QCOMPARE(lab.connects(), 0);
        cycles(lab, t, 1, 1500);
        QCOMPARE(lab.connects(), 1); // failed
        cycles(lab, t, 9, 1000);
        QCOMPARE(lab.connects(), 1);
        QCOMPARE(host->Status.load(), ssConnected); // nothing said about the host

        sim->setReachable(true);
        cycles(lab, t, 2, 1000);
        QVERIFY(t.HasServices());
        cycles(lab, t, 11, 1000);
        QVERIFY(updates >= 2);
        QVERIFY(lab.queries(QStringLiteral("FROM Msvm_ConcreteJob")) > 0);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(lab.core->VirtualMachineCollection->Count(), 2);
    }

    // A change on the host shows in the next poll: a machine started on the host.
    void machineStartedOnTheHostShowsInTheNextPoll()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->PollMachinesMilliSec = 10000;
        TServerThread t(host.get());
        t.Cycle();
        auto state = [&] {
            TModelGuard g(lab.core->ModelLock);
            auto m = lab.core->VirtualMachineCollection->ItemByName(QStringLiteral("VM-A1"));
            return m ? m->EnabledState() : -1;
        };
        QCOMPARE(state(), 3);
        lab.withSim(QStringLiteral("HV"), [](hostsim::Host &h) { h.hyperV().machine(QStringLiteral("VM-A1"))->enabledState = 2; });
        cycles(lab, t, 1, 9000);
        QCOMPARE(state(), 3);
        cycles(lab, t, 1, 1001);
        QCOMPARE(state(), 2);
    }

    // A 6.0 host has no processor information counters: every load read fails, and the
    // thread goes on polling the host's machines with its connection.
    void failingLoadReadKeepsPolling()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.0.6002"), kHost);
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        lab.core->PollServerPerfData = true;
        lab.core->PollServerPerfDataMilliSec = 1000;
        int perfEvents = 0;
        QObject::connect(lab.core.get(), &TCorvana::OnServerPerfDataUpdated, lab.core.get(),
                         [&](const QString &) { ++perfEvents; });
        TServerThread t(host.get());
        cycles(lab, t, 25, 1001);
        QCOMPARE(lab.queries(QStringLiteral("Counters_ProcessorInformation")), 25);
        QCOMPARE(perfEvents, 0);
        QVERIFY(t.HasServices());
        QCOMPARE(lab.connects(QStringLiteral("HV")) - 25, 4); // the thread's own and the read-once steps'
        QCOMPARE(allMachineCalls(*lab.core, QStringLiteral("HV")), 4); // at 1, 9, 17 and 25 s
    }

    // A handler's failure is the handler's: the poll goes on and keeps its connection.
    void handlerFailureIsNoPollFailure()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"), kHost);
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->recordSummaries = true;
        int calls = 0;
        QObject::connect(lab.core.get(), &TCorvana::OnMachinesUpdated, lab.core.get(), [&](const QString &) {
            ++calls;
            throw std::runtime_error("handler");
        });
        TServerThread t(host.get());
        cycles(lab, t, 3, 8001);
        QCOMPARE(calls, 3);
        QVERIFY(t.HasServices());
    }
};

CORVANA_TEST(TstServerThread)
#include "tst_ServerThread.moc"
