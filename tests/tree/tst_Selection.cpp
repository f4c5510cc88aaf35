// The selection: pages for every kind of selection, the core's current host and focused
// machine, a failing summary read, thumbnails, expanding a host and the charts.
#include "support/TestRegistry.h"
#include "TreeFixture.h"

#include "console/widgets/LoadChart.h"
#include "core/hosts/ConcreteJobItem.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTimer>

using namespace treetest;

namespace {
// These ids are the machines' Name values in the JSON below and must match it exactly. Rows and
// machines are looked up by them, while the tree and the pages show the elementName, such as
// Web01.
const QString kWeb = QStringLiteral("D1000000-0000-0000-0000-000000000001");
const QString kOld = QStringLiteral("D1000000-0000-0000-0000-000000000002");
const QString kDb = QStringLiteral("D2000000-0000-0000-0000-000000000001");

// Web01 stands before Old02 here on purpose of nothing: the tree is expected to list Old02 first,
// so this order does not carry over to the rows. The notes text is what the summary tests look for
// in NotesMemo.
const char *const kHvMachines = R"([
  { "name": "D1000000-0000-0000-0000-000000000001", "elementName": "Web01", "enabledState": 2,
    "processors": 2, "memoryMb": 2048, "notes": "Intranet" },
  { "name": "D1000000-0000-0000-0000-000000000002", "elementName": "Old02", "enabledState": 3 }
])";
const char *const kHvbMachines = R"([
  { "name": "D2000000-0000-0000-0000-000000000001", "elementName": "Db01", "enabledState": 2, "processors": 4 }
])";

// Two connected hosts with machines, a connected one without, and one never connected.
struct Hosts {
    // Declared first, so it is destroyed last: the host pointers below are let go before the
    // fixture takes down its pollers and the form.
    Fixture f;
    std::shared_ptr<THyperVServerItem> hv, hvb, empty, off;
    Hosts()
    {
        // A simulated host must be in the lab before its row is expanded, because the expansion
        // connects to it by this name. registerHost only adds the console's own entry, with the
        // same user and password that simHost accepts.
        f.simHost(QStringLiteral("HV"), kHvMachines);
        f.simHost(QStringLiteral("HVB"), kHvbMachines);
        f.simHost(QStringLiteral("HVEMPTY"));
        f.simHost(QStringLiteral("HVOFF"));
        hv = f.registerHost(QStringLiteral("HV"));
        hvb = f.registerHost(QStringLiteral("HVB"));
        empty = f.registerHost(QStringLiteral("HVEMPTY"));
        off = f.registerHost(QStringLiteral("HVOFF"));
        // HVOFF is left out here, which is what keeps it registered but not connected.
        f.expand(hv);
        f.expand(hvb);
        f.expand(empty);
    }
    // Maps the row names of the data tables to tree nodes, looked up afresh at each call. A name
    // outside these five gives null, which Select takes as selecting nothing, so a new name in a
    // table needs a branch here.
    TTreeNode *row(const QString &what) const
    {
        if (what == QLatin1String("HV"))
            return f.hostNode(hv);
        if (what == QLatin1String("HVOFF"))
            return f.hostNode(off);
        // The connected host without machines has one child row in place of a machine list.
        // Child(0) relies on the constructor having expanded that host.
        if (what == QLatin1String("placeholder"))
            return f.hostNode(empty)->Child(0);
        if (what == QLatin1String("Web01"))
            return f.machineNode(kWeb);
        if (what == QLatin1String("Db01"))
            return f.machineNode(kDb);
        return nullptr;
    }
};
} // namespace

