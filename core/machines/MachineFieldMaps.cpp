/*
 * Builds the tables that tie WMI property names to the members of a machine item or a
 * settings-data item, and the indexed table for the summary read. Where the host generations name
 * or place a setting differently, entries marked First and Second feed the same member, so the
 * rest of the program reads one field for both. Many entries store the value directly; others pass
 * it through a lambda that converts the text, calls a setter or leaves the old value in place.
 * Several tables write the same members, so the read that ran last decides what such a member
 * holds.
 */
#include "core/machines/MachineFieldMaps.h"

#include "core/model/DateTimeText.h"

namespace machinefields {

namespace {

using F = Field<M>;

// A text stored only when it is not empty ("NULL" is a text: a null value is stored so).
F nonEmpty(const char *property, QString M::*field)
{
    // An empty text leaves the member as an earlier read set it: a guest system name once known
    // survives a poll that brings "". The text "NULL" has four characters, so it does replace the
    // old value.
    return F(property, [field](M &m, const QString &v) {
        if (!v.isEmpty())
            m.*field = v;
    });
}

// A load history stored only when its text would not be empty; its values are kept and
// made text only where it is read.
F loadHistory(const char *property, LoadHistoryText M::*field)
{
    // Text goes through LoadHistoryText's assignment from QString, which also drops integers held
    // from an earlier read; without that, text() would go on giving the old values.
    F f(property, [field](M &m, const QString &v) {
        if (!v.isEmpty())
            m.*field = v;
    });
    // This setter takes the raw WMI value, so an integer array reaches the item without being
    // joined into text first.
    f.SetValue = [field](M &m, const wmi::WmiValue &v) {
        LoadHistoryText h = LoadHistoryText::FromValue(v);
        // isEmpty looks at whichever form is held, so this test builds no string. A history that
        // is skipped leaves the previous one in the machine.
        if (!h.isEmpty())
            m.*field = std::move(h);
    };
    return f;
}

// Memory settings are counts of MB: a text that is no integer fails the read.
double megabytes(const QString &text)
{
    // ok turns false for "", for "1.5" and for a number beyond 64 bits, and each of these throws
    // below; "2048" gives 2048.0. Base 10 is fixed, so "0x10" fails as well.
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok)
        throw corvana::Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return double(v);
}

} // namespace

const FieldMap<M> &ComputerSystem()
{
    // C++ runs the initialisation of a local static once, on the first call, even when several
    // threads arrive together. Callers share the one table by const reference.
    static const FieldMap<M> map{
        {"Caption", &M::Caption},
        {"CreationClassName", &M::CreationClassName},
        {"Dedicated", &M::Dedicated},
        {"Description", &M::Description},
        {"ElementName", &M::ElementName},
        {"IdentifyingDescriptions", &M::IdentifyingDescriptions},
        {"InstallDate", &M::InstallDate},
        {"Name", &M::Name},
        {"NameFormat", &M::NameFormat},
        {"OtherDedicatedDescriptions", &M::OtherDedicatedDescriptions},
        {"OperationalStatus", &M::OperationalStatus},
        {"OtherEnabledState", &M::OtherEnabledState},
        {"OtherIdentifyingInfo", &M::OtherIdentifyingInfo},
        {"PowerManagementCapabilities", &M::PowerManagementCapabilities},
        {"PrimaryOwnerName", &M::PrimaryOwnerName},
        {"PrimaryOwnerContact", &M::PrimaryOwnerContact},
        {"Roles", &M::Roles},
        {"StatusDescriptions", &M::StatusDescriptions},
        {"TimeOfLastConfigurationChange", &M::TimeOfLastConfigurationChange},
        {"TimeOfLastStateChange", &M::TimeOfLastStateChange},
        {"EnabledDefault", &M::EnabledDefault},
        F::Integer("EnabledState", [](M &m, int v) { m.SetEnabledState(v); }),
        {"HealthState", &M::HealthState},
        {"ProcessID", &M::ProcessID},
        {"RequestedState", &M::RequestedState},
        {"ResetCapability", &M::ResetCapability},
        // Milliseconds since the start: 64 bits, a machine may run for years.
        {"OnTimeInMilliseconds", &M::Uptime},
        F("ReplicationHealth", &M::ReplicationHealth).Second(),
        F("ReplicationMode", &M::ReplicationMode).Second(),
        F("ReplicationState", &M::ReplicationState).Second(),
        F("FailedOverReplicationType", &M::FailedOverReplicationType).Second(),
    };
    return map;
}

