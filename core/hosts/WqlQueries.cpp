/*
 * Builds the WQL texts for the CIMV2 and Hyper-V namespaces; nothing here connects to a host or
 * keeps state. Values pass through Quoted or Containing, while class names given as parameters go
 * in as they are. Where the two Hyper-V generations name a column or class differently, a V2 flag
 * picks the right one. Several one-machine queries are the all-machines text with a WHERE clause
 * added, so the two forms select the same columns. The column lists are a contract with the
 * readers: a property left out of a SELECT is not there to be read from the row.
 */
#include "core/hosts/WqlQueries.h"

#include "core/Corvana.h"

namespace wql {

// The quotes are added after escaping, so a quote inside the value cannot end the string early.
// Quoted("A1") gives "A1" with its double quotes, ready to stand after an equals sign.
QString Quoted(const QString &Value)
{
    return QLatin1Char('"') + TCorvana::StringAsWQLString(Value) + QLatin1Char('"');
}

// The percent signs are put outside the escaped value: "A1" becomes "%A1%". An empty value becomes
// "%%", which matches every row, so callers need a real name here.
QString Containing(const QString &Value)
{
    return QStringLiteral("\"%") + TCorvana::StringAsWQLString(Value) + QStringLiteral("%\"");
}

// ---- root\CIMV2 ----

QString operatingSystem()
{
    // Only these six columns come back; a reader that needs another property has to add it to this
    // list first.
    return QStringLiteral("SELECT Caption,Version,LastBootUpTime,SystemDirectory,WindowsDirectory,CSName "
                          "FROM Win32_OperatingSystem");
}

QString computerSystemMemory() { return QStringLiteral("SELECT TotalPhysicalMemory,Model FROM Win32_ComputerSystem"); }

QString logicalProcessors() { return QStringLiteral("SELECT * FROM Win32_Processor"); }
QString diskDrives() { return QStringLiteral("SELECT * FROM Win32_DiskDrive"); }
QString logicalDisks() { return QStringLiteral("SELECT * FROM Win32_LogicalDisk"); }
QString logicalDiskToPartition() { return QStringLiteral("SELECT * FROM Win32_LogicalDiskToPartition"); }

QString processorLoad()
{
    return QStringLiteral("SELECT PercentProcessorTime FROM Win32_PerfFormattedData_Counters_ProcessorInformation");
}

QString memoryLoad()
{
    return QStringLiteral("SELECT PercentCommittedBytesInUse FROM Win32_PerfFormattedData_PerfOS_Memory");
}

// The status condition is part of the query, so an address that does not answer yields no row at
// all, rather than a row with an error code.
QString pingAnswer(const QString &Address)
{
    return QStringLiteral("SELECT * from win32_pingStatus where statuscode = 0 and address = ") + Quoted(Address);
}

// Without a condition on the status, a failed ping still yields its row, from which the reason can
// be read.
QString pingStatus(const QString &Address)
{
    return QStringLiteral("SELECT StatusCode,PrimaryAddressResolutionStatus FROM Win32_PingStatus WHERE Address = ") +
           Quoted(Address);
}

QString cdromDrives() { return QStringLiteral("SELECT * FROM Win32_CDROMDrive"); }
// A Windows path is full of backslashes, which WQL takes as escape characters, so the path has to
// go through Quoted to be compared as meant.
QString dataFileByName(const QString &Path)
{
    return QStringLiteral("SELECT * FROM CIM_DataFile WHERE Name  = ") + Quoted(Path); // two blanks before "=": the text as it always was
}

// ---- the Hyper-V namespaces ----

QString managementService() { return QStringLiteral("SELECT * FROM Msvm_VirtualSystemManagementService"); }

QString imageManagementService() { return QStringLiteral("SELECT * FROM Msvm_ImageManagementService"); }

QString managementServiceSettings()
{
    return QStringLiteral("SELECT * FROM Msvm_VirtualSystemManagementServiceSettingData");
}

QString switches() { return QStringLiteral("SELECT * FROM Msvm_VirtualSwitch"); }

QString switchPorts() { return QStringLiteral("SELECT * FROM Msvm_SwitchPort"); }

QString switchManagementService() { return QStringLiteral("SELECT * FROM Msvm_VirtualSwitchManagementService"); }

QString switchByName(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_VirtualSwitch where Name  = ") + Quoted(Name);
}

QString switchByElementName(const QString &ElementName)
{
    return QStringLiteral("SELECT * FROM Msvm_VirtualSwitch where ElementName  = ") + Quoted(ElementName);
}

QString switchPortByName(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_SwitchPort where Name  = ") + Quoted(Name);
}

QString switchPortsOfSwitch(const QString &SwitchName)
{
    return QStringLiteral("SELECT * FROM Msvm_SwitchPort where SystemName  = ") + Quoted(SwitchName);
}

QString enabledExternalPortByElementName(const QString &ElementName)
{
    return QStringLiteral("SELECT * FROM Msvm_ExternalEthernetPort where EnabledState = 2 AND ElementName  = ") +
           Quoted(ElementName);
}

QString enabledExternalPorts()
{
    return QStringLiteral("SELECT * FROM Msvm_ExternalEthernetPort WHERE EnabledState = \"2\"");
}

QString externalPortNamesByElementName(const QString &ElementName)
{
    return QStringLiteral("SELECT ElementName FROM Msvm_ExternalEthernetPort where ElementName  = ") + Quoted(ElementName);
}

QString internalPortNamesByElementName(const QString &ElementName)
{
    return QStringLiteral("SELECT ElementName FROM Msvm_InternalEthernetPort WHERE ElementName  = ") + Quoted(ElementName);
}

QString concreteJobs() { return QStringLiteral("SELECT * FROM Msvm_ConcreteJob"); }

QString computerSystems()
{
    return QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Caption <> \"Hosting Computer System\"");
}

