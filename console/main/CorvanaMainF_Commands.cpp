// The tree's menu and the commands on a machine: its state commands, removal, "Save" of its
// name and notes, and the preview size. Every command keeps the machine's key across
// anything that runs the event loop (a wrapper's wait, a message box) and looks the item
// up again afterwards.
#include "console/main/CorvanaMainF.h"

#include "console/widgets/ConsoleImages.h"

#include "console/dialogs/MessageDlg.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/PropertyChangeList.h"
#include "platform/runtime/PollClock.h"
#include "platform/runtime/Waits.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// Switches core polls off for a scope and on again in every case.
class PollsPaused {
public:
    PollsPaused(std::initializer_list<std::atomic<bool> *> polls) : m_polls(polls)
    {
        for (auto *p : m_polls)
            *p = false;
    }
    ~PollsPaused()
    {
        for (auto *p : m_polls)
            *p = true;
    }
    PollsPaused(const PollsPaused &) = delete;
    PollsPaused &operator=(const PollsPaused &) = delete;

private:
    std::vector<std::atomic<bool> *> m_polls;
};

} // namespace

void TCorvanaMainF::CreateCommands()
{
    const auto action = [this](const char *name, const QString &caption, int image) {
        auto *a = new QAction(ImageList1.Icon(image), caption, this);
        a->setObjectName(QLatin1String(name));
        a->setProperty("category", QStringLiteral("VM"));
        ActionList1 << a;
        return a;
    };
    StartVM = action("StartVM", QStringLiteral("Start VM"), 1);
    ShutdownOS = action("ShutdownOS", QStringLiteral("Shutdown OS"), 5);
    // Not the shutdown's picture: turning the machine off is a command of its own.
    PowerOFffVM = action("PowerOFffVM", QStringLiteral("Power OFF VM"), ConsoleImages::PowerOff);
    PauseVM = action("PauseVM", QStringLiteral("Pause VM"), 0);
    SuspendVM = action("SuspendVM", QStringLiteral("Suspend VM"), 28);
    RebootVM = action("RebootVM", QStringLiteral("Reboot VM"), 8);
    ResetVM = action("ResetVM", QStringLiteral("Reset VM"), 2);
    connect(StartVM, &QAction::triggered, this, [this] { StartVMExecute(); });
    connect(ShutdownOS, &QAction::triggered, this, [this] { ShutdownOSExecute(); });
    connect(PowerOFffVM, &QAction::triggered, this, [this] { PowerOFffVMExecute(); });
    connect(PauseVM, &QAction::triggered, this, [this] { PauseVMExecute(); });
    connect(SuspendVM, &QAction::triggered, this, [this] { SuspendVMExecute(); });
    connect(RebootVM, &QAction::triggered, this, [this] { RebootVMExecute(); });
    connect(ResetVM, &QAction::triggered, this, [this] { ResetVMExecute(); });

    // The items go in front of the host items the menu already holds.
    QAction *before = AddServer1;
    const auto separator = [&] { PopupMenu1->insertSeparator(before); };
    const auto item = [&](const char *name, const QString &caption, int image, std::function<void()> run) {
        auto *a = new QAction(ImageList1.Icon(image), caption, PopupMenu1);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, std::move(run));
        PopupMenu1->insertAction(before, a);
        return a;
    };
    // A menu item of an action: the action's caption, the item's own image.
    const auto actionItem = [&](const char *name, QAction *of, int image) {
        return item(name, of->text(), image, [of] { of->trigger(); });
    };
    Connect = item("Connect", QStringLiteral("Connect"), 22, [this] { ConnectClick(); });
    separator();
    Settings1 = item("Settings1", QStringLiteral("Settings..."), 23, [this] { Settings1Click(); });
    CDDVD1 = new QMenu(QStringLiteral("CD/DVD drives"), PopupMenu1);
    CDDVD1->setObjectName(QStringLiteral("CDDVD1"));
    CDDVD1->setIcon(ImageList1.Icon(36));
    CDDVD1->addSeparator();
    connect(CDDVD1, &QMenu::aboutToShow, this, [this] { CDDVD1Click(); });
    PopupMenu1->insertMenu(before, CDDVD1);
    separator();
    Start1 = actionItem("Start1", StartVM, 1);
    ShutdownOS1 = actionItem("ShutdownOS1", ShutdownOS, 5);
    PowerOFFVM1 = actionItem("PowerOFFVM1", PowerOFffVM, ConsoleImages::PowerOff);
    PauseVM1 = actionItem("PauseVM1", PauseVM, 0);
    SuspendVM1 = actionItem("SuspendVM1", SuspendVM, 3);
    RebootVM1 = actionItem("RebootVM1", RebootVM, 8);
    ResetVM1 = actionItem("ResetVM1", ResetVM, 2);
    Snapshot1 = item("Snapshot1", QStringLiteral("Snapshot"), 35, [this] { Snapshot1Click(); });
    separator();
    NewVM1 = item("NewVM1", QStringLiteral("New VM"), 19, [this] { NewVM1Click(); });
    RemoveVM1 = item("RemoveVM1", QStringLiteral("Remove VM"), 18, [this] { RemoveVM1Click(); });
    separator();
    AddServer1->setIcon(ImageList1.Icon(19));
    RemoveServer1->setIcon(ImageList1.Icon(18));

    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    MainTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MainTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(MainTree->viewport()->mapToGlobal(at)); });

    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(RadioGroup1, &QComboBox::activated, this, [this] { RadioGroup1CloseUp(); });
}

