#pragma once
// The behaviour of the standard classes, one bind function per group of classes; the
// classes themselves are described in classes/*.mof. To give a class behaviour: write its
// hooks in a bind function (a function taking Bindings &) in a .cpp of this folder, declare
// it here and list it in StandardProviders.cpp. The same hooks serve every namespace that
// describes the class.
#include "platform/hostsim/Provider.h"

namespace hostsim {

struct StoredDrive;

void bindStandardClasses(Bindings &b);

// root\CIMV2
void bindOperatingSystemClasses(Bindings &b); // Win32_OperatingSystem, Win32_ComputerSystem
void bindEventLogClasses(Bindings &b);        // Win32_NTEventlogFile, Win32_NTLogEvent (EventLogProvider.h)
void bindPingClasses(Bindings &b);            // Win32_PingStatus
void bindProcessClasses(Bindings &b);         // Win32_Process
void bindPerfClasses(Bindings &b);            // Win32_Processor, the processor and memory counters (PerfModel.h)
void bindFileClasses(Bindings &b);            // Win32_LogicalDisk, CIM_DataFile, Win32_Directory (FileStore.h)
void bindOpticalDriveClasses(Bindings &b);    // Win32_CDROMDrive (the file store's CD drives)
// The DeviceID that Win32_CDROMDrive gives a CD drive of the file store.
QString cdromDeviceId(const StoredDrive &d);
void bindDiskClasses(Bindings &b);            // Win32_DiskDrive, Win32_DiskPartition, Win32_LogicalDiskToPartition

// root\CIMV2 and root\default
void bindRegistryClasses(Bindings &b); // StdRegProv

// root\virtualization and root\virtualization\v2 (one host store, two views)
void bindComputerSystemClasses(Bindings &b); // Msvm_ComputerSystem
void bindJobClasses(Bindings &b);            // Msvm_ConcreteJob, Msvm_AffectedJobElement
// The machine inventory: settings data, global settings, heartbeats, processors and memory
// settings, the management service with its summary and thumbnail methods.
void bindMachineClasses(Bindings &b);
// root\virtualization only: the machines' resource allocation settings and the default
// instances of each kind (MachineResources.h).
void bindResourceClasses(Bindings &b);
// root\virtualization only: switches, ports, LAN endpoints, the host's adapters behind them
// and the associations between them (NetworkModel.h).
void bindNetworkClasses(Bindings &b);
// Msvm_VirtualSwitchManagementService: switches, ports and host adapters made and removed.
void bindSwitchManagementClasses(Bindings &b);
// Msvm_ImageManagementService: the store's virtual hard disks (FileStore.h).
void bindImageClasses(Bindings &b);

struct VirtualMachine;
// The inventory values of a machine's Msvm_ComputerSystem row (uptime, process, times).
void fillMachineSystemRow(const ProviderContext &ctx, const VirtualMachine &m, wmi::ObjectData &row);

// The InstanceIDs of a machine's memory and processor settings rows.
QString memorySettingsInstanceId(const VirtualMachine &m);
QString processorSettingsInstanceId(const VirtualMachine &m);

// Run-state changes (StateChange.cpp): Msvm_ComputerSystem.RequestStateChange, and
// Msvm_ShutdownComponent with its InitiateShutdown.
void requestStateChange(MethodCall &call);
void bindShutdownClasses(Bindings &b);

// The first-generation management service's ModifyVirtualSystem,
// ModifyVirtualSystemResources and DestroyVirtualSystem, and Msvm_SettingsDefineState: a
// machine and its current settings (SystemModification.cpp).
void bindSystemModificationClasses(Bindings &b);

// The first-generation management service's AddVirtualSystemResources and
// RemoveVirtualSystemResources: a machine's resources (ResourceChanges.cpp).
void bindResourceChangeClasses(Bindings &b);

// The first-generation management service's DefineVirtualSystem: a new machine, off, with
// its settings and folder (MachineDefinition.cpp).
void bindMachineDefinitionClasses(Bindings &b);

// The first-generation management service's snapshot methods (SnapshotClasses.cpp).
void bindSnapshotClasses(Bindings &b);

// Msvm_VirtualSystemManagementServiceSettingData, and the management service's
// ModifyServiceSettings (ManagementServiceClasses.cpp).
void bindServiceSettingsClasses(Bindings &b);

} // namespace hostsim
