// The command table and its handlers. Every command keeps the machine's key across anything
// that runs the event loop (a wrapper's wait, a message box) and looks the item up again
// afterwards.
#include "console/main/MachineCommands.h"

#include "console/dialogs/VMSettingsF.h"
#include "console/wizards/NewVMWiz.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/CorvanaMainF.h"
#include "console/main/DvdMenu.h"
#include "console/main/RunOnHost.h"
#include "console/main/pages/SnapshotsPage.h"
#include "console/widgets/ConsoleImages.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/PollClock.h"
#include "platform/runtime/Waits.h"

#include <QAction>
#include <QMenu>

namespace {

// 24 × 60 × 60 × 1000 = 86,400,000 ms. RunStateCommand sets a host's last job read back by this
// much, so that the read counts as long overdue.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// Switches core polls off for a scope and on again in every case.
// Switches polls off while it lives, and back to what they were (a poll the user keeps off,
// such as the disks poll, stays off).
class PollsPaused {
public:
    // exchange stores false and returns the former value in one atomic step, so no change by
    // another thread can slip in between. Flags of {true, false} are both false during the scope
    // and return to true and false at its end.
    PollsPaused(std::initializer_list<std::atomic<bool> *> polls)
    {
        for (auto *p : polls)
            m_polls.emplace_back(p, p->exchange(false));
    }
    ~PollsPaused()
    {
        // Being in the destructor, this also runs on an early return or a caught exception. It
        // writes the remembered value over whatever was stored meanwhile, so a switch made during
        // the scope does not last.
        for (auto &[p, was] : m_polls)
            *p = was;
    }
    // A copy would write the remembered values back a second time, possibly while the other object
    // still needs the polls off.
    PollsPaused(const PollsPaused &) = delete;
    PollsPaused &operator=(const PollsPaused &) = delete;

private:
    std::vector<std::pair<std::atomic<bool> *, bool>> m_polls;
};

// When a command shows in the menu.
bool always(const TCommandTarget &) { return true; }
// Hides the row in the menu only. Its action is still created, and Run and ActionList still reach
// it.
bool never(const TCommandTarget &) { return false; }
bool anyRow(const TCommandTarget &t) { return t.Row; }
bool serverRow(const TCommandTarget &t) { return t.Server; }
bool machineRow(const TCommandTarget &t) { return t.Machine; }
bool running(const TCommandTarget &t) { return t.Machine && t.EnabledState == esRunning; }
// Any state other than esRunning and esOff passes both this rule and notOff, so such a machine is
// offered Start VM and Power OFF VM together.
bool notRunning(const TCommandTarget &t) { return t.Machine && t.EnabledState != esRunning; }
bool notOff(const TCommandTarget &t) { return t.Machine && t.EnabledState != esOff; }

using namespace ConsoleImages;
using C = TMachineCommands;
using Id = TMachineCommandId;

// A command that asks the host for a state of the machine.
TMachineCommand stateCommand(Id id, const char *name, const char *caption, int image,
                             bool (*visible)(const TCommandTarget &), const char *stateText,
                             TRequestedState requested, bool reconnects = false)
{
    TMachineCommand c{id, name, caption, image, visible, &C::onSetState};
    // A non-null StateText is also what marks a row as a state command: the constructor gives its
    // action the "VM" category and ActionList picks it by this field.
    c.StateText = stateText;
    c.Requested = requested;
    c.ReconnectsConsole = reconnects;
    return c;
}

// The shutdown asks the machine's guest, through its shutdown component, instead.
TMachineCommand shutdownCommand(Id id, const char *name, const char *caption, int image,
                                bool (*visible)(const TCommandTarget &), const char *stateText)
{
    // Requested keeps its default of rsStart here. That has no effect, because onShutdown never
    // reads it.
    TMachineCommand c{id, name, caption, image, visible, &C::onShutdown};
    c.StateText = stateText;
    return c;
}

TMachineCommand separated(TMachineCommand c)
{
    c.SeparatorAfter = true;
    return c;
}

TMachineCommand submenu(TMachineCommand c)
{
    c.Submenu = true;
    return c;
}

// The row order is the menu order and also the index into m_actions. The functions here assume one
// row per id and a single submenu row, since m_dvdMenu and DvdMenu hold one submenu.
const std::vector<TMachineCommand> kTable = {
    separated({Id::Connect, "Connect", "Connect", Console, machineRow, &C::onConnect}),
    {Id::Settings, "Settings", "Settings...", Settings, machineRow, &C::onSettings},
    separated(submenu({Id::CdDvdDrives, "CdDvdDrives", "CD/DVD drives", DvdDrive, machineRow, &C::onCdDvdDrives})),
    stateCommand(Id::StartVM, "StartVM", "Start VM", RunningMachine, notRunning, "Starting...", rsStart, true),
    shutdownCommand(Id::ShutdownOS, "ShutdownOS", "Shutdown OS", ShutdownMachine, running, "Shutting down..."),
    // Not the shutdown's picture: turning the machine off is a command of its own.
    stateCommand(Id::PowerOFffVM, "PowerOFffVM", "Power OFF VM", PowerOff, notOff, "Stopping...", rsTurnOff),
    stateCommand(Id::PauseVM, "PauseVM", "Pause VM", PausedMachine, running, "Pausing...", rsPause),
    stateCommand(Id::SuspendVM, "SuspendVM", "Suspend VM", SavedMachine, running, "Saving...", rsSave),
    stateCommand(Id::RebootVM, "RebootVM", "Reboot VM", RebootMachine, never, "Reeboting...", rsReboot),
    stateCommand(Id::ResetVM, "ResetVM", "Reset VM", ResetMachine, running, "Resetting...", rsReset),
    separated({Id::Snapshot, "Snapshot", "Snapshot", Snapshot, machineRow, &C::onSnapshot}),
    {Id::NewVM, "NewVM", "New VM", Disc, anyRow, &C::onNewMachine},
    separated({Id::RemoveVM, "RemoveVM", "Remove VM", ErrorCross, notRunning, &C::onRemoveMachine}),
    {Id::AddServer, "AddServer", "Add Server (Hyper-V Host)", Disc, always, &C::onAddServer},
    {Id::RemoveServer, "RemoveServer", "Remove Server", ErrorCross, serverRow, &C::onRemoveServer},
};

} // namespace

