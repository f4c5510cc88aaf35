// The virtual system management service of both Hyper-V views and its settings (the
// machines' and the disks' default folders). The service's further methods belong in this
// file too, since a class is declared once.
#include "../Host.h"
#include "../Provider.h"
#include "Installers.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;

namespace {

// ReturnValues of the service's methods (Set M).
constexpr quint32 kCompleted = 0;

ObjectData serviceRow(const ProviderContext &ctx)
{
    const Host &h = ctx.host();
    ObjectData r = ctx.newInstance();
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Msvm_VirtualSystemManagementService"));
    set(r, QStringLiteral("Name"), QStringLiteral("vmms"));
    set(r, QStringLiteral("SystemCreationClassName"), QStringLiteral("Msvm_ComputerSystem"));
    set(r, QStringLiteral("SystemName"), h.name());
    set(r, QStringLiteral("Caption"), QStringLiteral("Virtual System Management Service"));
    set(r, QStringLiteral("ElementName"), ctx.isV2() ? QStringLiteral("Hyper-V Virtual System Management Service")
                                                     : QStringLiteral("Virtual System Management Service"));
    set(r, QStringLiteral("Description"), QStringLiteral("Service for managing virtual systems"));
    set(r, QStringLiteral("EnabledState"), WmiValue(quint32(2)));
    set(r, QStringLiteral("HealthState"), WmiValue(quint32(5)));
    set(r, QStringLiteral("OperationalStatus"), WmiValue::array(CimType::UInt16, {WmiValue(quint32(2))}));
    set(r, QStringLiteral("StatusDescriptions"),
        WmiValue::array(CimType::String, {WmiValue(QStringLiteral("The service is running normally"))}));
    set(r, QStringLiteral("Started"), true);
    set(r, QStringLiteral("StartMode"), QStringLiteral("Automatic"));
    return r;
}

ObjectData settingsRow(const ProviderContext &ctx)
{
    Host &h = ctx.host();
    const ServiceSettings &s = h.hyperV().serviceSettings;
    ObjectData r = ctx.newInstance();
    // The documented key text is "Microsoft:host"; the host's own name stands in it.
    set(r, QStringLiteral("InstanceID"), QStringLiteral("Microsoft:") + h.name());
    set(r, QStringLiteral("Caption"), ctx.isV2() ? QStringLiteral("Hyper-V Virtual System Management Service")
                                                 : QStringLiteral("Virtual System Management Service"));
    set(r, QStringLiteral("ElementName"), ctx.isV2() ? QStringLiteral("Hyper-V Virtual System Management Service")
                                                     : QStringLiteral("Virtual System Management Service"));
    if (s.defaultExternalDataRoot)
        set(r, QStringLiteral("DefaultExternalDataRoot"), *s.defaultExternalDataRoot);
    if (s.defaultVirtualHardDiskPath)
        set(r, QStringLiteral("DefaultVirtualHardDiskPath"), *s.defaultVirtualHardDiskPath);
    set(r, QStringLiteral("PrimaryOwnerName"), QStringLiteral("Administrators"));
    set(r, QStringLiteral("PrimaryOwnerContact"), QString());
    set(r, QStringLiteral("MinimumMacAddress"), QStringLiteral("00155D000000"));
    set(r, QStringLiteral("MaximumMacAddress"), QStringLiteral("00155D00FFFF"));
    set(r, QStringLiteral("NumaSpanningEnabled"), true);
    if (ctx.isV1())
        set(r, QStringLiteral("ScopeOfResidence"), QString());
    return r;
}

// The folders of the embedded settings that are not null replace the host's; the other
// properties of the class cannot be changed this way and are left alone.
void modifyServiceSettings(MethodCall &call)
{
    const QVector<ObjectData> given = call.embedded(QStringLiteral("SettingData"));
    if (given.isEmpty())
        call.refuse(32773); // Invalid parameter
    const ObjectData &settings = given.front();
    if (!settings.isA(QStringLiteral("Msvm_VirtualSystemManagementServiceSettingData")))
        call.refuse(32773);
    ServiceSettings &s = call.host().hyperV().serviceSettings;
    const WmiValue vm = settings.value(QStringLiteral("DefaultExternalDataRoot"));
    const WmiValue vhd = settings.value(QStringLiteral("DefaultVirtualHardDiskPath"));
    if (!vm.isNull())
        s.defaultExternalDataRoot = vm.toString();
    if (!vhd.isNull())
        s.defaultVirtualHardDiskPath = vhd.toString();
    call.returns(kCompleted);
}

} // namespace

