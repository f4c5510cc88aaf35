// root\CIMV2: the host's CD and DVD drives (Win32_CDROMDrive), one per drive of its file store
// whose DriveType is 5 (FileStore.h). A drive's lab entry may give "deviceId" and "model";
// otherwise the drive is the virtual DVD drive a Hyper-V or a server's firmware offers, with a
// device ID made from its letter. Drive is the letter and colon ("D:"), as the platform's
// rows give it.
#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;

namespace {

constexpr quint32 kCompactDisc = 5;

ObjectData cdromRow(const ProviderContext &ctx, const StoredDrive &d)
{
    ObjectData r = ctx.newInstance();
    const QString model = d.data.value(QLatin1String("model")).toString(QStringLiteral("Msft Virtual DVD-ROM"));
    const QString deviceId = cdromDeviceId(d);
    const bool medium = d.size.has_value();
    set(r, QStringLiteral("DeviceID"), deviceId);
    set(r, QStringLiteral("PNPDeviceID"), deviceId);
    set(r, QStringLiteral("Drive"), d.name);
    set(r, QStringLiteral("Id"), d.name);
    set(r, QStringLiteral("Name"), model);
    set(r, QStringLiteral("Caption"), model);
    set(r, QStringLiteral("Description"), QStringLiteral("CD-ROM Drive"));
    set(r, QStringLiteral("Manufacturer"), QStringLiteral("(Standard CD-ROM drives)"));
    set(r, QStringLiteral("MediaType"), QStringLiteral("DVD-ROM"));
    set(r, QStringLiteral("MediaLoaded"), medium);
    set(r, QStringLiteral("RevisionLevel"), QStringLiteral("1.0"));
    set(r, QStringLiteral("Status"), QStringLiteral("OK"));
    set(r, QStringLiteral("Availability"), u16(3));
    set(r, QStringLiteral("Capabilities"), WmiValue::array(CimType::UInt16, {u16(3), u16(7)}));
    set(r, QStringLiteral("CapabilityDescriptions"),
        WmiValue::array(CimType::String,
                        {WmiValue(QStringLiteral("Random Access")), WmiValue(QStringLiteral("Supports Removable Media"))}));
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Win32_CDROMDrive"));
    set(r, QStringLiteral("SystemCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("SystemName"), ctx.host().name());
    if (medium) {
        set(r, QStringLiteral("Size"), u64(*d.size));
        set(r, QStringLiteral("VolumeName"), d.volumeName);
        set(r, QStringLiteral("VolumeSerialNumber"), d.serialNumber);
    }
    return r;
}

} // namespace

QString cdromDeviceId(const StoredDrive &d)
{
    const int unit = d.name.left(1).at(0).unicode() - 'A';
    return d.data.value(QLatin1String("deviceId"))
        .toString(QStringLiteral("IDE\\CDROMMSFT_VIRTUAL_DVD-ROM_______________1.0_____\\5&2D5F1B8&0&%1.0.0").arg(unit));
}

void bindOpticalDriveClasses(Bindings &b)
{
    b.bind(QStringLiteral("Win32_CDROMDrive")).enumerate([](const ProviderContext &ctx, Rows &rows) {
        for (const StoredDrive &d : ctx.host().files().drives())
            if (d.driveType == kCompactDisc)
                rows.push_back(cdromRow(ctx, d));
    });
}

} // namespace hostsim
