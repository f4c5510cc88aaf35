#pragma once
// What the device changes and the adapter connection share: when a change the host took
// counts as done, and the deletion of a switch port the host's port list knows by path.
#include "platform/wmi/Scripting.h"

#include <QString>
#include <memory>

class TCorvana;
class THyperVServerItem;

namespace devicechanges {

// A connection to "root\virtualization" (or the one given), its management service and a
// machine's computer system (either null when the host lists none).
struct MachineSession {
    wmi::Services Services;
    wmi::Object Service, Machine;
};
// Step names what runs, for a failure raised on the way.
MachineSession OpenMachine(const wmi::Services &Given, const THyperVServerItem &Host, const QString &MachineName,
                           QString &Step);

// The longest wait for the job of a device change before it counts as not done.
constexpr int JobWaitSeconds = 120;

// Whether a change is done: ReturnValue 0, or 4096 and its job completed within
// JobWaitSeconds (on the clock, serving hand-offs). Any other outcome is reported
// (HostError) with the host's code.
bool Done(const wmi::Services &Services, const wmi::Object &OutParams, const QString &Method);
// Whether the job completed within JobWaitSeconds; a job that ended otherwise, one that did
// not end in time and a failure to read it are reported (HostError) as Method's.
bool JobDone(wmi::Object Job, const QString &Method);

// Deletes the port whose Path the host's port collection holds as PortPath (no call for an
// empty path or one it does not hold), and its item once the host deleted it.
void DeletePortOfPath(TCorvana &Core, const wmi::Services &Services, const std::shared_ptr<THyperVServerItem> &AServer,
                      const QString &PortPath);

} // namespace devicechanges
