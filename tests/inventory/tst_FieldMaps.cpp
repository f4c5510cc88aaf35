// Every property a reader's field map names is a property of the class it reads, in the
// namespace and on the host generation it reads it: a misspelt name would leave its field
// empty without a word (most maps read each field on its own).
#include "support/TestRegistry.h"

#include "core/devices/DeviceFieldMaps.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HostFieldMaps.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "core/machines/MachineFieldMaps.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"

#include "platform/hostsim/ClassDescriptions.h"

#include <QTest>

using hostsim::NamespaceKind;
using hostsim::OsVersion;

namespace {

// The properties a map reads on a host of the generation.
template <class Item>
QStringList propertiesOf(const wmi::FieldMap<Item> &map, bool v2)
{
    // Fields the reader skips on this generation are left out, since the class there need not have
    // them.
    QStringList out;
    for (const auto &f : map.Fields())
        if (f.ReadOn(v2))
            out << f.Property;
    return out;
}

// The summary list has its own entry type, with the property inside Fill and a SecondOnly flag in
// place of ReadOn, so propertiesOf can't take it. ThumbnailImage is appended by hand for both
// generations.
QStringList summaryProperties(bool v2)
{
    QStringList out;
    for (const machinefields::SummaryField &f : machinefields::Summary())
        if (!f.SecondOnly || v2)
            out << f.Fill.Property;
    return out << QStringLiteral("ThumbnailImage");
}

// The same two versions the inventory lab falls back to when a test names none.
const OsVersion k2008R2{6, 1, 7601};
const OsVersion k2012R2{6, 3, 9600};

} // namespace

