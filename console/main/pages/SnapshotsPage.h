#pragma once
// The "Snapshots" page of the current machine: its snapshot tree (SnapshotTree.h) with the
// buttons, and the tree's menu, to take a snapshot, apply one, remove one or a whole
// subtree, rename one and show the tree again.
//
// The tree shows the settings data the core holds of the machine; the polling thread keeps
// it current, and after a snapshot job the core reads it again before it announces the job,
// so the page rebuilds then. The page keeps keys only (the machine's host and Name, the
// snapshot's InstanceID and name) across every question, input box and wait, and finds the
// node again afterwards. Each command calls the host on the GUI thread behind
// "Please wait..."; a refusal or failure is shown with the host's text and code.
#include "console/main/pages/MainPage.h"

#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HostError.h"

class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TSnapshotsPage : public TMainPage {
    Q_OBJECT
public:
    explicit TSnapshotsPage(TMainContext &context);

    bool TabShown(const TPageSelection &selection) const override;
    void ShowMachine(const TNodeData &machineKey) override;
    void ClearMachine() override;
    // Follows the polls while the page is active.
    void TreeRefreshed() override;
    void Shown() override;
    // A finished job of the host: a snapshot job of the current machine rebuilds the tree.
    void JobCompleted(const QString &hostKey, const JobSnapshot &job);

    // Rebuilds the snapshot tree of the current machine and selects the snapshot that was
    // selected, wherever it now stands; never inside itself.
    void UpdateSnapShotTree();

    // The commands, on the buttons and in the tree's menu alike.
    void onSnapshot();
    void onApplySnapshot();
    void onRemoveSnapshot();
    void onRemoveSnapshotTree();
    void onRenameSnapshot();
    void RefreSntreeClick();

    // The InstanceID a node stands for; empty for none.
    static QString InstanceIDOf(const QTreeWidgetItem *node);

    // How long the apply waits for the machine to stop, on the clock: 20 rounds of 100 ms.
    static constexpr int StopWaitMs = 20 * 100;

    bool InSnaptreeUpdate = false;

    QWidget *buttonPanel = nullptr;
    QPushButton *snapshotButton = nullptr;
    QPushButton *applySnapshotButton = nullptr;
    QPushButton *removeSnapshotButton = nullptr;
    QPushButton *removeTreeButton = nullptr;
    QPushButton *renameSnapshotButton = nullptr;
    QPushButton *RefreSntree = nullptr;
    QTreeWidget *SnapTree = nullptr; // one column "Name"
    QMenu *Snappopup = nullptr;

private:
    struct Chosen {
        TNodeData Machine;
        QString InstanceID;
        QString ElementName;
        bool OwnSettings = false;
    };
    // The selected node and the current machine; nullopt (after saying so) when there is
    // no snapshot to act on.
    std::optional<Chosen> ChosenSnapshot(bool snapshotsOnly);
    QTreeWidgetItem *NodeOf(const QString &instanceId) const;
    // Marks the node and the row's name with a prefix until the next read of the settings.
    void Mark(const Chosen &chosen, const QString &prefix);
    void Removal(bool tree);
    void ShowFailure(const QString &what, const HostError &failure);
};
