#pragma once
// The standard classes of the simulated hosts, one installer per group of classes. To add
// classes: write an installer (a function taking Schema &) in a .cpp of this folder, declare
// it here and list it in the table of Installers.cpp with the namespaces it belongs to. An
// installer may look at s.version() and s.isV1()/isV2() to differ per host version or view;
// the superclasses it uses must be installed by an earlier line of the table.
#include "../Schema.h"

namespace hostsim {

void installStandardClasses(Schema &s);

// root\CIMV2
void installCimv2BaseClasses(Schema &s);      // CIM_ManagedSystemElement ... CIM_ComputerSystem, CIM_OperatingSystem
void installOperatingSystemClasses(Schema &s); // Win32_OperatingSystem, Win32_ComputerSystem
void installEventLogClasses(Schema &s);        // Win32_NTEventlogFile, Win32_NTLogEvent (EventLogProvider.h)
void installPingClasses(Schema &s);            // Win32_PingStatus
void installProcessClasses(Schema &s);         // CIM_Process, Win32_Process, Win32_ProcessStartup
void installCimv2DeviceBaseClasses(Schema &s); // CIM_LogicalDevice, CIM_Processor
void installPerfClasses(Schema &s);            // Win32_Processor, the processor and memory counters (PerfModel.h)

// root\CIMV2 and root\default
void installRegistryClasses(Schema &s); // StdRegProv

// root\virtualization and root\virtualization\v2 (one host store, two views)
void installVirtualizationBaseClasses(Schema &s); // CIM_ManagedElement ... CIM_ComputerSystem, CIM_Job, CIM_Dependency
void installComputerSystemClasses(Schema &s);     // Msvm_ComputerSystem
void installJobClasses(Schema &s);                // Msvm_ConcreteJob, Msvm_AffectedJobElement
// CIM_SettingData, CIM_LogicalDevice, CIM_Service and their first subclasses; the machine
// inventory: settings data, global settings, heartbeats, processors and memory settings,
// the management service with its summary and thumbnail methods.
void installMachineBaseClasses(Schema &s);
void installMachineClasses(Schema &s);
// root\virtualization only: switches, ports, LAN endpoints, the host's adapters behind them
// and the associations between them (NetworkModel.h).
void installNetworkClasses(Schema &s);

class ProviderContext;
class MethodCall;
struct VirtualMachine;
// The inventory values of a machine's Msvm_ComputerSystem row (uptime, process, times).
void fillMachineSystemRow(const ProviderContext &ctx, const VirtualMachine &m, wmi::ObjectData &row);

// The InstanceIDs of a machine's memory and processor settings rows.
QString memorySettingsInstanceId(const VirtualMachine &m);
QString processorSettingsInstanceId(const VirtualMachine &m);

// Run-state changes (StateChange.cpp): Msvm_ComputerSystem.RequestStateChange, and
// Msvm_ShutdownComponent with its InitiateShutdown.
void requestStateChange(MethodCall &call);
void installShutdownClasses(Schema &s);

// The first-generation management service's ModifyVirtualSystem,
// ModifyVirtualSystemResources and DestroyVirtualSystem (SystemModification.cpp).
void addSystemModificationMethods(ClassBuilder &vsms);
// CIM_SettingsDefineState and Msvm_SettingsDefineState: a machine and its current settings.
void installSettingsDefineStateClasses(Schema &s);

// Msvm_VirtualSystemManagementServiceSettingData, and the management service's
// ModifyServiceSettings (ManagementServiceClasses.cpp).
void installServiceSettingsClasses(Schema &s);
class MethodCall;
void modifyServiceSettings(MethodCall &call);

} // namespace hostsim
