// The tree's menu and the machine commands of the main content form, against simulated
// hosts whose polls the tests run themselves.
#include "tree/TreeFixture.h"
#include "support/TestRegistry.h"

#include "console/widgets/WizardControl.h"
#include "console/wizards/NewVMWiz.h"
#include <QApplication>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace treetest;

namespace {
const QString kRun = QStringLiteral("D0000000-0000-0000-0000-000000000002");
const QString kOff = QStringLiteral("D0000000-0000-0000-0000-000000000003");
const QString kSaved = QStringLiteral("D0000000-0000-0000-0000-000000000006");
const QString kBare = QStringLiteral("D0000000-0000-0000-0000-00000000000E");

const char *const kMachines = R"([
  { "name": "D0000000-0000-0000-0000-000000000002", "elementName": "Web", "enabledState": 2 },
  { "name": "D0000000-0000-0000-0000-000000000003", "elementName": "Build", "enabledState": 3, "notes": "nightly" },
  { "name": "D0000000-0000-0000-0000-000000000006", "elementName": "Mail", "enabledState": 32769 },
  { "name": "D0000000-0000-0000-0000-00000000000E", "elementName": "Appliance", "enabledState": 2,
    "integrationServices": false }
])";

// A connected host with the four machines, listed in the tree.
struct Commands : Fixture {
    std::shared_ptr<hostsim::Host> sim;
    std::shared_ptr<THyperVServerItem> host;

    explicit Commands(const QString &version = QStringLiteral("6.3.9600"))
    {
        sim = simHost(QStringLiteral("HV"), kMachines, version);
        host = registerHost(QStringLiteral("HV"));
        expand(host);
    }
    void select(const QString &machineName)
    {
        TTreeNode *n = machineNode(machineName);
        QVERIFY(n);
        tree().Select(n);
        QCOMPARE(form->CurrentMachine(), machine(machineName));
    }
    QString stateCell(const QString &machineName) const
    {
        const TTreeNode *n = machineNode(machineName);
        return n ? n->Texts[StateCOL] : QStringLiteral("(no row)");
    }
    // A read of all machines without the clock moving, and the tree rebuilt from it.
    void readNow()
    {
        core().GetVMSummaryInformationInt(wmi::Services(), QString(), host, QStringLiteral("3"),
                                          QString::fromLatin1(TCorvana::AllMachinesRequestedInfo), nullptr);
        form->RefreshClick();
    }
    QStringList calls(const QString &method) const
    {
        QStringList out;
        for (const hostsim::CallRecord &r : lab->log().of(hostsim::CallKind::Method))
            if (r.method == method)
                out << r.params.join(QLatin1Char('|'));
        return out;
    }
    QStringList shownItems() const
    {
        emit form->Commands->Menu()->aboutToShow();
        QStringList out;
        for (QAction *a : form->Commands->Menu()->actions())
            if (!a->isSeparator() && a->isVisible())
                out << (a->menu() ? a->menu()->objectName() : a->objectName());
        return out;
    }
};
} // namespace

class TstMachineCommands : public QObject {
    Q_OBJECT
private slots:
    // Each state command shows a picture of its own, in the menu and on its action.
    void everyStateCommandHasItsOwnPicture()
    {
        Commands f;
        TMachineCommands &commands = *f.form->Commands;
        const QList<QAction *> actions = commands.ActionList();
        QCOMPARE(actions.size(), 7);
        QList<QImage> menuPictures;
        for (QAction *action : actions) {
            QVERIFY2(commands.Menu()->actions().contains(action), qPrintable(action->text()));
            const QImage m = action->icon().pixmap(16, 16).toImage();
            QVERIFY2(!m.isNull(), qPrintable(action->text()));
            for (const QImage &other : menuPictures)
                QVERIFY2(other != m, qPrintable(action->text()));
            menuPictures << m;
        }
        // Settings, snapshots and the console show pictures too.
        for (TMachineCommandId id : {TMachineCommandId::Settings, TMachineCommandId::Snapshot, TMachineCommandId::Connect})
            QVERIFY2(!commands.Action(id)->icon().pixmap(16, 16).isNull(), qPrintable(commands.Action(id)->text()));
    }

