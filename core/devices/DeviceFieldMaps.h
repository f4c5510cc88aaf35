#pragma once
// What the machine resource reader takes from each of its three classes, in the order it
// fills the fields. The key (InstanceID) and the row's own path are read beside the maps.
#include "core/devices/HyperVDeviceItem.h"
#include "platform/wmi/FieldMap.h"

namespace devicefields {

// Controllers, drives and media (Msvm_ResourceAllocationSettingData).
const wmi::FieldMap<DeviceFields> &Resources();
// Msvm_SyntheticEthernetPortSettingData: the same with StaticMacAddress.
const wmi::FieldMap<DeviceFields> &SyntheticPorts();
// Msvm_EmulatedEthernetPortSettingData: as the synthetic adapters, without
// VirtualSystemIdentifiers (kept from an earlier read).
const wmi::FieldMap<DeviceFields> &EmulatedPorts();

} // namespace devicefields
