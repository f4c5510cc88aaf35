#pragma once
// The key of what a tree row, the selection or a page refers to: a host (HostKey, the host
// item's InstanceGUID) or a machine of a host (both keys; MachineKey is the machine's Name).
#include "core/model/ModelKeys.h"

#include <QString>

struct TNodeData {
    QString HostKey;
    QString MachineKey;
    bool IsMachine() const { return !MachineKey.isEmpty(); }
    friend bool operator==(const TNodeData &a, const TNodeData &b)
    {
        return a.HostKey == b.HostKey && a.MachineKey == b.MachineKey;
    }
};

// The core's key of a machine row's machine.
inline MachineKey MachineOf(const TNodeData &key) { return {key.HostKey, key.MachineKey}; }
