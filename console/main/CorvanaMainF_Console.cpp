// The machines' console tabs, beside "Management" in the outer frame's page control.
#include "console/main/CorvanaMainF.h"

#include "console/consoletab/RDPF.h"
#include "console/frame/CorvanaF.h"
#include "console/main/MachineCommands.h"
#include "console/widgets/ConsoleImages.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "platform/runtime/Waits.h"

#include <QLayout>
#include <QTabWidget>

namespace {

// Opens, finds, reconnects and closes the tabs that show machines' consoles. The tab control
// itself is the list of open consoles: a tab belongs to the machine whose key its form holds, and
// a form that is closing is passed over in lookups. ConnectRDP reuses the form found that way or
// builds one, then connects it. With no outer frame there is no tab control, so nothing is found
// or opened.
QTabWidget *consoleTabs()
{
    return CorvanaForm ? CorvanaForm->HVTabsheetControl : nullptr;
}

// The console form docked in a tab; none for "Management", or a form that is closing.
TRDPForm *consoleFormIn(QWidget *sheet)
{
    // ConnectRDP puts the form in the sheet's layout, which makes it a direct child of the sheet.
    auto *form = sheet ? sheet->findChild<TRDPForm *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return form && !form->Closing() ? form : nullptr;
}

// What a host's console connects to: the host's own name, and for the local computer
// (no name, "." or "LOCALHOST") the computer's full name.
QString consoleServerOf(const QString &serverNameOrIP)
{
    // "localhost" in any letter case counts as local, while a name such as "HV01" is returned
    // unchanged.
    if (serverNameOrIP.isEmpty() || serverNameOrIP == QLatin1String(".")
        || serverNameOrIP.toUpper() == QLatin1String("LOCALHOST"))
        return TCorvana::GetFullQComputerName();
    return serverNameOrIP;
}

} // namespace

QMenu *TCorvanaMainF::MachineMenu() const
{
    return Commands ? Commands->Menu() : nullptr;
}

QWidget *TCorvanaMainF::FindRdpTabSheet(const TNodeData &machineKey) const
{
    QTabWidget *tabs = consoleTabs();
    QWidget *found = nullptr;
    for (int i = 0; tabs && i < tabs->count(); ++i)
        if (const TRDPForm *form = consoleFormIn(tabs->widget(i)); form && form->CurrentMachine == machineKey)
            found = tabs->widget(i);
    return found;
}

TRDPForm *TCorvanaMainF::ConsoleFormOf(const TNodeData &machineKey) const
{
    return consoleFormIn(FindRdpTabSheet(machineKey));
}

void TCorvanaMainF::ConnectRDP(const TNodeData &machineKey)
{
    QTabWidget *tabs = consoleTabs();
    const auto machine = Corvana1->machineSnapshot(MachineOf(machineKey));
    // A key whose machine has left the model opens no tab.
    if (!tabs || !machine)
        return;
    TRDPForm *form = ConsoleFormOf(machineKey);
    if (!form) {
        form = new TRDPForm(*this);
        CorvanaForm->Components.Add(form);
        auto *sheet = new TConsoleTabSheet;
        tabs->addTab(sheet, MainImages().Icon(ConsoleImages::Console), machine->ElementName);
        tabs->setCurrentWidget(sheet);
        form->TS = sheet;
        sheet->layout()->addWidget(form);

        // Runs before Connect. The server name is set anew for each new tab, but a console user
        // name or password already present is kept; only empty ones take the host's.
        Corvana1->updateHost(machineKey.HostKey, [](THyperVServerItem &h) {
            h.RDPServerNameOrIP = consoleServerOf(h.ServerNameOrIP);
            if (h.RDPUserName.isEmpty())
                h.RDPUserName = h.UserName;
            if (h.RDPPassword.isEmpty())
                h.RDPPassword = h.Password;
        });
        // From here on lookups by this key find the form.
        form->CurrentMachine = machineKey;
        form->show();
    }
    // Running GUI events can delete the form; the QPointer then turns null and the tab switch is
    // skipped.
    const QPointer<TRDPForm> connecting(form);
    form->Connect();
    Waits::processGuiEvents();
    if (connecting && connecting->TS)
        tabs->setCurrentWidget(connecting->TS);
    Waits::processGuiEvents();
}

void TCorvanaMainF::ConnectClick()
{
    if (CurrentMachine())
        ConnectRDP(FCurrentMachine);
}

void TCorvanaMainF::ReconnectConsoleTab(const TNodeData &machineKey)
{
    if (TRDPForm *form = ConsoleFormOf(machineKey))
        form->Connect();
}

void TCorvanaMainF::ForgetRemovedMachine(const TNodeData &machineKey)
{
    // Looks the machine up again after each close, because several tabs may show it.
    while (TRDPForm *form = ConsoleFormOf(machineKey))
        form->FormClose();
}

void TCorvanaMainF::CloseConsolesOfGoneMachines()
{
    QTabWidget *tabs = consoleTabs();
    if (!tabs || !Corvana1)
        return;
    for (int i = 0; i < tabs->count(); ++i)
        if (TRDPForm *form = consoleFormIn(tabs->widget(i)); form && !Corvana1->machineSnapshot(MachineOf(form->CurrentMachine)))
            form->FormClose();
}