// The name goes in as an exact match, so unlike the Containing queries it cannot pick up a machine
// whose name merely includes this one.
QString computerSystemByName(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = ") + Quoted(Name);
}

QString shutdownComponentOf(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_ShutdownComponent WHERE SystemName = ") + Quoted(Name);
}

QString heartbeats() { return QStringLiteral("SELECT SystemName,StatusDescriptions FROM Msvm_HeartbeatComponent"); }

// The clause is appended to the text of heartbeats, which works only while that text has no WHERE
// of its own. The same holds for globalSettingsOf, settingDataOf, settingRowsOf and processorsOf
// with their base queries.
QString heartbeatsOf(const QString &Name) { return heartbeats() + QStringLiteral(" WHERE SystemName = ") + Quoted(Name); }

QString globalSettings() { return QStringLiteral("SELECT * FROM Msvm_VirtualSystemGlobalSettingData"); }

QString globalSettingsOf(const QString &Name)
{
    return globalSettings() + QStringLiteral(" WHERE SystemName = ") + Quoted(Name);
}

// WMI compares class names without regard to case, so this spelling and
// Msvm_VirtualSystemSettingData below name the same class.
QString settingData() { return QStringLiteral("SELECT * FROM Msvm_VirtualSystemsettingData"); }

// For the name "A1" the condition is VirtualSystemIdentifier = "A1" with V2 set and SystemName =
// "A1" without. The inventory read looks up the same column in each row to find the machine, so
// the two places must change together.
QString settingDataOf(const QString &Name, bool V2)
{
    return settingData() +
           (V2 ? QStringLiteral(" WHERE VirtualSystemIdentifier = ") : QStringLiteral(" WHERE SystemName = ")) +
           Quoted(Name);
}

namespace {
// This is not the column settingDataOf filters by on the second generation: rows are keyed by
// ConfigurationID here and by VirtualSystemIdentifier there.
QString settingKey(bool V2) { return V2 ? QStringLiteral("ConfigurationID") : QStringLiteral("SystemName"); }
QString settingKind(bool V2) { return V2 ? QStringLiteral("VirtualSystemType") : QStringLiteral("SettingType"); }
} // namespace

// With V2 set the text is SELECT ConfigurationID,VirtualSystemType FROM
// Msvm_VirtualSystemsettingData. Section "3" of the inventory read asks its rows for exactly these
// column names, so a change here needs the same change there.
QString settingRows(bool V2)
{
    return QStringLiteral("SELECT ") + settingKey(V2) + QLatin1Char(',') + settingKind(V2) +
           QStringLiteral(" FROM Msvm_VirtualSystemsettingData");
}

QString settingRowsOf(const QString &Name, bool V2)
{
    return settingRows(V2) + QStringLiteral(" WHERE ") + settingKey(V2) + QStringLiteral(" = ") + Quoted(Name);
}

// The generations differ in both class and key column, so the whole front of the query is chosen
// at once and only the quoted name is common to both.
QString storedGlobalSettingsOf(const QString &Name, bool V2)
{
    return (V2 ? QStringLiteral("SELECT * FROM Msvm_VirtualSystemSettingData WHERE VirtualSystemIdentifier = ")
               : QStringLiteral("SELECT * FROM Msvm_VirtualSystemGlobalSettingData WHERE SystemName = ")) +
           Quoted(Name) + QLatin1Char(' ');
}

