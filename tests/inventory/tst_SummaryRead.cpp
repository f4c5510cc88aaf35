// The summary read of one machine: job lines, the summary indices with their guard groups,
// the memory fallback and the thumbnails.
#include "InventoryFixture.h"
#include "support/TestRegistry.h"

#include "core/hosts/WmiConventions.h"
#include "core/hosts/WmiVariantArrays.h"
#include "core/machines/InventoryRead.h"
#include "platform/hostsim/Provider.h"

using namespace invtest;
using wmi::CimType;
using wmi::WmiValue;

namespace {
const QString kRun = QStringLiteral("C1000000-0000-0000-0000-000000000001");
const QString kOff = QStringLiteral("C1000000-0000-0000-0000-000000000002");
const QString kNoGuest = QStringLiteral("C1000000-0000-0000-0000-000000000003");

// The first machine's uptime is 2600000000 in milliseconds, above the signed 32-bit limit of
// 2147483647. The second has distinct memory figures of 512, 1536 and 8192, so that swapped fields
// show. The third names no guest system.
const char *const kMachines = R"([
  { "name": "C1000000-0000-0000-0000-000000000001", "elementName": "App01", "enabledState": 2, "notes": "front end",
    "uptimeSeconds": 2600000, "guestOs": "Windows Server 2012 R2 Datacenter", "processors": 4, "memoryMb": 4096,
    "loadPercent": 40 },
  { "name": "C1000000-0000-0000-0000-000000000002", "elementName": "Off02", "enabledState": 3, "memoryMb": 1536,
    "memoryMinMb": 512, "memoryMaxMb": 8192, "dynamicMemory": true },
  { "name": "C1000000-0000-0000-0000-000000000003", "elementName": "Bare03", "enabledState": 2 }
])";

// A service of the test's own whose GetSummaryInformation returns what the test put here.
QVector<wmi::ObjectData> g_elements;

// Type and array flag are taken from the value, so the declared type of a property can't disagree
// with what it holds.
wmi::PropertyData prop(const QString &name, const WmiValue &v)
{
    wmi::PropertyData p;
    p.name = name;
    p.type = v.type();
    p.isArray = v.isArray();
    p.value = v;
    return p;
}

// Every property the summary read reads, with values it can tell apart.
wmi::ObjectData fullElement(const QString &name)
{
    wmi::ObjectData e;
    e.className = QStringLiteral("Msvm_SummaryInformation");
    const auto u16 = [](quint32 v) { return WmiValue::uinteger(CimType::UInt16, v); };
    // Where a default could be mistaken for a value that was read, the numbers avoid it: load 42,
    // memory 777, heartbeat 2. The uptime of 5000000000 does not fit in 32 bits even unsigned. The
    // picture has 80 * 60 * 2 = 9600 bytes, two for each pixel of the smallest size.
    e.properties = {
        prop("Name", WmiValue(name)),
        prop("ElementName", WmiValue("Scripted")),
        prop("CreationTime", WmiValue::dateTime("20250102030405.000000+060")),
        prop("Notes", WmiValue("scripted notes")),
        prop("NumberOfProcessors", u16(3)),
        prop("EnabledState", u16(2)),
        prop("ProcessorLoad", u16(42)),
        prop("ProcessorLoadHistory", WmiValue::array(CimType::UInt16, {u16(1), u16(2)})),
        prop("MemoryUsage", WmiValue::uinteger(CimType::UInt64, 777)),
        prop("Heartbeat", u16(2)),
        prop("UpTime", WmiValue::uinteger(CimType::UInt64, 5000000000ull)),
        prop("GuestOperatingSystem", WmiValue("Guest OS")),
        prop("HealthState", u16(5)),
        prop("OperationalStatus", WmiValue::array(CimType::UInt16, {u16(2)})),
        prop("StatusDescriptions", WmiValue::array(CimType::String, {WmiValue("Operating normally")})),
        prop("MemoryAvailable", WmiValue::integer(CimType::SInt32, 25)),
        prop("AvailableMemoryBuffer", WmiValue::integer(CimType::SInt32, 20)),
        prop("ThumbnailImage",
             WmiValue::array(CimType::UInt8, QVector<WmiValue>(80 * 60 * 2, WmiValue::uinteger(CimType::UInt8, 0)))),
    };
    return e;
}

