// The simulated hosts' machine classes as a client sees them: types, keys, the two views
// of one store, and values that move with time.
#include "InventoryFixture.h"
#include "support/TestRegistry.h"

#include "platform/wmi/WmiError.h"

#include "core/hosts/WmiConventions.h"
#include "core/hosts/WmiVariantArrays.h"

using namespace invtest;
using wmi::CimType;

namespace {
const QString kRun = QStringLiteral("F1000000-0000-0000-0000-000000000001");
const QString kOff = QStringLiteral("F1000000-0000-0000-0000-000000000002");
const QString kSnap = QStringLiteral("5F000000-0000-0000-0000-000000000001");

// The order matters: the tests compare whole lists with the running machine first and the machine
// that is off second. Only the second has a snapshot, so the two machines yield three settings
// rows.
const char *const kMachines = R"([
  { "name": "F1000000-0000-0000-0000-000000000001", "elementName": "Run", "enabledState": 2, "processors": 4,
    "loadPercent": 50, "memoryMb": 3072 },
  { "name": "F1000000-0000-0000-0000-000000000002", "elementName": "Off", "enabledState": 3,
    "snapshots": [ { "id": "5F000000-0000-0000-0000-000000000001", "elementName": "First" } ] }
])";

// Connects straight to the host's virtualization path, so the tests query the simulated classes
// themselves and none of the core's readers stand between.
wmi::Services open(Lab &lab) { return corewmi::Connect(*lab.host, lab.host->StringVMIPath); }

// Takes one property from each row and keeps the row order, so a single list comparison checks the
// number of rows, their order and their values together.
QStringList texts(const std::vector<wmi::Object> &rows, const QString &prop)
{
    QStringList out;
    for (const auto &r : rows)
        out << corewmi::Text(r, prop);
    return out;
}
} // namespace

