// How the tree follows the core's hand-offs: a host's report touches that host's rows only,
// and of them only the rows whose shown values changed; the selected machine's report its row
// only; reports that come together are shown in one update.
#include "console/widgets/ConsoleImages.h"
#include "support/TestRegistry.h"
#include "TreeFixture.h"

#include <QSignalSpy>

using namespace treetest;

namespace {
const QString kWeb = QStringLiteral("D1000000-0000-0000-0000-000000000001");
const QString kApp = QStringLiteral("D1000000-0000-0000-0000-000000000002");
const QString kOld = QStringLiteral("D1000000-0000-0000-0000-000000000003");
const QString kDb = QStringLiteral("D2000000-0000-0000-0000-000000000001");

const char *const kFirstHost = R"([
  { "name": "D1000000-0000-0000-0000-000000000001", "elementName": "Web01", "enabledState": 2,
    "uptimeSeconds": 93784, "guestOs": "Windows Server 2012 R2", "memoryMb": 2048 },
  { "name": "D1000000-0000-0000-0000-000000000002", "elementName": "App02", "enabledState": 2,
    "uptimeSeconds": 600, "memoryMb": 1024 },
  { "name": "D1000000-0000-0000-0000-000000000003", "elementName": "Old03", "enabledState": 3, "memoryMb": 512 }
])";
const char *const kSecondHost = R"([
  { "name": "D2000000-0000-0000-0000-000000000001", "elementName": "Db01", "enabledState": 2, "memoryMb": 4096 }
])";

// Two connected hosts, both rows open, every row built.
struct Lab {
    Fixture f;
    std::shared_ptr<THyperVServerItem> one, two;
    Lab()
    {
        f.simHost(QStringLiteral("HV1"), kFirstHost);
        f.simHost(QStringLiteral("HV2"), kSecondHost);
        one = f.registerHost(QStringLiteral("HV1"));
        two = f.registerHost(QStringLiteral("HV2"));
        f.expand(one);
        f.expand(two);
        f.form->RunPendingTreeUpdates();
    }
    void change(const QString &name, const std::function<void(TVirtualMachineItem &)> &fn)
    {
        const auto m = f.machine(name);
        QVERIFY(m);
        TModelGuard g(f.core().ModelLock);
        fn(*m);
    }
    // The machine rows an update announced as changed, by their names.
    static QStringList announced(const QSignalSpy &spy, const TMainTreeModel &model)
    {
        QStringList rows;
        for (const QList<QVariant> &args : spy) {
            const TTreeNode *n = model.NodeOf(args.at(0).toModelIndex());
            if (n && n->Kind == TNodeKind::Machine && !rows.contains(n->Texts[TreeCOL]))
                rows << n->Texts[TreeCOL];
        }
        rows.sort();
        return rows;
    }
};
} // namespace