// Takes the property out altogether instead of setting it to null, so that reading it fails. A
// name that isn't there leaves the element as it was.
void without(wmi::ObjectData &e, const QString &name)
{
    e.properties.erase(std::remove_if(e.properties.begin(), e.properties.end(),
                                      [&](const wmi::PropertyData &p) { return p.name == name; }),
                       e.properties.end());
}

// A class of its own leaves the simulated host's management service in place. The method keeps the
// name and parameters that the summary read uses, so the read can call either service.
const char *const kScriptedService = R"(
    class Test_SummaryService
    {
        [Key] string Name;

        uint32 GetSummaryInformation([In] CIM_VirtualSystemSettingData REF SettingData[],
                                     [In] uint32 RequestedInformation[],
                                     [Out] Msvm_SummaryInformation SummaryInformation[]);
    };)";

// Gives the class one instance, which the query in scriptedRead finds, and a method that answers
// from g_elements whatever was asked for.
void bindScriptedService(hostsim::Bindings &b)
{
    using namespace hostsim;
    b.bind("Test_SummaryService")
              .enumerate([](const ProviderContext &ctx, Rows &rows) {
                  wmi::ObjectData r = ctx.newInstance();
                  set(r, "Name", "scripted");
                  rows.push_back(r);
              })
              .onMethod("GetSummaryInformation", [](MethodCall &call) {
                  // The elements are copied at each call, so a test may change g_elements between
                  // two reads and the next read sees the change. An empty list still returns 0,
                  // which makes an empty summary a success without elements and not an error.
                  QVector<WmiValue> out;
                  for (const auto &e : g_elements)
                      out << WmiValue::object(std::make_shared<wmi::ObjectData>(e));
                  call.out("SummaryInformation", WmiValue::array(CimType::Object, out));
                  call.returns(0);
              });
}

// Filled by the handler that counting connects: how many pictures were announced, and the size of
// the last one.
struct Notices {
    int count = 0;
    QSize lastSize;
};

} // namespace

// Tests go one of two ways. Those using lab.read take the core's whole path to the simulated
// host's own service; those using scriptedRead call ReadSummary directly with a hand-built
// context, for elements that are incomplete, empty or too short.
class TstSummaryRead : public QObject {
    Q_OBJECT

