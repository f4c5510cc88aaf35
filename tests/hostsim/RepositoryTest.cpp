// The CIM repository: polymorphic queries, names without regard to case, Get by path,
// partial selects keeping their paths, the two Hyper-V views of one store, Put and Delete.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/Provider.h"

#include <QTest>

using namespace hostsim;
using namespace hosttest;
using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;
namespace wbem = wmi::wbem;

namespace {
const QString kVmName = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

// Writes a machine straight into the host's model under its mutex, without any WMI call; both
// virtualization namespaces then read it from there. state appears as EnabledState in the rows.
void addMachine(Host &h, const QString &name, const QString &element, quint16 state)
{
    std::lock_guard lock(h.mutex());
    auto m = std::make_shared<VirtualMachine>();
    m->name = name;
    m->elementName = element;
    m->enabledState = state;
    h.hyperV().machines.push_back(m);
}
} // namespace

// Tests use the local host of standardHosts(), named LOCALHV, except typesOfTheSystemClasses(),
// which describes its own. Each starts from a new lab, so machines and classes added by one are
// absent in the next.
class RepositoryTest : public QObject {
    Q_OBJECT

private slots:
    void queries_data()
    {
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("classes"); // __CLASS of each row, in order
        // Rows carry the class they really are: asking for CIM_ComputerSystem yields
        // Win32_ComputerSystem.
        QTest::newRow("superclass in cimv2") << "root\\CIMV2" << "SELECT * FROM CIM_ComputerSystem"
                                             << QStringList{"Win32_ComputerSystem"};
        QTest::newRow("abstract root") << "root\\CIMV2" << "select * from cim_managedsystemelement"
                                       << QStringList{"Win32_OperatingSystem", "Win32_ComputerSystem", "Win32_Processor"};
        // Two rows: the host itself and the added VM1, which share one class.
        QTest::newRow("superclass in v1") << "root\\virtualization" << "SELECT * FROM CIM_System"
                                          << QStringList{"Msvm_ComputerSystem", "Msvm_ComputerSystem"};
        // The condition drops the host's row, whose Caption is Hosting Computer System, and
        // matches Virtual Machine in spite of the lower-case literal.
        QTest::newRow("names ignore case") << "root\\virtualization\\v2"
                                           << "SELECT NAME FROM msvm_computersystem WHERE caption = 'virtual machine'"
                                           << QStringList{"Msvm_ComputerSystem"};
        // The class exists but has no instances, so the result is empty instead of an InvalidClass
        // error.
        QTest::newRow("no rows") << "root\\virtualization" << "SELECT * FROM Msvm_ConcreteJob" << QStringList{};
    }
    void queries()
    {
        QFETCH(QString, nameSpace);
        QFETCH(QString, query);
        QFETCH(QStringList, classes);
        LabScope s;
        s.standardHosts();
        addMachine(*s.lab->host(QStringLiteral(".")), kVmName, QStringLiteral("VM1"), 2);
        // The temporary connection lives until the end of this statement, and query() has read out
        // the whole stream by then.
        auto rows = s.query(*s.connect(QStringLiteral("."), nameSpace), query);
        QStringList got;
        for (const auto &r : rows) {
            got << r.className;
            QCOMPARE(r.server, QStringLiteral("LOCALHV"));
            // Holds for the SELECT NAME row too: a row must keep its instance path even when not
            // all key columns were selected.
            QVERIFY(!r.path().isClassPath());
        }
        QCOMPARE(got, classes);
    }