void TCorvanaMainF::PopupMenu1Popup()
{
    // The CD/DVD submenu is built anew each time it opens.
    CDDVD1->clear();
    CDDVD1->addSeparator();

    for (QAction *a : {NewVM1, Start1, ShutdownOS1, PowerOFFVM1, PauseVM1, SuspendVM1, RebootVM1, ResetVM1, Settings1,
                       Connect, RemoveVM1, RemoveServer1, Snapshot1, CDDVD1->menuAction()})
        a->setVisible(false);

    const TTreeNode *node = MainTree->FirstSelected();
    if (!node)
        return;
    const auto machine = node->Data.IsMachine() ? MachineByKey(node->Data) : nullptr;
    const auto host = node->Data.IsMachine() ? nullptr : ServerByKey(node->Data.HostKey);
    if (!machine && !host)
        return;

    NewVM1->setVisible(true);
    RemoveServer1->setVisible(host != nullptr);
    if (!machine)
        return;
    int state = 0;
    {
        TModelGuard guard(Corvana1->ModelLock);
        state = machine->EnabledState();
    }
    Connect->setVisible(true);
    Settings1->setVisible(true);
    CDDVD1->menuAction()->setVisible(true);
    Snapshot1->setVisible(true);
    Start1->setVisible(state != 2);
    ShutdownOS1->setVisible(state == 2);
    PowerOFFVM1->setVisible(state != 3);
    PauseVM1->setVisible(state == 2);
    SuspendVM1->setVisible(state == 2);
    ResetVM1->setVisible(state == 2);
    RemoveVM1->setVisible(state != 2);
    // RebootVM1 stays hidden.
}

void TCorvanaMainF::ConnectClick()
{
    if (const auto machine = CurrentMachine())
        ConnectRDP(machine);
}

HostError TCorvanaMainF::RunOnHost(const std::function<void()> &call)
{
    HostErrorScope errors;
    try {
        call();
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, QString()));
    } catch (...) {
        HostError::Report(HostError::Found(QStringLiteral("The operation failed."), QString()));
    }
    return errors.Error();
}

void TCorvanaMainF::RunStateCommand(const QString &command, const QString &stateText, const TStateCall &call,
                                    bool reconnectConsole)
{
    const TNodeData key = KeyOf(CurrentMachine());
    if (!key.IsMachine())
        return;
    QString elementName;
    if (const auto machine = MachineByKey(key)) {
        TModelGuard guard(Corvana1->ModelLock);
        elementName = machine->ElementName;
    }

    SetCMachine(nullptr);
    if (TTreeNode *node = FindDataInTree(key, true, nullptr))
        MainTree->Model()->SetText(node, StateCOL, stateText);
    // The wrapper waits and runs the event loop: only the key is held across it.
    const HostError failure = RunOnHost([&] { call(ServerByKey(key.HostKey), key.MachineKey); });
    // The host's polling thread reads its jobs in its next cycle.
    if (const auto host = ServerByKey(key.HostKey))
        host->LastGotConcreteJobs = SteadyBeforeNow(kDayMs);
    if (const auto again = MachineByKey(key))
        SetCMachine(again);
    if (failure.IsError()) {
        // Nothing changes on the host: the row shows the state it has, not the one asked for.
        RefreshClick();
        ShowHostError(command + QStringLiteral(" \"") + elementName + QLatin1Char('"'), failure, this);
        return;
    }
    Waits::processGuiEvents();
    if (reconnectConsole)
        ReconnectConsoleTab(key);
}

void TCorvanaMainF::StartVMExecute()
{
    RunStateCommand(StartVM->text(), QStringLiteral("Starting..."),
                    [this](const auto &h, const QString &n) { Corvana1->SetMachineState(n, 2, h); }, true);
}

void TCorvanaMainF::ShutdownOSExecute()
{
    RunStateCommand(ShutdownOS->text(), QStringLiteral("Shutting down..."),
                    [this](const auto &h, const QString &n) {
                        Corvana1->ShutdownMachine(n, QStringLiteral("Just do it..."), h);
                    }, false);
}

