#pragma once
// What a machine item (and its settings-data items) take from each WMI class the host's
// reads go through, one map per class, and the summary read's table of requested indices.
#include "core/machines/VirtualMachineItem.h"
#include "platform/wmi/FieldMap.h"

#include <vector>

namespace machinefields {

using wmi::Field;
using wmi::FieldMap;
using M = TVirtualMachineItem;
using S = TVirtualSystemSettingDataItem;

// The inventory: Msvm_ComputerSystem; the first generation's
// Msvm_VirtualSystemGlobalSettingData; the machine's own Msvm_VirtualSystemSettingData row
// (which holds the global settings on the second); the Msvm_HeartbeatComponent. Each field
// is read on its own.
const FieldMap<M> &ComputerSystem();
const FieldMap<M> &GlobalSettings();
const FieldMap<M> &OwnSettings();
const FieldMap<M> &Heartbeat();
// Every Msvm_VirtualSystemSettingData row into its settings-data item: the machine's own
// and each snapshot's. On the second generation the kind is told by VirtualSystemType,
// whose read is not guarded.
const FieldMap<S> &SettingData();

// The single readers, field after field: Msvm_ProcessorSettingData, Msvm_MemorySettingData
// (startup memory through its setter) and the global settings where each generation keeps
// them.
const FieldMap<M> &ProcessorSettings();
const FieldMap<M> &MemorySettings();
const FieldMap<M> &StoredGlobalSettings();

// One requested index of GetSummaryInformation: the element's property, and how its text
// fills the machine. Entries of one guard group (above 0) fail together and alone; a
// failure of an entry of group 0 ends the read. Listed in the order they are read.
struct SummaryField {
    int Index;
    Field<M> Fill;
    int Group = 0;
    bool SecondOnly = false;  // read only on a host of the second generation
    bool MemoryFallback = false; // a MemoryUsage that is no count: the memory settings are read
};
const std::vector<SummaryField> &Summary();

} // namespace machinefields