// One check driven by a table: propertiesExist_data writes a row for each map, host version and
// class, and propertiesExist looks the row's properties up in the simulator's schema. A new field
// map is covered only once it has a row here.
class TstFieldMaps : public QObject {
    Q_OBJECT

private slots:
    void propertiesExist_data()
    {
        // Kind and version travel as int and text, types QTest can store in a column without
        // registration; the test turns them back into NamespaceKind and OsVersion.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QStringList>("properties");
        const auto row = [](const char *name, NamespaceKind kind, const OsVersion &v, const char *cls,
                            const QStringList &props) {
            // Values must be streamed in the order the columns were added, with exactly these
            // types.
            QTest::newRow(name) << int(kind) << v.text() << QString::fromLatin1(cls) << props;
        };
        // Here the namespace, the host version and the field filter all change together: false
        // reads Virtualization on 6.1.7601, true reads VirtualizationV2 on 6.3.9600.
        for (const bool v2 : {false, true}) {
            const NamespaceKind own = v2 ? NamespaceKind::VirtualizationV2 : NamespaceKind::Virtualization;
            const OsVersion &v = v2 ? k2012R2 : k2008R2;
            const QByteArray g = v2 ? " (second generation)" : " (first generation)";
            // Returns a temporary that converts to const char * and lives until the row call ends,
            // so its result must be used in the call and not kept as a pointer. The suffix keeps
            // the two passes' row names apart.
            const auto name = [&](const char *what) { return (QByteArray(what) + g); };
            row(name("computer systems"), own, v, "Msvm_ComputerSystem", propertiesOf(machinefields::ComputerSystem(), v2));
            row(name("own settings"), own, v, "Msvm_VirtualSystemSettingData", propertiesOf(machinefields::OwnSettings(), v2));
            row(name("settings data"), own, v, "Msvm_VirtualSystemSettingData", propertiesOf(machinefields::SettingData(), v2));
            row(name("heartbeats"), own, v, "Msvm_HeartbeatComponent", propertiesOf(machinefields::Heartbeat(), v2));
            row(name("processor settings"), own, v, "Msvm_ProcessorSettingData",
                propertiesOf(machinefields::ProcessorSettings(), v2));
            row(name("memory settings"), own, v, "Msvm_MemorySettingData", propertiesOf(machinefields::MemorySettings(), v2));
            row(name("summary"), own, v, "Msvm_SummaryInformation", summaryProperties(v2));
            row(name("jobs"), own, v, "Msvm_ConcreteJob", propertiesOf(hostfields::Jobs(), v2));
            // The first generation keeps its global settings in a class of their own, the
            // second on the machine's settings row.
            row(name("stored global settings"), own, v,
                v2 ? "Msvm_VirtualSystemSettingData" : "Msvm_VirtualSystemGlobalSettingData",
                propertiesOf(machinefields::StoredGlobalSettings(), v2));
        }
        // Outside the loop because this map is checked against the first generation's class alone.
        row("global settings", NamespaceKind::Virtualization, k2008R2, "Msvm_VirtualSystemGlobalSettingData",
            propertiesOf(machinefields::GlobalSettings(), false));
        // Read in the first generation's namespace on every host.
        for (const OsVersion &v : {k2008R2, k2012R2}) {
            const QByteArray on = " on " + v.text().toLatin1();
            // The filter stays false even for the 6.3.9600 host: what counts is the namespace
            // read, not the host's age, so fields meant only for the second generation are left
            // out in both passes.
            row(QByteArray("switches" + on).constData(), NamespaceKind::Virtualization, v, "Msvm_VirtualSwitch",
                propertiesOf(hostfields::Switches(), false));
            row(QByteArray("switch ports" + on).constData(), NamespaceKind::Virtualization, v, "Msvm_SwitchPort",
                propertiesOf(hostfields::SwitchPorts(), false));
            row(QByteArray("service settings" + on).constData(), NamespaceKind::Virtualization, v,
                "Msvm_VirtualSystemManagementServiceSettingData", propertiesOf(hostfields::ServiceSettings(), false));
            // This row and the two disk rows use Cimv2, which belongs to neither virtualization
            // generation; they are repeated per version because the schema is built for a given
            // version.
            row(QByteArray("operating system" + on).constData(), NamespaceKind::Cimv2, v, "Win32_OperatingSystem",
                propertiesOf(hostfields::OperatingSystem(), false));
            row(QByteArray("disk drives" + on).constData(), NamespaceKind::Cimv2, v, "Win32_DiskDrive",
                propertiesOf(hostfields::PhysicalDisks(), false));
            row(QByteArray("logical disks" + on).constData(), NamespaceKind::Cimv2, v, "Win32_LogicalDisk",
                propertiesOf(hostfields::LogicalDisks(), false));
            row(QByteArray("devices" + on).constData(), NamespaceKind::Virtualization, v,
                "Msvm_ResourceAllocationSettingData", propertiesOf(devicefields::Resources(), false));
            row(QByteArray("synthetic adapters" + on).constData(), NamespaceKind::Virtualization, v,
                "Msvm_SyntheticEthernetPortSettingData", propertiesOf(devicefields::SyntheticPorts(), false));
            row(QByteArray("emulated adapters" + on).constData(), NamespaceKind::Virtualization, v,
                "Msvm_EmulatedEthernetPortSettingData", propertiesOf(devicefields::EmulatedPorts(), false));
        }
    }
    void propertiesExist()
    {
        QFETCH(int, kind);
        QFETCH(QString, version);
        QFETCH(QString, cls);
        QFETCH(QStringList, properties);
        // Held in a local for the whole test, as c below is a bare pointer obtained from it.
        const auto schema = hostsim::standardSchema(NamespaceKind(kind), OsVersion::parse(version));
        const hostsim::ClassDef *c = schema->find(cls);
        // Stops before c is dereferenced, and names the class when the namespace on that version
        // has none by that name.
        QVERIFY2(c, qPrintable(cls));
        // An empty list would pass the loop below without checking anything, for example if a map
        // lost its fields or the filter dropped them all.
        QVERIFY(!properties.isEmpty());
        // Gathered first so that one run reports all the bad names of a map. With properties Name
        // and Nmae on Msvm_ComputerSystem, only Nmae is kept and the message reads
        // "Msvm_ComputerSystem lacks Nmae".
        QStringList missing;
        for (const QString &p : properties)
            if (!c->object->property(p))
                missing << p;
        QVERIFY2(missing.isEmpty(), qPrintable(cls + QStringLiteral(" lacks ") + missing.join(QStringLiteral(", "))));
    }
};

// The .moc include after this has to stay: the Q_OBJECT class is defined in a .cpp file, so its
// generated code must be compiled in the same unit, after the class.
CORVANA_TEST(TstFieldMaps)
#include "tst_FieldMaps.moc"