void installManagementServiceClasses(Schema &s)
{
    s.add(ClassBuilder(QStringLiteral("CIM_Service"), QStringLiteral("CIM_EnabledLogicalElement"))
              .abstract()
              .key(QStringLiteral("CreationClassName"))
              .key(QStringLiteral("Name"))
              .key(QStringLiteral("SystemCreationClassName"))
              .key(QStringLiteral("SystemName"))
              .prop(QStringLiteral("PrimaryOwnerContact"))
              .prop(QStringLiteral("PrimaryOwnerName"))
              .prop(QStringLiteral("StartMode"))
              .prop(QStringLiteral("Started"), CimType::Boolean));
    s.add(ClassBuilder(QStringLiteral("CIM_VirtualSystemManagementService"), QStringLiteral("CIM_Service")).abstract());
    s.add(ClassBuilder(QStringLiteral("Msvm_VirtualSystemManagementService"),
                       QStringLiteral("CIM_VirtualSystemManagementService"))
              .method(MethodBuilder(QStringLiteral("ModifyServiceSettings"))
                          .embedded(QStringLiteral("SettingData"))
                          .outRef(QStringLiteral("Job"), QStringLiteral("CIM_ConcreteJob")))
              .enumerate([](const ProviderContext &ctx, Rows &rows) { rows.push_back(serviceRow(ctx)); })
              .onMethod(QStringLiteral("ModifyServiceSettings"), modifyServiceSettings));

    ClassBuilder settingData(QStringLiteral("CIM_SettingData"), QStringLiteral("CIM_ManagedElement"));
    settingData.abstract().key(QStringLiteral("InstanceID"));
    s.add(settingData);
    ClassBuilder vsms(QStringLiteral("Msvm_VirtualSystemManagementServiceSettingData"), QStringLiteral("CIM_SettingData"));
    vsms.prop(QStringLiteral("DefaultExternalDataRoot"))
        .prop(QStringLiteral("DefaultVirtualHardDiskPath"))
        .prop(QStringLiteral("MaximumMacAddress"))
        .prop(QStringLiteral("MinimumMacAddress"))
        .prop(QStringLiteral("NumaSpanningEnabled"), CimType::Boolean)
        .prop(QStringLiteral("PrimaryOwnerContact"))
        .prop(QStringLiteral("PrimaryOwnerName"));
    if (s.isV1()) {
        vsms.prop(QStringLiteral("BiosLockString")).prop(QStringLiteral("ScopeOfResidence"));
    } else {
        vsms.prop(QStringLiteral("CurrentWWNNAddress"))
            .prop(QStringLiteral("DefaultVirtualHardDiskCachingMode"), CimType::UInt16)
            .prop(QStringLiteral("EnhancedSessionModeEnabled"), CimType::Boolean)
            .prop(QStringLiteral("HbaLunTimeout"), CimType::UInt32)
            .prop(QStringLiteral("HypervisorRootSchedulerEnabled"), CimType::Boolean)
            .prop(QStringLiteral("MaximumWWPNAddress"))
            .prop(QStringLiteral("MinimumWWPNAddress"));
    }
    vsms.enumerate([](const ProviderContext &ctx, Rows &rows) { rows.push_back(settingsRow(ctx)); });
    s.add(vsms);
}

} // namespace hostsim
