// The tree's rows: the "Add server" button, host rows and their placeholders, machine rows
// and their texts, removals, and what survives a poll.
#include "console/widgets/ConsoleImages.h"
#include "support/TestRegistry.h"
#include "TreeFixture.h"

#include "platform/wmi/WmiError.h"

#include <QCommandLinkButton>
#include <QHeaderView>
#include <QScrollBar>

using namespace treetest;

namespace {
const QString kWeb = QStringLiteral("B1000000-0000-0000-0000-000000000001");
const QString kOff = QStringLiteral("B1000000-0000-0000-0000-000000000002");
const QString kNew = QStringLiteral("B1000000-0000-0000-0000-000000000003");

const char *const kTwoMachines = R"([
  { "name": "B1000000-0000-0000-0000-000000000001", "elementName": "Web01", "enabledState": 2,
    "uptimeSeconds": 93784, "guestOs": "Windows Server 2012 R2", "processors": 2, "memoryMb": 2048 },
  { "name": "B1000000-0000-0000-0000-000000000002", "elementName": "Old02", "enabledState": 3, "memoryMb": 1024 }
])";

const char *const kOneMore = R"([
  { "name": "B1000000-0000-0000-0000-000000000003", "elementName": "New03", "enabledState": 2, "memoryMb": 512 }
])";

