// The handlers of the core's events: the tree follows every poll, the pages what is theirs.
#include "console/main/CorvanaMainF.h"

#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/ServerSummaryPage.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"

void TCorvanaMainF::onMachinesUpdated(const std::shared_ptr<THyperVServerItem> &AServer)
{
    try {
        RefreshClick();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnMachinesUpdated"), HostLabelOf(AServer));
    }
}

void TCorvanaMainF::onSelectedMachineUpdated(const std::shared_ptr<TVirtualMachineItem> &)
{
    try {
        RefreshClick();
        vmSummary->DrawProcessorChart();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnSelectedMachineUpdated"), HostLabelOf(CurrentServer()));
    }
}

void TCorvanaMainF::onMachineBitMapUpdated(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    try {
        // Another machine's picture (a late notice after the selection moved) is not shown.
        const auto current = CurrentMachine();
        if (current && AMachine && current == AMachine)
            vmSummary->ShowThumb(FCurrentMachine);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnMachineBitMapUpdated"), HostLabelOf(CurrentServer()));
    }
}

void TCorvanaMainF::onServerPerfDataUpdated(const std::shared_ptr<THyperVServerItem> &AServer)
{
    try {
        if (const TTreeNode *n = MainTree->FirstSelected(); n && n->Kind != TNodeKind::Machine)
            RefreshClick();
        svrSummary->ShowHyperVSettingsFor(CurrentServer());
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnServerPerfDataUpdated"), HostLabelOf(AServer));
    }
}

void TCorvanaMainF::onJobComplete(const std::shared_ptr<THyperVServerItem> &AServer,
                                  const std::shared_ptr<TConcreteJobItem> &AJob)
{
    try {
        if (!AJob)
            return;
        QString caption;
        {
            TModelGuard guard(Corvana1->ModelLock);
            caption = AJob->Caption;
        }
        if (!caption.toUpper().contains(QLatin1String("SNAPSHOT")))
            return;
        const auto machine = CurrentMachine();
        if (!machine)
            return;
        std::shared_ptr<THyperVServerItem> host;
        {
            TModelGuard guard(Corvana1->ModelLock);
            machine->GotMachineInfo = false;
            host = machine->Host;
        }
        if (host)
            host->ResetPolls();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnJobComplete"), HostLabelOf(AServer));
    }
}