const std::vector<TMachineCommand> &TMachineCommands::Table()
{
    return kTable;
}

const TMachineCommand &TMachineCommands::Command(TMachineCommandId id)
{
    for (const TMachineCommand &c : kTable)
        if (c.Id == id)
            return c;
    // Reaching this point is undefined behaviour, so every id passed in must have a row in kTable.
    Q_UNREACHABLE();
}

TMachineCommands::TMachineCommands(TCorvanaMainF &form) : QObject(&form), m_form(form)
{
    m_menu = new QMenu(&form);
    m_menu->setObjectName(QStringLiteral("TreeMenu"));
    const TImageList &images = form.MainImages();
    // Each row pushes exactly one action, the submenu row included. Skipping one would shift all
    // later entries and make Action, ActionList and onMenuPopup work on the wrong commands.
    for (const TMachineCommand &c : kTable) {
        QAction *a = nullptr;
        if (c.Submenu) {
            m_dvdMenu = new QMenu(QString::fromUtf8(c.Caption), m_menu);
            m_dvdMenu->setObjectName(QLatin1String(c.Name));
            m_dvdMenu->setIcon(images.Icon(c.Image));
            // The lone separator is the "not built" state: onCdDvdDrives treats one action as
            // empty and more than one as already built.
            m_dvdMenu->addSeparator();
            DvdMenu = new TDvdMenu(m_form, *m_dvdMenu);
            connect(m_dvdMenu, &QMenu::aboutToShow, this, [this, &c] { (this->*c.Run)(c); });
            a = m_menu->addMenu(m_dvdMenu);
        } else {
            a = new QAction(images.Icon(c.Image), QString::fromUtf8(c.Caption), this);
            // Capturing c by reference works because it names an element of kTable, which has
            // static storage and is never changed, so it outlives the connection.
            connect(a, &QAction::triggered, this, [this, &c] { (this->*c.Run)(c); });
            m_menu->addAction(a);
        }
        a->setObjectName(QLatin1String(c.Name));
        if (c.StateText)
            a->setProperty("category", QStringLiteral("VM"));
        m_actions.push_back(a);
        if (c.SeparatorAfter)
            m_menu->addSeparator();
    }
    connect(m_menu, &QMenu::aboutToShow, this, [this] { onMenuPopup(); });
}

TMachineCommands::~TMachineCommands() = default;

QAction *TMachineCommands::Action(TMachineCommandId id) const
{
    // kTable and m_actions run in parallel, so the index of the row is the index of its action.
    for (size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].Id == id)
            return m_actions[i];
    return nullptr;
}

QList<QAction *> TMachineCommands::ActionList() const
{
    QList<QAction *> out;
    for (size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].StateText)
            out << m_actions[i];
    return out;
}

void TMachineCommands::Run(TMachineCommandId id)
{
    // The handler is called directly and the row's visibility rule is not consulted. A handler
    // therefore has to check for itself that there is a current machine or host to work on.
    const TMachineCommand &c = Command(id);
    (this->*c.Run)(c);
}

