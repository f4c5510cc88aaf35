/*
 * Shows a machine's snapshots as a tree and runs the commands on them. UpdateSnapShotTree redraws
 * from the rows the core holds; selecting a machine, showing the page, polls, finished snapshot
 * jobs and the Refresh command all lead to it. Apply and remove turn the selected node into keys,
 * mark it with a progress prefix and call the host through RunOnHost; on failure they put the old
 * name back and redraw before the error is shown. On success the prefix stays until a later
 * redraw. Rename sets no prefix and redraws in either case.
 */
#include "console/main/pages/SnapshotsPage.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "console/main/RunOnHost.h"
#include "console/main/pages/SnapshotTree.h"
#include "console/widgets/ConsoleImages.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/MachineStates.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/PropertyChangeList.h"
#include "core/snapshots/VirtualSystemSettingDataItem.h"
#include "platform/runtime/Waits.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <optional>
#include <tuple>
#include <QVBoxLayout>

namespace {

constexpr int NameColumn = 0;
// The identity of a node is kept apart from its text, because the text may carry a progress prefix
// and two snapshots may have the same name.
constexpr int InstanceIDRole = Qt::UserRole;

// The pictures of the two kinds of node.
enum SnapshotImage : int {
    OwnSettingsImage = ConsoleImages::Machine, // the machine's own current settings
    SnapshotNodeImage = ConsoleImages::Snapshot,
};

const QString kSelectSnapshot = QStringLiteral("Please select a snapshot in the tree and retry!");

// The kind of a job is told from its caption alone, whatever its case: "Creating Snapshot" and
// "creating snapshot" both match.
bool isSnapshotJob(const JobSnapshot &job) { return job.Caption.toUpper().contains(QLatin1String("SNAPSHOT")); }

} // namespace

