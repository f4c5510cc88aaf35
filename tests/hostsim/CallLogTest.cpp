// The call log: what reached the hosts, in order, with parameters, and never a password.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/Provider.h"

#include "platform/wmi/ThreadScope.h"

#include <QTest>
#include <QThread>
#include <thread>

using namespace hostsim;
using namespace hosttest;
using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;
namespace wbem = wmi::wbem;

// Makes WMI calls against simulated hosts and compares the records the lab kept with the calls
// made. Each test builds its own LabScope and adds the standard hosts before connecting, because
// the expected counts and record positions are exact and rely on a log holding just that test's
// calls. One test goes through the wmi wrapper objects, the others through the fixture's connect
// and query helpers. The log is read once the calls are over, and once a second thread, where
// there is one, has been joined.
class CallLogTest : public QObject {
    Q_OBJECT

private slots:
    void sequenceOfCalls()
    {
        LabScope s;
        s.standardHosts();
        s.lab->addClasses(NamespaceKind::Cimv2, QStringLiteral(R"(
            class Test_Item
            {
                [Key] uint32 Id;
                string Text;
                uint32 Touch([In] uint16 Level, [In] string Tags[], [In] string Note);
            };)"),
                          [](Bindings &b) { b.bind("Test_Item").onMethod("Touch", [](MethodCall &call) { call.returns(0); }); });
        wmi::Locator loc;
        wmi::Services svc = loc.ConnectServer(QStringLiteral("hv1"), QStringLiteral("root\\cimv2"), QStringLiteral("LAB\\admin"),
                                              QStringLiteral("pw-HV1"));
        QCOMPARE(s.lab->log().count(CallKind::Query), 0); // connecting sends no query

        svc.ExecQuery(QStringLiteral("SELECT * FROM Win32_OperatingSystem"));
        // The query is expected to fail; codeOf turns the error into a code, ignored here, so the
        // test runs on to the calls below.
        codeOf([&] { svc.ExecQuery(QStringLiteral("SELECT * FROM Nothing")); }); // refused calls are logged too
        wmi::Object item = svc.Get(QStringLiteral("Test_Item")).SpawnInstance_();
        item.Set(QStringLiteral("Id"), WmiValue(qint32(4)));
        item.Set(QStringLiteral("Text"), WmiValue("four"));
        item.Put_();
        // Only Get leaves a record in this chain. Methods_, InParameters and SpawnInstance_ work
        // on the object already fetched, so the expected list has a single Get between Put and
        // Method.
        wmi::Object in = svc.Get(QStringLiteral("Test_Item")).Methods_(QStringLiteral("Touch")).InParameters().SpawnInstance_();
        in.Set(QStringLiteral("Level"), WmiValue(qint32(5)));
        // Level and Tags are set but Note is left out, so that the log has to show an unset
        // parameter as well.
        in.Set(QStringLiteral("Tags"), WmiValue::array(CimType::String, {WmiValue("a"), WmiValue("b")}));
        svc.ExecMethod(QStringLiteral("Test_Item.Id=4"), QStringLiteral("Touch"), in);
        svc.Delete(QStringLiteral("Test_Item.Id=4"));

        const auto log = s.lab->log().records();
        QStringList kinds;
        for (const CallRecord &r : log)
            kinds << QString::number(int(r.kind));
        // Kinds are compared as lists of number strings, so QCOMPARE can print the first entry
        // that differs. A mismatch also ends the test here, which keeps the indexes up to log[7]
        // below within range.
        const QList<CallKind> expected{CallKind::Connect, CallKind::Query, CallKind::Query, CallKind::Get,
                                       CallKind::Put,     CallKind::Get,   CallKind::Method, CallKind::Delete};
        QStringList expectedKinds;
        for (CallKind k : expected)
            expectedKinds << QString::number(int(k));
        QCOMPARE(kinds, expectedKinds);
        // The server is the name the caller typed, the host the name the lab knows it by: "hv1"
        // was asked for and "HV1" answered.
        QCOMPARE(log[0].server, QStringLiteral("hv1"));
        QCOMPARE(log[0].host, QStringLiteral("HV1"));
        QCOMPARE(log[0].user, QStringLiteral("LAB\\admin"));
        QCOMPARE(log[0].nameSpace, QStringLiteral("root\\cimv2"));
        QCOMPARE(s.lab->log().texts(CallKind::Query, QStringLiteral("HV1")),
                 (QStringList{"SELECT * FROM Win32_OperatingSystem", "SELECT * FROM Nothing"}));
        QCOMPARE(log[4].params, (QStringList{"Id=4", "Text=four"}));
        QCOMPARE(log[6].text, QStringLiteral("Test_Item.Id=4"));
        QCOMPARE(log[6].method, QStringLiteral("Touch"));
        // Parameters are logged in declared order as Name=value. Array elements are joined with a
        // bar, so {"a", "b"} becomes "Tags=a|b", and the unset Note becomes "Note=NULL".
        QCOMPARE(log[6].params, (QStringList{"Level=5", "Tags=a|b", "Note=NULL"}));
        QCOMPARE(log[7].text, QStringLiteral("Test_Item.Id=4"));
        QCOMPARE(s.lab->log().count(CallKind::Query, QStringLiteral("LOCALHV")), 0);
        s.lab->log().clear();
        QVERIFY(s.lab->log().records().isEmpty());
    }

