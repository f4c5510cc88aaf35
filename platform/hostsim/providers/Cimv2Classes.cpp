// root\CIMV2: the operating-system and computer-system classes.
#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {
// Adds the single Win32_OperatingSystem row, built from the host's OsFacts, its version and the
// current time, with fixed texts and numbers for the rest. Virtual memory is derived: an eighth of
// the visible memory is added to both the total and the free figure. With 8388608 KB visible and
// 4194304 KB free, the total becomes 9437184 KB and the free amount 5242880 KB.
void enumerateOperatingSystem(const ProviderContext &ctx, Rows &rows)
{
    Host &h = ctx.host();
    const OsFacts &os = h.os();
    // Read on every enumeration, so LocalDateTime moves on between queries while the boot and
    // install times come from the stored facts. All three are held in UTC and go through
    // cimDateTime with the host's own offset, the same one CurrentTimeZone reports in minutes.
    const QDateTime now = corvana::Clock::instance()->wallUtc();
    ObjectData r = ctx.newInstance();
    set(r, QStringLiteral("Name"), os.caption + QLatin1Char('|') + os.windowsDirectory +
                                       QStringLiteral("|\\Device\\Harddisk0\\Partition2"));
    set(r, QStringLiteral("Caption"), os.caption);
    set(r, QStringLiteral("Description"), QString());
    set(r, QStringLiteral("Version"), h.version().text());
    set(r, QStringLiteral("BuildNumber"), QString::number(h.version().build));
    set(r, QStringLiteral("BuildType"), QStringLiteral("Multiprocessor Free"));
    set(r, QStringLiteral("CSName"), h.name());
    set(r, QStringLiteral("CSCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Win32_OperatingSystem"));
    // With no service pack text, CSDVersion is left as newInstance() made it instead of being set
    // to an empty string; the two service pack numbers are set either way.
    if (!os.csdVersion->isEmpty())
        set(r, QStringLiteral("CSDVersion"), *os.csdVersion);
    set(r, QStringLiteral("ServicePackMajorVersion"), WmiValue(quint32(os.servicePackMajor)));
    set(r, QStringLiteral("ServicePackMinorVersion"), WmiValue(quint32(os.servicePackMinor)));
    set(r, QStringLiteral("LastBootUpTime"), WmiValue::dateTime(cimDateTime(os.lastBootUpTimeUtc, os.utcOffsetMinutes)));
    set(r, QStringLiteral("LocalDateTime"), WmiValue::dateTime(cimDateTime(now, os.utcOffsetMinutes)));
    set(r, QStringLiteral("InstallDate"), WmiValue::dateTime(cimDateTime(os.installDateUtc, os.utcOffsetMinutes)));
    set(r, QStringLiteral("CurrentTimeZone"), WmiValue(qint32(os.utcOffsetMinutes)));
    set(r, QStringLiteral("Manufacturer"), QStringLiteral("Microsoft Corporation"));
    set(r, QStringLiteral("OSArchitecture"), os.osArchitecture);
    set(r, QStringLiteral("OSType"), WmiValue(qint32(18))); // WINNT
    set(r, QStringLiteral("ProductType"), WmiValue(os.productType));
    set(r, QStringLiteral("Primary"), true);
    set(r, QStringLiteral("Status"), QStringLiteral("OK"));
    set(r, QStringLiteral("TotalVisibleMemorySize"), WmiValue(os.totalVisibleMemoryKb));
    set(r, QStringLiteral("FreePhysicalMemory"), WmiValue(os.freePhysicalMemoryKb));
    set(r, QStringLiteral("TotalVirtualMemorySize"), WmiValue(os.totalVisibleMemoryKb + os.totalVisibleMemoryKb / 8));
    set(r, QStringLiteral("FreeVirtualMemory"), WmiValue(os.freePhysicalMemoryKb + os.totalVisibleMemoryKb / 8));
    set(r, QStringLiteral("NumberOfProcesses"), WmiValue(quint32(60)));
    set(r, QStringLiteral("NumberOfUsers"), WmiValue(quint32(1)));
    set(r, QStringLiteral("SystemDirectory"), os.systemDirectory);
    set(r, QStringLiteral("WindowsDirectory"), os.windowsDirectory);
    set(r, QStringLiteral("SystemDrive"), os.systemDrive);
    set(r, QStringLiteral("OSLanguage"), WmiValue(quint32(1033)));
    set(r, QStringLiteral("Locale"), QStringLiteral("0409"));
    rows.push_back(std::move(r));
}

// Adds the single Win32_ComputerSystem row. TotalPhysicalMemory takes the byte count from the
// facts when that is not zero, else it falls back on the visible memory converted from KB: 8388608
// KB gives 8589934592 bytes.
void enumerateComputerSystem(const ProviderContext &ctx, Rows &rows)
{
    Host &h = ctx.host();
    const OsFacts &os = h.os();
    // The domain text alone decides membership, and PartOfDomain, Workgroup and DomainRole all
    // follow from it, so they cannot disagree. "workgroup" in any letter case gives false and role
    // 2 (standalone server); "corp.example" gives true and role 3 (member server).
    const bool inDomain = os.domain.compare(QLatin1String("WORKGROUP"), Qt::CaseInsensitive) != 0;
    ObjectData r = ctx.newInstance();
    set(r, QStringLiteral("Name"), h.name());
    set(r, QStringLiteral("Caption"), h.name());
    set(r, QStringLiteral("Description"), QStringLiteral("AT/AT COMPATIBLE"));
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("DNSHostName"), h.name());
    set(r, QStringLiteral("Domain"), os.domain);
    set(r, QStringLiteral("PartOfDomain"), inDomain);
    // Domain is filled in both cases; outside a domain the same text is repeated as Workgroup, and
    // inside one Workgroup is not set here.
    if (!inDomain)
        set(r, QStringLiteral("Workgroup"), os.domain);
    set(r, QStringLiteral("DomainRole"), WmiValue(qint32(inDomain ? 3 : 2)));
    set(r, QStringLiteral("Manufacturer"), os.manufacturer);
    set(r, QStringLiteral("Model"), os.model);
    set(r, QStringLiteral("SystemType"), os.systemType);
    set(r, QStringLiteral("TotalPhysicalMemory"),
        WmiValue(os.totalPhysicalMemoryBytes ? os.totalPhysicalMemoryBytes : os.totalVisibleMemoryKb * 1024));
    set(r, QStringLiteral("NumberOfLogicalProcessors"), WmiValue(os.logicalProcessors));
    set(r, QStringLiteral("NumberOfProcessors"), WmiValue(os.processors));
    set(r, QStringLiteral("CurrentTimeZone"), WmiValue(qint32(os.utcOffsetMinutes)));
    set(r, QStringLiteral("Status"), QStringLiteral("OK"));
    rows.push_back(std::move(r));
}
} // namespace

// Ties each class name to the function that lists its instances. Binding reads nothing from a
// host: the functions get theirs from the context passed to them, so they keep no state between
// calls.
void bindOperatingSystemClasses(Bindings &b)
{
    b.bind(QStringLiteral("Win32_OperatingSystem")).enumerate(enumerateOperatingSystem);
    b.bind(QStringLiteral("Win32_ComputerSystem")).enumerate(enumerateComputerSystem);
}

} // namespace hostsim
