#pragma once
// A machine's snapshots in the host store: each keeps a copy of the machine's settings and
// resources at the moment it was taken (MachineConfiguration), linked to the snapshot it
// descends from; the machine's own settings descend from the snapshot last taken or applied
// (VirtualMachine::currentSnapshot). Used under the host's lock.
//
// A lab file lists a machine's snapshots in the order they were taken:
//
//     "snapshots": [
//       { "id": "GUID", "elementName": "Before the update", "created": "2025-09-14T20:01:00Z",
//         "parent": "GUID of the snapshot it was taken from",
//         "memoryMb": 2048, "processors": 2,        // what differed then (default: as now)
//         "disks": ["C:\\VMs\\Web01.vhdx"] } ],     // the paths of its hard disks, in order
//     "currentSnapshot": "GUID",                    // default: the last one listed
//     "turnOffMs": 5000                             // turning the machine off runs this long
//
// A snapshot of the lab holds the machine's devices as loaded, with the paths of its hard
// disks replaced by its "disks" in order.
#include "platform/hostsim/Host.h"

namespace hostsim {

// The machine's settings and resources as they stand.
MachineConfiguration configurationOf(const VirtualMachine &m);

MachineSnapshot *findSnapshot(VirtualMachine &m, const QString &id); // id case-insensitive
const MachineSnapshot *findSnapshot(const VirtualMachine &m, const QString &id);

// The machine of the host a snapshot belongs to; null when no machine has it.
std::shared_ptr<VirtualMachine> machineOfSnapshot(const Host &host, const QString &id);

// Adds a snapshot taken from the configuration; it descends from the machine's current
// snapshot and becomes it.
void addSnapshot(VirtualMachine &m, MachineSnapshot snapshot);
// Brings the snapshot's settings and resources back (adapters take their switch ports
// again) and makes it the current one; the machine is then off, or saved when the
// snapshot was taken while it was active. False when the machine has no such snapshot.
bool applySnapshot(Host &host, VirtualMachine &m, const QString &id);
// Removes one snapshot; its children descend from its parent instead.
bool removeSnapshot(VirtualMachine &m, const QString &id);
// Removes a snapshot and every snapshot below it.
bool removeSnapshotTree(VirtualMachine &m, const QString &id);

// The name the provider gives a new snapshot: the machine's name and when it was taken,
// in the host's local time ("Web01 - (12/26/2026 - 9:45:05 PM)").
QString newSnapshotName(const VirtualMachine &m, const QDateTime &utc, int utcOffsetMinutes);

// Gives the host's lab snapshots their configurations (after the machines' resources are
// loaded). Throws corvana::Exception for a bad entry.
void loadSnapshotConfigurations(Host &host);

} // namespace hostsim