TSnapshotsPage::TSnapshotsPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("SnapTab"), QStringLiteral("Snapshots"), ConsoleImages::SnapshotsPage)
{
    buttonPanel = new QWidget(this);
    buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    snapshotButton = PageButton(buttonPanel, "snapshotButton", QStringLiteral("Snapshot"));
    applySnapshotButton = PageButton(buttonPanel, "applySnapshotButton", QStringLiteral("Apply snapshot"));
    removeSnapshotButton = PageButton(buttonPanel, "removeSnapshotButton", QStringLiteral("Remove snapshot"));
    removeTreeButton = PageButton(buttonPanel, "removeTreeButton", QStringLiteral("Remove tree"));
    renameSnapshotButton = PageButton(buttonPanel, "renameSnapshotButton", QStringLiteral("Rename snapshot"));
    RefreSntree = PageButton(buttonPanel, "RefreSntree", QStringLiteral("Refresh"));
    auto *buttons = new QVBoxLayout(buttonPanel);
    for (QPushButton *b : {snapshotButton, applySnapshotButton, removeSnapshotButton, removeTreeButton,
                           renameSnapshotButton, RefreSntree})
        buttons->addWidget(b);
    buttons->addStretch(1);

    SnapTree = new QTreeWidget(this);
    SnapTree->setObjectName(QStringLiteral("SnapTree"));
    SnapTree->setColumnCount(1);
    SnapTree->setHeaderLabels({QStringLiteral("Name")});
    SnapTree->header()->resizeSection(NameColumn, 400);
    // With sorting on, siblings stand by name and not in the order of the rows they were built
    // from.
    SnapTree->setSortingEnabled(true);
    SnapTree->sortByColumn(NameColumn, Qt::AscendingOrder);
    SnapTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SnapTree->setIconSize(Context.MainImages().Size);
    // The selection shows only while the tree has the focus.
    ShowSelectionOnlyWithFocus(SnapTree);

    Snappopup = new QMenu(this);
    Snappopup->setObjectName(QStringLiteral("Snappopup"));
    SnapTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position in this signal is relative to the viewport, not to the tree widget with its
    // header, so it is mapped through the viewport; otherwise the menu would open too high by the
    // height of the header.
    connect(SnapTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { Snappopup->popup(SnapTree->viewport()->mapToGlobal(at)); });

    using Handler = void (TSnapshotsPage::*)();
    // One table wires each command twice, to its button and to a menu item, so the two cannot
    // drift apart. The menu captions are given here because some are longer than the button texts,
    // such as "Remove snapshot tree" for "Remove tree".
    const std::tuple<QPushButton *, const char *, Handler> commands[] = {
        {snapshotButton, "New Snapshot", &TSnapshotsPage::onSnapshot},
        {applySnapshotButton, "Apply snapshot (revert)", &TSnapshotsPage::onApplySnapshot},
        {removeSnapshotButton, "Remove snapshot", &TSnapshotsPage::onRemoveSnapshot},
        {removeTreeButton, "Remove snapshot tree", &TSnapshotsPage::onRemoveSnapshotTree},
        {renameSnapshotButton, "Rename snapshot", &TSnapshotsPage::onRenameSnapshot},
        {RefreSntree, "Refresh", &TSnapshotsPage::RefreSntreeClick}};
    for (const auto &[b, menuCaption, handler] : commands) {
        // The init capture copies the member pointer out of the structured binding, so the lambda
        // does not depend on the loop variable or the local table.
        connect(b, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
        QAction *item = Snappopup->addAction(QLatin1String(menuCaption));
        // The item is named after its button, for example "removeTreeButtonItem".
        item->setObjectName(b->objectName() + QStringLiteral("Item"));
        connect(item, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
    }

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(buttonPanel);
    layout->addWidget(SnapTree, 1);
}

bool TSnapshotsPage::TabShown(const TPageSelection &selection) const
{
    return selection.Machine;
}

// The key passed in is not used: the rebuild asks the context, so the context must already name
// the new machine when this is called.
void TSnapshotsPage::ShowMachine(const TNodeData &)
{
    UpdateSnapShotTree();
}

void TSnapshotsPage::ClearMachine()
{
    // A rebuild in progress holds pointers to nodes that clear() would delete, so the tree is left
    // to it.
    if (!InSnaptreeUpdate)
        SnapTree->clear();
}

void TSnapshotsPage::TreeRefreshed()
{
    if (Context.CurrentMachineKey().IsMachine() && IsActive())
        UpdateSnapShotTree();
}

void TSnapshotsPage::Shown()
{
    UpdateSnapShotTree();
}

void TSnapshotsPage::JobCompleted(const QString &hostKey, const JobSnapshot &job)
{
    const TNodeData key = Context.CurrentMachineKey();
    // The job must belong to the current machine on the current host. The host key is compared
    // exactly, the machine name without regard to case.
    if (!isSnapshotJob(job) || key.HostKey != hostKey ||
        job.ComputerSystemName.compare(key.MachineKey, Qt::CaseInsensitive) != 0)
        return;
    UpdateSnapShotTree();
}

QString TSnapshotsPage::InstanceIDOf(const QTreeWidgetItem *node)
{
    return node ? node->data(NameColumn, InstanceIDRole).toString() : QString();
}

QTreeWidgetItem *TSnapshotsPage::NodeOf(const QString &instanceId) const
{
    // Without this test an empty id would match a node that has no InstanceID, and "nothing
    // selected" would come back as a selection.
    if (instanceId.isEmpty())
        return nullptr;
    for (QTreeWidgetItemIterator it(SnapTree); *it; ++it)
        if (InstanceIDOf(*it) == instanceId)
            return *it;
    return nullptr;
}

// The order matters: the selected id is read before clear() deletes the nodes, and the new nodes
// are in place before that id is looked up again. Without a machine or a root row the tree simply
// stays empty.
void TSnapshotsPage::UpdateSnapShotTree()
{
    if (InSnaptreeUpdate)
        return;
    InSnaptreeUpdate = true;
    // Painting is held back until the end, so the cleared and half-filled tree is not drawn.
    SnapTree->setUpdatesEnabled(false);
    const QString selected = InstanceIDOf(SnapTree->selectedItems().value(0));
    SnapTree->clear();
    const TNodeData key = Context.CurrentMachineKey();
    // A machine that is gone shows nothing: no node outlives it.
    const std::optional<TSnapshotTreeNode> root =
        key.IsMachine() ? BuildSnapshotTree(SnapshotTreeRows(Context.Core().settingDataOf(MachineOf(key))))
                        : std::nullopt;
    if (root) {
        const TImageList &images = Context.MainImages();
        // A std::function is used because the lambda calls itself for the children. It captures by
        // reference, which is enough as it does not leave this block.
        std::function<void(QTreeWidgetItem *, const TSnapshotTreeNode &)> add = [&](QTreeWidgetItem *node,
                                                                                    const TSnapshotTreeNode &n) {
            node->setText(NameColumn, n.Row.ElementName);
            node->setData(NameColumn, InstanceIDRole, n.Row.InstanceID);
            node->setIcon(NameColumn, images.Icon(n.Row.OwnSettings ? OwnSettingsImage : SnapshotNodeImage));
            for (const TSnapshotTreeNode &child : n.Children)
                add(new QTreeWidgetItem(node), child);
        };
        add(new QTreeWidgetItem(SnapTree), *root);
        SnapTree->expandAll();
        // Nothing is selected again when there was no selection before or when the snapshot has
        // gone.
        if (QTreeWidgetItem *again = NodeOf(selected))
            SnapTree->setCurrentItem(again);
    }
    SnapTree->setUpdatesEnabled(true);
    InSnaptreeUpdate = false;
}

// Without a current machine this returns nullopt silently; the message appears only for a missing
// or unsuitable selection. With snapshotsOnly the machine's own settings are refused too, which is
// how remove and apply differ from rename.
std::optional<TSnapshotsPage::Chosen> TSnapshotsPage::ChosenSnapshot(bool snapshotsOnly)
{
    const TNodeData key = Context.CurrentMachineKey();
    if (!key.IsMachine())
        return std::nullopt;
    const QTreeWidgetItem *node = SnapTree->selectedItems().value(0);
    const QString id = InstanceIDOf(node);
    std::optional<SettingDataSnapshot> row;
    for (const SettingDataSnapshot &s : Context.Core().settingDataOf(MachineOf(key)))
        if (s.InstanceID == id)
            row = s;
    // The single row goes through SnapshotTreeRows so that the rule for own settings exists in one
    // place. If the core no longer has the row, own stays false and the node counts as a snapshot.
    const bool own = row && SnapshotTreeRows({*row}).front().OwnSettings;
    if (!node || id.isEmpty() || (snapshotsOnly && own)) {
        MessageDlg(kSelectSnapshot, QMessageBox::NoIcon, QMessageBox::Ok, &Context.Form());
        return std::nullopt;
    }
    // Copies are returned and not the node, since a redraw during a later question or wait deletes
    // the node.
    return Chosen{key, id, node->text(NameColumn), own};
}

// The prefix goes to the node for immediate display and to the core's row so that a redraw during
// the wait keeps it: "Base" becomes "Removing snapshot... Base" in both. Callers undo it by
// writing chosen.ElementName back to the row and redrawing.
void TSnapshotsPage::Mark(const Chosen &chosen, const QString &prefix)
{
    if (QTreeWidgetItem *node = NodeOf(chosen.InstanceID))
        node->setText(NameColumn, prefix + node->text(NameColumn));
    Context.Core().setSettingDataElementName(MachineOf(chosen.Machine), chosen.InstanceID, prefix + chosen.ElementName);
}

void TSnapshotsPage::ShowFailure(const QString &what, const HostError &failure)
{
    if (failure.IsError())
        ShowHostError(what, failure, &Context.Form());
}

void TSnapshotsPage::onSnapshot()
{
    const TNodeData key = Context.CurrentMachineKey();
    if (!key.IsMachine())
        return;
    // Only the node's text changes here, not the core's row, so a plain redraw is enough to take
    // the prefix away again.
    if (QTreeWidgetItem *node = SnapTree->selectedItems().value(0))
        node->setText(NameColumn, QStringLiteral("Taking snapshot... ") + node->text(NameColumn));
    HostError failure;
    {
        // The wait object lives in its own block, so it is gone before a failure is shown.
        const TPleaseWait wait(Context);
        const auto host = Context.ServerByKey(key.HostKey);
        failure = RunOnHost([&] { Context.Core().CreateVirtualSystemSnapshotInt(wmi::Services(), key.MachineKey, host); });
    }
    // On success the marked node stays as it is until the finished snapshot job, or a poll,
    // redraws the tree.
    if (failure.IsError())
        UpdateSnapShotTree();
    ShowFailure(QStringLiteral("Taking the snapshot"), failure);
}

// Both remove commands share this path and differ only in their texts and in the call to the host.
// The selected id is the snapshot itself in one case and the top of the subtree in the other.
void TSnapshotsPage::Removal(bool tree)
{
    const std::optional<Chosen> chosen = ChosenSnapshot(true);
    if (!chosen)
        return;
    Mark(*chosen, tree ? QStringLiteral("Removing snapshot tree... ") : QStringLiteral("Removing snapshot... "));
    HostError failure;
    {
        const TPleaseWait wait(Context);
        const auto host = Context.ServerByKey(chosen->Machine.HostKey);
        TCorvana &core = Context.Core();
        failure = RunOnHost([&] {
            if (tree)
                core.RemoveVirtualSystemSnapshotTreeInt(wmi::Services(), chosen->InstanceID, host);
            else
                core.RemoveVirtualSystemSnapshotInt(wmi::Services(), chosen->InstanceID, host);
        });
    }
    if (failure.IsError()) {
        // Refused: the snapshot stays, and so does its name.
        Context.Core().setSettingDataElementName(MachineOf(chosen->Machine), chosen->InstanceID, chosen->ElementName);
        // The name must be back in the core's row before this, because the redraw takes its texts
        // from there.
        UpdateSnapShotTree();
    }
    ShowFailure(tree ? QStringLiteral("Removing the snapshot tree") : QStringLiteral("Removing the snapshot"), failure);
}

void TSnapshotsPage::onRemoveSnapshot()
{
    Removal(false);
}

void TSnapshotsPage::onRemoveSnapshotTree()
{
    Removal(true);
}

// Asks, turns the machine off if needed, waits a limited time for that, then applies the snapshot.
// A failed turn-off skips both the wait and the apply, and its error is the one shown.
void TSnapshotsPage::onApplySnapshot()
{
    const std::optional<Chosen> chosen = ChosenSnapshot(true);
    if (!chosen)
        return;
    const MachineKey machine = MachineOf(chosen->Machine);
    // Needed for the machine's name in the question; a machine that has gone ends the command here
    // without a message.
    const auto before = Context.Core().machineSnapshot(machine);
    if (!before)
        return;
    const QString question = QStringLiteral("Apply snapshot \"%1\" to \"%2\"? Current state of machine will be lost!")
                                 .arg(chosen->ElementName, before->ElementName);
    if (MessageDlg(question, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, &Context.Form()) !=
        QMessageBox::Ok)
        return;
    // The question ran the event loop: the machine is looked up again.
    const auto confirmed = Context.Core().machineSnapshot(machine);
    if (!confirmed)
        return;
    Mark(*chosen, QStringLiteral("Applying snapshot... "));
    TCorvana &core = Context.Core();
    HostError failure;
    {
        // From here to the end of the block the event loop may run again, so machine and host are
        // looked up by key at each use instead of being held.
        const TPleaseWait wait(Context);
        // A machine that is off already is not asked to turn off (the host would refuse).
        if (confirmed->EnabledState != esOff) {
            failure = RunOnHost([&] {
                core.SetMachineStateInt(wmi::Services(), machine.Name, rsTurnOff,
                                        Context.ServerByKey(machine.HostKey));
            });
            if (!failure.IsError()) {
                // StopWaitMs is 20 * 100, so the wait lasts 2000 ms at most.
                const TPollTime deadline = SteadyNow() + corvana::Clock::Duration(StopWaitMs);
                Waits::pumpUntil(
                    [&] {
                        const auto m = core.machineSnapshot(machine);
                        // A machine that disappears also ends the wait; otherwise it would run to
                        // the deadline for a state that can no longer come.
                        return !m || m->EnabledState == esOff;
                    },
                    deadline);
            }
        }
        // The state is not tested again: if the deadline passed with the machine still running,
        // the apply is sent all the same and the host's answer decides. Only a failed turn-off or
        // a vanished machine prevents it.
        if (!failure.IsError() && core.machineSnapshot(machine))
            failure = RunOnHost([&] {
                core.ApplyVirtualSystemSnapshotInt(wmi::Services(), chosen->InstanceID, Context.ServerByKey(machine.HostKey));
            });
        // This and the reset of the polls run after a failure too, because the machine may have
        // been turned off although the apply did not succeed.
        core.updateMachine(machine, [](TVirtualMachineItem &m) { m.GotMachineInfo = false; });
        if (const auto host = Context.ServerByKey(machine.HostKey))
            host->ResetPolls();
    }
    if (failure.IsError()) {
        core.setSettingDataElementName(machine, chosen->InstanceID, chosen->ElementName);
        UpdateSnapShotTree();
    }
    ShowFailure(QStringLiteral("Applying the snapshot"), failure);
}

void TSnapshotsPage::onRenameSnapshot()
{
    // False lets the machine's own settings through, so their node can be renamed as well as a
    // snapshot.
    const std::optional<Chosen> chosen = ChosenSnapshot(false);
    if (!chosen)
        return;
    const std::optional<QString> name =
        InputBox(QStringLiteral("Rename snapshot"), QStringLiteral("Name"), chosen->ElementName, &Context.Form());
    // Cancelled, or nothing changed: nothing is sent.
    if (!name || *name == chosen->ElementName)
        return;
    const MachineKey machine = MachineOf(chosen->Machine);
    HostError failure;
    {
        const TPleaseWait wait(Context);
        PropertyChangeList changes;
        changes.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(*name));
        // The host is looked up only now, since the input box ran the event loop and the host may
        // have gone meanwhile.
        const auto host = Context.ServerByKey(machine.HostKey);
        failure = RunOnHost([&] {
            if (host)
                Context.Core().SetMachine_SettingData(machine.Name, chosen->InstanceID, host, changes, QString());
        });
    }
    // The new name is written to the core's row first, so the redraw below shows it at once
    // instead of the old name until the next poll.
    if (!failure.IsError())
        Context.Core().setSettingDataElementName(machine, chosen->InstanceID, *name);
    UpdateSnapShotTree();
    ShowFailure(QStringLiteral("Renaming the snapshot"), failure);
}

void TSnapshotsPage::RefreSntreeClick()
{
    UpdateSnapShotTree();
}