// Drives the real form through its tree and compares pages, form and core afterwards. Tests that
// need a form build their own Hosts or Fixture as a local, because the fixture installs a clock, a
// backend, a secret store and a message hook for the whole process and takes them out again at its
// end; two must not live at once. Nothing polls in the background, so a host is read again only
// where a test calls poll().
class TstSelection : public QObject {
    Q_OBJECT
private slots:
    void pages_data()
    {
        // The row selected first, then the row under test. An empty "before" skips the first step,
        // while an empty "select" clears the selection. "active" may name a page that is missing
        // from "tabs".
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("active");
        // The lists are in page order, since visibleTabs() walks the pages by index and the
        // comparison takes order into account.
        const QStringList hostTabs{QStringLiteral("svrSummary"), QStringLiteral("SrvPerf"), QStringLiteral("svrNet"),
                                   QStringLiteral("SvrDisks")};
        const QStringList machineTabs{QStringLiteral("vmSummary"), QStringLiteral("SnapTab")};
        QTest::newRow("connected host") << "" << "HV" << hostTabs << "svrSummary";
        QTest::newRow("host not connected") << "" << "HVOFF" << QStringList{QStringLiteral("svrSummary")} << "svrSummary";
        QTest::newRow("host through its placeholder") << "" << "placeholder" << hostTabs << "svrSummary";
        QTest::newRow("machine") << "HV" << "Web01" << machineTabs << "vmSummary";
        // The expected page depends on the way there: as the first selection a host opens on
        // svrSummary, but coming from vmSummary it opens on SrvPerf.
        QTest::newRow("host after a machine") << "Web01" << "HV" << hostTabs << "SrvPerf";
        // The page whose tab is hidden stays the active one.
        QTest::newRow("unconnected host after a machine") << "Web01" << "HVOFF" << QStringList{QStringLiteral("svrSummary")}
                                                          << "SrvPerf";
        QTest::newRow("nothing after a host") << "HV" << "" << QStringList{} << "svrSummary";
        // The machine goes first, and its host is still current then.
        QTest::newRow("nothing after a machine") << "Web01" << "" << QStringList{} << "SrvPerf";
    }
    void pages()
    {
        QFETCH(QString, before);
        QFETCH(QString, select);
        QFETCH(QStringList, tabs);
        QFETCH(QString, active);
        Hosts h;
        if (!before.isEmpty())
            h.f.tree().Select(h.row(before));
        // Null is passed on purpose here, to clear the selection; h.row() is not asked for an
        // empty name.
        h.f.tree().Select(select.isEmpty() ? nullptr : h.row(select));
        QCOMPARE(h.f.visibleTabs(), tabs);
        TPageControl &pages = *h.f.form->Pages;
        QCOMPARE(pages.ActivePage()->objectName(), active);
        // The active page has to stay on screen even in the rows where its tab is hidden or no tab
        // is left.
        QVERIFY(pages.ActivePage()->isVisible());
        // Tab i belongs to page i also when some tabs are hidden, so hiding must not remove a tab
        // from the bar and shift the later ones.
        for (int i = 0; i < pages.PageCount(); ++i)
            QCOMPARE(pages.TabBar()->isTabVisible(i), pages.Page(i)->TabVisible());
        // No visible tab is marked while the active page's tab is hidden.
        if (!pages.ActivePage()->TabVisible())
            QVERIFY(!pages.TabBar()->isTabVisible(pages.TabBar()->currentIndex()));
    }

    // Selecting a machine of another host makes the host current first, so the machine is
    // the core's focused machine afterwards and its host's thread polls it.
    void machineOfAnotherHostIsFocused()
    {
        Hosts h;
        h.f.tree().Select(h.row("Web01"));
        QCOMPARE(h.f.core().CurrentServer.load(), h.hv);
        h.f.tree().Select(h.row("Db01"));
        const auto db = h.f.machine(kDb);
        // The form and the core each keep a current host and machine, and both pairs must have
        // moved on to HVB and Db01.
        QCOMPARE(h.f.form->CurrentServer(), h.hvb);
        QCOMPARE(h.f.form->CurrentMachine(), db);
        QCOMPARE(h.f.core().CurrentServer.load(), h.hvb);
        QVERIFY(h.f.core().CurrentMachine.is(db.get()));
        // machine() in the last check takes ModelLock again while this guard holds it, so the lock
        // has to let the same thread enter twice. The guard is declared after h and is therefore
        // released before the fixture is torn down.
        TModelGuard g(h.f.core().ModelLock);
        QVERIFY(db->IsFocused);
        QVERIFY(!h.f.machine(kWeb)->IsFocused);
    }

