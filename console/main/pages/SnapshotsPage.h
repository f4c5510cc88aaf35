#pragma once
// The "Snapshots" page of the current machine: its snapshot tree. The tree and its commands
// come with the work that builds this page; UpdateSnapShotTree is where it fills, and
// onSnapshot is the tree menu's "Snapshot".
#include "console/main/pages/MainPage.h"

class TSnapshotsPage : public TMainPage {
    Q_OBJECT
public:
    explicit TSnapshotsPage(TMainContext &context);

    bool TabShown(const TPageSelection &selection) const override;
    void ShowMachine(const TNodeData &machineKey) override;
    // Follows the polls while the page is active.
    void TreeRefreshed() override;

    // Rebuilds the snapshot tree of the current machine; never inside itself.
    void UpdateSnapShotTree();
    // Takes a snapshot of the current machine.
    void onSnapshot();

    bool InSnaptreeUpdate = false;
};