// These members are also filled by the Second entries of OwnSettings, except ScopeOfResidence,
// which has an entry in this table alone. A change to how a global setting is stored usually has
// to be made in both places.
const FieldMap<M> &GlobalSettings()
{
    static const FieldMap<M> map{
        {"AdditionalRecoveryInformation", &M::AdditionalRecoveryInformation},
        {"AllowFullSCSICommandSet", &M::AllowFullSCSICommandSet},
        {"DebugChannelId", &M::DebugChannelId},
        {"AutomaticStartupActionDelay", &M::AutomaticStartupActionDelay},
        {"ExternalDataRoot", &M::ExternalDataRoot},
        {"ScopeOfResidence", &M::ScopeOfResidence},
        {"SnapshotDataRoot", &M::SnapshotDataRoot},
        {"Version", &M::Version},
        {"AutomaticRecoveryAction", &M::AutomaticRecoveryAction},
        {"AutomaticShutdownAction", &M::AutomaticShutdownAction},
        {"AutomaticStartupAction", &M::AutomaticStartupAction},
    };
    return map;
}

// SystemName and ExternalDataRoot are the members whose property name differs on the second
// generation: VirtualSystemIdentifier and ConfigurationDataRoot feed them there.
const FieldMap<M> &OwnSettings()
{
    static const FieldMap<M> map{
        {"BaseBoardSerialNumber", &M::BaseBoardSerialNumber},
        {"BIOSGUID", &M::BIOSGUID},
        {"BIOSNumLock", &M::BIOSNumLock},
        {"BIOSSerialNumber", &M::BIOSSerialNumber},
        {"BootOrder", &M::BootOrder},
        {"ChassisAssetTag", &M::ChassisAssetTag},
        {"ChassisSerialNumber", &M::ChassisSerialNumber},
        {"CreationTime", &M::CreationTime},
        {"InstanceID", &M::InstanceID},
        {"Notes", &M::Notes},
        {"Parent", &M::Parent},
        F("SystemName", &M::SystemName).First(),
        F("VirtualSystemIdentifier", &M::SystemName).Second(),
        F("SettingType", &M::SettingType).First(),
        // The second generation keeps the global settings here, the data folder as
        // ConfigurationDataRoot.
        F("AdditionalRecoveryInformation", &M::AdditionalRecoveryInformation).Second(),
        F("AllowFullSCSICommandSet", &M::AllowFullSCSICommandSet).Second(),
        F("DebugChannelId", &M::DebugChannelId).Second(),
        F("AutomaticStartupActionDelay", &M::AutomaticStartupActionDelay).Second(),
        F("SnapshotDataRoot", &M::SnapshotDataRoot).Second(),
        F("Version", &M::Version).Second(),
        F("ConfigurationDataRoot", &M::ExternalDataRoot).Second(),
        F("AutomaticRecoveryAction", &M::AutomaticRecoveryAction).Second(),
        F("AutomaticShutdownAction", &M::AutomaticShutdownAction).Second(),
        F("AutomaticStartupAction", &M::AutomaticStartupAction).Second(),
        {"VirtualSystemType", &M::VirtualSystemType},
    };
    return map;
}

// ComputerSystem reads a property of the same name into StatusDescriptions. The separate member
// here keeps the heartbeat component's text from overwriting the machine's own.
const FieldMap<M> &Heartbeat()
{
    static const FieldMap<M> map{
        {"StatusDescriptions", &M::StatusDescriptionsHB},
    };
    return map;
}

// VirtualSystemType has two entries: one stores it as it is, the other derives SettingType from
// it, so that the kind ends up as a number on both generations.
// "Microsoft:Hyper-V:Snapshot:Realized" contains "Snapshot" and gives 5,
// "Microsoft:Hyper-V:System:Realized" gives 3, and so does an empty text. CreationTime is
// converted to display text here, whereas the machine's own CreationTime is stored unconverted.
const FieldMap<S> &SettingData()
{
    using FS = Field<S>;
    static const FieldMap<S> map{
        FS("SystemName", &S::SystemName).First(),
        FS("VirtualSystemIdentifier", &S::SystemName).Second(),
        FS("VirtualSystemType",
           [](S &s, const QString &v) { s.SettingType = v.contains(QLatin1String("Snapshot")) ? 5 : 3; })
            .Second()
            .MustRead(),
        FS("SettingType", &S::SettingType).First(),
        {"Caption", &S::Caption},
        {"Description", &S::Description},
        {"ElementName", &S::ElementName},
        {"InstanceID", &S::InstanceID},
        {"VirtualSystemType", &S::VirtualSystemType},
        {"CreationTime", [](S &s, const QString &v) { s.CreationTime = CimDateTimeToStr(wmi::parseCimDateTime(v)); }},
        {"Notes", &S::Notes},
        {"BIOSGUID", &S::BIOSGUID},
        {"BIOSSerialNumber", &S::BIOSSerialNumber},
        {"BaseBoardSerialNumber", &S::BaseBoardSerialNumber},
        {"ChassisSerialNumber", &S::ChassisSerialNumber},
        {"ChassisAssetTag", &S::ChassisAssetTag},
        {"BIOSNumLock", &S::BIOSNumLock},
        {"BootOrder", &S::BootOrder},
        {"Parent", &S::Parent},
    };
    return map;
}

