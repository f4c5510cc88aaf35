// The handlers of the core's events: the tree follows every poll, the pages what is theirs.
#include "console/main/CorvanaMainF.h"

#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/ServerSummaryPage.h"
#include "console/main/pages/SnapshotsPage.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"

void TCorvanaMainF::onMachinesUpdated(const QString &AServer)
{
    if (!Corvana1)
        return;
    m_pendingTree.Hosts.insert(AServer);
    QueueTreeUpdate();
}

void TCorvanaMainF::onSelectedMachineUpdated(const MachineKey &AMachine)
{
    if (!Corvana1)
        return;
    // Its row and the processor chart only.
    m_pendingTree.Machines.insert(AMachine);
    m_pendingTree.ProcessorChart = true;
    QueueTreeUpdate();
}

void TCorvanaMainF::onMachineBitMapUpdated(const MachineKey &AMachine, const QImage &AThumb)
{
    if (!Corvana1)
        return;
    try {
        // Another machine's picture (a late notice after the selection moved) is not shown.
        if (FCurrentMachine.IsMachine() && FCurrentMachine == TNodeData{AMachine.HostKey, AMachine.Name}
            && CurrentMachine())
            vmSummary->ShowThumb(AThumb);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnMachineBitMapUpdated"), HostLabelOf(CurrentServer()));
    }
}

void TCorvanaMainF::onServerPerfDataUpdated(const QString &AServer)
{
    if (!Corvana1)
        return;
    try {
        if (const TTreeNode *n = MainTree->FirstSelected(); n && n->Kind != TNodeKind::Machine) {
            // The host's row (and its charts, when it is current).
            m_pendingTree.HostRows.insert(AServer);
            QueueTreeUpdate();
        }
        svrSummary->ShowHyperVSettingsFor(CurrentServer());
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnServerPerfDataUpdated"), HostLabelOf(ServerByKey(AServer)));
    }
}

void TCorvanaMainF::onJobComplete(const QString &AServer, const JobSnapshot &AJob)
{
    if (!Corvana1)
        return;
    try {
        if (!AJob.Caption.toUpper().contains(QLatin1String("SNAPSHOT")))
            return;
        // The core read the job's machine's snapshots before it announced the job.
        SnapTab->JobCompleted(AServer, AJob);
        if (!Corvana1->updateMachine(MachineOf(FCurrentMachine), [](TVirtualMachineItem &m) { m.GotMachineInfo = false; }))
            return;
        if (const auto host = ServerByKey(FCurrentMachine.HostKey))
            host->ResetPolls();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnJobComplete"), HostLabelOf(ServerByKey(AServer)));
    }
}