    // The summary read of a newly selected machine fails: nothing escapes the handler, the
    // host becomes current and the machine's page shows.
    void failingSummaryRead()
    {
        Hosts h;
        h.f.tree().Select(h.row("Web01"));
        // The fault is limited to this one method on HVB, so HV keeps answering. The fixture
        // clears all faults before it destroys the form.
        h.f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("GetSummaryInformation"), QStringLiteral("HVB")),
                               0x80041001);
        h.f.tree().Select(h.row("Db01"));
        QCOMPARE(h.f.form->CurrentServer(), h.hvb);
        QCOMPARE(h.f.form->CurrentMachine(), h.f.machine(kDb));
        QCOMPARE(h.f.visibleTabs(), (QStringList{QStringLiteral("vmSummary"), QStringLiteral("SnapTab")}));
    }

    // Selecting a machine asks no host: its host's polling thread reads it in full and its
    // devices once, then the page shows it.
    void summaryPage()
    {
        Hosts h;
        // Taken after the set-up, because connecting the three hosts has already logged calls.
        const int callsBefore = h.f.lab->log().records().size();
        h.f.tree().Select(h.row("Web01"));
        QCOMPARE(h.f.lab->log().records().size(), callsBefore);
        QVERIFY(h.f.treeCore().deviceReads.isEmpty());
        QCOMPARE(h.f.form->vmSummary->ElementName->text(), QStringLiteral("Web01")); // what the model had
        // 300 ms is well short of the 1600 ms used for a focused-machine poll and the 11000 ms for
        // all machine polls, so what this cycle reads comes from the selection and not from an
        // interval that ran out.
        h.f.poll(h.hv, 300);
        QCOMPARE(h.f.treeCore().deviceReads, QStringList{kWeb});
        // The full read of selecting: one machine's computer system, heartbeats and settings.
        QVERIFY(h.f.lab->log().texts(hostsim::CallKind::Query, QStringLiteral("HV"))
                    .contains(QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = \"") + kWeb + QLatin1Char('"')));
        // A second cycle must not read the devices again: the first read set GotDevices, and the
        // list still holds a single entry.
        h.f.poll(h.hv, 300);
        QCOMPARE(h.f.treeCore().deviceReads, QStringList{kWeb});
        // Showing the page once more must not cause a device read either.
        h.f.form->vmSummary->Shown();
        QCOMPARE(h.f.treeCore().deviceReads, QStringList{kWeb});
        QCOMPARE(h.f.form->windowTitle(), QStringLiteral("Corvana [Web01]"));
        QCOMPARE(h.f.form->vmSummary->ElementName->text(), QStringLiteral("Web01"));
        QCOMPARE(h.f.form->vmSummary->NotesMemo->toPlainText(), QStringLiteral("Intranet"));
        // The heartbeat may stand in the first or second line. value() gives an empty string for a
        // line that does not exist, so a short text fails the check instead of reading out of
        // range.
        const QStringList status = h.f.form->vmSummary->StatusEd->toPlainText().split(QLatin1Char('\n'));
        QVERIFY2(status.value(0).startsWith(QLatin1String("Heartbeat:")) || status.value(1).startsWith(QLatin1String("Heartbeat:")),
                 qPrintable(status.join(QLatin1Char('|'))));
    }

    // After its host is removed or disconnected, a machine's summary and the host's own
    // fields leave the pages; the disconnected host stays current with its connection fields.
    void removedOrDisconnectedHostLeavesNoFields_data()
    {
        // Both rows run the same steps and differ only in how the host goes away and in what may
        // remain of it.
        QTest::addColumn<bool>("remove");
        QTest::newRow("removed") << true;
        QTest::newRow("disconnected") << false;
    }
    void removedOrDisconnectedHostLeavesNoFields()
    {
        QFETCH(bool, remove);
        Hosts h;
        {
            // One known load value, so that the chart is seen to hold something before the host
            // goes; an empty chart at the end would otherwise prove nothing.
            TModelGuard g(h.f.core().ModelLock);
            h.hv->CPUHistory.Add(QStringLiteral("40"));
        }
        h.f.tree().Select(h.row("HV"));
        h.f.form->RefreshClick();
        QCOMPARE(h.f.form->SrvPerf->loadChart->Values(0), QList<qreal>{40});
        h.f.tree().Select(h.row("Web01"));
        QCOMPARE(h.f.form->vmSummary->ElementName->text(), QStringLiteral("Web01"));
        QCOMPARE(h.f.form->vmSummary->NotesMemo->toPlainText(), QStringLiteral("Intranet"));
        // Neither call names a host. Both act on the current one, which is HV because selecting
        // Web01 made its host current.
        if (remove)
            h.f.form->onRemoveServer();
        else
            h.f.form->svrSummary->onDisconnect();
        TCorvanaMainF &form = *h.f.form;
        QVERIFY(form.vmSummary->ElementName->text().isEmpty());
        QVERIFY(form.vmSummary->NotesMemo->toPlainText().isEmpty());
        QVERIFY(form.vmSummary->StatusEd->toPlainText().isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Corvana"));
        QVERIFY(!form.CurrentMachine());
        // A removed host leaves nothing, so its connection fields and chart must be empty too. A
        // disconnected one stays current, keeps its name in the field and brings its own summary
        // page to the front in place of the machine's.
        if (remove) {
            QVERIFY(!form.CurrentServer());
            for (QLineEdit *e : {form.svrSummary->serverNameEdit, form.svrSummary->userNameEdit, form.svrSummary->passwordEdit,
                                  form.svrSummary->descriptionEdit})
                QVERIFY(e->text().isEmpty());
            QVERIFY(form.SrvPerf->loadChart->Values(0).isEmpty());
        } else {
            QCOMPARE(form.CurrentServer(), h.hv);
            QCOMPARE(form.svrSummary->serverNameEdit->text(), QStringLiteral("HV"));
            QCOMPARE(form.Pages->ActivePage(), form.svrSummary);
        }
    }

    // A late thumbnail of the machine selected before is not shown for the current one.
    void thumbnailOfTheCurrentMachineOnly()
    {
        Hosts h;
        h.f.tree().Select(h.row("Web01"));
        const auto web = h.f.machine(kWeb);
        const auto old = h.f.machine(kOld);
        {
            TModelGuard g(h.f.core().ModelLock);
            // The two images differ in size, so the size of the shown pixmap tells whose it is.
            // They are filled because a new QImage of a given size starts with undefined pixels.
            web->FThumb = QImage(160, 120, TVirtualMachineItem::ThumbFormat);
            web->FThumb.fill(Qt::darkGreen);
            old->FThumb = QImage(320, 240, TVirtualMachineItem::ThumbFormat);
            old->FThumb.fill(Qt::red);
        }
        TCorvana &core = h.f.core();
        // The signal is emitted by hand for the machine that is not selected, as if its image had
        // arrived late. The label may be empty or hold another picture, but nothing of 320 x 240.
        emit core.OnMachineBitMapUpdated(core.keyOf(old), old->FThumb);
        QVERIFY(h.f.form->vmSummary->previewImage->pixmap().isNull() || h.f.form->vmSummary->previewImage->pixmap().size() != QSize(320, 240));
        emit core.OnMachineBitMapUpdated(core.keyOf(web), web->FThumb);
        QCOMPARE(h.f.form->vmSummary->previewImage->pixmap().size(), QSize(160, 120));
        // The label takes the size of the image as well, not just its pixmap.
        QCOMPARE(h.f.form->vmSummary->previewImage->size(), QSize(160, 120));
    }

    // The factor is logical processors divided by the machine's processors, with halves going to
    // the even neighbour: 2.5 and 1.5 both give 2, 3.5 gives 4 and 0.5 gives 0. Plain rounding up
    // of halves would break the 10 / 4 and 2 / 4 rows.
    void chartFactor_data()
    {
        QTest::addColumn<int>("logical");
        QTest::addColumn<int>("processors");
        QTest::addColumn<int>("factor");
        QTest::newRow("8 / 2") << 8 << 2 << 4;
        QTest::newRow("10 / 4 = 2.5 goes to 2") << 10 << 4 << 2;
        QTest::newRow("6 / 4 = 1.5 goes to 2") << 6 << 4 << 2;
        QTest::newRow("7 / 2 = 3.5 goes to 4") << 7 << 2 << 4;
        QTest::newRow("2 / 4 = 0.5 goes to 0") << 2 << 4 << 0;
        // Without processors there is nothing to divide by, and the factor falls back to 1, which
        // leaves the values unscaled. A logical count of 0 with known processors is an ordinary
        // division and gives 0.
        QTest::newRow("no processors") << 8 << 0 << 1;
        QTest::newRow("nothing known") << 0 << 0 << 1;
        QTest::newRow("count not read yet") << 0 << 2 << 0;
    }
    void chartFactor()
    {
        QFETCH(int, logical);
        QFETCH(int, processors);
        QFETCH(int, factor);
        QCOMPARE(LoadValues::ProcessorFactor(logical, processors), factor);
    }

    // The focused machine's poll redraws its processor history, oldest value first, scaled.
    void processorChart()
    {
        Hosts h;
        h.f.tree().Select(h.row("Web01"));
        const auto web = h.f.machine(kWeb);
        // With CPUCount 2 this gives a factor of 8 / 2 = 4. The history holds the newest value
        // first, so "25|x|5" is drawn from its end: 5 * 4 = 20, then 0 for the unreadable x, then
        // 25 * 4 = 100.
        h.hv->NrOfLogicalProcessors = 8;
        {
            TModelGuard g(h.f.core().ModelLock);
            web->CPUCount = 2;
            web->ProcessorLoadHistory = QStringLiteral("25|x|5");
        }
        // Stands for the end of a focused-machine poll. The chart is not redrawn inside this call,
        // so the check below runs the event loop until the values match or the time is up.
        emit h.f.core().OnSelectedMachineUpdated(h.f.core().keyOf(web));
        // Drawn with the tree's next update.
        QTRY_COMPARE_WITH_TIMEOUT(h.f.form->vmSummary->processorChart->Values(0), (QList<qreal>{20, 0, 100}), 10000);
    }

    // Host histories are also kept newest first and drawn in reverse, but without a factor. Series
    // 0 is the processor load, 30, 20, 10 becoming 10, 20, 30; series 1 is memory, where the
    // unreadable "?" counts as 0 and comes before 70.
    void hostCharts()
    {
        Hosts h;
        h.f.tree().Select(h.row("HV"));
        {
            TModelGuard g(h.f.core().ModelLock);
            // Emptied first, so that the charts hold only the values added here.
            h.hv->CPUHistory.Clear();
            h.hv->MemHistory.Clear();
            for (const char *v : {"30", "20", "10"})
                h.hv->CPUHistory.Add(QString::fromLatin1(v));
            for (const char *v : {"70", "?"})
                h.hv->MemHistory.Add(QString::fromLatin1(v));
        }
        h.f.form->RefreshClick();
        QCOMPARE(h.f.form->SrvPerf->loadChart->Values(0), (QList<qreal>{10, 20, 30}));
        QCOMPARE(h.f.form->SrvPerf->loadChart->Values(1), (QList<qreal>{0, 70}));
    }

    void snapshotJob_data()
    {
        // "current" tells whether Web01 or only its host is selected when the job ends, and
        // "reads" whether the job must make the host and machine due for a new read. The captions
        // show that upper and lower case do not matter.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("reads");
        QTest::newRow("taking a snapshot") << "Taking Snapshot" << true << true;
        QTest::newRow("upper case") << "REMOVING SNAPSHOT TREE" << true << true;
        QTest::newRow("lower case") << "applying snapshot" << true << true;
        QTest::newRow("another job") << "Starting Virtual Machine" << true << false;
        QTest::newRow("no machine current") << "Taking Snapshot" << false << false;
    }
    void snapshotJob()
    {
        QFETCH(QString, caption);
        QFETCH(bool, current);
        QFETCH(bool, reads);
        Hosts h;
        // Selecting HV makes the host current and leaves no machine current.
        h.f.tree().Select(h.row(current ? "Web01" : "HV"));
        const auto web = h.f.machine(kWeb);
        JobSnapshot job;
        {
            TModelGuard g(h.f.core().ModelLock);
            // Set beforehand, so that the handler clearing it can be seen.
            web->GotMachineInfo = true;
            auto item = h.hv->ConcreteJobCollection->Add();
            item->Caption = caption;
            // The signal carries this copy, which stays usable after the lock is released.
            job = JobSnapshot::Of(*item);
        }
        // The fixture's clock moves only when told to, so a time 65000 ms back is the same value
        // in the handler and in the checks, and they can compare for equality. Both times start at
        // now, so a job that must not cause a read leaves them unequal to it.
        const TPollTime now = SteadyNow();
        h.hv->LastPoll = now;
        h.hv->LastGotConcreteJobs = now;
        emit h.f.core().OnJobComplete(h.hv->InstanceGUID, job);
        QCOMPARE(h.hv->LastPoll.load() == SteadyBeforeNow(65000), reads);
        QCOMPARE(h.hv->LastGotConcreteJobs.load() == SteadyBeforeNow(65000), reads);
        TModelGuard g(h.f.core().ModelLock);
        // A snapshot job also marks the machine's information as not read, so that it is fetched
        // again.
        QCOMPARE(web->GotMachineInfo, !reads);
    }

    // Expanding a host that is not connected connects it, shows "Connecting..." at once
    // while it does, then lists its machines and makes it current.
    void expandingConnects()
    {
        // A bare Fixture and not Hosts, since the host must still be unconnected when its row is
        // expanded.
        Fixture f;
        f.simHost(QStringLiteral("HV"), kHvMachines);
        auto host = f.registerHost(QStringLiteral("HV"));
        // Holds the connection attempt to HV at the gate until it is released, which gives the
        // test a moment in which the host is surely still connecting.
        auto gate = f.lab->faults().hang(hostsim::FaultMatch::connect({}, QStringLiteral("HV")), 1);
        QString stateDuring;
        // A start value that the check does not expect: if the timer never finds the row, the
        // comparison fails.
        int imageDuring = -2;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Before the attempt has reached the gate there is nothing to look at yet, so the
            // timer tries again 5 ms later.
            if (gate->waiting() == 0)
                return;
            if (TTreeNode *n = f.hostNode(host)) {
                stateDuring = n->Texts[StateCOL];
                imageDuring = f.form->MainTreeGetNodeImageIndex(*n, TImageKind::State);
            }
            // Released even when no row was found, or the expansion would go on waiting.
            gate->release();
        });
        // Started before the expansion, because expand() returns only once the host is connected.
        // The timer can fire in between only if events are still handled during that wait, so the
        // test also depends on the form staying responsive.
        watch.start();
        f.expand(host);
        watch.stop();
        QCOMPARE(stateDuring, QStringLiteral("Connecting..."));
        QCOMPARE(imageDuring, 20);
        QCOMPARE(host->Status.load(), ssConnected);
        QCOMPARE(f.form->CurrentServer(), host);
        QCOMPARE(f.childTexts(f.hostNode(host)), (QStringList{QStringLiteral("Old02"), QStringLiteral("Web01")}));
        QCOMPARE(f.hostNode(host)->Texts[StateCOL], QStringLiteral("Connected"));
    }

    // A host without Hyper-V is not connected again by expanding it; its state image says so.
    void noHyperVIsNotRetried()
    {
        Fixture f;
        f.hostWithoutHyperV(QStringLiteral("PLAIN"));
        auto host = f.registerHost(QStringLiteral("PLAIN"));
        f.expand(host);
        QCOMPARE(host->Status.load(), ssNoHyperV);
        // Counted after the first expansion, so its own attempt is included and any further one
        // would raise the number.
        const int connects = f.lab->log().count(hostsim::CallKind::Connect);
        // The row is closed first, so that the second expand() asks for an expansion again and
        // does not meet a row that is already open.
        f.tree().SetExpanded(f.hostNode(host), false);
        f.expand(host);
        QCOMPARE(f.lab->log().count(hostsim::CallKind::Connect), connects);
        QCOMPARE(f.form->MainTreeGetNodeImageIndex(*f.hostNode(host), TImageKind::State), 18);
        // No placeholder row either, unlike a connected host that has no machines.
        QCOMPARE(f.hostNode(host)->Count(), 0);
    }
};

CORVANA_TEST(TstSelection)
#include "tst_Selection.moc"
