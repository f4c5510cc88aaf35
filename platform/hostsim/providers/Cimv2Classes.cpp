// root\CIMV2: the CIM bases and the operating-system and computer-system classes.
#include "../CimText.h"
#include "../Host.h"
#include "../Provider.h"
#include "Installers.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;

void installCimv2BaseClasses(Schema &s)
{
    s.add(ClassBuilder(QStringLiteral("CIM_ManagedSystemElement"))
              .abstract()
              .prop(QStringLiteral("Caption"))
              .prop(QStringLiteral("Description"))
              .prop(QStringLiteral("InstallDate"), CimType::DateTime)
              .prop(QStringLiteral("Name"))
              .prop(QStringLiteral("Status")));
    s.add(ClassBuilder(QStringLiteral("CIM_LogicalElement"), QStringLiteral("CIM_ManagedSystemElement")).abstract());
    s.add(ClassBuilder(QStringLiteral("CIM_System"), QStringLiteral("CIM_LogicalElement"))
              .abstract()
              .key(QStringLiteral("CreationClassName"))
              .key(QStringLiteral("Name"))
              .prop(QStringLiteral("NameFormat"))
              .prop(QStringLiteral("PrimaryOwnerContact"))
              .prop(QStringLiteral("PrimaryOwnerName"))
              .array(QStringLiteral("Roles")));
    s.add(ClassBuilder(QStringLiteral("CIM_ComputerSystem"), QStringLiteral("CIM_System")).abstract());
    s.add(ClassBuilder(QStringLiteral("CIM_UnitaryComputerSystem"), QStringLiteral("CIM_ComputerSystem"))
              .abstract()
              .array(QStringLiteral("PowerManagementCapabilities"), CimType::UInt16)
              .prop(QStringLiteral("PowerManagementSupported"), CimType::Boolean)
              .prop(QStringLiteral("ResetCapability"), CimType::UInt16));
    s.add(ClassBuilder(QStringLiteral("CIM_OperatingSystem"), QStringLiteral("CIM_LogicalElement"))
              .abstract()
              .key(QStringLiteral("CSCreationClassName"))
              .key(QStringLiteral("CSName"))
              .key(QStringLiteral("CreationClassName"))
              .key(QStringLiteral("Name"))
              .prop(QStringLiteral("CurrentTimeZone"), CimType::SInt16)
              .prop(QStringLiteral("FreePhysicalMemory"), CimType::UInt64)
              .prop(QStringLiteral("FreeVirtualMemory"), CimType::UInt64)
              .prop(QStringLiteral("LastBootUpTime"), CimType::DateTime)
              .prop(QStringLiteral("LocalDateTime"), CimType::DateTime)
              .prop(QStringLiteral("NumberOfProcesses"), CimType::UInt32)
              .prop(QStringLiteral("NumberOfUsers"), CimType::UInt32)
              .prop(QStringLiteral("OSType"), CimType::UInt16)
              .prop(QStringLiteral("TotalVirtualMemorySize"), CimType::UInt64)
              .prop(QStringLiteral("TotalVisibleMemorySize"), CimType::UInt64)
              .prop(QStringLiteral("Version")));
}

namespace {
void enumerateOperatingSystem(const ProviderContext &ctx, Rows &rows)
{
    Host &h = ctx.host();
    const OsFacts &os = h.os();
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

void enumerateComputerSystem(const ProviderContext &ctx, Rows &rows)
{
    Host &h = ctx.host();
    const OsFacts &os = h.os();
    const bool inDomain = os.domain.compare(QLatin1String("WORKGROUP"), Qt::CaseInsensitive) != 0;
    ObjectData r = ctx.newInstance();
    set(r, QStringLiteral("Name"), h.name());
    set(r, QStringLiteral("Caption"), h.name());
    set(r, QStringLiteral("Description"), QStringLiteral("AT/AT COMPATIBLE"));
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("DNSHostName"), h.name());
    set(r, QStringLiteral("Domain"), os.domain);
    set(r, QStringLiteral("PartOfDomain"), inDomain);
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

void installOperatingSystemClasses(Schema &s)
{
    // The platform's Win32_OperatingSystem is keyed by Name alone (and answers to
    // Win32_OperatingSystem=@ as well).
    s.add(ClassBuilder(QStringLiteral("Win32_OperatingSystem"), QStringLiteral("CIM_OperatingSystem"))
              .singleton()
              .prop(QStringLiteral("CSCreationClassName"))
              .prop(QStringLiteral("CSName"))
              .prop(QStringLiteral("CreationClassName"))
              .key(QStringLiteral("Name"))
              .prop(QStringLiteral("BuildNumber"))
              .prop(QStringLiteral("BuildType"))
              .prop(QStringLiteral("CSDVersion"))
              .prop(QStringLiteral("Locale"))
              .prop(QStringLiteral("Manufacturer"))
              .prop(QStringLiteral("OSArchitecture"))
              .prop(QStringLiteral("OSLanguage"), CimType::UInt32)
              .prop(QStringLiteral("Primary"), CimType::Boolean)
              .prop(QStringLiteral("ProductType"), CimType::UInt32)
              .prop(QStringLiteral("ServicePackMajorVersion"), CimType::UInt16)
              .prop(QStringLiteral("ServicePackMinorVersion"), CimType::UInt16)
              .prop(QStringLiteral("SystemDirectory"))
              .prop(QStringLiteral("SystemDrive"))
              .prop(QStringLiteral("WindowsDirectory"))
              .enumerate(enumerateOperatingSystem));
    s.add(ClassBuilder(QStringLiteral("Win32_ComputerSystem"), QStringLiteral("CIM_UnitaryComputerSystem"))
              .prop(QStringLiteral("CreationClassName"))
              .key(QStringLiteral("Name"))
              .prop(QStringLiteral("CurrentTimeZone"), CimType::SInt16)
              .prop(QStringLiteral("DNSHostName"))
              .prop(QStringLiteral("Domain"))
              .prop(QStringLiteral("DomainRole"), CimType::UInt16)
              .prop(QStringLiteral("Manufacturer"))
              .prop(QStringLiteral("Model"))
              .prop(QStringLiteral("NumberOfLogicalProcessors"), CimType::UInt32)
              .prop(QStringLiteral("NumberOfProcessors"), CimType::UInt32)
              .prop(QStringLiteral("PartOfDomain"), CimType::Boolean)
              .prop(QStringLiteral("SystemType"))
              .prop(QStringLiteral("TotalPhysicalMemory"), CimType::UInt64)
              .prop(QStringLiteral("UserName"))
              .prop(QStringLiteral("Workgroup"))
              .enumerate(enumerateComputerSystem));
}

} // namespace hostsim