class TstMachineProviders : public QObject {
    Q_OBJECT
private slots:
    void computerSystems_data() { generations(); }
    void computerSystems()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kMachines);
        wmi::Services svc = open(lab);
        const auto all = corewmi::Rows(svc, QStringLiteral("SELECT * FROM Msvm_ComputerSystem"));
        // The host is a row of the same class as its machines. Exactly one row may carry this
        // caption, since the next query relies on it to filter the host out.
        QCOMPARE(texts(all, QStringLiteral("Caption")).count(QStringLiteral("Hosting Computer System")), 1);
        const auto vms = corewmi::Rows(
            svc, QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Caption <> \"Hosting Computer System\""));
        QCOMPARE(texts(vms, QStringLiteral("Name")), (QStringList{kRun, kOff}));
        // The type is read from the property itself, because the text form used on the next line
        // would not tell a 64-bit value from a shorter one.
        QCOMPARE(vms[0].Properties_().Item(QStringLiteral("OnTimeInMilliseconds")).CIMType(), CimType::UInt64);
        // A machine that is off reports a real zero; a missing value would come back as the text
        // NULL.
        QCOMPARE(corewmi::Text(vms[1], QStringLiteral("OnTimeInMilliseconds")), QStringLiteral("0"));
    }

    void settingsData_data() { generations(); }
    void settingsData()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kMachines);
        wmi::Services svc = open(lab);
        const auto rows = corewmi::Rows(svc, QStringLiteral("SELECT * FROM Msvm_VirtualSystemSettingData"));
        // Current settings and snapshots share this class and this key form, the prefix and an ID.
        // Two machines and one snapshot give three rows, the snapshot last.
        QCOMPARE(texts(rows, QStringLiteral("InstanceID")),
                 (QStringList{"Microsoft:" + kRun, "Microsoft:" + kOff, "Microsoft:" + kSnap}));
        if (v2) {
            // A snapshot's row names its machine in VirtualSystemIdentifier and itself in
            // ConfigurationID. The two differ on the third row only, which is how a client tells a
            // snapshot from current settings without looking at the type.
            QCOMPARE(texts(rows, QStringLiteral("VirtualSystemIdentifier")), (QStringList{kRun, kOff, kOff}));
            QCOMPARE(texts(rows, QStringLiteral("ConfigurationID")), (QStringList{kRun, kOff, kSnap}));
            QCOMPARE(corewmi::Text(rows[2], QStringLiteral("VirtualSystemType")),
                     QStringLiteral("Microsoft:Hyper-V:Snapshot:Realized"));
            QCOMPARE(corewmi::Text(rows[1], QStringLiteral("VirtualSystemType")),
                     QStringLiteral("Microsoft:Hyper-V:System:Realized"));
        } else {
            // Here the owner is in SystemName for all three rows, so the third repeats the machine
            // that is off. SettingType separates them: 3 on the two current rows, 5 on the
            // snapshot.
            QCOMPARE(texts(rows, QStringLiteral("SystemName")), (QStringList{kRun, kOff, kOff}));
            QCOMPARE(texts(rows, QStringLiteral("SettingType")), (QStringList{"3", "3", "5"}));
        }
        // The current settings descend from the snapshot; the snapshot is the root.
        QVERIFY(corewmi::Text(rows[1], QStringLiteral("Parent")).contains("Microsoft:" + kSnap));
        QCOMPARE(corewmi::Text(rows[2], QStringLiteral("Parent")), QStringLiteral("NULL"));
        // The global settings are the first generation's class; the second has none.
        const QString globalsQuery = QStringLiteral("SELECT * FROM Msvm_VirtualSystemGlobalSettingData");
        if (v2) {
            // QFAIL returns from the test when the query gives rows instead of throwing. An error
            // with another code fails the comparison in the handler, so a broken connection cannot
            // pass for a missing class.
            try {
                corewmi::Rows(svc, globalsQuery);
                QFAIL("the second-generation namespace has no global settings class");
            } catch (const wmi::WmiError &e) {
                QCOMPARE(e.code(), quint32(wmi::wbem::InvalidClass));
            }
        } else {
            // One row for each machine and none for the snapshot, hence two rows beside three
            // settings rows.
            QCOMPARE(int(corewmi::Rows(svc, globalsQuery).size()), 2);
        }
    }

    // A running machine's processors move with time; a machine that is off has none.
    void processorLoadMoves()
    {
        Lab lab(true);
        lab.addMachines(kMachines);
        wmi::Services svc = open(lab);
        const QString wql = QStringLiteral("SELECT Name,LoadPercentage FROM Msvm_Processor");
        const QStringList first = texts(corewmi::Rows(svc, wql), QStringLiteral("LoadPercentage"));
        // The four rows are the running machine's four processors; the machine that is off adds
        // nothing.
        QCOMPARE(first.size(), 4);
        // A processor row's Name is the ID of its machine, not of the processor, so a reader can
        // group the rows by machine.
        QCOMPARE(texts(corewmi::Rows(svc, wql), QStringLiteral("Name")), QStringList(4, kRun));
        QStringList later;
        // Two samples may happen to be equal, so the clock is moved up to ten times by 3 seconds
        // and the loop stops at the first sample that differs. The empty list at the start forces
        // at least one pass.
        for (int i = 0; i < 10 && (later.isEmpty() || later == first); ++i) {
            lab.clock->advanceMs(3000);
            later = texts(corewmi::Rows(svc, wql), QStringLiteral("LoadPercentage"));
        }
        QVERIFY(later != first);
        // Checks the last sample taken, each of whose values must be a percentage.
        for (const QString &l : later)
            QVERIFY(l.toInt() >= 0 && l.toInt() <= 100);
    }

    // The summary's values are typed as the platform types them; what was not asked for is
    // null, and an index the provider does not know is passed over.
    void summaryTypes_data() { generations(); }
    void summaryTypes()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kMachines);
        wmi::Services svc = open(lab);
        const wmi::Object service =
            corewmi::LastRow(svc, QStringLiteral("SELECT * FROM Msvm_VirtualSystemManagementService"));
        const wmi::Object settings = corewmi::LastRow(
            svc, QStringLiteral("SELECT * FROM Msvm_VirtualSystemSettingData WHERE InstanceID = \"Microsoft:%1\"").arg(kRun));
        // The parameters are spawned from the service's own class and the settings are passed by
        // object path, so both rows must be read before the call can be built.
        wmi::Object in = corewmi::SpawnInParameters(service, QStringLiteral("GetSummaryInformation"));
        in.Set(QStringLiteral("SettingData"), VariantsToVarArray({wmi::WmiValue(settings.Path_().path())}));
        // The list deliberately leaves out the element name and ends with an index that has no
        // property. The call must still return 0 and give the other values.
        in.Set(QStringLiteral("RequestedInformation"), IntArrayToVarArray({4, 103, 105, 106, 112, 500}));
        const wmi::Object out = service.ExecMethod_(QStringLiteral("GetSummaryInformation"), in, 0);
        QCOMPARE(corewmi::Int(out, QStringLiteral("ReturnValue")), 0);
        const auto elements = out.Get(QStringLiteral("SummaryInformation")).elements();
        // One settings path went in, so one element comes out.
        QCOMPARE(elements.size(), 1);
        const wmi::ObjectData &e = *elements[0].toObject();
        QCOMPARE(e.value(QStringLiteral("Name")).toString(), kRun);
        QCOMPARE(e.value(QStringLiteral("NumberOfProcessors")).type(), CimType::UInt16);
        QCOMPARE(e.value(QStringLiteral("MemoryUsage")).type(), CimType::UInt64);
        // The figure equals memoryMb in the machine list, so usage is in megabytes.
        QCOMPARE(e.value(QStringLiteral("MemoryUsage")).toUInt64(), quint64(3072));
        QCOMPARE(e.value(QStringLiteral("UpTime")).type(), CimType::UInt64);
        QCOMPARE(e.value(QStringLiteral("MemoryAvailable")).type(), CimType::SInt32);
        QVERIFY(e.value(QStringLiteral("GuestOperatingSystem")).isNull()); // the guest reports none
        QVERIFY(e.value(QStringLiteral("ElementName")).isNull());          // not asked for
    }
};

CORVANA_TEST(TstMachineProviders)
#include "tst_MachineProviders.moc"