    void neverAPassword_data()
    {
        QTest::addColumn<QString>("password");
        // The code expected from connecting; 0 means the password is accepted and the error has to
        // come from a later call.
        QTest::addColumn<quint32>("code");
        QTest::newRow("accepted") << "pw-HV1" << 0u;
        QTest::newRow("refused") << "Wr0ng-Secret" << quint32(wbem::DcomAccessDenied);
    }
    void neverAPassword()
    {
        QFETCH(QString, password);
        QFETCH(quint32, code);
        LabScope s;
        s.standardHosts();
        QString message;
        try {
            auto c = s.connect(QStringLiteral("10.0.0.1"), QStringLiteral("root\\virtualization\\v2"),
                               QStringLiteral("LAB\\admin"), password);
            s.query(*c, QStringLiteral("SELECT * FROM Msvm_ComputerSystem"));
            // With the accepted password this unknown class raises the error, so both rows end
            // with a message to search. With the refused one, connect throws and neither the query
            // nor this call runs.
            c->getObject(QStringLiteral("Msvm_Nothing"));
        } catch (const wmi::WmiError &e) {
            message = e.message();
            QCOMPARE(e.code(), code ? code : quint32(wbem::InvalidClass));
        }
        // An empty message would pass the next check without proving anything.
        QVERIFY(!message.isEmpty());
        QVERIFY(!message.contains(password));
        QVERIFY(!s.lab->log().dump().contains(password));
        // A refused connection is recorded too, with its user. value(0) gives a default record if
        // there is none, so the comparison fails instead of reading out of range.
        QCOMPARE(s.lab->log().of(CallKind::Connect).value(0).user, QStringLiteral("LAB\\admin"));
        QCOMPARE(s.lab->log().count(CallKind::Query), code ? 0 : 1);
    }

    // Each call names the thread that made it, so a test can tell the GUI thread's calls.
    void callsNameTheirThread()
    {
        LabScope s;
        s.standardHosts();
        // One run adds two records, a Connect and a Query; the counts below are multiples of that.
        const auto work = [&] {
            auto c = s.connect(QStringLiteral("hv1"), QStringLiteral("root\\cimv2"), QStringLiteral("LAB\\admin"),
                               QStringLiteral("pw-HV1"));
            s.query(*c, QStringLiteral("SELECT * FROM Win32_OperatingSystem"));
        };
        work();
        Qt::HANDLE other = nullptr;
        std::thread worker([&] {
            // Read inside the worker because currentThreadId names the calling thread. The test
            // uses it only after the join.
            other = QThread::currentThreadId();
            wmi::ThreadScope scope;
            work();
            work();
        });
        worker.join();
        // One run here gives 2 records and two runs in the worker give 4. Records 0 and 1 were
        // written before the worker started, so record 2 is its first.
        QCOMPARE(s.lab->log().countOnThread(QThread::currentThreadId()), 2);
        QCOMPARE(s.lab->log().countOnThread(other), 4);
        QCOMPARE(s.lab->log().records().value(2).thread, other);
    }
};

CORVANA_TEST(CallLogTest)
#include "CallLogTest.moc"
