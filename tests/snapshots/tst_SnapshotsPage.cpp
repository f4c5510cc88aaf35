// The "Snapshots" page on the main content form against a simulated host: the tree of the
// current machine, take, rename, apply (old memory back; a machine that does not stop in
// time refused with the host's code), remove one and remove a tree, each seen on the page
// once the host's job has completed; the selection found again after a rebuild.
#include "support/TestRegistry.h"
#include "tree/TreeFixture.h"

#include "platform/hostsim/MachineSnapshots.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using namespace treetest;
using hostsim::CallKind;

namespace {

const QString kChain = QStringLiteral("E0000000-0000-4000-8000-000000000001");
const QString kIdle = QStringLiteral("E0000000-0000-4000-8000-000000000002");
const QString kSlow = QStringLiteral("E0000000-0000-4000-8000-000000000003");

// Chain runs, with S1 <- S2 <- S3 (current); Idle is off with one snapshot taken at 512 MB;
// Slow runs and takes a minute to turn off.
const char *kMachines = R"([
  { "name": "E0000000-0000-4000-8000-000000000001", "elementName": "Chain", "enabledState": 2,
    "snapshots": [ { "id": "F0000000-0000-4000-8000-000000000001", "elementName": "S1" },
                   { "id": "F0000000-0000-4000-8000-000000000002", "elementName": "S2",
                     "parent": "F0000000-0000-4000-8000-000000000001" },
                   { "id": "F0000000-0000-4000-8000-000000000003", "elementName": "S3",
                     "parent": "F0000000-0000-4000-8000-000000000002" } ] },
  { "name": "E0000000-0000-4000-8000-000000000002", "elementName": "Idle", "enabledState": 3, "memoryMb": 2048,
    "snapshots": [ { "id": "F0000000-0000-4000-8000-000000000004", "elementName": "Small", "memoryMb": 512 } ] },
  { "name": "E0000000-0000-4000-8000-000000000003", "elementName": "Slow", "enabledState": 2, "turnOffMs": 60000,
    "snapshots": [ { "id": "F0000000-0000-4000-8000-000000000005", "elementName": "Before" } ] }
])";

struct Page {
    Fixture f;
    std::shared_ptr<hostsim::Host> sim;
    std::shared_ptr<THyperVServerItem> hv;
    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::optional<QString> typed;

    explicit Page(const QString &version = QStringLiteral("6.3.9600"))
    {
        sim = f.simHost(QStringLiteral("HV"), kMachines, version);
        hv = f.registerHost(QStringLiteral("HV"));
        f.expand(hv);
        SetMessageDlgHook([this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons buttons) {
            messages << text;
            return buttons.testFlag(QMessageBox::Cancel) ? answer : QMessageBox::Ok;
        });
        SetInputBoxHook([this](const QString &, const QString &, const QString &) { return typed; });
    }
    ~Page() { SetInputBoxHook({}); }

    TSnapshotsPage &page() const { return *f.form->SnapTab; }
    QTreeWidget &tree() const { return *page().SnapTree; }

    void show(const QString &machine)
    {
        f.tree().Select(f.machineNode(machine));
        f.pollFocused(f.machine(machine));
        f.form->SetActivePage(&page());
    }
    // The tree as text: a node's name, then its children in brackets.
    static QString render(const QTreeWidgetItem *n)
    {
        QStringList children;
        for (int i = 0; i < n->childCount(); ++i)
            children << render(n->child(i));
        return n->text(0) + (children.isEmpty() ? QString() : QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')'));
    }
    QString shown() const { return tree().topLevelItemCount() ? render(tree().topLevelItem(0)) : QString(); }
    QTreeWidgetItem *node(const QString &text) const
    {
        const auto found = tree().findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
    void select(const QString &text)
    {
        QTreeWidgetItem *n = node(text);
        QVERIFY2(n, qPrintable(text));
        tree().setCurrentItem(n);
    }
    QString selected() const
    {
        const auto items = tree().selectedItems();
        return items.isEmpty() ? QString() : items.front()->text(0);
    }
    // Lets the host's jobs finish and polls until the page has seen them.
    void jobsDone() { f.poll(hv, 6000); }
    int methodCalls(const QString &method) const
    {
        int n = 0;
        for (const hostsim::CallRecord &r : f.lab->log().of(CallKind::Method))
            n += r.method.compare(method, Qt::CaseInsensitive) == 0 ? 1 : 0;
        return n;
    }
    std::shared_ptr<hostsim::VirtualMachine> simMachine(const QString &name) const { return Fixture::simMachine(*sim, name); }
};

} // namespace