QString settingDataContaining(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_VirtualSystemsettingData WHERE InstanceID LIKE ") + Containing(Name) +
           QLatin1Char(' ');
}

QString settingDataByInstanceID(const QString &InstanceID)
{
    return QStringLiteral("SELECT * FROM Msvm_VirtualSystemSettingData  WHERE InstanceID = ") + Quoted(InstanceID);
}

QString virtualDisks() { return QStringLiteral("SELECT * FROM Msvm_ResourceAllocationSettingData WHERE ResourceType = 21"); }

QString snapshotByInstanceID(const QString &InstanceID)
{
    return QStringLiteral("SELECT * FROM Msvm_VirtualSystemsettingData WHERE InstanceID = ") + Quoted(InstanceID);
}

QString processorSettingsContaining(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_ProcessorSettingData WHERE InstanceID LIKE ") + Containing(Name) +
           QLatin1Char(' ');
}

QString memorySettings() { return QStringLiteral("SELECT * FROM Msvm_MemorySettingData"); }

QString memorySettingsContaining(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_MemorySettingData WHERE InstanceID LIKE ") + Containing(Name) +
           QLatin1Char(' ');
}

QString processorSettingsToWrite(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_ProcessorSettingData  WHERE InstanceID LIKE ") + Containing(Name);
}

QString memorySettingsToWrite(const QString &Name)
{
    return QStringLiteral("SELECT * FROM Msvm_MemorySettingData  WHERE InstanceID LIKE ") + Containing(Name);
}

// ClassName is placed in the text without escaping, because a class name cannot stand in quotes
// after FROM; only InstanceID is protected by Quoted.
QString resourceSettings(const QString &ClassName, const QString &InstanceID)
{
    return QStringLiteral("SELECT * FROM ") + ClassName + QStringLiteral(" where InstanceID  = ") + Quoted(InstanceID);
}

QString resourceByInstanceID(const QString &ClassName, const QString &InstanceID)
{
    return QStringLiteral("SELECT * FROM ") + ClassName + QStringLiteral(" WHERE InstanceID = ") + Quoted(InstanceID);
}

// ParentPath is a WMI object path, which holds backslashes and double quotes of its own. Quoted
// keeps those from ending the string inside the path.
QString childResourcesOf(const QString &ParentPath)
{
    return QStringLiteral("SELECT * FROM Msvm_ResourceAllocationSettingData WHERE Parent = ") + Quoted(ParentPath);
}

// All three conditions must hold. ResourceType is compared as quoted text, so "21" goes in as
// ResourceType = "21", and the LIKE pattern brings its own percent signs because Quoted adds none.
QString defaultResource(const QString &ClassName, const QString &ResourceType, const QString &ResourceSubType)
{
    return QStringLiteral("SELECT * FROM ") + ClassName + QStringLiteral(" WHERE ResourceType = ") + Quoted(ResourceType) +
           QStringLiteral(" AND ResourceSubType = ") + Quoted(ResourceSubType) + QStringLiteral(" AND InstanceID LIKE ") +
           Quoted(QStringLiteral("%Default%"));
}

QString resourcePool(const QString &ResourceType, const QString &ResourceSubType)
{
    return QStringLiteral("SELECT * FROM Msvm_ResourcePool WHERE ResourceType = ") + Quoted(ResourceType) +
           QStringLiteral(" AND ResourceSubType = ") + Quoted(ResourceSubType);
}

QString resourceClassName(ResourceClass Class)
{
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator added later. Allocation leaves the switch and shares the final return, which also
    // gives any other value a usable class name.
    switch (Class) {
    case ResourceClass::SyntheticEthernetPort:
        return QStringLiteral("Msvm_SyntheticEthernetPortSettingData");
    case ResourceClass::EmulatedEthernetPort:
        return QStringLiteral("Msvm_EmulatedEthernetPortSettingData");
    case ResourceClass::Allocation:
        break;
    }
    return QStringLiteral("Msvm_ResourceAllocationSettingData");
}

QString resourcesContaining(ResourceClass Class, const QString &Name)
{
    return QStringLiteral("SELECT * FROM ") + resourceClassName(Class) + QStringLiteral(" WHERE InstanceID LIKE ") +
           Containing(Name) + QLatin1Char(' ');
}

QString processors() { return QStringLiteral("SELECT * FROM MSVM_Processor"); }

QString processorsOf(const QString &Name) { return processors() + QStringLiteral(" WHERE Name =") + Quoted(Name); }

} // namespace wql
