/*
 * Pairs WMI property names with the members that receive them, one table for each class read. Each
 * function builds its map on the first call, in a local static that C++ initialises once even when
 * threads race, and returns a reference that stays valid while the program runs. The entries hold
 * member pointers or small setter functions and no item, so one map serves every item of its type.
 * Most properties go straight to a member; job dates, disk geometry and disk sizes pass through a
 * converter first.
 */
#include "core/hosts/HostFieldMaps.h"

#include "core/hosts/ConcreteJobItem.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"

#include <QLocale>
#include <cmath>

namespace hostfields {

namespace {

// The user's standard date-and-time text of a CIM date-time as written (date 0 for a text
// of the wrong shape, -1 for a date that does not exist; the time left out at midnight).
QString localDateTimeText(const QString &cimText)
{
    // Parsing sorts the text into three outcomes, and the two that are not real dates get a fixed
    // day each, so they can be told apart in the result: 30 December 1899 for Zero and the day
    // before for Impossible. Both are set at midnight and so show without a time.
    const wmi::CimDateTime c = wmi::parseCimDateTime(cimText);
    QDateTime dt;
    switch (c.kind) {
    case wmi::CimDateTime::Zero: dt = QDateTime(QDate(1899, 12, 30), QTime(0, 0)); break;
    case wmi::CimDateTime::Impossible: dt = QDateTime(QDate(1899, 12, 29), QTime(0, 0)); break;
    default: dt = c.localDateTime(); break;
    }
    // The date follows the default locale's short format, while the time is fixed to 24 hours,
    // such as 14:05:09.
    const QLocale locale;
    QString text = locale.toString(dt.date(), QLocale::ShortFormat);
    if (dt.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(dt.time(), QStringLiteral("HH:mm:ss"));
    return text;
}

} // namespace

using H = THyperVServerItem;
using SW = THyperVNWSwitchItem;
using PT = THyperVNWSwitchPortItem;
using JB = TConcreteJobItem;

const wmi::FieldMap<H> &OperatingSystem()
{
    // The left side is the property's name in WMI and the right side the member, and they need not
    // match: Caption lands in OperatingSystem and Version in OperatingSystemVersion. A wrong
    // member fails to compile, but a misspelt property is just a string and goes unnoticed by the
    // compiler.
    static const wmi::FieldMap<H> map{
        {"Caption", &H::OperatingSystem},
        {"Version", &H::OperatingSystemVersion},
        {"CSName", &H::CSName},
        {"SystemDirectory", &H::SystemDirectory},
        {"WindowsDirectory", &H::WindowsDirectory},
    };
    return map;
}

const wmi::FieldMap<H> &ServiceSettings()
{
    // Both names change on the way: DefaultExternalDataRoot becomes DefaultVMPath, and
    // DefaultVirtualHardDiskPath becomes DefaultVHDPath.
    static const wmi::FieldMap<H> map{
        {"DefaultExternalDataRoot", &H::DefaultVMPath},
        {"DefaultVirtualHardDiskPath", &H::DefaultVHDPath},
    };
    return map;
}

const wmi::FieldMap<SW> &Switches()
{
    // Each entry is a plain member pointer. The dates among them, InstallDate and
    // TimeOfLastStateChange, do not go through localDateTimeText as some of the job dates do.
    static const wmi::FieldMap<SW> map{
        {"Caption", &SW::Caption},
        {"CreationClassName", &SW::CreationClassName},
        {"Dedicated", &SW::Dedicated},
        {"Description", &SW::Description},
        {"ElementName", &SW::ElementName},
        {"Roles", &SW::Roles},
        {"IdentifyingDescriptions", &SW::IdentifyingDescriptions},
        {"InstallDate", &SW::InstallDate},
        {"PrimaryOwnerContact", &SW::PrimaryOwnerContact},
        {"PrimaryOwnerName", &SW::PrimaryOwnerName},
        {"Status", &SW::Status},
        {"StatusDescriptions", &SW::StatusDescriptions},
        {"TimeOfLastStateChange", &SW::TimeOfLastStateChange},
        {"Name", &SW::Name},
        {"NameFormat", &SW::NameFormat},
        {"OtherDedicatedDescriptions", &SW::OtherDedicatedDescriptions},
        {"OtherIdentifyingInfo", &SW::OtherIdentifyingInfo},
        {"PowerManagementCapabilities", &SW::PowerManagementCapabilities},
        {"EnabledDefault", &SW::EnabledDefault},
        {"EnabledState", &SW::EnabledState},
        {"HealthState", &SW::HealthState},
        {"MaxVMQOffloads", &SW::MaxVMQOffloads},
        {"OperationalStatus", &SW::OperationalStatus},
        {"OtherEnabledState", &SW::OtherEnabledState},
        {"RequestedState", &SW::RequestedState},
        {"ResetCapability", &SW::ResetCapability},
    };
    return map;
}

const wmi::FieldMap<PT> &SwitchPorts()
{
    // Plain member pointers again, dates included. A new property needs a member in the port item
    // and one line here.
    static const wmi::FieldMap<PT> map{
        {"AllowMacSpoofing", &PT::AllowMacSpoofing},
        {"BroadcastResetSupported", &PT::BroadcastResetSupported},
        {"Caption", &PT::Caption},
        {"CreationClassName", &PT::CreationClassName},
        {"Description", &PT::Description},
        {"ElementName", &PT::ElementName},
        {"InstallDate", &PT::InstallDate},
        {"Name", &PT::Name},
        {"NameFormat", &PT::NameFormat},
        {"OtherTypeDescription", &PT::OtherTypeDescription},
        {"ScopeOfResidence", &PT::ScopeOfResidence},
        {"StatusDescriptions", &PT::StatusDescriptions},
        {"SystemCreationClassName", &PT::SystemCreationClassName},
        {"SystemName", &PT::SystemName},
        {"TimeOfLastStateChange", &PT::TimeOfLastStateChange},
        {"ChimneyOffloadLimit", &PT::ChimneyOffloadLimit},
        {"ChimneyOffloadUsage", &PT::ChimneyOffloadUsage},
        {"ChimneyOffloadWeight", &PT::ChimneyOffloadWeight},
        {"EnabledDefault", &PT::EnabledDefault},
        {"EnabledState", &PT::EnabledState},
        {"HealthState", &PT::HealthState},
        {"OperationalStatus", &PT::OperationalStatus},
        {"OtherEnabledState", &PT::OtherEnabledState},
        {"PortNumber", &PT::PortNumber},
        {"ProtocolIFType", &PT::ProtocolIFType},
        {"ProtocolType", &PT::ProtocolType},
        {"RequestedState", &PT::RequestedState},
        {"Status", &PT::Status},
        {"VMQOffloadLimit", &PT::VMQOffloadLimit},
        {"VMQOffloadUsage", &PT::VMQOffloadUsage},
        {"VMQOffloadWeight", &PT::VMQOffloadWeight},
    };
    return map;
}

const wmi::FieldMap<JB> &Jobs()
{
    // TimeSubmitted, StartTime and TimeOfLastStateChange are converted by localDateTimeText when
    // the item is filled. What the item keeps is display text in the locale of that moment, which
    // neither sorts by time nor follows a later change of locale. The other time properties, such
    // as ElapsedTime and ScheduledStartTime, are bound directly.
    static const wmi::FieldMap<JB> map{
        {"Caption", &JB::Caption},
        {"Description", &JB::Description},
        {"ElementName", &JB::ElementName},
        {"InstanceID", &JB::InstanceID},
        {"OperationalStatus", &JB::OperationalStatus},
        {"StatusDescriptions", &JB::StatusDescriptions},
        {"Status", &JB::Status},
        {"JobStatus", &JB::JobStatus},
        {"ScheduledStartTime", &JB::ScheduledStartTime},
        {"ElapsedTime", &JB::ElapsedTime},
        {"RunStartInterval", &JB::RunStartInterval},
        {"UntilTime", &JB::UntilTime},
        {"Notify", &JB::Notify},
        {"Owner", &JB::Owner},
        {"ErrorDescription", &JB::ErrorDescription},
        {"ErrorSummaryDescription", &JB::ErrorSummaryDescription},
        {"OtherRecoveryAction", &JB::OtherRecoveryAction},
        {"Name", &JB::Name},
        {"TimeSubmitted", [](JB &j, const QString &v) { j.TimeSubmitted = localDateTimeText(v); }},
        {"StartTime", [](JB &j, const QString &v) { j.StartTime = localDateTimeText(v); }},
        {"TimeOfLastStateChange", [](JB &j, const QString &v) { j.TimeOfLastStateChange = localDateTimeText(v); }},
        {"HealthState", &JB::HealthState},
        {"JobRunTimes", &JB::JobRunTimes},
        {"RunMonth", &JB::RunMonth},
        {"RunDay", &JB::RunDay},
        {"RunDayOfWeek", &JB::RunDayOfWeek},
        {"LocalOrUtcTime", &JB::LocalOrUtcTime},
        {"Priority", &JB::Priority},
        {"PercentComplete", &JB::PercentComplete},
        {"DeleteOnCompletion", &JB::DeleteOnCompletion},
        {"ErrorCode", &JB::ErrorCode},
        {"RecoveryAction", &JB::RecoveryAction},
        {"JobState", &JB::JobState},
        {"Cancellable", &JB::Cancellable},
    };
    return map;
}

namespace {

// A real from plain digits (the host writes them so), 0 when the text is no number.
double realOf(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}
// Bytes in one GiB, 1024 * 1024 * 1024; a size of 53687091200 bytes divided by it is 50.0.
constexpr double kGiB = 1073741824.0;

} // namespace

const wmi::FieldMap<TServerPhysicalDisksItem> &PhysicalDisks()
{
    using PD = TServerPhysicalDisksItem;
    // Makes a setter for one real member. The member pointer and the divisor are captured by value
    // because the setter lives on in the static map after this call has returned; references would
    // dangle.
    const auto real = [](double PD::*field, double divisor = 1.0) {
        return [field, divisor](PD &d, const QString &v) { d.*field = realOf(v) / divisor; };
    };
    // Size alone is divided by kGiB. The other reals, MaxMediaSize and the block sizes included,
    // use the default divisor of 1 and keep the number the host wrote, so 512 bytes per sector
    // stays 512.0. The four SCSI entries carry an additional -1: 0 is a legal bus, port, target or
    // unit number, so -1 cannot be mistaken for a real one. Index goes to the member DIndex.
    static const wmi::FieldMap<PD> map{
        {"PNPDeviceID", &PD::PNPDeviceID},
        {"Caption", &PD::Caption},
        {"Description", &PD::Description},
        {"DeviceID", &PD::DeviceID},
        {"FirmwareRevision", &PD::FirmwareRevision},
        {"InterfaceType", &PD::InterfaceType},
        {"Manufacturer", &PD::Manufacturer},
        {"MediaLoaded", &PD::MediaLoaded},
        {"MediaType", &PD::MediaType},
        {"Model", &PD::Model},
        {"Name", &PD::Name},
        {"NeedsCleaning", &PD::NeedsCleaning},
        {"SerialNumber", &PD::SerialNumber},
        {"Signature", &PD::Signature},
        {"Status", &PD::Status},
        {"StatusInfo", &PD::StatusInfo},
        {"Index", &PD::DIndex},
        {"NumberOfMediaSupported", &PD::NumberOfMediaSupported},
        {"Partitions", &PD::Partitions},
        {"SCSIBus", &PD::SCSIBus, -1},
        {"SCSILogicalUnit", &PD::SCSILogicalUnit, -1},
        {"SCSIPort", &PD::SCSIPort, -1},
        {"SCSITargetId", &PD::SCSITargetId, -1},
        {"MaxBlockSize", real(&PD::MaxBlockSize)},
        {"MaxMediaSize", real(&PD::MaxMediaSize)},
        {"MinBlockSize", real(&PD::MinBlockSize)},
        {"SectorsPerTrack", real(&PD::SectorsPerTrack)},
        {"TotalCylinders", real(&PD::TotalCylinders)},
        {"TotalHeads", real(&PD::TotalHeads)},
        {"TotalSectors", real(&PD::TotalSectors)},
        {"TotalTracks", real(&PD::TotalTracks)},
        {"TracksPerCylinder", real(&PD::TracksPerCylinder)},
        {"BytesPerSector", real(&PD::BytesPerSector)},
        {"Size", real(&PD::Size, kGiB)},
    };
    return map;
}

const wmi::FieldMap<TServerLogicalDisksItem> &LogicalDisks()
{
    using LD = TServerLogicalDisksItem;
    // The same kind of setter as for the physical disks, with the divisor fixed, and again
    // capturing by value because the map outlives the call.
    const auto gib = [](double LD::*field) {
        return [field](LD &d, const QString &v) { d.*field = realOf(v) / kGiB; };
    };
    // FreeSpace and Size share one unit, so they can be subtracted or compared directly. A size
    // text that is no number becomes 0.0, so code that works out a percentage must check Size for
    // zero first.
    static const wmi::FieldMap<LD> map{
        {"VolumeSerialNumber", &LD::VolumeSerialNumber},
        {"Caption", &LD::Caption},
        {"Compressed", &LD::Compressed},
        {"Description", &LD::Description},
        {"DeviceID", &LD::DeviceID},
        {"FileSystem", &LD::FileSystem},
        {"Name", &LD::Name},
        {"SupportsDiskQuotas", &LD::SupportsDiskQuotas},
        {"SupportsFileBasedCompression", &LD::SupportsFileBasedCompression},
        {"VolumeName", &LD::VolumeName},
        {"DriveType", &LD::DriveType},
        {"FreeSpace", gib(&LD::FreeSpace)},
        {"MediaType", &LD::MediaType},
        {"Size", gib(&LD::Size)},
    };
    return map;
}

} // namespace hostfields
