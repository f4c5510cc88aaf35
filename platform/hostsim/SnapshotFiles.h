#pragma once
// The configuration file Hyper-V keeps of each snapshot, in the machine's snapshot folder
// (its data root's "Snapshots" subfolder, named by the snapshot's GUID and ".xml"), and the
// snapshot's registration file of the same name in
// "C:\ProgramData\Microsoft\Windows\Hyper-V\Snapshots\". Each of the snapshot's hard disks
// is a "pathname" element with its path, followed by its "type" element. Used under the
// host's lock.
#include <QByteArray>
#include <QString>

namespace hostsim {

class Host;
struct VirtualMachine;
struct MachineSnapshot;

// The configuration file's text of a snapshot.
QByteArray snapshotConfigurationText(const VirtualMachine &m, const MachineSnapshot &s);
// Writes both files of every snapshot of the host's machines (after the lab loaded them);
// a snapshot whose folder lies on no drive of the host gets none.
void writeSnapshotFiles(Host &host);
// Both files of one snapshot, when it is taken; under the host's lock.
void writeSnapshotFilesOf(Host &host, const VirtualMachine &m, const MachineSnapshot &s);
// Deletes both files of a snapshot that is gone; under the host's lock.
void removeSnapshotFilesOf(Host &host, const VirtualMachine &m, const QString &id);

} // namespace hostsim