class SnapshotsPageTest : public QObject {
    Q_OBJECT
private slots:
    // The tree of the current machine, the machine's own settings below the snapshot it
    // descends from; the selection is found again after a rebuild at any depth, and is none
    // once its snapshot is gone.
    void treeAndReselection()
    {
        Page p;
        p.show(kChain);
        QCOMPARE(p.shown(), QStringLiteral("S1(S2(S3(Chain)))"));
        for (const QString &at : {QStringLiteral("S1"), QStringLiteral("S3"), QStringLiteral("Chain")}) {
            p.select(at);
            p.page().RefreSntreeClick();
            QCOMPARE(p.selected(), at);
        }
        p.select(QStringLiteral("S2"));
        {
            std::lock_guard l(p.sim->mutex());
            hostsim::removeSnapshot(*p.sim->hyperV().machine(kChain), QStringLiteral("F0000000-0000-4000-8000-000000000002"));
        }
        p.f.pollFocused(p.f.machine(kChain));
        QCOMPARE(p.shown(), QStringLiteral("S1(S3(Chain))"));
        QCOMPARE(p.selected(), QString());
    }

    // A snapshot taken shows below the one the machine came from once its job completed.
    void take()
    {
        Page p;
        p.show(kIdle);
        p.page().snapshotButton->click();
        QCOMPARE(p.methodCalls(QStringLiteral("CreateVirtualSystemSnapshot")), 1);
        p.jobsDone();
        QVERIFY2(p.shown().startsWith(QLatin1String("Small(Idle - (")) && p.shown().endsWith(QLatin1String(")(Idle))")),
                 qPrintable(p.shown()));
        QVERIFY(p.messages.isEmpty());
    }

    // The tree menu's "Snapshot" takes a snapshot of the current machine, the page shown or not.
    void snapshotCommand()
    {
        Page p;
        p.f.tree().Select(p.f.machineNode(kIdle));
        p.f.pollFocused(p.f.machine(kIdle));
        p.f.form->Commands->Action(TMachineCommandId::Snapshot)->trigger();
        QCOMPARE(p.methodCalls(QStringLiteral("CreateVirtualSystemSnapshot")), 1);
        p.jobsDone();
        QCOMPARE(int(p.simMachine(kIdle)->snapshots.size()), 2);
    }

