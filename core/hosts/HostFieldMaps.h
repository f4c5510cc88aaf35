#pragma once
// What a host item and its collections take from the WMI classes its connection and its
// polls read, one map per class.
#include "core/hosts/HyperVServerItem.h"

#include "platform/wmi/FieldMap.h"

class THyperVNWSwitchItem;
class THyperVNWSwitchPortItem;
class TConcreteJobItem;
class TServerPhysicalDisksItem;
class TServerLogicalDisksItem;

namespace hostfields {

// Win32_OperatingSystem: the system's name, version, computer name and folders (the boot
// time is read apart: it fails alone).
const wmi::FieldMap<THyperVServerItem> &OperatingSystem();
// Msvm_VirtualSystemManagementServiceSettingData: the default folders of machines and disks.
const wmi::FieldMap<THyperVServerItem> &ServiceSettings();

// Msvm_VirtualSwitch, Msvm_SwitchPort, and Msvm_ConcreteJob (its date-times become the
// user's date-and-time text).
const wmi::FieldMap<THyperVNWSwitchItem> &Switches();
const wmi::FieldMap<THyperVNWSwitchPortItem> &SwitchPorts();
const wmi::FieldMap<TConcreteJobItem> &Jobs();

// Win32_DiskDrive and Win32_LogicalDisk (sizes in GiB), keys included.
const wmi::FieldMap<TServerPhysicalDisksItem> &PhysicalDisks();
const wmi::FieldMap<TServerLogicalDisksItem> &LogicalDisks();

} // namespace hostfields
