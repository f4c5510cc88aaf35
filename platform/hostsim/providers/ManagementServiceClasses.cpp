// The settings of the virtual system management service (the machines' and the disks'
// default folders) and the service's ModifyServiceSettings, in both Hyper-V views.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/MethodCodes.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {

using namespace codes;

// ReturnValues of the service's methods (Set M).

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

void bindServiceSettingsClasses(Bindings &b)
{
    b.bind(QStringLiteral("Msvm_VirtualSystemManagementServiceSettingData"))
        .enumerate([](const ProviderContext &ctx, Rows &rows) { rows.push_back(settingsRow(ctx)); });
    b.bind(QStringLiteral("Msvm_VirtualSystemManagementService"))
        .onMethod(QStringLiteral("ModifyServiceSettings"), modifyServiceSettings);
}

} // namespace hostsim