    void refusedQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<quint32>("code");
        QTest::newRow("unknown class") << "SELECT * FROM Win32_NoSuchThing" << quint32(wbem::InvalidClass);
        QTest::newRow("unknown property in WHERE") << "SELECT * FROM Win32_OperatingSystem WHERE Colour = 1"
                                                   << quint32(wbem::InvalidQuery);
        QTest::newRow("unknown property in list") << "SELECT Colour FROM Win32_OperatingSystem" << quint32(wbem::InvalidQuery);
        // Win32_ComputerSystem has it, its superclass does not.
        QTest::newRow("subclass property on superclass") << "SELECT * FROM CIM_ComputerSystem WHERE Domain = 'x'"
                                                         << quint32(wbem::InvalidQuery);
        QTest::newRow("malformed") << "SELECT FROM" << quint32(wbem::InvalidQuery);
    }
    void refusedQueries()
    {
        QFETCH(QString, query);
        QFETCH(quint32, code);
        LabScope s;
        s.standardHosts();
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\cimv2"));
        QCOMPARE(codeOf([&] { s.query(*c, query); }), code);
        // This query text is valid, so the refusal can only come from the language name SQL.
        QCOMPARE(codeOf([&] { c->execQuery(QStringLiteral("SELECT * FROM Win32_OperatingSystem"), QStringLiteral("SQL"), 0); }),
                 quint32(wbem::InvalidQueryType));
    }

    void partialSelectKeepsPath()
    {
        LabScope s;
        s.standardHosts();
        addMachine(*s.lab->host(QStringLiteral(".")), kVmName, QStringLiteral("VM1"), 2);
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        // Neither key is selected: Name appears only in the condition and CreationClassName
        // nowhere, yet both must stand in the path checked below.
        auto rows = s.query(*c, QStringLiteral("SELECT EnabledState FROM Msvm_ComputerSystem WHERE Name = \"") + kVmName + "\"");
        // QCOMPARE leaves the test on a mismatch, so the index 0 below is reached only when a row
        // exists.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(QStringLiteral("EnabledState")).type(), CimType::UInt16);
        QVERIFY(!rows[0].property(QStringLiteral("ElementName")));
        const QString path = rows[0].path().path();
        QCOMPARE(path, QStringLiteral("\\\\LOCALHV\\root\\virtualization\\v2:Msvm_ComputerSystem.CreationClassName="
                                      "\"Msvm_ComputerSystem\",Name=\"") + kVmName + "\"");
        // The path has to work as input as well: ElementName was left out of the partial row, and
        // getObject() fetches it through the path.
        QCOMPARE(c->getObject(path).value(QStringLiteral("ElementName")).toString(), QStringLiteral("VM1"));
    }

    void getByPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("className");
        QTest::newRow("instance") << "Win32_ComputerSystem.Name=\"LOCALHV\"" << quint32(0) << "Win32_ComputerSystem";
        // With a single key the property name may be left out, and neither class nor key value
        // depends on case.
        QTest::newRow("unnamed key, other case") << "win32_computersystem=\"localhv\"" << quint32(0) << "Win32_ComputerSystem";
        // Unlike a query, Get does not look in subclasses: the object exists as
        // Win32_ComputerSystem, but a path naming CIM_ComputerSystem finds nothing.
        QTest::newRow("through the superclass") << "CIM_ComputerSystem.CreationClassName=\"Win32_ComputerSystem\",Name=\"LOCALHV\""
                                                << quint32(wbem::NotFound) << "";
        QTest::newRow("singleton") << "Win32_OperatingSystem=@" << quint32(0) << "Win32_OperatingSystem";
        // A bare class name returns the class definition, not an instance, and className is then
        // the class itself.
        QTest::newRow("class") << "Win32_OperatingSystem" << quint32(0) << "Win32_OperatingSystem";
        QTest::newRow("missing") << "Win32_ComputerSystem.Name=\"OTHER\"" << quint32(wbem::NotFound) << "";
        QTest::newRow("unknown class") << "Win32_Nothing.Name=\"x\"" << quint32(wbem::InvalidClass) << "";
        QTest::newRow("unknown class alone") << "Win32_Nothing" << quint32(wbem::InvalidClass) << "";
        QTest::newRow("wrong key") << "Win32_ComputerSystem.Colour=\"x\"" << quint32(wbem::InvalidObjectPath) << "";
        QTest::newRow("malformed") << "Win32_ComputerSystem.Name=\"x" << quint32(wbem::InvalidObjectPath) << "";
        // The full path names its own namespace, which must win over the root\cimv2 the connection
        // was opened on.
        QTest::newRow("other namespace") << "\\\\LOCALHV\\root\\virtualization:Msvm_ComputerSystem.CreationClassName="
                                            "\"Msvm_ComputerSystem\",Name=\"LOCALHV\""
                                         << quint32(0) << "Msvm_ComputerSystem";
    }
    void getByPath()
    {
        QFETCH(QString, path);
        QFETCH(quint32, code);
        QFETCH(QString, className);
        LabScope s;
        s.standardHosts();
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\cimv2"));
        ObjectData got;
        QCOMPARE(codeOf([&] { got = c->getObject(path); }), code);
        if (code == 0)
            QCOMPARE(got.className, className);
    }

    void typesOfTheSystemClasses()
    {
        LabScope s;
        // standardHosts() is left out because it would add a local host as well, and the dot must
        // mean this one.
        HostConfig c;
        c.name = QStringLiteral("BIG");
        c.local = true;
        c.version = QStringLiteral("6.1.7601");
        c.os.totalVisibleMemoryKb = 8ull * 1024 * 1024 * 1024; // 8 TiB: beyond 32 bits in bytes and in KB
        // With 120 minutes added, 23:30 UTC on 31 December becomes 01:30 on 1 January, so day,
        // month and year all roll over: 20260101013000.000000+120.
        c.os.utcOffsetMinutes = 120;
        c.os.lastBootUpTimeUtc = QDateTime(QDate(2025, 12, 31), QTime(23, 30), Qt::UTC);
        s.lab->addHost(c);
        auto conn = s.connect(QStringLiteral("."), QStringLiteral("root\\cimv2"));
        // value(0) gives a default-constructed object when there is no row, so a missing row fails
        // in the comparisons instead of reading past the end.
        const ObjectData os = s.query(*conn, QStringLiteral("SELECT * FROM Win32_OperatingSystem")).value(0);
        QCOMPARE(os.value(QStringLiteral("TotalVisibleMemorySize")).type(), CimType::UInt64);
        QCOMPARE(os.value(QStringLiteral("TotalVisibleMemorySize")).toUInt64(), 8ull * 1024 * 1024 * 1024);
        QCOMPARE(os.value(QStringLiteral("LastBootUpTime")).type(), CimType::DateTime);
        QCOMPARE(os.value(QStringLiteral("LastBootUpTime")).toString(), QStringLiteral("20260101013000.000000+120"));
        QCOMPARE(os.value(QStringLiteral("Version")).toString(), QStringLiteral("6.1.7601"));
        // BuildNumber is the third part of the version, 6.1.7601.
        QCOMPARE(os.value(QStringLiteral("BuildNumber")).toString(), QStringLiteral("7601"));
        QCOMPARE(os.value(QStringLiteral("CSDVersion")).toString(), QStringLiteral("Service Pack 1"));
        QCOMPARE(os.value(QStringLiteral("CSName")).toString(), QStringLiteral("BIG"));
        const ObjectData cs = s.query(*conn, QStringLiteral("SELECT * FROM Win32_ComputerSystem")).value(0);
        QCOMPARE(cs.value(QStringLiteral("TotalPhysicalMemory")).type(), CimType::UInt64);
        // The host is configured in KB and this property is in bytes: 8589934592 KB times 1024 is
        // 8796093022208.
        QCOMPARE(cs.value(QStringLiteral("TotalPhysicalMemory")).toUInt64(), 8ull * 1024 * 1024 * 1024 * 1024);
        QCOMPARE(cs.value(QStringLiteral("NumberOfLogicalProcessors")).type(), CimType::UInt32);
    }

    void bothViewsShowOneStore()
    {
        LabScope s;
        s.standardHosts();
        auto host = s.lab->host(QStringLiteral("."));
        // Both connections are opened before the machine is added, so the later results show that
        // they read the live model and not a copy taken at connect time.
        auto v1 = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization"));
        auto v2 = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        const QString q = QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Caption = \"Virtual Machine\"");
        // Empty although the host has its own Msvm_ComputerSystem row, because the Caption
        // condition leaves that row out.
        QCOMPARE(s.query(*v1, q).size(), 0);
        addMachine(*host, kVmName, QStringLiteral("VM1"), 3);
        QCOMPARE(column(s.query(*v1, q), QStringLiteral("Name")), QStringList{kVmName});
        QCOMPARE(column(s.query(*v2, q), QStringLiteral("Name")), QStringList{kVmName});
        {
            // The state goes from 3 to 2 in the model itself; the inner block ends the lock before
            // the queries run.
            std::lock_guard lock(host->mutex());
            host->hyperV().machine(kVmName)->enabledState = 2;
        }
        QCOMPARE(column(s.query(*v1, q), QStringLiteral("EnabledState")), QStringList{"2"});
        QCOMPARE(column(s.query(*v2, q), QStringLiteral("EnabledState")), QStringList{"2"});
        // The generations differ where the platform's do.
        const ObjectData r1 = s.query(*v1, q).value(0), r2 = s.query(*v2, q).value(0);
        QVERIFY(!r1.property(QStringLiteral("InstanceID")));
        QCOMPARE(r2.value(QStringLiteral("InstanceID")).toString(), "Microsoft:" + kVmName);
        QVERIFY(r1.property(QStringLiteral("AssignedNumaNodeList")));
        QCOMPARE(r1.nameSpace, QStringLiteral("root\\virtualization"));
        QCOMPARE(r2.nameSpace, QStringLiteral("root\\virtualization\\v2"));

        // Name picks out the host's own row, whose Caption differs from that of a virtual machine
        // and whose on-time is null.
        const ObjectData self = s.query(*v2, QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = 'LOCALHV'")).value(0);
        QCOMPARE(self.value(QStringLiteral("Caption")).toString(), QStringLiteral("Hosting Computer System"));
        QVERIFY(self.value(QStringLiteral("OnTimeInMilliseconds")).isNull());
    }

    // A provider whose rows exist only when asked for reads the query, and the query's
    // condition still filters what it made.
    void rowsMadeFromTheQuery()
    {
        LabScope s;
        s.standardHosts();
        s.lab->addClasses(NamespaceKind::Cimv2, QStringLiteral("class Test_Echo { [Key] string Address; boolean Up; };"),
                          [](Bindings &b) {
                              b.bind(QStringLiteral("Test_Echo")).enumerate([](const ProviderContext &ctx, Rows &rows) {
                                  const QString q = ctx.queryText();
                                  const int open = q.indexOf(QLatin1Char('\''));
                                  const QString address =
                                      open < 0 ? QString() : q.mid(open + 1, q.indexOf(QLatin1Char('\''), open + 1) - open - 1);
                                  // The decoy row is made for every query and can't match the
                                  // condition, so the test fails if the host returns provider rows
                                  // unfiltered.
                                  for (const QString &a : {address, QStringLiteral("decoy")}) {
                                      ObjectData r = ctx.newInstance();
                                      set(r, QStringLiteral("Address"), a);
                                      // The address is an alias of HV1, so the lookup finds that
                                      // host. decoy finds none, and the null check below makes Up
                                      // false.
                                      auto h = ctx.lab().host(a);
                                      set(r, QStringLiteral("Up"), h && h->reachable());
                                      rows.push_back(r);
                                  }
                              });
                          });
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\cimv2"));
        const auto rows = s.query(*c, QStringLiteral("SELECT * FROM Test_Echo WHERE Address = '10.0.0.1'"));
        QCOMPARE(column(rows, QStringLiteral("Address")), QStringList{QStringLiteral("10.0.0.1")});
        QCOMPARE(rows[0].value(QStringLiteral("Up")).toBool(), true);
    }

    void staticInstancesPutAndDelete()
    {
        LabScope s;
        s.standardHosts();
        // No provider is bound here, so instances can be stored by Put_ and found again by path.
        s.lab->addClasses(NamespaceKind::Cimv2,
                          QStringLiteral("class Test_Setting { [Key] uint32 Id; string Text; uint16 Level; };"));
        wmi::Locator loc;
        wmi::Services svc = loc.ConnectServer(QStringLiteral("."), QStringLiteral("root\\cimv2"));
        wmi::Object inst = svc.Get(QStringLiteral("Test_Setting")).SpawnInstance_();
        // A signed 7 goes into a uint32 key, and the path shows it as a number without quotes.
        inst.Set(QStringLiteral("Id"), WmiValue(qint32(7)));
        inst.Set(QStringLiteral("Text"), WmiValue("seven"));
        QCOMPARE(inst.Put_().relPath(), QStringLiteral("Test_Setting.Id=7"));
        wmi::Object got = svc.Get(QStringLiteral("Test_Setting.Id=7"));
        QCOMPARE(got.Get(QStringLiteral("Text")).toString(), QStringLiteral("seven"));
        // The object came from Get, so this Put_ has to overwrite Id 7, not add a second instance.
        got.Set(QStringLiteral("Text"), WmiValue("changed"));
        got.Put_();
        QCOMPARE(svc.Get(QStringLiteral("Test_Setting.Id=7")).Get(QStringLiteral("Text")).toString(), QStringLiteral("changed"));
        got.Delete_();
        QCOMPARE(codeOf([&] { svc.Get(QStringLiteral("Test_Setting.Id=7")); }), quint32(wbem::NotFound));
        QCOMPARE(codeOf([&] { got.Delete_(); }), quint32(wbem::NotFound));
        // Rows made from the model have nowhere to be stored.
        wmi::Object os = svc.Get(QStringLiteral("Win32_OperatingSystem=@"));
        QCOMPARE(codeOf([&] { os.Put_(); }), quint32(wbem::NotSupported));
    }
};

CORVANA_TEST(RepositoryTest)
#include "RepositoryTest.moc"
