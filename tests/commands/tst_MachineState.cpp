// State changes and guest shutdown: what the core sends, what the simulated machine goes
// through on the way to its target state, and what the core reports back.
#include "CommandsLab.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/MachineModel.h"

#include <QTest>

using namespace cmdtest;

namespace {

int inView(quint16 stored, bool v2) { return hostsim::enabledStateInView(stored, v2); }

} // namespace

class MachineStateTest : public QObject {
    Q_OBJECT
private slots:
    // Every command the console sends, on both generations: the machine shows the
    // transitional state at once and the target once the host's job has run.
    void movesThroughItsStates_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("via");    // stored numbers
        QTest::addColumn<int>("target");
        struct Row {
            const char *name;
            QString machine;
            int requested, via, target;
        };
        const Row rows[] = {
            {"start off", kOff, 2, 32770, 2},
            {"reboot off", kOff, 10, 32770, 2},
            {"turn off running", kRunning, 3, 32774, 3},
            {"save running", kRunning, 6, 32773, 32769},
            {"pause running", kRunning, 9, 32776, 32768},
            {"reset running", kRunning, 11, 32770, 2},
            {"pause running, first-generation number", kRunning, 32768, 32776, 32768},
            {"save running, first-generation number", kRunning, 32769, 32773, 32769},
            {"resume paused", kPaused, 2, 32777, 2},
            {"turn off paused", kPaused, 3, 32774, 3},
            {"restore saved", kSaved, 2, 32770, 2},
            {"turn off saved (no job)", kSaved, 3, 3, 3},
        };
        for (bool v2 : {false, true})
            for (const Row &r : rows)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(v2 ? "v2" : "v1", r.name)))
                    << v2 << r.machine << r.requested << r.via << r.target;
    }
    void movesThroughItsStates()
    {
        QFETCH(bool, v2);
        QFETCH(QString, machine);
        QFETCH(int, requested);
        QFETCH(int, via);
        QFETCH(int, target);
        Lab lab(v2);

        QVERIFY(lab.core->SetMachineState(machine, requested));
        QCOMPARE(lab.calls(QStringLiteral("RequestStateChange")),
                 QStringList{QStringLiteral("RequestedState=%1|TimeoutPeriod=NULL").arg(requested)});
        QCOMPARE(lab.shownState(machine), inView(quint16(via), v2));
        lab.advanceMs(600);
        QCOMPARE(lab.shownState(machine), inView(quint16(via), v2));
        lab.advanceMs(1000);
        QCOMPARE(lab.shownState(machine), inView(quint16(target), v2));
        QCOMPARE(lab.host->Status.load(), ssConnected);
        if (target == 2 && via == 32770) {
            // A start, reset or restore counts the uptime anew from its end.
            const qint64 up = lab.withSim(machine, [&](hostsim::VirtualMachine *m) {
                return hostsim::uptimeMs(*m, lab.clock->wallUtc());
            });
            QVERIFY2(up < 1000, qPrintable(QString::number(up)));
        }
    }

    // What the machine's state does not allow is refused: nothing moves and the core
    // reports failure (where it used to report True for any query that ran).
    void refusesImpossibleChanges_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("requested");
        struct Row {
            const char *name;
            QString machine;
            int requested;
        };
        const Row rows[] = {
            {"turn off off", kOff, 3},   {"save off", kOff, 6},          {"pause off", kOff, 9},
            {"reset off", kOff, 11},     {"start running", kRunning, 2}, {"pause paused", kPaused, 9},
            {"pause saved", kSaved, 9},  {"save saved", kSaved, 6},      {"reset saved", kSaved, 11},
            {"unsupported 5", kRunning, 5}, {"shut down 4", kRunning, 4},
        };
        for (bool v2 : {false, true})
            for (const Row &r : rows)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(v2 ? "v2" : "v1", r.name)))
                    << v2 << r.machine << r.requested;
    }
    void refusesImpossibleChanges()
    {
        QFETCH(bool, v2);
        QFETCH(QString, machine);
        QFETCH(int, requested);
        Lab lab(v2);
        const int before = lab.shownState(machine);

        QVERIFY(!lab.core->SetMachineStateInt(wmi::Services(), machine, requested, lab.host));
        QCOMPARE(lab.calls(QStringLiteral("RequestStateChange")).size(), 1);
        lab.advanceMs(2000);
        QCOMPARE(lab.shownState(machine), before);
    }

    // A machine on its way between two states takes no further request until it arrives.
    void transitionTakesNoFurtherRequest_data() { generations(); }
    void transitionTakesNoFurtherRequest()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        QVERIFY(lab.core->SetMachineStateInt(wmi::Services(), kOff, 2, lab.host));
        QVERIFY(!lab.core->SetMachineStateInt(wmi::Services(), kOff, 3, lab.host));
        lab.advanceMs(1500);
        QCOMPARE(lab.shownState(kOff), 2);
        QVERIFY(lab.core->SetMachineStateInt(wmi::Services(), kOff, 3, lab.host));
    }

    // The provider's own return codes, seen without the core.
    void returnCodes_data() { generations(); }
    void returnCodes()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        wmi::Locator locator;
        wmi::Services svc = locator.ConnectServer(QStringLiteral("HV"), lab.host->StringVMIPath,
                                                  QStringLiteral("LAB\\admin"), QStringLiteral("pw"));
        const auto request = [&](const QString &name, int state) {
            wmi::Object row;
            wmi::ObjectSet rows = svc.ExecQuery(
                QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = \"%1\"").arg(name), "WQL", 48);
            rows.Next(row);
            wmi::Object in = row.Methods_(QStringLiteral("RequestStateChange")).InParameters().SpawnInstance_(0);
            in.Set(QStringLiteral("RequestedState"), wmi::WmiValue(qint32(state)));
            return row.ExecMethod_(QStringLiteral("RequestStateChange"), in);
        };
        const wmi::Object started = request(kOff, 2);
        QCOMPARE(started.Get(QStringLiteral("ReturnValue")).toInt64(), 4096);
        const wmi::Object job = svc.Get(started.Get(QStringLiteral("Job")).toString());
        QCOMPARE(job.Get(QStringLiteral("JobState")).toInt64(), 2);
        QCOMPARE(request(kRunning, 2).Get(QStringLiteral("ReturnValue")).toInt64(), 32775);
        QCOMPARE(request(kSaved, 3).Get(QStringLiteral("ReturnValue")).toInt64(), 0);
        QCOMPARE(request(QStringLiteral("HV"), 3).Get(QStringLiteral("ReturnValue")).toInt64(), 32770);
        lab.advanceMs(1500);
        QCOMPARE(svc.Get(started.Get(QStringLiteral("Job")).toString()).Get(QStringLiteral("JobState")).toInt64(), 7);
    }

    // The state query runs in the host's own namespace, the machine named as a WQL string.
    void queriesTheHostsOwnNamespace_data() { generations(); }
    void queriesTheHostsOwnNamespace()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        QVERIFY(lab.core->SetMachineStateInt(wmi::Services(), kOff, 2, lab.host));
        const auto queries = lab.lab->log().of(hostsim::CallKind::Query);
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries.front().text, QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = \"%1\"").arg(kOff));
        QCOMPARE(queries.front().nameSpace, lab.host->StringVMIPath);
    }

    // No machine of that name: no method is called and the result is False; a host that is
    // not connected is not even asked.
    void noMachineNoCall()
    {
        Lab lab(true);
        const QString missing = QStringLiteral("DEAD0000-0000-0000-0000-000000000000");
        QVERIFY(!lab.core->SetMachineStateInt(wmi::Services(), missing, 2, lab.host));
        QVERIFY(!lab.core->ShutdownMachineInt(wmi::Services(), missing, QStringLiteral("x"), lab.host));
        QVERIFY(lab.calls(QStringLiteral("RequestStateChange")).isEmpty());
        QVERIFY(lab.calls(QStringLiteral("InitiateShutdown")).isEmpty());

        lab.lab->log().clear();
        lab.host->Status = ssOffline;
        QVERIFY(!lab.core->SetMachineStateInt(wmi::Services(), kOff, 2, lab.host));
        QVERIFY(!lab.core->ShutdownMachineInt(wmi::Services(), kRunning, QStringLiteral("x"), lab.host));
        QCOMPARE(lab.traffic(), 0);
    }

    // A guest with integration services shuts down through a job; the reason and the force
    // flag reach the component.
    void shutdownStopsTheMachine_data() { generations(); }
    void shutdownStopsTheMachine()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        QVERIFY(lab.core->ShutdownMachine(kRunning, QStringLiteral("Just do it...")));
        QCOMPARE(lab.calls(QStringLiteral("InitiateShutdown")),
                 QStringList{QStringLiteral("Force=True|Reason=Just do it...")});
        QCOMPARE(lab.shownState(kRunning), inView(32774, v2));
        lab.advanceMs(1500);
        QCOMPARE(lab.shownState(kRunning), 3);
        QCOMPARE(lab.host->Status.load(), ssConnected);
    }

    // Without integration services there is no shutdown component: the command fails at
    // once and cleanly, the machine runs on and the host stays connected. A paused guest
    // cannot shut down either.
    void shutdownWithoutIntegrationServicesFails_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("calls");
        for (bool v2 : {false, true}) {
            QTest::newRow(v2 ? "v2, no integration services" : "v1, no integration services")
                << v2 << kNoServices << 0;
            QTest::newRow(v2 ? "v2, paused" : "v1, paused") << v2 << kPaused << 1;
        }
    }
    void shutdownWithoutIntegrationServicesFails()
    {
        QFETCH(bool, v2);
        QFETCH(QString, machine);
        QFETCH(int, calls);
        Lab lab(v2);
        const int before = lab.shownState(machine);
        QVERIFY(!lab.core->ShutdownMachine(machine, QStringLiteral("Just do it...")));
        QCOMPARE(lab.calls(QStringLiteral("InitiateShutdown")).size(), calls);
        lab.advanceMs(2000);
        QCOMPARE(lab.shownState(machine), before);
        QCOMPARE(lab.host->Status.load(), ssConnected);
    }
};

CORVANA_TEST(MachineStateTest)
#include "tst_MachineState.moc"