TCommandTarget TMachineCommands::TargetOf(const TCorvanaMainF &form)
{
    TCommandTarget t;
    const TTreeNode *node = form.MainTree->FirstSelected();
    if (!node)
        return t;
    if (node->Data.IsMachine()) {
        const auto machine = form.Core().machineSnapshot(MachineOf(node->Data));
        // A row whose machine has left the core yields the default target. All its flags are
        // false, so only rows with the always rule remain visible.
        if (!machine)
            return t;
        t.EnabledState = machine->EnabledState;
        t.Row = t.Machine = true;
    } else if (form.ServerByKey(node->Data.HostKey)) {
        t.Row = t.Server = true;
    }
    return t;
}

void TMachineCommands::onMenuPopup()
{
    // The CD/DVD submenu is built anew each time it opens.
    m_dvdMenu->clear();
    // Puts back the one separator the constructor added, since clear removed it as well. With the
    // count at 1 again, the next opening of the submenu rebuilds it.
    m_dvdMenu->addSeparator();
    const TCommandTarget target = TargetOf(m_form);
    // Every action is set on each opening, shown or hidden, so nothing carries over from the row
    // the menu opened on before.
    for (size_t i = 0; i < kTable.size(); ++i)
        m_actions[i]->setVisible(kTable[i].Visible(target));
}

void TMachineCommands::onConnect(const TMachineCommand &)
{
    m_form.ConnectClick();
}

void TMachineCommands::RunStateCommand(const TMachineCommand &command,
                                       const std::function<void(const TNodeData &key)> &call)
{
    const TNodeData key = m_form.CurrentMachineKey();
    if (!key.IsMachine())
        return;
    // The name is copied now because the error message needs it after the host call, when the
    // machine may no longer be in the core.
    QString elementName;
    if (const auto machine = m_form.Core().machineSnapshot(MachineOf(key)))
        elementName = machine->ElementName;
    else
        return;

    // The current machine steers the core's polling, so it is cleared for the length of the call
    // and set again below from a fresh lookup.
    m_form.SetCMachine(nullptr);
    // The text goes straight into the tree model and not into the core. A refused command can
    // therefore undo it with RefreshClick, which rebuilds the rows from the core.
    if (TTreeNode *node = m_form.FindDataInTree(key, true, nullptr))
        m_form.MainTree->Model()->SetText(node, StateCOL, QString::fromUtf8(command.StateText));
    // The wrapper waits and runs the event loop: only the key is held across it.
    const HostError failure = RunOnHost([&] { call(key); });
    // The host's polling thread reads its jobs in its next cycle.
    m_form.Core().updateHost(key.HostKey,
                             [](THyperVServerItem &h) { h.LastGotConcreteJobs = SteadyBeforeNow(kDayMs); });
    // Done before the result is examined, so the selection comes back after a refusal too. A
    // machine that vanished during the call leaves no machine current.
    if (const auto again = m_form.MachineByKey(key))
        m_form.SetCMachine(again);
    if (failure.IsError()) {
        // Nothing changes on the host: the row shows the state it has, not the one asked for.
        m_form.RefreshClick();
        ShowHostError(QString::fromUtf8(command.Caption) + QStringLiteral(" \"") + elementName + QLatin1Char('"'),
                      failure, &m_form);
        return;
    }
    Waits::processGuiEvents();
    // Reached only when the host accepted the command. In the table just the Start VM row asks for
    // it.
    if (command.ReconnectsConsole)
        m_form.ReconnectConsoleTab(key);
}

void TMachineCommands::onSetState(const TMachineCommand &command)
{
    // The host is looked up inside the lambda, at the moment of the call, and not held from
    // before. Borrowing command is enough, because RunStateCommand returns after the call has
    // ended.
    RunStateCommand(command, [this, &command](const TNodeData &key) {
        m_form.Core().SetMachineState(key.MachineKey, command.Requested, m_form.ServerByKey(key.HostKey));
    });
}

void TMachineCommands::onShutdown(const TMachineCommand &command)
{
    RunStateCommand(command, [this](const TNodeData &key) {
        m_form.Core().ShutdownMachine(key.MachineKey, QStringLiteral("Just do it..."), m_form.ServerByKey(key.HostKey));
    });
}