QByteArray manyMachines(int n)
{
    QJsonArray a;
    for (int i = 0; i < n; ++i)
        a.append(QJsonObject{
            {QStringLiteral("name"), QStringLiteral("C0000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0'))},
            {QStringLiteral("elementName"), QStringLiteral("Vm%1").arg(i, 4, 10, QLatin1Char('0'))},
            {QStringLiteral("enabledState"), i % 3 ? 2 : 3},
            {QStringLiteral("memoryMb"), 1024}});
    return QJsonDocument(a).toJson();
}
} // namespace

class TstTreeRows : public QObject {
    Q_OBJECT
private slots:
    void emptyTreeOffersAddServer()
    {
        Fixture f;
        QVERIFY(f.form->AddSvrButt->isVisible());
        QCOMPARE(f.form->AddSvrButt->text(), QStringLiteral("Add server"));
        f.simHost(QStringLiteral("HV"));
        f.registerHost(QStringLiteral("HV"), QStringLiteral("Lab host"));
        QCOMPARE(f.tree().TopCount(), 1);
        QCOMPARE(f.tree().Root()->Child(0)->Texts[TreeCOL], QStringLiteral("Lab host (HV)"));
        QCOMPARE(f.tree().Root()->Child(0)->Texts[StateCOL], QStringLiteral("Not Connected"));
        QVERIFY(!f.form->AddSvrButt->isVisible());
    }

    // A connected host lists "No machines..." until its first machine shows; a host that
    // cannot be reached shows "Cannot connect..." and no state image.
    void placeholders()
    {
        Fixture f;
        auto sim = f.simHost(QStringLiteral("HV"));
        auto host = f.registerHost(QStringLiteral("HV"));
        f.expand(host);
        QCOMPARE(host->Status.load(), ssConnected);
        TTreeNode *node = f.hostNode(host);
        QCOMPARE(f.childTexts(node), QStringList{QStringLiteral("No machines were found on this server...")});
        QCOMPARE(node->Child(0)->Kind, TNodeKind::NoMachines);
        QCOMPARE(f.form->MainTreeGetNodeImageIndex(*node->Child(0), TImageKind::Image), 17);
        QCOMPARE(f.form->MainTreeGetNodeImageIndex(*node, TImageKind::State), 12);

        f.poll(host); // still none
        QCOMPARE(f.childTexts(f.hostNode(host)).size(), 1);

        Fixture::addMachines(*sim, kOneMore);
        f.poll(host);
        QCOMPARE(f.childTexts(f.hostNode(host)), QStringList{QStringLiteral("New03")});

        auto gone = f.registerHost(QStringLiteral("NOWHERE"));
        f.expand(gone);
        QCOMPARE(gone->Status.load(), ssOffline);
        TTreeNode *offline = f.hostNode(gone);
        QCOMPARE(f.childTexts(offline), QStringList{QStringLiteral("Cannot connect to server...")});
        QCOMPARE(f.form->MainTreeGetNodeImageIndex(*offline, TImageKind::State), int(ConsoleImages::OfflineHost));
        QCOMPARE(f.form->MainTreeGetNodeImageIndex(*offline->Child(0), TImageKind::Image), 18);
    }

    // The columns fit their texts: never narrower than their widths at design, wide enough
    // for every row that shows, the information column at most 500; a column the user
    // sized keeps that width.
    void columnsFitTheirTexts()
    {
        Fixture f;
        f.simHost(QStringLiteral("HV"), kTwoMachines);
        auto host = f.registerHost(QStringLiteral("HV"), QStringLiteral("A host with a long description in the lab"));
        f.registerHost(QStringLiteral("NOTYET"));
        f.expand(host);
        f.poll(host);
        {
            TModelGuard g(f.core().ModelLock);
            f.machine(host, kWeb)->LatestJob = QStringLiteral("Backing up the virtual machine (40%) ") + QString(80, QLatin1Char('x'));
            f.machine(host, kOff)->StatusDescriptions = QStringLiteral("Operating normally, and then some more words");
        }
        f.form->RefreshClick();
        TMainTree &tree = f.tree();
        QFont bold = tree.font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        bool infoCut = false;
        tree.Model()->ForEach([&](TTreeNode &n) {
            for (int c = 0; c < TreeColumnCount; ++c) {
                if (tree.isColumnHidden(c))
                    continue;
                const int width = tree.header()->sectionSize(c);
                QVERIFY2(width >= TMainTree::LeastWidth(c), qPrintable(QString::number(c)));
                const int text = fm.horizontalAdvance(n.Texts[size_t(c)]);
                if (c == InfoCOL && text > TMainTree::MostInformationWidth) {
                    infoCut = true;
                    QCOMPARE(width, TMainTree::MostInformationWidth);
                } else {
                    QVERIFY2(text < width, qPrintable(QStringLiteral("%1: %2 in %3").arg(n.Texts[size_t(c)]).arg(text).arg(width)));
                }
            }
        });
        QVERIFY(infoCut);
        QCOMPARE(tree.header()->sectionSize(MemoryCol), TMainTree::LeastWidth(MemoryCol)); // "2048" fits

        // The user's width stays.
        tree.header()->resizeSection(statusCOL, 60);
        f.poll(host);
        f.form->RefreshClick();
        QCOMPARE(tree.header()->sectionSize(statusCOL), 60);
    }

    // Every row draws both image places, blank or not, so names stand in line; and every
    // machine and host state shows a picture, a different one for each state.
    void everyRowKeepsItsImageColumn()
    {
        struct Probe : TMainTreeDelegate {
            using TMainTreeDelegate::TMainTreeDelegate;
            using TMainTreeDelegate::initStyleOption;
        };
        Fixture f;
        f.simHost(QStringLiteral("HV"), R"([
          { "name": "E1", "elementName": "Running", "enabledState": 2 },
          { "name": "E2", "elementName": "Off", "enabledState": 3 },
          { "name": "E3", "elementName": "Saved", "enabledState": 6 },
          { "name": "E4", "elementName": "Paused", "enabledState": 9 },
          { "name": "E5", "elementName": "Starting", "enabledState": 10 },
          { "name": "E6", "elementName": "Deferred", "enabledState": 8 },
          { "name": "E7", "elementName": "Other", "enabledState": 32773 }
        ])");
        f.simHost(QStringLiteral("HVEMPTY"));
        f.hostWithoutHyperV(QStringLiteral("FILES"));
        auto hv = f.registerHost(QStringLiteral("HV"));
        auto empty = f.registerHost(QStringLiteral("HVEMPTY"));
        auto gone = f.registerHost(QStringLiteral("NOWHERE"));
        auto noHyperV = f.registerHost(QStringLiteral("FILES"));
        f.registerHost(QStringLiteral("LATER"));
        for (const auto &h : {hv, empty, gone, noHyperV})
            f.expand(h);
        f.poll(hv);

        Probe probe(&f.tree());
        int rows = 0;
        QHash<int, QImage> statePictures; // by machine or host state
        f.tree().Model()->ForEach([&](TTreeNode &n) {
            ++rows;
            QStyleOptionViewItem o;
            o.initFrom(f.tree().viewport());
            probe.initStyleOption(&o, f.tree().Model()->IndexOf(&n));
            QVERIFY(o.features.testFlag(QStyleOptionViewItem::HasDecoration));
            QCOMPARE(o.decorationSize, f.tree().RowIconSize());
            QCOMPARE(o.icon.availableSizes().value(0), f.tree().RowIconSize());
            if (n.IsPlaceholder())
                return;
            int key = 0;
            QImage picture;
            if (n.Kind == TNodeKind::Machine) {
                const int state = f.machine(hv, n.Data.MachineKey)->EnabledState();
                key = state;
                picture = f.form->MainImages().Pixmap(f.form->MainTreeGetNodeImageIndex(n, TImageKind::Image)).toImage();
            } else {
                key = -1 - int(f.form->ServerByKey(n.Data.HostKey)->Status.load());
                picture = f.form->MainImages().Pixmap(f.form->MainTreeGetNodeImageIndex(n, TImageKind::State)).toImage();
            }
            QVERIFY2(!picture.isNull(), qPrintable(n.Texts[TreeCOL]));
            for (auto it = statePictures.cbegin(); it != statePictures.cend(); ++it)
                if (it.key() != key)
                    QVERIFY2(it.value() != picture, qPrintable(n.Texts[TreeCOL]));
            statePictures.insert(key, picture);
        });
        QCOMPARE(statePictures.size(), 7 + 4); // seven machine states, four host states
        QVERIFY(rows > 11);
    }

    // A host that does not connect says why in its row: the kind of failure with the
    // platform's text and code. Names the lab has connect however they are spelt.
    void hostRowSaysWhy_data()
    {
        QTest::addColumn<QString>("labHost"); // the lab's host
        QTest::addColumn<QString>("name");    // the name registered
        QTest::addColumn<QString>("how");     // "" as it is; "password", "down", "nohv"
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("information");
        QTest::addColumn<QStringList>("children");
        const QStringList cannot{QStringLiteral("Cannot connect to server...")};
        QTest::newRow("wrong password") << "HV" << "HV" << "password" << "Offline"
                                        << "Access denied: Access is denied. (0x80070005)" << cannot;
        QTest::newRow("no answer to a ping") << "HV" << "HV" << "down" << "Offline"
                                             << "Not reachable: Request timed out. (11010)" << cannot;
        QTest::newRow("unknown name") << "HV" << "HV\"2" << "" << "Offline"
                                      << "Not reachable: No such host is known. (11001)" << cannot;
        QTest::newRow("no Hyper-V") << "HV" << "HV" << "nohv" << "No Hyper-V"
                                    << "No Hyper-V: Invalid namespace root\\virtualization\\v2 (0x8004100E)"
                                    << QStringList{};
        QTest::newRow("a quote in the name") << "HV\"Q" << "HV\"Q" << "" << "Connected" << "" << QStringList{"Web01"};
        QTest::newRow("non-ASCII name, other case") << QString::fromUtf8("HV-Zürich") << QString::fromUtf8("hv-zÜrich")
                                                    << "" << "Connected" << "" << QStringList{"Web01"};
    }
    void hostRowSaysWhy()
    {
        QFETCH(QString, labHost);
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(QString, state);
        QFETCH(QString, information);
        QFETCH(QStringList, children);
        Fixture f;
        hostsim::HostConfig c;
        c.name = labHost;
        c.version = QStringLiteral("6.3.9600");
        c.credentials = {{kUser, kPassword}};
        c.reachable = how != QLatin1String("down");
        c.hyperV = how != QLatin1String("nohv");
        auto sim = f.lab->addHost(c);
        Fixture::addMachines(*sim, R"([{ "name": "B1000000-0000-0000-0000-000000000001", "elementName": "Web01",
                                         "enabledState": 2 }])");
        auto host = f.registerHost(name);
        if (how == QLatin1String("password")) {
            TModelGuard g(f.core().ModelLock);
            host->Password = QStringLiteral("wrong");
        }
        f.expand(host);
        TTreeNode *row = f.hostNode(host);
        QCOMPARE(row->Texts[StateCOL], state);
        QCOMPARE(row->Texts[InfoCOL], information);
        QCOMPARE(f.childTexts(row), children);
        QVERIFY(f.messages.isEmpty());
    }

    // A connected host that stops answering: once its polling thread cannot connect again,
    // its row says so and its machines keep their rows, marked stale; when the host answers
    // again the row recovers by itself.
    void hostThatStopsAnsweringIsMarkedAndRecovers()
    {
        Fixture f;
        auto sim = f.simHost(QStringLiteral("HV"), kTwoMachines);
        auto host = f.registerHost(QStringLiteral("HV"));
        f.expand(host);
        f.poll(host);
        TTreeNode *web = f.machineNode(kWeb);
        QVERIFY(web);
        const TRowTexts before = web->Texts;
        QCOMPARE(before[StateCOL], QStringLiteral("Running"));

        sim->setReachable(false);
        f.poll(host); // the machine poll fails and drops the connection
        QCOMPARE(f.hostNode(host)->Texts[StateCOL], QStringLiteral("Connected"));
        f.poll(host); // connecting again fails
        TTreeNode *row = f.hostNode(host);
        QCOMPARE(host->Status.load(), ssConnected);
        QCOMPARE(row->Texts[StateCOL], QStringLiteral("Not answering"));
        QCOMPARE(row->Texts[InfoCOL], QStringLiteral("Not reachable: The RPC server is unavailable. (0x800706BA)"));
        QVERIFY(row->Stale);
        web = f.machineNode(kWeb);
        QVERIFY(web);
        QVERIFY(web->Stale);
        QCOMPARE(web->Texts[StateCOL], before[StateCOL]);
        QCOMPARE(web->Texts[InfoCOL], QStringLiteral("[STALE] ") + before[InfoCOL]);
        QCOMPARE(f.childTexts(row), (QStringList{QStringLiteral("Old02"), QStringLiteral("Web01")}));
        f.poll(host); // still away: nothing changes
        QCOMPARE(f.hostNode(host)->Texts[StateCOL], QStringLiteral("Not answering"));

        sim->setReachable(true);
        f.poll(host);
        row = f.hostNode(host);
        QCOMPARE(row->Texts[StateCOL], QStringLiteral("Connected"));
        QVERIFY(row->Texts[InfoCOL].isEmpty());
        QVERIFY(!row->Stale);
        web = f.machineNode(kWeb);
        QVERIFY(web && !web->Stale);
        QCOMPARE(web->Texts[InfoCOL], before[InfoCOL]);
        QVERIFY(f.messages.isEmpty());
    }

    // A replica host holds machines of the original's Names: both hosts list theirs, each
    // row shows its own host's machine, and a poll of one host leaves the other's rows be.
    void replicaHostListsItsOwnMachines()
    {
        Fixture f;
        f.simHost(QStringLiteral("HV"), kTwoMachines);
        f.simHost(QStringLiteral("HVR"), R"([
          { "name": "B1000000-0000-0000-0000-000000000001", "elementName": "Web01 replica", "enabledState": 3 },
          { "name": "B1000000-0000-0000-0000-000000000002", "elementName": "Old02 replica", "enabledState": 3 }
        ])");
        auto original = f.registerHost(QStringLiteral("HV"));
        auto replica = f.registerHost(QStringLiteral("HVR"));
        f.expand(original);
        f.expand(replica);
        f.poll(original);
        f.poll(replica);
        f.poll(original);
        QCOMPARE(f.childTexts(f.hostNode(original)), (QStringList{QStringLiteral("Old02"), QStringLiteral("Web01")}));
        QCOMPARE(f.childTexts(f.hostNode(replica)),
                 (QStringList{QStringLiteral("Old02 replica"), QStringLiteral("Web01 replica")}));
        TTreeNode *web = f.form->FindDataInTree(f.machine(original, kWeb), true, nullptr);
        TTreeNode *webReplica = f.form->FindDataInTree(f.machine(replica, kWeb), true, nullptr);
        QVERIFY(web && webReplica && web != webReplica);
        QCOMPARE(web->Texts[StateCOL], QStringLiteral("Running"));
        QCOMPARE(webReplica->Texts[StateCOL], QStringLiteral("Stopped"));

        // Selecting the replica's row makes the replica's machine current, not the original's.
        f.tree().Select(webReplica);
        QCOMPARE(f.form->CurrentMachine(), f.machine(replica, kWeb));
    }

    // A provider error in the machine queries shows as that, with the host's text and code,
    // in the placeholder and the host's information column, not as a host without machines;
    // once the host answers, its machines show.
    void machineQueryErrorIsShown()
    {
        Fixture f;
        f.simHost(QStringLiteral("HV"), kTwoMachines);
        f.lab->faults().fail(hostsim::FaultMatch::query(QStringLiteral("FROM Msvm_VirtualSystemsettingData")),
                             wmi::wbem::ProviderFailure);
        auto host = f.registerHost(QStringLiteral("HV"));
        f.expand(host);
        QCOMPARE(host->Status.load(), ssConnected);
        const QString error = QStringLiteral("Msvm_VirtualSystemsettingData: Provider failure (code 0x80041004)");
        QCOMPARE(f.childTexts(f.hostNode(host)), QStringList{QStringLiteral("The machines cannot be read: ") + error});
        QCOMPARE(f.hostNode(host)->Texts[InfoCOL], error);

        f.lab->faults().clear();
        f.poll(host);
        QCOMPARE(f.childTexts(f.hostNode(host)), (QStringList{QStringLiteral("Old02"), QStringLiteral("Web01")}));
        QCOMPARE(f.hostNode(host)->Texts[InfoCOL], QString());
    }

    void runningAndStoppedRows()
    {
        Fixture f;
        f.simHost(QStringLiteral("HV"), kTwoMachines);
        auto host = f.registerHost(QStringLiteral("HV"));
        f.expand(host);
        QCOMPARE(f.childTexts(f.hostNode(host)), (QStringList{QStringLiteral("Old02"), QStringLiteral("Web01")}));

        const TRowTexts run = f.machineNode(kWeb)->Texts;
        QCOMPARE(run[StateCOL], QStringLiteral("Running"));
        QVERIFY2(run[CPUCol].endsWith(QLatin1Char('%')), qPrintable(run[CPUCol]));
        QVERIFY(!run[MemoryUsageCOL].isEmpty());
        QCOMPARE(run[UpTimeCOL].size(), 11);
        QCOMPARE(run[OperatingsystemCOL], QStringLiteral("Windows Server 2012 R2"));
        QCOMPARE(f.form->MainTreeGetNodeImageIndex(*f.machineNode(kWeb), TImageKind::Image), 1);
        // The startup memory is read by the host's polling thread, and the row shows it.
        f.poll(host);
        QCOMPARE(f.machineNode(kWeb)->Texts[MemoryCol], QStringLiteral("2048"));

        const TRowTexts off = f.machineNode(kOff)->Texts;
        QCOMPARE(off[StateCOL], QStringLiteral("Stopped"));
        for (int c : {int(CPUCol), int(MemoryCol), int(MemoryUsageCOL), int(UpTimeCOL), int(OperatingsystemCOL),
                      int(statusCOL), int(InfoCOL)})
            QVERIFY2(off[size_t(c)].isEmpty(), qPrintable(QStringLiteral("column %1: %2").arg(c).arg(off[size_t(c)])));
        QCOMPARE(f.form->MainTreeGetNodeImageIndex(*f.machineNode(kOff), TImageKind::Image),
                 int(ConsoleImages::StoppedMachine));
    }

    void informationTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("heartbeat");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("information");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("running, job and heartbeat")
            << 2 << "Start (50%) Running" << "OK" << "Operating normally" << "[JOB: Start (50%) Running][OK]"
            << "Operating normally";
        QTest::newRow("running, heartbeat only") << 2 << "" << "No Contact" << "" << "[No Contact]" << "";
        QTest::newRow("running, nothing") << 2 << "" << "" << "" << "" << "";
        QTest::newRow("stopped with a job") << 3 << "Export (10%) Running" << "OK" << "Operating normally"
                                            << "[JOB: Export (10%) Running]" << "";
        QTest::newRow("paused keeps its status") << 9 << "" << "OK" << "Operating normally" << ""
                                                 << "Operating normally";
    }
    void informationTexts()
    {
        QFETCH(int, state);
        QFETCH(QString, job);
        QFETCH(QString, heartbeat);
        QFETCH(QString, status);
        QFETCH(QString, information);
        QFETCH(QString, statusText);
        Fixture f;
        auto host = f.registerHost(QStringLiteral("HV"));
        host->Status = ssConnected;
        TModelGuard g(f.core().ModelLock);
        auto m = f.core().VirtualMachineCollection->Add(host);
        m->ElementName = QStringLiteral("Vm");
        m->SetEnabledState(state);
        m->LatestJob = job;
        m->StatusDescriptionsHB = heartbeat;
        m->StatusDescriptions = status;
        m->CPULoad = 12.5;
        m->Memory = 1535.5;
        const TRowTexts t = TCorvanaMainF::MachineRowTexts(MachineSnapshot::Of(*m), 2048.4);
        QCOMPARE(t[InfoCOL], information);
        QCOMPARE(t[statusCOL], statusText);
        QCOMPARE(t[CPUCol], state == 2 ? QStringLiteral("12%") : QString());
        QCOMPARE(t[MemoryUsageCOL], state == 2 ? QStringLiteral("1536") : QString());
        QCOMPARE(t[MemoryCol], state == 2 ? QStringLiteral("2048") : QString());
    }

    // A machine removed on its host goes from the tree while it is selected and current,
    // and nothing it leaves behind is touched.
    void removedMachineWhileSelected()
    {
        Fixture f;
        auto sim = f.simHost(QStringLiteral("HV"), kTwoMachines);
        auto host = f.registerHost(QStringLiteral("HV"));
        f.expand(host);
        f.tree().Select(f.machineNode(kWeb));
        const auto web = f.machine(kWeb);
        QCOMPARE(f.form->CurrentMachine(), web);
        QVERIFY(f.core().CurrentMachine.is(web.get()));

        Fixture::removeMachine(*sim, kWeb);
        f.poll(host);
        QVERIFY(!f.machine(kWeb));
        QVERIFY(!f.machineNode(kWeb));
        // The selection goes with the row instead of moving to a machine nobody chose.
        QVERIFY(!f.tree().FirstSelected());
        QVERIFY(!f.form->CurrentMachine());
        QVERIFY(!f.core().CurrentMachine.isSet());
        QCOMPARE(f.childTexts(f.hostNode(host)), QStringList{QStringLiteral("Old02")});
        // Late notices of the machine that went do nothing.
        const MachineKey gone = f.core().keyOf(web);
        emit f.core().OnSelectedMachineUpdated(gone);
        emit f.core().OnMachineBitMapUpdated(gone, web->FThumb);
        f.form->vmSummary->Shown();
        f.poll(host);
        QCOMPARE(f.childTexts(f.hostNode(host)), QStringList{QStringLiteral("Old02")});
    }

    // Polls update rows in place: the same rows, the same selection, expansion and scroll
    // position, also when a machine's name moves its row.
    void pollsKeepTheView()
    {
        Fixture f;
        const QByteArray many = manyMachines(150);
        auto sim = f.simHost(QStringLiteral("HV"), many.constData());
        auto host = f.registerHost(QStringLiteral("HV"));
        f.expand(host);
        QCOMPARE(f.hostNode(host)->Count(), 150);
        const QString picked = QStringLiteral("C0000000-0000-0000-0000-000000000080");
        TTreeNode *row = f.machineNode(picked);
        f.tree().Select(row);
        f.tree().scrollTo(f.tree().Model()->IndexOf(row), QAbstractItemView::PositionAtCenter);
        const int scroll = f.tree().verticalScrollBar()->value();
        QVERIFY(scroll > 0);

        {
            auto vm = Fixture::simMachine(*sim, QStringLiteral("C0000000-0000-0000-0000-000000000010"));
            std::lock_guard l(sim->mutex());
            vm->elementName = QStringLiteral("Zz last");
        }
        for (int i = 0; i < 3; ++i) {
            f.poll(host);
            f.poll(host, 1600); // the focused machine alone
            QCoreApplication::processEvents();
        }
        QCOMPARE(f.machineNode(picked), row);
        QCOMPARE(f.tree().FirstSelected(), row);
        QVERIFY(f.tree().IsExpanded(f.hostNode(host)));
        QCOMPARE(f.tree().verticalScrollBar()->value(), scroll);
        QCOMPARE(f.form->CurrentMachine(), f.machine(picked));
        TTreeNode *hostRow = f.hostNode(host);
        QCOMPARE(hostRow->Child(hostRow->Count() - 1)->Texts[TreeCOL], QStringLiteral("Zz last"));
    }
};

CORVANA_TEST(TstTreeRows)
#include "tst_TreeRows.moc"