void TCorvanaMainF::PowerOFffVMExecute()
{
    RunStateCommand(PowerOFffVM->text(), QStringLiteral("Stopping..."),
                    [this](const auto &h, const QString &n) { Corvana1->SetMachineState(n, 3, h); }, false);
}

void TCorvanaMainF::PauseVMExecute()
{
    RunStateCommand(PauseVM->text(), QStringLiteral("Pausing..."),
                    [this](const auto &h, const QString &n) { Corvana1->SetMachineState(n, 9, h); }, false);
}

void TCorvanaMainF::SuspendVMExecute()
{
    RunStateCommand(SuspendVM->text(), QStringLiteral("Saving..."),
                    [this](const auto &h, const QString &n) { Corvana1->SetMachineState(n, 6, h); }, false);
}

void TCorvanaMainF::RebootVMExecute()
{
    RunStateCommand(RebootVM->text(), QStringLiteral("Reeboting..."),
                    [this](const auto &h, const QString &n) { Corvana1->SetMachineState(n, 10, h); }, false);
}

void TCorvanaMainF::ResetVMExecute()
{
    RunStateCommand(ResetVM->text(), QStringLiteral("Resetting..."),
                    [this](const auto &h, const QString &n) { Corvana1->SetMachineState(n, 11, h); }, false);
}

void TCorvanaMainF::RemoveVM1Click()
{
    TNodeData key;
    QString elementName;
    if (const auto machine = CurrentMachine()) {
        key = KeyOf(machine);
        TModelGuard guard(Corvana1->ModelLock);
        elementName = machine->ElementName;
    }
    if (!key.IsMachine())
        return;
    const QString question = QStringLiteral("Remove machine \"") + elementName + QStringLiteral("\"?");
    if (MessageDlg(question, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;

    PollsPaused paused{&Corvana1->PollMachinesActive, &Corvana1->PollFocusedMachineActive};
    const HostError failure =
        RunOnHost([&] { Corvana1->DestroyVirtualMachine(key.MachineKey, ServerByKey(key.HostKey)); });
    try {
        if (const auto host = ServerByKey(key.HostKey))
            host->ResetPolls();
        // A machine the host kept stays listed.
        if (!failure.IsError()) {
            SetCMachine(nullptr);
            if (const auto machine = MachineByKey(key))
                Corvana1->RemoveMachineItem(machine);
            ForgetRemovedMachine(key);
        }
        RefreshClick();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the removal of ") + key.MachineKey,
                              HostLabelOf(ServerByKey(key.HostKey)));
    }
    if (failure.IsError())
        ShowHostError(QStringLiteral("Removing \"") + elementName + QLatin1Char('"'), failure, this);
}

void TCorvanaMainF::Button2Click()
{
    const TNodeData key = KeyOf(CurrentMachine());
    if (!key.IsMachine())
        return;
    const QString name = ElementName->text();
    const QString notes = NotesMemo->toPlainText();
    PropertyChangeList values;
    values.AddObject(QStringLiteral("ElementName"), name);
    values.AddObject(QStringLiteral("Notes"), notes);
    bool saved = false;
    const HostError failure = RunOnHost([&] {
        saved = Corvana1->SetMachine_SettingData(key.MachineKey, QString(), ServerByKey(key.HostKey), values, QString());
    });
    // The tree shows the new name at its next rebuild; a change the host did not take is
    // not shown as made.
    if (failure.IsError()) {
        ShowHostError(QStringLiteral("Saving the name and notes"), failure, this);
        return;
    }
    if (!saved)
        return;
    if (const auto machine = MachineByKey(key)) {
        TModelGuard guard(Corvana1->ModelLock);
        machine->ElementName = name;
        machine->Notes = notes;
    }
}

void TCorvanaMainF::RadioGroup1CloseUp()
{
    Corvana1->ImageSize = RadioGroup1->currentIndex();
}

// The settings dialog, the new-machine wizard, the CD/DVD submenu and the snapshot command
// are connected by the work that builds them.
void TCorvanaMainF::Settings1Click() {}

void TCorvanaMainF::NewVM1Click() {}

void TCorvanaMainF::CDDVD1Click()
{
    // Built at most once per opening of the tree's menu, and never inside itself.
    if (GettingDVD || CDDVD1->actions().size() > 1)
        return;
    GettingDVD = true;
    // The drive items come with the machine's devices.
    GettingDVD = false;
}

void TCorvanaMainF::Snapshot1Click() {}

// The console tab and the settings dialog hold no machine yet.
void TCorvanaMainF::ReconnectConsoleTab(const TNodeData &) {}

void TCorvanaMainF::ForgetRemovedMachine(const TNodeData &) {}