void TMachineCommands::onRemoveMachine(const TMachineCommand &)
{
    const TNodeData key = m_form.CurrentMachineKey();
    QString elementName;
    // Serves as the existence check as well as the source of the name: with no such machine there
    // is no question and nothing is removed.
    if (const auto machine = m_form.Core().machineSnapshot(MachineOf(key)))
        elementName = machine->ElementName;
    else
        return;
    const QString question = QStringLiteral("Remove machine \"") + elementName + QStringLiteral("\"?");
    // The message box runs the event loop, so only the key and the name are held across it.
    // Everything after it looks items up again.
    if (MessageDlg(question, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, &m_form) != QMessageBox::Ok)
        return;

    TCorvana &core = m_form.Core();
    // The polls stay off until the function returns, which covers the host call, the clean-up of
    // the model and the error message at the end. A poll in between could otherwise work on the
    // machine being removed.
    PollsPaused paused{&core.PollMachinesActive, &core.PollFocusedMachineActive};
    const HostError failure =
        RunOnHost([&] { core.DestroyVirtualMachine(key.MachineKey, m_form.ServerByKey(key.HostKey)); });
    // An exception while updating the display is logged and goes no further, so a failure reported
    // by the host still gets its message below.
    try {
        if (const auto host = m_form.ServerByKey(key.HostKey))
            host->ResetPolls();
        // A machine the host kept stays listed.
        if (!failure.IsError()) {
            // The machine stops being current before its item leaves the core, so the selection
            // does not refer to a removed machine. The item is looked up again and may already be
            // gone, in which case only the form has to forget it.
            m_form.SetCMachine(nullptr);
            if (const auto machine = m_form.MachineByKey(key))
                core.RemoveMachineItem(machine);
            m_form.ForgetRemovedMachine(key);
        }
        // Runs whether or not the removal succeeded, so the tree matches the core in both cases.
        m_form.RefreshClick();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the removal of ") + key.MachineKey,
                              HostLabelOf(m_form.ServerByKey(key.HostKey)));
    }
    if (failure.IsError())
        ShowHostError(QStringLiteral("Removing \"") + elementName + QLatin1Char('"'), failure, &m_form);
}

void TMachineCommands::onCdDvdDrives(const TMachineCommand &)
{
    // Built at most once per opening of the tree's menu, and never inside itself.
    if (GettingDVD || m_dvdMenu->actions().size() > 1)
        return;
    // Build can wait on the host and process events, so the submenu's aboutToShow may arrive again
    // before it returns. The flag turns that second call away.
    GettingDVD = true;
    try {
        const TNodeData key = m_form.CurrentMachineKey();
        // For a machine the core knows, Build adds at least one entry, a drive or "No Drives
        // found". That makes two actions with the separator, and a second opening builds nothing.
        // Without a machine the count stays at 1 and the next opening tries again.
        if (key.IsMachine())
            DvdMenu->Build(key);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("building the CD/DVD menu"),
                              HostLabelOf(m_form.CurrentServer()));
    }
    // Since catch (...) stops every exception above, this line is always reached. A flag left set
    // would keep the submenu from being built again.
    GettingDVD = false;
}

void TMachineCommands::onSnapshot(const TMachineCommand &)
{
    m_form.SnapTab->onSnapshot();
}

void TMachineCommands::onAddServer(const TMachineCommand &)
{
    m_form.onAddServer();
}

void TMachineCommands::onRemoveServer(const TMachineCommand &)
{
    m_form.onRemoveServer();
}

// The machine's devices are read again first; the dialog is one of its own, freed when closed.
void TMachineCommands::onSettings(const TMachineCommand &)
{
    const TNodeData key = m_form.CurrentMachineKey();
    if (!key.IsMachine())
        return;
    HostError failure;
    {
        // The inner block ends the wait display before any error message or the dialog appears.
        const TPleaseWait wait(m_form);
        failure = RunOnHost([&] {
            if (const auto host = m_form.ServerByKey(key.HostKey))
                m_form.Core().GetVirtualMachineRecourcesInt(wmi::Services(), key.MachineKey, host, nullptr);
        });
    }
    // A failed read does not stop the command: after the message the dialog still opens, with the
    // devices the core already has.
    if (failure.IsError())
        ShowHostError(QStringLiteral("Reading the machine's devices"), failure, &m_form);
    // The wait and the message box ran the event loop, so the machine may have gone meanwhile. The
    // dialog then is not created.
    if (!m_form.MachineByKey(key))
        return;
    auto *dialog = new TVMSettings(m_form, MachineOf(key), &m_form);
    dialog->setWindowFlag(Qt::Window);
    dialog->show();
    dialog->FormShow();
}

void TMachineCommands::onNewMachine(const TMachineCommand &)
{
    // The new machine belongs to the current host, so without one there is nothing to do. The
    // wizard receives only the core and this key, not a host item.
    const QString hostKey = m_form.CurrentServerKey();
    if (hostKey.isEmpty())
        return;
    TCorvana &core = m_form.Core();
    // The wizard reads and changes the new machine itself; the polls wait until it is done.
    PollsPaused paused{&core.PollFocusedMachineActive, &core.PollMachinesActive, &core.PollJobsActive,
                       &core.PollServerDisksActive, &core.PollServerPerfData};
    try {
        TNewVMXiz wizard(core, hostKey);
        const Waits::Pumping counted;
        // exec returns only when the wizard is closed, so paused keeps all five polls off for that
        // whole time and restores them as this function ends, also after a logged exception.
        wizard.exec();
    } catch (const std::exception &) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("the new-machine wizard"), hostKey);
    }
}
