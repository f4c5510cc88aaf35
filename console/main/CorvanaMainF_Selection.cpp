// The selection: the current host and machine, which steer the core's polling, the machine
// summary fill and the pages that fit the selection.
#include "console/main/CorvanaMainF.h"

#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/ServerInfoPage.h"
#include "console/main/pages/ServerSummaryPage.h"
#include "console/widgets/PageControl.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/Waits.h"

#include <QPointer>
#include <QScopeGuard>

void TCorvanaMainF::SetCServer(const std::shared_ptr<THyperVServerItem> &AServer)
{
    const QString previous = FCurrentServer;
    FCurrentServer = AServer ? AServer->InstanceGUID : QString();
    svrSummary->ShowHyperVSettingsFor(AServer);
    if (FCurrentServer == previous)
        return;

    Corvana1->DeSelectAll();
    Corvana1->CurrentServer = AServer;
    // Each page shows the new host (or nothing of the old one), in tab order; the active
    // page of a host's switches or disks fills at once.
    for (TMainPage *page : m_pages)
        page->ShowServer(FCurrentServer);
    try {
        ShowHidePages();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the pages"), HostLabelOf(AServer));
    }
    SelectCurrentServerRow();
}

void TCorvanaMainF::ClearMachinePages()
{
    // The machine summary of a machine that went with its host.
    setWindowTitle(QStringLiteral("Corvana"));
    for (TMainPage *page : m_pages)
        page->ClearMachine();
}

void TCorvanaMainF::SelectCurrentServerRow()
{
    if (!MainTree || m_selectingServerRow || FCurrentServer.isEmpty())
        return;
    const TTreeNode *selected = MainTree->FirstSelected();
    if (selected && selected->Data.HostKey == FCurrentServer)
        return;
    TTreeNode *row = FindDataInTree(TNodeData{FCurrentServer, QString()}, false, nullptr);
    if (!row)
        return;
    m_selectingServerRow = true;
    try {
        MainTree->Select(row);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("highlighting the current host's row"),
                              HostLabelOf(CurrentServer()));
    }
    m_selectingServerRow = false;
}

void TCorvanaMainF::SelectTreeRow(const TNodeData &key)
{
    if (TTreeNode *row = FindDataInTree(key, key.IsMachine(), nullptr))
        MainTree->Select(row);
}

void TCorvanaMainF::SetCMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    const TNodeData key = KeyOf(AMachine);
    // The same machine, and the core still has it focused: nothing to do.
    const bool coreAgrees = AMachine ? Corvana1->CurrentMachine.is(AMachine.get()) : !Corvana1->CurrentMachine.isSet();
    if (key == FCurrentMachine && coreAgrees)
        return;
    FCurrentMachine = key;

    Corvana1->DeSelectAll();
    // Its host's polling thread reads it in full (and its devices) and hands the result
    // over; the pages show what the model has until then.
    Corvana1->SelectMachineForPolling(AMachine);
    const bool wasSelecting = FSelecting;
    FSelecting = true;
    const auto restore = qScopeGuard([&] { FSelecting = wasSelecting; });
    try {
        if (AMachine)
            FillMachineSummary(false);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the summary of ") + key.MachineKey,
                              HostLabelOf(ServerByKey(key.HostKey)));
    }
    try {
        ShowHidePages();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the pages"), HostLabelOf(ServerByKey(key.HostKey)));
    }
}

void TCorvanaMainF::FillMachineSummary(bool pleaseWait)
{
    const TNodeData machineKey = FCurrentMachine;
    const auto before = MachineSnapshotOf(machineKey);
    if (!before)
        return;
    // The page's show reads the devices the polls have not read yet; a selection leaves
    // them to the polling thread.
    if (!before->GotDevices && pleaseWait && !FSelecting) {
        TPleaseWait wait(*this);
        // Messages ran: go on only while this machine is still the current one.
        if (!(FCurrentMachine == machineKey))
            return;
        Corvana1->GetVirtualMachineRecourcesInt(wmi::Services(), before->Name, ServerByKey(machineKey.HostKey), nullptr);
        if (!(FCurrentMachine == machineKey))
            return;
    }

    const auto machine = MachineSnapshotOf(machineKey);
    if (!machine)
        return;
    const QString elementName = machine->ElementName;
    setWindowTitle(QStringLiteral("Corvana [") + elementName + QLatin1Char(']'));
    // Each page shows the machine, in tab order: its summary, its snapshot tree.
    for (TMainPage *page : m_pages)
        page->ShowMachine(machineKey);
}

void TCorvanaMainF::ShowHidePages()
{
    try {
        TTabSheet *remembered = Pages->ActivePage();
        TPageSelection selection;
        selection.Machine = MachineSnapshotOf(FCurrentMachine).has_value();
        const auto host = ServerSnapshot(FCurrentServer);
        selection.Server = host.has_value();
        selection.Connected = host && host->Status == ssConnected;
        for (TMainPage *page : m_pages)
            Pages->SetTabVisible(page, page->TabShown(selection));
        if (remembered && remembered->TabVisible())
            return;
        if (selection.Machine)
            Pages->SetActivePage(vmSummary);
        else if (host)
            Pages->SetActivePage(SrvPerf);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the pages"), HostLabelOf(CurrentServer()));
    }
}
