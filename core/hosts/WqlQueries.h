#pragma once
// Every query text the core sends, each built here by a function named for what it asks;
// a value stands in a text only through Quoted or Containing, which escape it as a WQL
// string. Callers never put a query text together themselves.
#include <QString>

namespace wql {

// The value in double quotes, escaped (TCorvana::StringAsWQLString).
QString Quoted(const QString &Value);
// The value as a LIKE pattern that finds it anywhere: "%value%", escaped.
QString Containing(const QString &Value);

// ---- root\CIMV2 ----
QString operatingSystem();
QString computerSystemMemory();
QString logicalProcessors();
// The host's disks, volumes and which partition each volume lies on.
QString diskDrives();
QString logicalDisks();
QString logicalDiskToPartition();
QString processorLoad();
QString memoryLoad();
// The local computer's ping of an address: its answer, and why there was none.
QString pingAnswer(const QString &Address);
QString pingStatus(const QString &Address);
QString cdromDrives();
// The file (never a folder) of a full path.
QString dataFileByName(const QString &Path);

// ---- the Hyper-V namespaces ----
QString managementService();
QString imageManagementService();
QString managementServiceSettings();
QString switches();
QString switchPorts();
// The switch management service, and the objects it makes and removes, one by a value
// each. Several of these have two blanks before their equals sign, as they are sent.
QString switchManagementService();
QString switchByName(const QString &Name);
QString switchByElementName(const QString &ElementName);
QString switchPortByName(const QString &Name);
QString switchPortsOfSwitch(const QString &SwitchName);
// An enabled physical adapter of that friendly name; the enabled ones ("2" in quotes).
QString enabledExternalPortByElementName(const QString &ElementName);
QString enabledExternalPorts();
// By friendly name, only the names asked for (the rows keep their paths).
QString externalPortNamesByElementName(const QString &ElementName);
QString internalPortNamesByElementName(const QString &ElementName);
QString concreteJobs();
// Every machine of the host (not the host's own computer system), or the one of a Name.
QString computerSystems();
QString computerSystemByName(const QString &Name);
QString shutdownComponentOf(const QString &Name);
// The heartbeats, first-generation global settings and settings data of every machine, or
// of one; the settings data is keyed by VirtualSystemIdentifier on the second generation.
QString heartbeats();
QString heartbeatsOf(const QString &Name);
QString globalSettings();
QString globalSettingsOf(const QString &Name);
QString settingData();
QString settingDataOf(const QString &Name, bool V2);
// The key and the kind of every settings row (or of one machine's): ConfigurationID and
// VirtualSystemType on the second generation, SystemName and SettingType on the first.
QString settingRows(bool V2);
QString settingRowsOf(const QString &Name, bool V2);
// Where each generation keeps a machine's global settings.
QString storedGlobalSettingsOf(const QString &Name, bool V2);
// The settings rows whose InstanceID contains the Name (the machine's and its snapshots').
QString settingDataContaining(const QString &Name);
QString settingDataByInstanceID(const QString &InstanceID);
// Every virtual hard disk of the host's machines and snapshots.
QString virtualDisks();
// A snapshot's settings by InstanceID, as the snapshot workers ask (the class in their spelling).
QString snapshotByInstanceID(const QString &InstanceID);
// A machine's processor and memory settings, as the readers and as the writers ask.
QString processorSettingsContaining(const QString &Name);
// Every memory settings row of the host (one query for many machines).
QString memorySettings();
QString memorySettingsContaining(const QString &Name);
QString processorSettingsToWrite(const QString &Name);
QString memorySettingsToWrite(const QString &Name);
// The settings of one resource of a resource class (a class name, checked by the caller).
QString resourceSettings(const QString &ClassName, const QString &InstanceID);
// A resource's settings by InstanceID (a class of the known set, checked by the caller);
// the children of a resource, by its path; the default resource of a type and subtype; the resource pool of one.
QString resourceByInstanceID(const QString &ClassName, const QString &InstanceID);
QString childResourcesOf(const QString &ParentPath);
QString defaultResource(const QString &ClassName, const QString &ResourceType, const QString &ResourceSubType);
QString resourcePool(const QString &ResourceType, const QString &ResourceSubType);
// The resource settings whose InstanceID contains a machine's Name, of one of the three
// classes that hold a machine's devices (a fixed set, so no class name is ever a caller's text).
enum class ResourceClass { Allocation, SyntheticEthernetPort, EmulatedEthernetPort };
QString resourceClassName(ResourceClass Class);
QString resourcesContaining(ResourceClass Class, const QString &Name);
// The processors of every machine, or of one.
QString processors();
QString processorsOf(const QString &Name);

} // namespace wql
