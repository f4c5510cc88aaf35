// The selection: the current host and machine, which steer the core's polling, and the
// pages that fit them.
#include "console/main/CorvanaMainF.h"

#include "console/widgets/LoadChart.h"
#include "console/widgets/PageControl.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "eventlog/zkWMIEventLogList.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

void TCorvanaMainF::SetCServer(const std::shared_ptr<THyperVServerItem> &AServer)
{
    const QString previous = FCurrentServer;
    FCurrentServer = AServer ? AServer->InstanceGUID : QString();
    if (HVSettings)
        HVSettings->setVisible(AServer && AServer->Status == ssConnected);
    if (FCurrentServer == previous)
        return;

    Corvana1->DeSelectAll();
    Corvana1->CurrentServer = AServer;
    if (!AServer)
        ClearServerFields();
    if (AServer) {
        QString user, password, name, description, vmPath, vhd;
        double pageSize = 20;
        int interval = 30000;
        {
            TModelGuard guard(Corvana1->ModelLock);
            user = AServer->UserName;
            password = AServer->Password;
            name = AServer->ServerNameOrIP;
            description = AServer->Description;
            vmPath = AServer->DefaultVMPath;
            vhd = AServer->DefaultVHDPath;
            pageSize = AServer->EventLogList->PageSize;
            interval = AServer->EventLogList->UpdateIntervall;
        }
        if (Edit2)
            Edit2->setText(user);
        if (Edit3)
            Edit3->setText(password);
        if (Edit1)
            Edit1->setText(name);
        if (Edit4)
            Edit4->setText(description);
        if (VMpath)
            VMpath->setText(vmPath);
        if (vhdPath)
            vhdPath->setText(vhd);
        if (NrRecords)
            NrRecords->setText(QString::number(pageSize, 'g', QLocale::FloatingPointShortest));
        if (Refreshintv)
            Refreshintv->setText(QString::number(interval / 1000.0, 'g', QLocale::FloatingPointShortest));
        try {
            if (PageControl1->ActivePage() == svrNet)
                svrNetShow();
            else if (PageControl1->ActivePage() == SvrDisks)
                UpdateServerDrives();
        } catch (...) {
            corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the host's page"), HostLabelOf(AServer));
        }
    }
    try {
        ShowHidePages();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the pages"), HostLabelOf(AServer));
    }
    SelectCurrentServerRow();
}

void TCorvanaMainF::ClearServerFields()
{
    // A host that is no longer current leaves nothing of itself on the pages.
    for (QLineEdit *field : {Edit1, Edit2, Edit3, Edit4, VMpath, vhdPath})
        if (field)
            field->clear();
    if (Chart2) {
        Chart2->SetValues(0, {});
        Chart2->SetValues(1, {});
    }
}

void TCorvanaMainF::ClearMachineFields()
{
    // The machine summary of a machine that went with its host.
    setWindowTitle(QStringLiteral("Corvana"));
    if (ElementName)
        ElementName->clear();
    if (NotesMemo)
        NotesMemo->clear();
    if (StatusEd)
        StatusEd->clear();
    if (Image1)
        Image1->clear();
    if (Chart1)
        Chart1->SetValues(0, {});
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

void TCorvanaMainF::SetCMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    const TNodeData key = KeyOf(AMachine);
    // The same machine, and the core still has it focused: nothing to do.
    const bool coreAgrees = AMachine ? Corvana1->CurrentMachine.is(AMachine.get()) : !Corvana1->CurrentMachine.isSet();
    if (key == FCurrentMachine && coreAgrees)
        return;
    FCurrentMachine = key;

    Corvana1->DeSelectAll();
    try {
        Corvana1->DOSelectMachine(AMachine);
    } catch (...) {
        // The machine is current all the same; the polls read it again.
        corvana::LogSwallowed(lcConsole(), QStringLiteral("selecting the machine ") + key.MachineKey,
                              HostLabelOf(ServerByKey(key.HostKey)));
    }
    try {
        if (AMachine)
            FillMachineSummary(key, false);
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

void TCorvanaMainF::ShowHidePages()
{
    try {
        TTabSheet *remembered = PageControl1->ActivePage();
        const bool machine = CurrentMachine() != nullptr;
        const auto host = CurrentServer();
        const bool hostOnly = host && !machine;
        const bool connected = hostOnly && host->Status == ssConnected;
        PageControl1->SetTabVisible(svrSummary, hostOnly);
        PageControl1->SetTabVisible(SrvPerf, connected);
        PageControl1->SetTabVisible(vmSummary, machine);
        PageControl1->SetTabVisible(svrNet, connected);
        PageControl1->SetTabVisible(SnapTab, machine);
        PageControl1->SetTabVisible(SvrDisks, connected);
        if (remembered && remembered->TabVisible())
            return;
        if (machine)
            PageControl1->SetActivePage(vmSummary);
        else if (host)
            PageControl1->SetActivePage(SrvPerf);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the pages"), HostLabelOf(CurrentServer()));
    }
}
