#pragma once
// What a simulated machine shows at a moment: its state in each Hyper-V view, its uptime,
// its processor and memory use, and a thumbnail of its screen. Everything is computed from
// the machine's entry in the host store and the injectable clock, so tests can predict it.
#include "platform/hostsim/Host.h"

#include <QDateTime>
#include <QVector>

namespace hostsim {

// The store's first-generation number for a state written in either generation's numbers.
quint16 canonicalEnabledState(quint16 anyGeneration);
// The number a view shows for a stored state.
quint16 enabledStateInView(quint16 stored, bool v2);

// Running or paused or on the way between: the machine has a worker process and an uptime.
bool isActive(const VirtualMachine &m);
bool isRunning(const VirtualMachine &m); // executing guest code: 2 or 32771

qint64 uptimeMs(const VirtualMachine &m, const QDateTime &nowUtc);
// Load of one virtual processor in percent, 0 unless the machine runs; it moves with time.
quint16 processorLoad(const VirtualMachine &m, int processor, const QDateTime &nowUtc);
// The machine's load: the mean over its processors.
quint16 machineLoad(const VirtualMachine &m, const QDateTime &nowUtc);
// The machine's load as the summary reports it: a share of the host's logical processors
// (the sum of its processors' loads over their count), so a machine with 2 processors
// fully busy on a host of 8 shows 25.
quint16 hostShareLoad(const VirtualMachine &m, quint32 hostLogicalProcessors, const QDateTime &nowUtc);
// The last 100 of those, one a second, oldest first.
QVector<quint16> loadHistory(const VirtualMachine &m, quint32 hostLogicalProcessors, const QDateTime &nowUtc);
// Memory in use in MB: 0 unless active; a dynamic machine's use moves between its bounds.
quint64 memoryUsageMb(const VirtualMachine &m, const QDateTime &nowUtc);

// The screen as RGB 5-6-5 pixels, rows from the top: a colour of the machine's own, with a
// mark of its state (running: a bright block moving along the bottom band; paused: two
// bars; saved and transitions: stripes). Empty for a machine that is off, which has no
// screen to show. A snapshot shows its machine's colour with a frame.
QVector<quint16> thumbnailPixels(const VirtualMachine &m, int width, int height, const QDateTime &nowUtc,
                                 const MachineSnapshot *snapshot = nullptr);

// Fills the machine's inventory fields from its lab entry (the host's lock is held).
void loadMachineInventory(VirtualMachine &m, const QJsonObject &entry, const QDateTime &nowUtc);

} // namespace hostsim