class TstTreeUpdates : public QObject {
    Q_OBJECT
private slots:
    void reportTouchesOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("rows"); // the machine rows announced
        QTest::addColumn<QString>("webCpu");   // Web01's processor load as shown after it
        QTest::addColumn<QString>("webUpTime");
        QTest::newRow("nothing changed") << "none" << QStringList{} << "0%" << "01:02:03:04";
        QTest::newRow("a load") << "load" << QStringList{"Web01"} << "55%" << "01:02:03:04";
        QTest::newRow("a load that rounds the same") << "rounding" << QStringList{} << "0%" << "01:02:03:04";
        QTest::newRow("uptime within its second") << "ms" << QStringList{} << "0%" << "01:02:03:04";
        QTest::newRow("uptime's next second") << "second" << QStringList{"Web01"} << "0%" << "01:02:03:05";
        QTest::newRow("the other host's machine") << "other" << QStringList{} << "0%" << "01:02:03:04";
        QTest::newRow("selected machine: its row only") << "selected" << QStringList{"Web01"} << "55%"
                                                        << "01:02:03:04";
        QTest::newRow("a state") << "state" << QStringList{"Web01"} << "" << "";
    }
    void reportTouchesOnlyWhatChanged()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, rows);
        QFETCH(QString, webCpu);
        QFETCH(QString, webUpTime);
        Lab lab;
        Fixture &f = lab.f;
        QCOMPARE(f.machineNode(kWeb)->Texts[UpTimeCOL], QStringLiteral("01:02:03:04"));
        QCOMPARE(f.machineNode(kWeb)->Texts[CPUCol], QStringLiteral("0%"));
        const QString appCpu = f.machineNode(kApp)->Texts[CPUCol];

        if (what == QLatin1String("load"))
            lab.change(kWeb, [](TVirtualMachineItem &m) { m.CPULoad = 55.4; });
        else if (what == QLatin1String("rounding"))
            lab.change(kWeb, [](TVirtualMachineItem &m) { m.CPULoad = 0.4; });
        else if (what == QLatin1String("ms"))
            lab.change(kWeb, [](TVirtualMachineItem &m) { m.Uptime += 999; });
        else if (what == QLatin1String("second"))
            lab.change(kWeb, [](TVirtualMachineItem &m) { m.Uptime += 1000; });
        else if (what == QLatin1String("other"))
            lab.change(kDb, [](TVirtualMachineItem &m) { m.CPULoad = 70; });
        else if (what == QLatin1String("state"))
            lab.change(kWeb, [](TVirtualMachineItem &m) { m.SetEnabledState(3); });
        else if (what == QLatin1String("selected")) {
            lab.change(kWeb, [](TVirtualMachineItem &m) { m.CPULoad = 55; });
            lab.change(kApp, [](TVirtualMachineItem &m) { m.CPULoad = 44; });
        }

        QSignalSpy spy(f.tree().Model(), &QAbstractItemModel::dataChanged);
        if (what == QLatin1String("selected"))
            emit f.core().OnSelectedMachineUpdated(f.core().keyOf(f.machine(kWeb)));
        else
            emit f.core().OnMachinesUpdated(lab.one->InstanceGUID);
        QVERIFY(f.form->RunPendingTreeUpdates());
        QCOMPARE(Lab::announced(spy, *f.tree().Model()), rows);
        TTreeNode *web = f.machineNode(kWeb);
        QCOMPARE(web->Texts[CPUCol], webCpu);
        QCOMPARE(web->Texts[UpTimeCOL], webUpTime);
        QCOMPARE(f.machineNode(kApp)->Texts[CPUCol], appCpu);
        if (what == QLatin1String("state")) {
            QCOMPARE(web->Texts[StateCOL], QStringLiteral("Stopped"));
            QCOMPARE(web->Texts[OperatingsystemCOL], QString());
            QCOMPARE(f.form->MainTreeGetNodeImageIndex(*web, TImageKind::Image), int(ConsoleImages::StoppedMachine));
        }
        // What the update skipped is what a full rebuild shows.
        const TRowTexts before = web->Texts;
        f.form->RefreshClick();
        QCOMPARE(f.machineNode(kWeb)->Texts, before);
    }

    // The tree's update after a poll asks no host anything, also for a new running machine:
    // its startup memory is what the polling thread read.
    void updateAsksNoHost()
    {
        Lab lab;
        Fixture &f = lab.f;
        auto sim = f.lab->host(QStringLiteral("HV1"));
        QVERIFY(sim);
        Fixture::addMachines(*sim, R"([{ "name": "D1000000-0000-0000-0000-000000000009", "elementName": "New09",
                                         "enabledState": 2, "memoryMb": 768 }])");
        auto &poller = f.pollers[lab.one.get()];
        poller = std::make_unique<TServerThread>(lab.one.get());
        f.clock->advanceMs(11000);
        poller->Cycle();
        f.lab->log().clear();
        QVERIFY(f.form->RunPendingTreeUpdates());
        f.form->RefreshClick();
        QCOMPARE(f.lab->log().records().size(), 0);
        TTreeNode *row = f.machineNode(QStringLiteral("D1000000-0000-0000-0000-000000000009"));
        QVERIFY(row);
        QCOMPARE(row->Texts[MemoryCol], QStringLiteral("768"));
    }

    // A text written over a row (a command's "Starting...") goes with the next report, also
    // when the machine's values did not change.
    void writtenTextGoesWithTheNextReport()
    {
        Lab lab;
        Fixture &f = lab.f;
        f.tree().Model()->SetText(f.machineNode(kWeb), StateCOL, QStringLiteral("Starting..."));
        emit f.core().OnMachinesUpdated(lab.one->InstanceGUID);
        f.form->RunPendingTreeUpdates();
        QCOMPARE(f.machineNode(kWeb)->Texts[StateCOL], QStringLiteral("Running"));
    }

    // Reports that come together wait for the next frame and are shown in one update; the
    // form runs it by itself.
    void reportsTogetherAreOneUpdate()
    {
        Lab lab;
        Fixture &f = lab.f;
        lab.change(kWeb, [](TVirtualMachineItem &m) { m.CPULoad = 31; });
        lab.change(kDb, [](TVirtualMachineItem &m) { m.CPULoad = 32; });
        lab.change(kApp, [](TVirtualMachineItem &m) { m.ElementName = QStringLiteral("App02 renamed"); });
        emit f.core().OnMachinesUpdated(lab.one->InstanceGUID);
        emit f.core().OnMachinesUpdated(lab.two->InstanceGUID);
        emit f.core().OnSelectedMachineUpdated(f.core().keyOf(f.machine(kWeb)));
        // Nothing is shown inside the hand-offs themselves.
        QCOMPARE(f.machineNode(kWeb)->Texts[CPUCol], QStringLiteral("0%"));
        QTRY_COMPARE_WITH_TIMEOUT(f.machineNode(kDb)->Texts[CPUCol], QStringLiteral("32%"), 10000);
        QCOMPARE(f.machineNode(kWeb)->Texts[CPUCol], QStringLiteral("31%"));
        QCOMPARE(f.machineNode(kApp)->Texts[TreeCOL], QStringLiteral("App02 renamed"));
        QVERIFY(!f.form->RunPendingTreeUpdates());
    }

    // A host that goes while its report waits takes its rows with it; a machine that goes
    // while its own report waits takes its row.
    void reportOfWhatWent()
    {
        Lab lab;
        Fixture &f = lab.f;
        const QString twoKey = lab.two->InstanceGUID;
        const MachineKey app = f.core().keyOf(f.machine(kApp));
        emit f.core().OnMachinesUpdated(twoKey);
        emit f.core().OnSelectedMachineUpdated(app);
        {
            TModelGuard g(f.core().ModelLock);
            auto &machines = *f.core().VirtualMachineCollection;
            machines.Delete(machines.ItemByName(lab.one, kApp)->Index());
        }
        f.core().ClearMachines(lab.two);
        f.core().removeHost(twoKey);
        lab.two.reset();
        f.form->RunPendingTreeUpdates();
        QVERIFY(!f.form->FindDataInTree(TNodeData{twoKey, QString()}, false, nullptr));
        QCOMPARE(f.childTexts(f.hostNode(lab.one)), (QStringList{"Old03", "Web01"}));
    }
};

CORVANA_TEST(TstTreeUpdates)
#include "tst_TreeUpdates.moc"