    // A rename sends the new name and shows it; cancelled or unchanged it sends nothing; a
    // refused one is shown with the host's code and leaves the host connected.
    void rename_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message"); // part of the one message; empty: none
        QTest::newRow("renamed") << false << "Golden" << 1 << "Golden(Idle)" << "";
        QTest::newRow("cancelled") << true << "" << 0 << "Small(Idle)" << "";
        QTest::newRow("unchanged") << false << "Small" << 0 << "Small(Idle)" << "";
        QTest::newRow("refused") << false << QString(101, QLatin1Char('x')) << 1 << "Small(Idle)" << "32773";
    }
    void rename()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, typed);
        QFETCH(int, calls);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        Page p;
        p.show(kIdle);
        p.select(QStringLiteral("Small"));
        p.typed = cancel ? std::nullopt : std::optional<QString>(typed);
        p.f.lab->log().clear();
        p.page().renameSnapshotButton->click();
        QCOMPARE(p.methodCalls(QStringLiteral("ModifyVirtualSystem")), calls);
        QCOMPARE(p.shown(), shown);
        QCOMPARE(p.messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(p.messages[0].contains(message), qPrintable(p.messages[0]));
        QCOMPARE(p.hv->Status.load(), ssConnected);
        p.jobsDone();
        QCOMPARE(p.shown(), shown);
    }

    // Apply asks first; confirmed, the old memory is back once its job completed.
    void applyStopped()
    {
        Page p;
        p.show(kIdle);
        p.select(QStringLiteral("Small"));
        p.answer = QMessageBox::Cancel;
        p.page().applySnapshotButton->click();
        QCOMPARE(p.messages, QStringList{QStringLiteral(
                                 "Apply snapshot \"Small\" to \"Idle\"? Current state of machine will be lost!")});
        QCOMPARE(p.methodCalls(QStringLiteral("ApplyVirtualSystemSnapshot")), 0);
        p.answer = QMessageBox::Ok;
        p.page().applySnapshotButton->click();
        QCOMPARE(p.methodCalls(QStringLiteral("ApplyVirtualSystemSnapshot")), 1);
        QCOMPARE(p.methodCalls(QStringLiteral("RequestStateChange")), 0);
        QCOMPARE(p.shown(), QStringLiteral("Applying snapshot... Small(Idle)"));
        p.jobsDone();
        QCOMPARE(p.simMachine(kIdle)->memoryMb, quint64(512));
        QCOMPARE(p.shown(), QStringLiteral("Small(Idle)"));
        QCOMPARE(p.messages.size(), 2);
    }

    // A running machine is turned off and waited for while the polls go on; one that does
    // not stop within the wait is refused by the host, and its code is shown.
    void applyRunning_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<bool>("applied");
        QTest::newRow("stops in time") << kChain << "S2" << true;
        QTest::newRow("does not stop in time") << kSlow << "Before" << false;
    }
    void applyRunning()
    {
        QFETCH(QString, machine);
        QFETCH(QString, snapshot);
        QFETCH(bool, applied);
        Page p;
        p.show(machine);
        p.select(snapshot);
        // The clock moves and the host is polled while the page waits.
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { p.f.poll(p.hv, 100); });
        ticks.start(1);
        p.page().applySnapshotButton->click();
        ticks.stop();
        QCOMPARE(p.methodCalls(QStringLiteral("RequestStateChange")), 1);
        QCOMPARE(p.methodCalls(QStringLiteral("ApplyVirtualSystemSnapshot")), 1);
        if (applied) {
            QCOMPARE(p.messages.size(), 1); // the question
            p.jobsDone();
            // Siblings show in name order: the machine's own settings beside S3.
            QCOMPARE(p.shown(), QStringLiteral("S1(S2(Chain,S3))"));
        } else {
            QCOMPARE(p.messages.size(), 2);
            QVERIFY2(p.messages[1].contains(QLatin1String("32775")), qPrintable(p.messages[1]));
            QCOMPARE(p.shown(), QStringLiteral("Before(Slow)"));
        }
    }

    // Removing one snapshot hangs its children on its parent; removing a tree takes what
    // is below it. The machine's own settings are no snapshot to remove or apply.
    void removals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("version");
        QTest::newRow("one") << "removeSnapshotButton" << "S2" << "S1(Removing snapshot... S2(S3(Chain)))"
                             << "S1(S3(Chain))" << "6.3.9600";
        QTest::newRow("tree") << "removeTreeButton" << "S2" << "S1(Removing snapshot tree... S2(S3(Chain)))"
                              << "S1(Chain)" << "6.3.9600";
        QTest::newRow("own settings") << "removeSnapshotButton" << "Chain" << "S1(S2(S3(Chain)))" << "S1(S2(S3(Chain)))" << "6.3.9600";
        QTest::newRow("own settings, tree") << "removeTreeButton" << "Chain" << "S1(S2(S3(Chain)))"
                                            << "S1(S2(S3(Chain)))" << "6.3.9600";
        QTest::newRow("own settings, apply") << "applySnapshotButton" << "Chain" << "S1(S2(S3(Chain)))"
                                             << "S1(S2(S3(Chain)))" << "6.3.9600";
        QTest::newRow("one, first generation") << "removeSnapshotButton" << "S2" << "S1(Removing snapshot... S2(S3(Chain)))"
                                               << "S1(S3(Chain))" << "6.1.7601";
        QTest::newRow("own settings, first generation") << "removeSnapshotButton" << "Chain" << "S1(S2(S3(Chain)))"
                                                        << "S1(S2(S3(Chain)))" << "6.1.7601";
    }
    void removals()
    {
        QFETCH(QString, button);
        QFETCH(QString, target);
        QFETCH(QString, marked);
        QFETCH(QString, after);
        QFETCH(QString, version);
        Page p(version);
        p.show(kChain);
        p.select(target);
        p.f.lab->log().clear();
        p.page().findChild<QPushButton *>(button)->click();
        QCOMPARE(p.shown(), marked);
        const bool own = target == QLatin1String("Chain");
        QCOMPARE(p.messages, own ? QStringList{QStringLiteral("Please select a snapshot in the tree and retry!")}
                                 : QStringList{});
        QCOMPARE(p.f.lab->log().of(CallKind::Method).isEmpty(), own);
        p.jobsDone();
        QCOMPARE(p.shown(), after);
    }

    // Nothing selected: the commands that need a snapshot say so; a machine the host no
    // longer has leaves no node behind.
    void nothingSelectedAndMachineGone()
    {
        Page p;
        p.show(kChain);
        p.tree().clearSelection();
        p.tree().setCurrentItem(nullptr);
        for (QPushButton *b : {p.page().applySnapshotButton, p.page().removeSnapshotButton, p.page().removeTreeButton,
                               p.page().renameSnapshotButton})
            b->click();
        QCOMPARE(p.messages.size(), 4);
        for (const QString &m : p.messages)
            QCOMPARE(m, QStringLiteral("Please select a snapshot in the tree and retry!"));
        Fixture::removeMachine(*p.sim, kChain);
        p.f.poll(p.hv, 70000);
        p.page().RefreSntreeClick();
        QCOMPARE(p.tree().topLevelItemCount(), 0);
    }
};

CORVANA_TEST(SnapshotsPageTest)
#include "tst_SnapshotsPage.moc"
