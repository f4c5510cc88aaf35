// The handlers of the core's events: the tree follows every poll, the pages what is theirs.
#include "console/main/CorvanaMainF.h"

#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/ServerSummaryPage.h"

#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"

void TCorvanaMainF::onMachinesUpdated(const std::shared_ptr<THyperVServerItem> &)
{
    try {
        RefreshClick();
    } catch (...) {
    }
}

void TCorvanaMainF::onSelectedMachineUpdated(const std::shared_ptr<TVirtualMachineItem> &)
{
    try {
        RefreshClick();
        vmSummary->DrawProcessorChart();
    } catch (...) {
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
    }
}

void TCorvanaMainF::onServerPerfDataUpdated(const std::shared_ptr<THyperVServerItem> &)
{
    try {
        if (const TTreeNode *n = MainTree->FirstSelected(); n && n->Kind != TNodeKind::Machine)
            RefreshClick();
        svrSummary->ShowHyperVSettingsFor(CurrentServer());
    } catch (...) {
    }
}

void TCorvanaMainF::onJobComplete(const std::shared_ptr<THyperVServerItem> &,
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
    }
}