// CPUCount is also written by the NumberOfProcessors entry of Summary, so the later of the two
// reads sets it.
const FieldMap<M> &ProcessorSettings()
{
    static const FieldMap<M> map{
        {"VirtualQuantity", &M::CPUCount, 1},
        {"Weight", &M::CPUWeight, 1},
        {"Reservation", &M::CPUReservation, 1},
        {"Limit", &M::CPULimit, 1},
    };
    return map;
}

// The three sizes go through megabytes, which throws before the assignment, so a bad text leaves
// the old number in its member. VirtualQuantity has to use the setter because its member is
// private; once a value of 1 or more is stored, ReadMemoryVirtualQuantity stops asking the host.
const FieldMap<M> &MemorySettings()
{
    static const FieldMap<M> map{
        // Older hosts have no dynamic memory: their settings read as without it.
        F("DynamicMemoryEnabled", &M::DynamicMemoryEnabled).ReadBy([](const wmi::Object &row) {
            // Has is asked first, so Get is not called for a property the row lacks. Both branches
            // give text, which keeps DynamicMemoryEnabled a "True" or "False" for its readers.
            return row.Properties_().Has(QStringLiteral("DynamicMemoryEnabled"))
                       ? wmi::valueToText(row.Get(QStringLiteral("DynamicMemoryEnabled"))).trimmed()
                       : QStringLiteral("False");
        }),
        {"Limit", [](M &m, const QString &v) { m.MemoryLimit = megabytes(v); }},
        {"Reservation", [](M &m, const QString &v) { m.MemoryReservation = megabytes(v); }},
        {"VirtualQuantity", [](M &m, const QString &v) { m.SetMemoryVirtualQuantity(megabytes(v)); }},
    };
    return map;
}

// Covers the two folders and the three automatic actions only. Either of the first two entries
// ends in ExternalDataRoot, so a caller need not know which generation answered.
const FieldMap<M> &StoredGlobalSettings()
{
    static const FieldMap<M> map{
        F("ExternalDataRoot", &M::ExternalDataRoot).First(),
        F("ConfigurationDataRoot", &M::ExternalDataRoot).Second(),
        {"SnapshotDataRoot", &M::SnapshotDataRoot},
        {"AutomaticRecoveryAction", &M::AutomaticRecoveryAction, 1},
        {"AutomaticShutdownAction", &M::AutomaticShutdownAction, 1},
        {"AutomaticStartupAction", &M::AutomaticStartupAction, 1},
    };
    return map;
}

// After the field come the guard group, the second-generation flag and the memory fallback flag.
// Indices 112 and 113 share group 3, so a failure of one costs both but not the rest, while a
// failure at index 0, which is in group 0, ends the read.
const std::vector<SummaryField> &Summary()
{
    static const std::vector<SummaryField> table{
        {0, F("Name", &M::Name)},
        {1, F("ElementName", &M::ElementName)},
        {2, F("CreationTime", &M::CreationTime)}, // the raw CIM date-time
        {3, F("Notes", &M::Notes)},
        {4, F::Integer("NumberOfProcessors",
                       [](M &m, int n) {
                           // A count of 0 or less is ignored: a machine known to have 4 processors
                           // still has 4 after a summary that says 0.
                           if (n > 0)
                               m.CPUCount = n;
                       })},
        {100, F::Integer("EnabledState", [](M &m, int v) { m.SetEnabledState(v); })},
        {101, F::Integer("ProcessorLoad", [](M &m, int v) { m.CPULoad = v; })},
        {102, loadHistory("ProcessorLoadHistory", &M::ProcessorLoadHistory)},
        // A count above 0 is a decimal integer text, which reads as that real number.
        {103, F::Integer("MemoryUsage",
                         [](M &m, int mb) {
                             // As with the processors, 0 or less leaves the last figure in place;
                             // 2048 is stored as 2048.0.
                             if (mb > 0)
                                 m.Memory = mb;
                         }),
         0, false, true},
        {104, F("Heartbeat", &M::Heartbeat), 1},
        // Milliseconds: a machine may run longer than 32 bits can count.
        {105, F("Uptime", &M::Uptime)},
        {106, nonEmpty("GuestOperatingSystem", &M::GuestOperatingSystem)},
        {107, nonEmpty("Snapshots", &M::SnapShots)},
        {108, nonEmpty("AsynchronousTasks", &M::AsynchronousTasks)},
        {109, F("HealthState", &M::HealthState)},
        {110, F("OperationalStatus", &M::OperationalStatus), 2, true},
        {111, F("StatusDescriptions", &M::StatusDescriptions), 2, true},
        {112, F("MemoryAvailable", &M::MemoryAvailable), 3, true},
        {113, F("AvailableMemoryBuffer", &M::AvailableMemoryBuffer), 3, true},
    };
    return table;
}

} // namespace machinefields
