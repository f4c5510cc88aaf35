#include "console/main/pages/SnapshotsPage.h"

#include "console/main/MainContext.h"
#include "console/widgets/ConsoleImages.h"

TSnapshotsPage::TSnapshotsPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("SnapTab"), QStringLiteral("Snapshots"), ConsoleImages::SnapshotsPage)
{
}

bool TSnapshotsPage::TabShown(const TPageSelection &selection) const
{
    return selection.Machine;
}

void TSnapshotsPage::ShowMachine(const TNodeData &)
{
    UpdateSnapShotTree();
}

void TSnapshotsPage::TreeRefreshed()
{
    if (Context.CurrentMachine() && IsActive())
        UpdateSnapShotTree();
}

void TSnapshotsPage::UpdateSnapShotTree()
{
    if (InSnaptreeUpdate)
        return;
}

void TSnapshotsPage::onSnapshot() {}