    // What the menu shows by the selected row; "Reboot VM" never shows.
    void menuByRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("shown");
        const QStringList common{"Connect", "Settings", "CdDvdDrives"};
        QTest::newRow("running (2)") << kRun
                                     << common + QStringList{"ShutdownOS", "PowerOFffVM", "PauseVM", "SuspendVM",
                                                             "ResetVM", "Snapshot", "NewVM", "AddServer"};
        QTest::newRow("off (3)") << kOff << common + QStringList{"StartVM", "Snapshot", "NewVM", "RemoveVM", "AddServer"};
        QTest::newRow("saved (6)") << kSaved
                                   << common + QStringList{"StartVM", "PowerOFffVM", "Snapshot", "NewVM", "RemoveVM",
                                                           "AddServer"};
        QTest::newRow("host") << QStringLiteral("host") << QStringList{"NewVM", "AddServer", "RemoveServer"};
        QTest::newRow("nothing selected") << QString() << QStringList{"AddServer"};
    }
    void menuByRow()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, shown);
        Commands f;
        if (row == QLatin1String("host"))
            f.tree().Select(f.hostNode(f.host));
        else if (!row.isEmpty())
            f.select(row);
        else
            f.tree().clearSelection();
        QCOMPARE(f.shownItems(), shown);
        QVERIFY(!f.form->Commands->Action(TMachineCommandId::RebootVM)->isVisible());
    }

    // Each command sends its request, writes its text into the row, sets the host's job
    // poll back a day and selects the machine again; the polls then show the machine on its
    // way and at its target.
    void stateCommands_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("sent"); // RequestedState, or the shutdown's parameters
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("onTheWay");
        QTest::addColumn<QString>("target");
        struct Row {
            const char *action;
            QString machine;
            const char *sent, *text, *onTheWay, *target;
        };
        const Row rows[] = {
            {"StartVM", kOff, "RequestedState=2", "Starting...", "Starting...", "Running"},
            {"ShutdownOS", kRun, "Force=True|Reason=Just do it...", "Shutting down...", "Stopping...", "Stopped"},
            {"PowerOFffVM", kRun, "RequestedState=3", "Stopping...", "Stopping...", "Stopped"},
            {"PauseVM", kRun, "RequestedState=9", "Pausing...", "Pausing...", "Paused"},
            {"SuspendVM", kRun, "RequestedState=6", "Saving...", "Saving...", "Suspended"},
            {"RebootVM", kRun, "RequestedState=10", "Reeboting...", "Starting...", "Running"},
            {"ResetVM", kRun, "RequestedState=11", "Resetting...", "Starting...", "Running"},
            {"StartVM", kSaved, "RequestedState=2", "Starting...", "Starting...", "Running"},
        };
        for (const QString &version : {QStringLiteral("6.1.7601"), QStringLiteral("6.3.9600")})
            for (const Row &r : rows)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(version, r.action, r.machine.right(2))))
                    << version << r.action << r.machine << r.sent << r.text << r.onTheWay << r.target;
    }
    void stateCommands()
    {
        QFETCH(QString, version);
        QFETCH(QString, action);
        QFETCH(QString, machine);
        QFETCH(QString, sent);
        QFETCH(QString, text);
        QFETCH(QString, onTheWay);
        QFETCH(QString, target);
        Commands f(version);
        f.select(machine);
        f.lab->log().clear();
        QAction *command = f.form->findChild<QAction *>(action);
        QVERIFY(command);
        command->trigger();

        QStringList calls = f.calls(QStringLiteral("RequestStateChange")) + f.calls(QStringLiteral("InitiateShutdown"));
        for (QString &c : calls)
            c.remove(QStringLiteral("|TimeoutPeriod=NULL"));
        QCOMPARE(calls, sent.isEmpty() ? QStringList() : QStringList{sent});
        QCOMPARE(f.stateCell(machine), text);
        QCOMPARE(f.host->LastGotConcreteJobs.load(), f.clock->steady() - std::chrono::hours(24));
        QCOMPARE(f.form->CurrentMachine(), f.machine(machine));
        QVERIFY(f.core().CurrentMachine.is(f.machine(machine).get()));
        QCOMPARE(f.host->Status.load(), ssConnected);
        QCOMPARE(f.messages, QStringList());

        f.readNow();
        QCOMPARE(f.stateCell(machine), onTheWay);
        f.pollFocused(f.machine(machine));
        f.poll(f.host);
        QCOMPARE(f.stateCell(machine), target);
    }

    // A command the host refuses or fails shows the host's text and code, and the row shows
    // the state the machine has instead of the command's text.
    void refusedCommands_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("faultOn"); // a method that fails with fault, or none
        QTest::addColumn<quint32>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("a state the machine cannot take")
            << "StartVM" << kRun << QString() << 0u
            << "Start VM \"Web\" failed.\n\nRequestStateChange: Invalid state for this operation (code 32775)";
        QTest::newRow("access denied")
            << "PowerOFffVM" << kRun << "RequestStateChange" << quint32(wmi::wbem::AccessDenied)
            << "Power OFF VM \"Web\" failed.\n\nRequestStateChange: Access denied (code 0x80041003)";
        QTest::newRow("a failed shutdown")
            << "ShutdownOS" << kRun << "InitiateShutdown" << quint32(wmi::wbem::ProviderFailure)
            << "Shutdown OS \"Web\" failed.\n\nInitiateShutdown: Provider failure (code 0x80041004)";
        QTest::newRow("no shutdown without integration services")
            << "ShutdownOS" << kBare << QString() << 0u
            << "Shutdown OS \"Appliance\" failed.\n\nInitiateShutdown: The machine offers no shutdown: it is not "
               "running, or its integration services do not run.";
    }
    void refusedCommands()
    {
        QFETCH(QString, action);
        QFETCH(QString, machine);
        QFETCH(QString, faultOn);
        QFETCH(quint32, fault);
        QFETCH(QString, message);
        Commands f;
        f.select(machine);
        if (!faultOn.isEmpty())
            f.lab->faults().fail(hostsim::FaultMatch::method(faultOn), fault);
        f.form->findChild<QAction *>(action)->trigger();
        QCOMPARE(f.messages, QStringList{message});
        QCOMPARE(f.stateCell(machine), QStringLiteral("Running"));
        QCOMPARE(f.host->Status.load(), ssConnected);
        QCOMPARE(f.form->CurrentMachine(), f.machine(machine));
    }

    // A command holds only the machine's key across its wait: the machine and its row may
    // go meanwhile, and the command then selects nothing.
    void machineGoesDuringTheWait()
    {
        Commands f;
        f.select(kRun);
        const auto gate = f.lab->faults().hang(hostsim::FaultMatch::method(QStringLiteral("RequestStateChange")), 1);
        bool removed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (gate->waiting() > 0 && !removed) {
                removed = true;
                f.core().RemoveMachineItem(f.machine(kRun));
                f.form->RefreshClick();
                gate->release();
            }
        });
        watch.start(5);
        f.form->Commands->Action(TMachineCommandId::PowerOFffVM)->trigger();
        watch.stop();
        QVERIFY(removed);
        QVERIFY(!f.machineNode(kRun));
        QVERIFY(!f.form->CurrentMachine());
        QVERIFY(!f.core().CurrentMachine.isSet());
        QCOMPARE(f.host->LastGotConcreteJobs.load(), f.clock->steady() - std::chrono::hours(24));
        // The next read of all machines lists it again, on its way off.
        f.readNow();
        QCOMPARE(f.stateCell(kRun), QStringLiteral("Stopping..."));
    }

    // Asked first: Cancel removes nothing; OK removes the machine from its host and from
    // the tree, with the machine polls off meanwhile and on again afterwards.
    void removeVM_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Cancel") << false;
        QTest::newRow("OK") << true;
    }
    void removeVM()
    {
        QFETCH(bool, confirm);
        Commands f;
        f.select(kOff);
        QStringList asked;
        SetMessageDlgHook([&](const QString &text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
            asked << text;
            return icon == QMessageBox::Warning && buttons == (QMessageBox::Ok | QMessageBox::Cancel) && confirm
                       ? QMessageBox::Ok
                       : QMessageBox::Cancel;
        });
        // The host's removal waits until the test has seen the polls while it runs.
        const auto gate = f.lab->faults().hang(hostsim::FaultMatch::method(QStringLiteral("DestroyVirtualSystem")), 1);
        QList<bool> pollsDuring;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (gate->waiting() > 0 && pollsDuring.isEmpty()) {
                pollsDuring << f.core().PollMachinesActive.load() << f.core().PollFocusedMachineActive.load();
                gate->release();
            }
        });
        watch.start(5);
        f.form->Commands->Run(TMachineCommandId::RemoveVM);
        watch.stop();
        QCOMPARE(asked, QStringList{QStringLiteral("Remove machine \"Build\"?")});

        if (!confirm) {
            QVERIFY(f.calls(QStringLiteral("DestroyVirtualSystem")).isEmpty());
            QVERIFY(f.machineNode(kOff));
            QCOMPARE(f.form->CurrentMachine(), f.machine(kOff));
            QVERIFY(Fixture::simMachine(*f.sim, kOff));
            return;
        }
        QCOMPARE(pollsDuring, (QList<bool>{false, false}));
        QVERIFY(f.core().PollMachinesActive.load());
        QVERIFY(f.core().PollFocusedMachineActive.load());
        QVERIFY(!f.machine(kOff));
        QVERIFY(!f.form->FindDataInTree(TNodeData{f.host->InstanceGUID, kOff}, true, nullptr));
        QVERIFY(!f.form->CurrentMachine());
        QVERIFY(!f.core().CurrentMachine.isSet());
        f.poll(f.host);
        QVERIFY(!Fixture::simMachine(*f.sim, kOff));
        QCOMPARE(f.stateCell(kOff), QStringLiteral("(no row)"));
        QVERIFY(f.machineNode(kRun));
    }

    // "New VM" shows the wizard on the current host with the machine, focused-machine, job,
    // disk and performance polls off; afterwards each poll is as it was before (a poll the
    // user keeps off stays off). (The wizard's own work is tested with the wizard.)
    void newMachine()
    {
        Commands f;
        f.select(kOff);
        f.core().PollServerPerfData = true;
        f.core().PollServerDisksActive = false;
        QList<bool> pollsDuring;
        QString wizardHost;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *wizard = qobject_cast<TNewVMXiz *>(QApplication::activeModalWidget());
            if (!wizard)
                return;
            watch.stop();
            TCorvana &c = f.core();
            pollsDuring << c.PollMachinesActive.load() << c.PollFocusedMachineActive.load() << c.PollJobsActive.load()
                        << c.PollServerDisksActive.load() << c.PollServerPerfData.load();
            wizardHost = wizard->Host;
            wizard->jwWizard->cancelButton->click();
        });
        watch.start(5);
        f.form->Commands->Run(TMachineCommandId::NewVM);
        watch.stop();
        QCOMPARE(wizardHost, f.host->InstanceGUID);
        QCOMPARE(pollsDuring, (QList<bool>{false, false, false, false, false}));
        TCorvana &c = f.core();
        QCOMPARE((QList<bool>{c.PollMachinesActive, c.PollFocusedMachineActive, c.PollJobsActive,
                              c.PollServerDisksActive, c.PollServerPerfData}),
                 (QList<bool>{true, true, true, false, true}));
        QVERIFY(f.calls(QStringLiteral("DefineVirtualSystem")).isEmpty());
    }

    // A removal the host refuses is shown with its text and code, and the machine stays
    // listed and current.
    void refusedRemoval()
    {
        Commands f;
        f.select(kOff);
        f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("DestroyVirtualSystem")),
                             wmi::wbem::AccessDenied);
        f.form->Commands->Run(TMachineCommandId::RemoveVM);
        QCOMPARE(f.messages, (QStringList{QStringLiteral("Remove machine \"Build\"?"),
                                          QStringLiteral("Removing \"Build\" failed.\n\n"
                                                         "DestroyVirtualSystem: Access denied (code 0x80041003)")}));
        QVERIFY(f.machineNode(kOff));
        QCOMPARE(f.form->CurrentMachine(), f.machine(kOff));
        QVERIFY(f.core().PollMachinesActive.load());
    }

    // "Save" writes the name and notes to the host; the row shows the new name at the next
    // rebuild. A rename the host refuses returns at once, keeps the host connected, shows
    // the host's text and code and nothing as saved.
    void saveNameAndNotes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("taken") << QStringLiteral("Build <2> & \"co\"") << true;
        QTest::newRow("refused") << QString(101, QLatin1Char('b')) << false;
    }
    void saveNameAndNotes()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        Commands f(QStringLiteral("6.1.7601"));
        f.select(kOff);
        QCOMPARE(f.form->vmSummary->ElementName->text(), QStringLiteral("Build"));
        f.form->vmSummary->ElementName->setText(name);
        f.form->vmSummary->NotesMemo->setPlainText(QStringLiteral("weekly"));
        const auto steady = f.clock->steady();
        f.form->vmSummary->saveNameAndNotesButton->click();
        QCOMPARE(f.clock->steady(), steady); // no time-out was waited out
        QCOMPARE(f.host->Status.load(), ssConnected);
        QCOMPARE(f.messages, taken ? QStringList()
                                   : QStringList{QStringLiteral("Saving the name and notes failed.\n\n"
                                                                "ModifyVirtualSystem: Invalid parameter (code 32773)")});
        QCOMPARE(Fixture::simMachine(*f.sim, kOff)->elementName, taken ? name : QStringLiteral("Build"));
        QCOMPARE(Fixture::simMachine(*f.sim, kOff)->notes, taken ? QStringLiteral("weekly") : QStringLiteral("nightly"));
        f.form->RefreshClick();
        QCOMPARE(f.machineNode(kOff)->Texts[TreeCOL], taken ? name : QStringLiteral("Build"));
    }

    // The preview size box sets the thumbnail size the core asks for.
    void previewSize()
    {
        Commands f;
        f.select(kRun);
        f.form->vmSummary->previewSizeBox->setCurrentIndex(2);
        emit f.form->vmSummary->previewSizeBox->activated(2);
        QCOMPARE(f.core().ImageSize.load(), 2);
        f.form->vmSummary->previewSizeBox->setCurrentIndex(1);
        emit f.form->vmSummary->previewSizeBox->activated(1);
        QCOMPARE(f.core().ImageSize.load(), 1);
    }
};

CORVANA_TEST(TstMachineCommands)
#include "tst_MachineCommands.moc"
