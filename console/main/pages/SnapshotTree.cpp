/*
 * Turns flat settings rows into a tree in two steps: SnapshotTreeRows copies what the tree needs
 * from each row, then BuildSnapshotTree picks the root and addChildren grows it depth first. One
 * set of row indexes is shared by the whole descent, so a row placed in one branch is passed over
 * in the others.
 */
#include "console/main/pages/SnapshotTree.h"

#include "core/snapshots/VirtualSystemSettingDataItem.h"

#include <QSet>

namespace {

void addChildren(TSnapshotTreeNode &node, const std::vector<TSnapshotTreeRow> &rows, QSet<int> &placed)
{
    // Every text contains the empty text, so without this return a node lacking an InstanceID
    // would adopt every row not yet placed.
    if (node.Row.InstanceID.isEmpty())
        return;
    for (int i = 0; i < int(rows.size()); ++i) {
        if (placed.contains(i) || !rows[size_t(i)].Parent.contains(node.Row.InstanceID))
            continue;
        placed.insert(i);
        node.Children.push_back({rows[size_t(i)], {}});
        // The reference to back() stays valid during the recursion, which appends only to the
        // child's own Children and never to this vector.
        addChildren(node.Children.back(), rows, placed);
    }
}

} // namespace

std::vector<TSnapshotTreeRow> SnapshotTreeRows(const std::vector<SettingDataSnapshot> &Settings)
{
    std::vector<TSnapshotTreeRow> rows;
    rows.reserve(Settings.size());
    for (const SettingDataSnapshot &s : Settings)
        rows.push_back({s.InstanceID, s.Parent, s.ElementName, s.SettingType,
                        s.SettingType == 3 || s.VirtualSystemType.contains(QLatin1String("System"))});
    return rows;
}

std::optional<TSnapshotTreeNode> BuildSnapshotTree(const std::vector<TSnapshotTreeRow> &Rows)
{
    for (int i = 0; i < int(Rows.size()); ++i) {
        if (!Rows[size_t(i)].Parent.contains(QLatin1String("NULL")))
            continue;
        QSet<int> placed{i};
        TSnapshotTreeNode root{Rows[size_t(i)], {}};
        addChildren(root, Rows, placed);
        return root;
    }
    return std::nullopt;
}