    // The summary read of one machine against the scripted service.
    static bool scriptedRead(Lab &lab, const std::shared_ptr<TVirtualMachineItem> &m, const QString &indices,
                             TServerThread *thread = nullptr)
    {
        // The order of the assignments matters in two places: the service is queried through the
        // connection just made, and the requested integers are derived from the index list after
        // it has been normalized.
        inventory::SummaryContext ctx;
        ctx.Core = lab.core.get();
        ctx.Server = lab.host;
        ctx.Version = lab.host->ServerVersion.load();
        ctx.Services = corewmi::Connect(*lab.host, lab.host->StringVMIPath);
        ctx.ManagementService = corewmi::LastRow(ctx.Services, QStringLiteral("SELECT * FROM Test_SummaryService"));
        ctx.IndexList = inventory::NormalizedIndexList(indices);
        ctx.Requested = IntArrayToVarArray(inventory::RequestedIntegers(ctx.IndexList));
        ctx.Start = lab.clock->steady();
        ctx.FromThread = thread;
        // The settings path names no real row, which is harmless because the scripted method never
        // looks at its input. Exceptions are not caught here; guardGroups relies on them to tell a
        // read that ended early.
        return inventory::ReadSummary(ctx, m, QStringLiteral("Msvm_VirtualSystemSettingData.InstanceID=\"x\"")) ==
               inventory::SummaryOutcome::Seen;
    }
    static std::unique_ptr<Lab> scriptedLab(bool v2)
    {
        // The class has to be added to the namespace of the lab's generation, since that is where
        // scriptedRead connects and looks for it.
        auto lab = std::make_unique<Lab>(v2);
        lab->lab->addClasses(v2 ? hostsim::NamespaceKind::VirtualizationV2 : hostsim::NamespaceKind::Virtualization,
                             QString::fromLatin1(kScriptedService), bindScriptedService);
        // The list is global and outlives a test, so it's cleared here lest one test's elements
        // show up in the next.
        g_elements.clear();
        return lab;
    }
    static void counting(Lab &lab, Notices &n)
    {
        // The handler keeps a reference to the counter, which must therefore live for as long as
        // pictures can be announced. The core is also the receiver, so the connection ends with
        // it.
        QObject::connect(lab.core.get(), &TCorvana::OnMachineBitMapUpdated, lab.core.get(),
                         [&n](const MachineKey &, const QImage &thumb) {
                             ++n.count;
                             n.lastSize = thumb.size(); // the picture travels with the event
                         });
    }

private slots:
    void jobLines_data()
    {
        struct Job {
            const char *caption;
            int percent;
            const char *status;
            const char *error;
            bool mine;
        };
        QTest::addColumn<QVector<QStringList>>("jobs");
        QTest::addColumn<QString>("concreteJobs");
        QTest::addColumn<QString>("latest");
        // Flattens each job into five strings in the order caption, percent, status, error, owner;
        // jobLines picks them apart by the same positions. A job that isn't the machine's own is
        // given to the machine that is off.
        const auto row = [](const char *name, std::initializer_list<Job> jobs, const char *text, const char *latest) {
            QVector<QStringList> list;
            for (const Job &j : jobs)
                list << QStringList{QString::fromUtf8(j.caption), QString::number(j.percent), QString::fromUtf8(j.status),
                                    QString::fromUtf8(j.error), j.mine ? kRun : kOff};
            QTest::newRow(name) << list << QString::fromUtf8(text) << QString::fromUtf8(latest);
        };
        row("no job", {}, "", "");
        row("another machine's job", {{"Start", 50, "Running", "", false}}, "", "");
        row("running", {{"Start", 50, "Running", "", true}}, "\"Start (50%) Running\"", "Start (50%) Running");
        // An error text replaces both percent and status in the line. ConcreteJobs wraps each line
        // in quotes, while LatestJob holds it bare.
        row("failed", {{"Snapshot", 100, "Exception", "Disk full", true}}, "\"Snapshot ERROR: Disk full\"",
            "Snapshot ERROR: Disk full");
        // The text NULL counts as no error, so the line keeps its percent and status.
        row("no error text", {{"Save", 10, "Running", "NULL", true}}, "\"Save (10%) Running\"", "Save (10%) Running");
        // The foreign job in the middle is skipped and the other two are joined by a comma.
        // LatestJob is the first of the machine's jobs in the collection, not the last one added.
        row("in job order",
            {{"Apply", 20, "Running", "", true}, {"Start", 50, "Running", "", false}, {"Merge", 0, "New", "x", true}},
            "\"Apply (20%) Running\",\"Merge ERROR: x\"", "Apply (20%) Running");
    }
    void jobLines()
    {
        QFETCH(QVector<QStringList>, jobs);
        QFETCH(QString, concreteJobs);
        QFETCH(QString, latest);
        Lab lab(true);
        lab.addMachines(kMachines);
        {
            // The jobs go into the model before the read, because the summary read composes the
            // job lines from the host's collection at that time.
            TModelGuard g(lab.core->ModelLock);
            for (const QStringList &j : jobs) {
                auto job = lab.host->ConcreteJobCollection->Add();
                job->Caption = j[0];
                job->PercentComplete = j[1].toInt();
                job->JobStatus = j[2];
                job->ErrorSummaryDescription = j[3];
                job->ComputerSystemName = j[4];
            }
        }
        lab.read(kRun, QStringLiteral("3"));
        const auto m = lab.machine(kRun);
        QVERIFY(m);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(m->ConcreteJobs, concreteJobs);
        QCOMPARE(m->LatestJob, latest);
    }

    // A machine item made by the read itself is named at once: a job that names no
    // machine is not its job.
    void newMachineGetsOnlyItsOwnJobs()
    {
        Lab lab(false);
        lab.addMachines(kMachines);
        {
            TModelGuard g(lab.core->ModelLock);
            // The job without a machine is added first. If the new item took it, it would come
            // before the machine's own job and become LatestJob.
            auto nobody = lab.host->ConcreteJobCollection->Add();
            nobody->Caption = QStringLiteral("Host task");
            auto mine = lab.host->ConcreteJobCollection->Add();
            mine->Caption = QStringLiteral("Start");
            mine->JobStatus = QStringLiteral("Running");
            mine->ComputerSystemName = kRun;
        }
        lab.read(QString(), QStringLiteral("3"));
        TModelGuard g(lab.core->ModelLock);
        // The percent was never set on this job and shows as 0.
        QCOMPARE(lab.machine(kRun)->LatestJob, QStringLiteral("Start (0%) Running"));
        QCOMPARE(lab.machine(kOff)->ConcreteJobs, QString());
    }

