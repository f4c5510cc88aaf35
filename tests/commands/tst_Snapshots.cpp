// The snapshot workers against a simulated host of either generation: what they send (the
// call log), what the host then holds once the job has run, and how a refusal or failure
// reaches the caller.
#include "CommandsLab.h"
#include "core/hosts/HostError.h"
#include "core/model/PropertyChangeList.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/Faults.h"

using namespace cmdtest;

namespace {

QString snapshotId() { return QStringLiteral("Microsoft:") + kSnapshot; }

// The settings rows' namespaces of the calls made since the log was cleared.
QStringList namespacesOf(const Lab &lab)
{
    QStringList out;
    for (const hostsim::CallRecord &r : lab.lab->log().of(hostsim::CallKind::Connect))
        out << r.nameSpace;
    return out;
}

int snapshotsOf(Lab &lab, const QString &machine)
{
    return lab.withSim(machine, [](hostsim::VirtualMachine *m) { return m ? int(m->snapshots.size()) : -1; });
}

} // namespace

class SnapshotWorkersTest : public QObject {
    Q_OBJECT
private slots:
    // Taking a snapshot names the machine's path in the first generation's namespace,
    // whatever the host's own, and the new snapshot is there once the job has run.
    void take_data() { generations(); }
    void take()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        HostErrorScope errors;
        QVERIFY(lab.core->CreateVirtualSystemSnapshotInt(wmi::Services(), kOff, lab.host));
        QVERIFY(!errors.Failed());
        const QStringList calls = lab.calls(QStringLiteral("CreateVirtualSystemSnapshot"));
        QCOMPARE(calls.size(), 1);
        QVERIFY2(calls[0].contains(QStringLiteral("SourceSystem=")) && calls[0].contains(kOff), qPrintable(calls[0]));
        QCOMPARE(namespacesOf(lab), QStringList{QStringLiteral("root\\virtualization")});
        lab.advanceMs(5000);
        QCOMPARE(snapshotsOf(lab, kOff), 2);
    }

    // Applying brings back what the snapshot holds: memory changed after it is the old
    // value again once the job has run.
    void applyBringsBackMemory_data() { generations(); }
    void applyBringsBackMemory()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        PropertyChangeList memory;
        memory.AddObject(QStringLiteral("VirtualQuantity"), wmi::WmiValue(qint32(2048)));
        QVERIFY(lab.core->SetVirtualMachineMemoryInt(wmi::Services(), kOff, lab.host, memory));
        QCOMPARE(lab.withSim(kOff, [](hostsim::VirtualMachine *m) { return m->memoryMb; }), quint64(2048));
        QVERIFY(lab.core->ApplyVirtualSystemSnapshotInt(wmi::Services(), snapshotId(), lab.host));
        const QStringList calls = lab.calls(QStringLiteral("ApplyVirtualSystemSnapshot"));
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls[0].contains(QStringLiteral("ComputerSystem=")) && calls[0].contains(kOff));
        QVERIFY(calls[0].contains(QStringLiteral("SnapshotSettingData=")) && calls[0].contains(kSnapshot));
        lab.advanceMs(5000);
        QCOMPARE(lab.withSim(kOff, [](hostsim::VirtualMachine *m) { return m->memoryMb; }), quint64(1024));
    }

    // A removal sends the one snapshot; the host removes it (and what hangs below it).
    void removals_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::newRow("one") << false;
        QTest::newRow("tree") << true;
    }
    void removals()
    {
        QFETCH(bool, tree);
        Lab lab(false);
        const QString method = tree ? QStringLiteral("RemoveVirtualSystemSnapshotTree")
                                    : QStringLiteral("RemoveVirtualSystemSnapshot");
        QVERIFY(tree ? lab.core->RemoveVirtualSystemSnapshotTreeInt(wmi::Services(), snapshotId(), lab.host)
                     : lab.core->RemoveVirtualSystemSnapshotInt(wmi::Services(), snapshotId(), lab.host));
        const QStringList calls = lab.calls(method);
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls[0].startsWith(QStringLiteral("SnapshotSettingData=")) && calls[0].contains(kSnapshot));
        lab.advanceMs(5000);
        QCOMPARE(snapshotsOf(lab, kOff), 0);
    }

    // A rename goes through the settings writer and names the snapshot's own settings.
    void rename()
    {
        Lab lab(false);
        PropertyChangeList changes;
        changes.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(QStringLiteral("Before the upgrade")));
        QVERIFY(lab.core->SetMachine_SettingDataInt(wmi::Services(), kOff, snapshotId(), lab.host, changes));
        QCOMPARE(lab.withSim(kOff, [](hostsim::VirtualMachine *m) { return m->snapshots[0].elementName; }),
                 QStringLiteral("Before the upgrade"));
        QCOMPARE(lab.withSim(kOff, [](hostsim::VirtualMachine *m) { return m->elementName; }), QStringLiteral("Build"));
    }

    // Each refusal or failure gives False and reaches the caller with the host's code, or the
    // core's own text when the host lacks what was asked for; nothing is sent then.
    void failures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("setup"); // 0 none, 1 the machine runs, 2 the method call fails, 3 host offline
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("called");
        const int core = int(HostError::Kind::Core);
        const int rv = int(HostError::Kind::ReturnValue);
        const int call = int(HostError::Kind::Call);
        QTest::newRow("take: no such machine") << "take" << "C0000000-0000-0000-0000-0000000000FF" << 0 << core
                                               << 0u << false;
        QTest::newRow("remove: no such snapshot") << "remove" << "Microsoft:5C000000-0000-0000-0000-0000000000FF" << 0
                                                  << core << 0u << false;
        QTest::newRow("tree: no such snapshot") << "tree" << "Microsoft:5C000000-0000-0000-0000-0000000000FF" << 0
                                                << core << 0u << false;
        QTest::newRow("apply: no such snapshot") << "apply" << "Microsoft:5C000000-0000-0000-0000-0000000000FF" << 0
                                                 << core << 0u << false;
        QTest::newRow("apply: the machine runs") << "apply" << snapshotId() << 1 << rv << 32775u << true;
        QTest::newRow("remove: the machine's own settings") << "remove" << QStringLiteral("Microsoft:") + kOff << 0 << rv
                                                            << 32773u << true;
        QTest::newRow("take: the call fails") << "take" << kOff << 2 << call << 0x80041001u << true;
        QTest::newRow("apply: the host is not connected") << "apply" << snapshotId() << 3 << core << 0u << false;
    }
    void failures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, argument);
        QFETCH(int, setup);
        QFETCH(int, kind);
        QFETCH(quint32, code);
        QFETCH(bool, called);
        Lab lab(false);
        if (setup == 1)
            lab.withSim(kOff, [](hostsim::VirtualMachine *m) { return m->enabledState = 2; });
        if (setup == 2)
            lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("Snapshot")), 0x80041001u);
        if (setup == 3)
            lab.host->Status = ssOffline;
        HostErrorScope errors;
        const wmi::Services none;
        bool ok = true;
        if (operation == QLatin1String("take"))
            ok = lab.core->CreateVirtualSystemSnapshotInt(none, argument, lab.host);
        else if (operation == QLatin1String("remove"))
            ok = lab.core->RemoveVirtualSystemSnapshotInt(none, argument, lab.host);
        else if (operation == QLatin1String("tree"))
            ok = lab.core->RemoveVirtualSystemSnapshotTreeInt(none, argument, lab.host);
        else
            ok = lab.core->ApplyVirtualSystemSnapshotInt(none, argument, lab.host);
        QVERIFY(!ok);
        QVERIFY(errors.Failed());
        QCOMPARE(int(errors.Error().kind), kind);
        QCOMPARE(errors.Error().Code, code);
        QVERIFY(!errors.Error().Text.isEmpty());
        QCOMPARE(lab.lab->log().of(hostsim::CallKind::Method).isEmpty(), !called);
        if (setup == 3)
            QCOMPARE(lab.traffic(), 0);
    }
};

CORVANA_TEST(SnapshotWorkersTest)
#include "tst_Snapshots.moc"
