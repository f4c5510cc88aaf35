#pragma once
// The snapshot tree of a machine, built from its settings-data rows: the root is the first
// row whose Parent contains "NULL" (further such rows are not shown); a row's children are
// the rows whose Parent contains its InstanceID, in the rows' order, each followed at once
// by its own children. A row is placed once at most, so a Parent cycle in the host's data
// ends there instead of growing the tree for ever.
#include <QString>
#include <optional>
#include <vector>

struct SettingDataSnapshot;

struct TSnapshotTreeRow {
    QString InstanceID;
    QString Parent; // path text, "NULL" for none
    QString ElementName;
    int SettingType = 0;
    bool OwnSettings = false; // the machine's own settings, not a snapshot
};

struct TSnapshotTreeNode {
    TSnapshotTreeRow Row;
    std::vector<TSnapshotTreeNode> Children;
};

// The rows of a machine's settings data: the own settings are SettingType 3 on the first
// generation, a VirtualSystemType naming "System" on the second.
std::vector<TSnapshotTreeRow> SnapshotTreeRows(const std::vector<SettingDataSnapshot> &Settings);

std::optional<TSnapshotTreeNode> BuildSnapshotTree(const std::vector<TSnapshotTreeRow> &Rows);