    // The values of the simulated host's summary land in the item by the rules of each index.
    void summaryValues_data() { generations(); }
    void summaryValues()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kMachines);
        {
            // The processor count is changed under the simulator's mutex and before the reads, as
            // the reported load depends on it.
            std::lock_guard l(lab.sim->mutex());
            lab.sim->os().logicalProcessors = 16;
        }
        lab.read(kRun, QStringLiteral("3"));
        lab.read(kNoGuest, QStringLiteral("3"));
        const auto sim = lab.simMachine(kRun);
        // The clock has not moved since the reads, so the loads worked out for this moment are the
        // ones the host reported.
        const QDateTime now = lab.clock->wallUtc();
        TModelGuard g(lab.core->ModelLock);
        const auto m = lab.machine(kRun);
        QCOMPARE(m->ElementName.text(), QStringLiteral("App01"));
        QCOMPARE(m->Notes, QStringLiteral("front end"));
        QCOMPARE(m->CPUCount, 4);
        QCOMPARE(m->EnabledState(), 2);
        // The load is a share of the host's 16 logical processors, as the platform reports
        // it: the machine's 4 processors' loads summed over 16. The console's chart scales it
        // by 16 / 4 back to the machine's own share, which never runs over 100.
        int sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += hostsim::processorLoad(*sim, i, now);
        // Rules out a simulator reporting zeros, with which the load comparison would prove
        // nothing.
        QVERIFY(sum > 0);
        // The division is between integers and drops the fraction: loads of 40, 45, 40 and 45 sum
        // to 170, and 170 / 16 gives 10.
        QCOMPARE(m->CPULoad, double(sum / 16));
        const QStringList history = m->ProcessorLoadHistory.split(QLatin1Char('|'));
        QCOMPARE(history.size(), 100);
        // Multiplying by 16 and dividing by 4 makes the limit 25 for each stored entry, the most
        // that 4 of 16 processors can use.
        for (const QString &h : history)
            QVERIFY2(h.toInt() * 16 / 4 <= 100, qPrintable(h));
        QCOMPARE(m->Memory, 4096.0);
        QCOMPARE(m->Heartbeat, 2);
        QCOMPARE(m->Uptime, qint64(2600000) * 1000); // beyond 32 bits of milliseconds
        QCOMPARE(m->GuestOperatingSystem, QStringLiteral("Windows Server 2012 R2 Datacenter"));
        QCOMPARE(m->HealthState, 5);
        QCOMPARE(m->Host, lab.host);
        // The item carries the time of the read; the clock stands still in this test, so the two
        // are equal.
        QCOMPARE(m->LastUpdate, lab.clock->steady());
        // Read on the second generation only.
        QCOMPARE(m->OperationalStatus, v2 ? QStringLiteral("2") : QString());
        QCOMPARE(m->StatusDescriptions, v2 ? QStringLiteral("Operating normally") : QString());
        // On the second generation the number is stored as text, here 0. On the first it stays
        // empty, which shows that the value was never read.
        QCOMPARE(m->MemoryAvailable, v2 ? QStringLiteral("0") : QString());
        // A guest that reports nothing is stored as the null text.
        QCOMPARE(lab.machine(kNoGuest)->GuestOperatingSystem, QStringLiteral("NULL"));
    }

    // No memory in use: the memory settings are read, once.
    void memoryFallback_data() { generations(); }
    void memoryFallback()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kMachines);
        lab.read(kOff, QStringLiteral("3"));
        // The machine is off and uses no memory, which is what triggers the extra query.
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_MemorySettingData")), 1);
        {
            TModelGuard g(lab.core->ModelLock);
            const auto m = lab.machine(kOff);
            QVERIFY(m->GotMemInfo);
            // The quantity, maximum and minimum of the machine list land in three separate fields:
            // 1536, 8192 and 512.
            QCOMPARE(m->StoredMemoryVirtualQuantity(), 1536.0);
            QCOMPARE(m->MemoryLimit, 8192.0);
            QCOMPARE(m->MemoryReservation, 512.0);
            QCOMPARE(m->DynamicMemoryEnabled, QStringLiteral("True"));
            // Memory stays the amount in use. The configured amount that was just read is not put
            // in its place.
            QCOMPARE(m->Memory, 0.0);
        }
        lab.read(kOff, QStringLiteral("3"));
        lab.read(kRun, QStringLiteral("3"));
        // Still one query after three reads: the second read of the machine that is off finds
        // GotMemInfo set, and the running machine reports memory in use.
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_MemorySettingData")), 1);
    }

    // A failing guarded index skips its own group and nothing else; a failing unguarded one
    // ends the read with what came before it written.
    void guardGroups_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QStringList>("untouched");
        QTest::addColumn<bool>("fails");
        QTest::newRow("heartbeat") << "Heartbeat" << QStringList{"Heartbeat"} << false;
        // These two share a guard and are read in this order, so losing the first takes the second
        // with it. When only the descriptions are missing, the status before them is already
        // written. The two memory values below behave the same way.
        QTest::newRow("operational status") << "OperationalStatus"
                                            << QStringList{"OperationalStatus", "StatusDescriptions"} << false;
        QTest::newRow("status descriptions") << "StatusDescriptions" << QStringList{"StatusDescriptions"} << false;
        QTest::newRow("memory available") << "MemoryAvailable"
                                          << QStringList{"MemoryAvailable", "AvailableMemoryBuffer"} << false;
        QTest::newRow("memory buffer") << "AvailableMemoryBuffer" << QStringList{"AvailableMemoryBuffer"} << false;
        QTest::newRow("thumbnail") << "ThumbnailImage" << QStringList{"ThumbnailImage"} << false;
        // With no guard around it, this failure ends the read, so everything that comes after the
        // uptime is listed as untouched.
        QTest::newRow("uptime, unguarded") << "UpTime"
                                           << QStringList{"Uptime", "GuestOperatingSystem", "HealthState",
                                                          "OperationalStatus", "StatusDescriptions", "MemoryAvailable",
                                                          "AvailableMemoryBuffer", "ThumbnailImage"}
                                           << true;
    }
    void guardGroups()
    {
        QFETCH(QString, missing);
        QFETCH(QStringList, untouched);
        QFETCH(bool, fails);
        auto lab = scriptedLab(true);
        auto m = lab->modelMachine(kRun, lab->host);
        // A size of 8 by 8 that no thumbnail index produces, so a picture that was drawn can be
        // told from this one by its size.
        const QImage before(8, 8, TVirtualMachineItem::ThumbFormat);
        {
            TModelGuard g(lab->core->ModelLock);
            m->FThumb = before;
        }
        wmi::ObjectData e = fullElement(kRun);
        without(e, missing);
        g_elements = {e};
        // The small picture's index is added to the usual list, so the thumbnail takes part as the
        // last group.
        const QString all = QString::fromLatin1(kAll) + QStringLiteral(",5");
        bool threw = false;
        try {
            // The result is ignored on purpose. What counts here is whether the read threw and
            // which fields it had written by then.
            scriptedRead(*lab, m, all);
        } catch (const corvana::Exception &) {
            threw = true;
        }
        QCOMPARE(threw, fails);
        TModelGuard g(lab->core->ModelLock);
        // Each entry is true when the scripted value has arrived in the item. The keys must match
        // the names used in the untouched lists.
        const QHash<QString, bool> written{
            {"Heartbeat", m->Heartbeat == 2},
            {"Uptime", m->Uptime == 5000000000ll},
            {"GuestOperatingSystem", m->GuestOperatingSystem == QLatin1String("Guest OS")},
            {"HealthState", m->HealthState == 5},
            {"OperationalStatus", m->OperationalStatus == QLatin1String("2")},
            {"StatusDescriptions", m->StatusDescriptions == QLatin1String("Operating normally")},
            {"MemoryAvailable", m->MemoryAvailable == QLatin1String("25")},
            {"AvailableMemoryBuffer", m->AvailableMemoryBuffer == QLatin1String("20")},
            {"ThumbnailImage", m->FThumb.size() == QSize(80, 60)},
        };
        // Written and untouched must be opposites. With the heartbeat missing, its entry is false
        // and the list contains it, so the two differ and the check passes; a field that is
        // neither written nor listed fails.
        for (auto it = written.begin(); it != written.end(); ++it)
            QVERIFY2(it.value() != untouched.contains(it.key()), qPrintable(it.key()));
        // Before the failing index everything is written in any case.
        QCOMPARE(m->EnabledState(), 2);
        // Load, memory and name are read before the uptime, so they are present even in the row
        // where the read throws.
        QCOMPARE(m->CPULoad, 42.0);
        QCOMPARE(m->Memory, 777.0);
        QCOMPARE(m->ElementName.text(), QStringLiteral("Scripted"));
    }

    // Conditional values keep their former content; an empty summary changes nothing.
    void conditionsAndEmptyResults()
    {
        auto lab = scriptedLab(false);
        auto m = lab->modelMachine(kRun, lab->host);
        {
            TModelGuard g(lab->core->ModelLock);
            // Former values that the scripted element could not produce, so whatever is still here
            // afterwards was kept and not read again.
            m->CPUCount = 6;
            m->ProcessorLoadHistory = QStringLiteral("9|9");
            m->OperationalStatus = QStringLiteral("kept");
        }
        wmi::ObjectData e = fullElement(kRun);
        // A processor count of zero and a history without entries are the two answers that must
        // not replace what the item holds.
        for (auto &p : e.properties) {
            if (p.name == QLatin1String("NumberOfProcessors"))
                p.value = WmiValue::uinteger(CimType::UInt16, 0);
            if (p.name == QLatin1String("ProcessorLoadHistory"))
                p.value = WmiValue::array(CimType::UInt16, {});
        }
        g_elements = {e};
        // The element was seen even though some of its values were passed over, so the read counts
        // as a success.
        QVERIFY(scriptedRead(*lab, m, QString::fromLatin1(kAll)));
        {
            TModelGuard g(lab->core->ModelLock);
            QCOMPARE(m->CPUCount, 6);
            QCOMPARE(m->ProcessorLoadHistory, QStringLiteral("9|9"));
            QCOMPARE(m->OperationalStatus, QStringLiteral("kept")); // not a second-generation host
            // Reset so that a second read which stamped the item would be noticed.
            m->LastUpdate = {};
        }
        g_elements.clear();
        // No element came back, so the outcome isn't Seen and the time of the last update stays
        // unset.
        QVERIFY(!scriptedRead(*lab, m, QString::fromLatin1(kAll)));
        TModelGuard g(lab->core->ModelLock);
        QCOMPARE(m->LastUpdate, corvana::Clock::TimePoint{});
    }

    void thumbnails_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("index");
        QTest::addColumn<QSize>("size");
        for (const bool v2 : {false, true}) {
            const char *g = v2 ? "v2" : "v1";
            // Indices 5, 6 and 7 stand for the three sizes, each twice as wide and twice as high
            // as the one before. The machine that is off is asked for one size only.
            QTest::addRow("%s small", g) << v2 << kRun << 5 << QSize(80, 60);
            QTest::addRow("%s medium", g) << v2 << kRun << 6 << QSize(160, 120);
            QTest::addRow("%s large", g) << v2 << kRun << 7 << QSize(320, 240);
            QTest::addRow("%s off: grey", g) << v2 << kOff << 6 << QSize(160, 120);
        }
    }
    void thumbnails()
    {
        QFETCH(bool, v2);
        QFETCH(QString, machine);
        QFETCH(int, index);
        QFETCH(QSize, size);
        Lab lab(v2);
        lab.addMachines(kMachines);
        Notices notices;
        // Connected before the read, since the announcement is made while it runs.
        counting(lab, notices);
        NoticeThread thread(lab.host.get());
        lab.read(machine, QStringLiteral("3"), QStringLiteral("0,1,%1,100").arg(index), &thread);
        QCOMPARE(notices.count, 1);
        QCOMPARE(notices.lastSize, size);
        const auto m = lab.machine(machine);
        // The thread passed to the read is left pointing at the same item that the model holds.
        QCOMPARE(thread.AVMItem, m);
        // The simulator draws the picture for a given time, so the expected pixels are taken at
        // the unchanged clock. For the machine that is off the list is empty.
        const QVector<quint16> expected =
            hostsim::thumbnailPixels(*lab.simMachine(machine), size.width(), size.height(), lab.clock->wallUtc());
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(m->FThumb.size(), size);
        QCOMPARE(m->FThumb.format(), QImage::Format_RGB16);
        for (int y = 0; y < size.height(); ++y) {
            // A row is fetched by its own pointer, since QImage may pad its rows. In this format
            // each pixel is one 16-bit number.
            const auto *line = reinterpret_cast<const quint16 *>(m->FThumb.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                // The expected pixels run row by row: at width 80 the pixel at 3,2 is number 2 *
                // 80 + 3 = 163. With an empty list the picture must be plain grey: 0x8410 is 16 of
                // 31 red, 32 of 63 green and 16 of 31 blue.
                const quint16 want = expected.isEmpty() ? quint16(0x8410) : expected[y * size.width() + x];
                if (line[x] != want)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3 instead of %4").arg(x).arg(y).arg(line[x]).arg(want)));
            }
        }
    }

    // Several sizes in one list are drawn in turn, each handed on; a short array changes
    // nothing and is not handed on.
    void severalAndShortThumbnails()
    {
        auto lab = scriptedLab(true);
        auto m = lab->modelMachine(kRun, lab->host);
        Notices notices;
        counting(*lab, notices);
        NoticeThread thread(lab->host.get());
        wmi::ObjectData e = fullElement(kRun);
        // Large enough for the biggest size, 153600 bytes. The same array serves all three
        // indices, so the smaller sizes get more bytes than they need and must accept them.
        QVector<WmiValue> bytes(320 * 240 * 2, WmiValue::uinteger(CimType::UInt8, 0xFF));
        for (auto &p : e.properties)
            if (p.name == QLatin1String("ThumbnailImage"))
                p.value = WmiValue::array(CimType::UInt8, bytes);
        g_elements = {e};
        // The largest size is named first, yet it is the picture left in the item: the list is
        // normalized before the read, and index 7 is drawn last.
        scriptedRead(*lab, m, QStringLiteral("7,5,6"), &thread);
        QCOMPARE(notices.count, 3);
        {
            TModelGuard g(lab->core->ModelLock);
            QCOMPARE(m->FThumb.size(), QSize(320, 240));
            // The far corner is checked because it uses the last bytes of the array. Two bytes of
            // 0xFF set all bits of a pixel, which is white.
            QCOMPARE(m->FThumb.pixel(319, 239), qRgb(255, 255, 255));
        }
        // 9599 bytes, one fewer than the smallest picture needs. They are set to zero, which would
        // be black, so even a partly drawn picture would differ from the white one before it.
        bytes.resize(80 * 60 * 2 - 1);
        std::fill(bytes.begin(), bytes.end(), WmiValue::uinteger(CimType::UInt8, 0));
        for (auto &p : g_elements[0].properties)
            if (p.name == QLatin1String("ThumbnailImage"))
                p.value = WmiValue::array(CimType::UInt8, bytes);
        scriptedRead(*lab, m, QStringLiteral("5"), &thread);
        QCOMPARE(notices.count, 3);
        TModelGuard g(lab->core->ModelLock);
        // The former picture is still there in size and color; the short array neither resized nor
        // cleared it.
        QCOMPARE(m->FThumb.size(), QSize(320, 240));
        QCOMPARE(m->FThumb.pixel(0, 0), qRgb(255, 255, 255));
    }

    void thumbnailImageCall_data() { generations(); }
    void thumbnailImageCall()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kMachines);
        QImage picture;
        // The call returns false although it has drawn the picture, so the picture itself is what
        // has to be checked. The size of 64 by 48 is none of the three that the summary offers.
        QVERIFY(!lab.core->GetVirtualSystemThumbnailImageInt(wmi::Services(), lab.host, kRun, picture, 64, 48));
        QCOMPARE(picture.size(), QSize(64, 48));
        const QVector<quint16> expected = hostsim::thumbnailPixels(*lab.simMachine(kRun), 64, 48, lab.clock->wallUtc());
        // Row 47, column 63 is the last of the 3072 pixels, so an error in the row length or in
        // the number of bytes shows up here.
        QCOMPARE(reinterpret_cast<const quint16 *>(picture.constScanLine(47))[63], expected.last());
        QCOMPARE(lab.lab->log().texts(hostsim::CallKind::Method).size(), 1);
        // No settings row names it: nothing is drawn.
        QImage none;
        lab.core->GetVirtualSystemThumbnailImageInt(wmi::Services(), lab.host,
                                                    QStringLiteral("D0000000-0000-0000-0000-000000000000"), none, 64, 48);
        QVERIFY(none.isNull());
        // The count is still the one from the first call: without a settings row, the host's
        // method is not called at all.
        QCOMPARE(lab.lab->log().texts(hostsim::CallKind::Method).size(), 1);
    }
};

CORVANA_TEST(TstSummaryRead)
#include "tst_SummaryRead.moc"
