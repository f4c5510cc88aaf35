// Faults on demand: failures, delays on the clock and in real time, hangs until released
// or aborted, unreachable hosts, enumerations that break after N rows, slow hosts.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QTest>
#include <future>

using namespace hostsim;
using namespace hosttest;
using wmi::ObjectData;
namespace wbem = wmi::wbem;
using namespace std::chrono_literals;

namespace {
// A wait of zero only polls: true once the call's code is there, false while its thread still
// runs. It leaves the value in the future, so get() can still fetch it afterwards.
bool ready(const std::future<quint32> &f)
{
    return f.wait_for(0ms) == std::future_status::ready;
}

// Appends n machines to those the host has, under one lock because calls on other threads may read
// the model. The index fills the last group of the name, padded to 12 digits: i = 3 ends in
// 000000000003, so the names differ.
void addMachines(Host &h, int n)
{
    std::lock_guard lock(h.mutex());
    for (int i = 0; i < n; ++i) {
        auto m = std::make_shared<VirtualMachine>();
        m->name = QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0'));
        h.hyperV().machines.push_back(m);
    }
}

const QString kCsQuery = QStringLiteral("SELECT * FROM Msvm_ComputerSystem");
const QString kOsQuery = QStringLiteral("SELECT * FROM Win32_OperatingSystem");
} // namespace

// Each test builds its own lab, sets faults or delays on it and looks at the error code codeOf
// returns, 0 standing for success. A call that is meant to block runs on another thread, so that
// the test's own thread stays free to move the clock, open the gate or change the host while the
// call waits.
class FaultTest : public QObject {
    Q_OBJECT

    // A query on its own thread; the future gives its error code (0: it succeeded).
    std::future<quint32> queryLater(LabScope &s, const QString &server, const QString &ns, const QString &wql)
    {
        // The async policy matters: a deferred call would not start before get(), and polling with
        // ready() would never see it end. The scope is captured by reference and must outlive the
        // future; the tests declare it first, so a future left behind by an early return waits for
        // its thread before the scope goes.
        return std::async(std::launch::async, [&s, server, ns, wql] {
            // Connecting is inside codeOf too, so a refused connection shows up as the code just
            // as a failed query does.
            return codeOf([&] {
                auto c = server == QLatin1String("HV1") ? s.hv1(ns) : s.connect(server, ns);
                s.query(*c, wql);
            });
        });
    }

private slots:
    void failures_data()
    {
        QTest::addColumn<FaultMatch>("match");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("hit");
        const QString v2 = QStringLiteral("root\\virtualization\\v2");
        const QString cim = QStringLiteral("root\\CIMV2");
        // The pattern is in lower case and the query is not, yet it must hit.
        QTest::newRow("query by class") << FaultMatch::query("msvm_computersystem") << "." << v2 << kCsQuery << true;
        QTest::newRow("query, other class") << FaultMatch::query("Msvm_ComputerSystem") << "." << cim << kOsQuery << false;
        QTest::newRow("query text") << FaultMatch::query("WHERE Name") << "." << v2 << kCsQuery + " WHERE Name = 'x'" << true;
        // An empty pattern takes any query, so the host alone decides here: the fault is for HV1
        // and the call goes to the local host.
        QTest::newRow("query, other host") << FaultMatch::query("", "HV1") << "." << cim << kOsQuery << false;
        // The fault names the host by its address and the call by its name; both must lead to the
        // same host.
        QTest::newRow("query, host by alias") << FaultMatch::query("", "10.0.0.1") << "HV1" << cim << kOsQuery << true;
        // The failure comes from the connection, before the query is sent. A part of the namespace
        // is enough to match.
        QTest::newRow("connect to a namespace") << FaultMatch::connect("virtualization") << "." << v2 << kCsQuery << true;
        QTest::newRow("connect, other namespace") << FaultMatch::connect("virtualization") << "." << cim << kOsQuery << false;
        QTest::newRow("any call") << FaultMatch::any() << "HV1" << cim << kOsQuery << true;
        // Neither the connection nor the query is a method call, so the run goes through.
        QTest::newRow("method only") << FaultMatch::method() << "." << cim << kOsQuery << false;
    }
    void failures()
    {
        QFETCH(FaultMatch, match);
        QFETCH(QString, server);
        QFETCH(QString, nameSpace);
        QFETCH(QString, query);
        QFETCH(bool, hit);
        LabScope s;
        s.standardHosts();
        // The last argument limits the fault to one hit. A fault that does not match stays unused,
        // and run() succeeds both times.
        s.lab->faults().fail(match, wbem::ProviderFailure, 1);
        auto run = [&] {
            return codeOf([&] {
                auto c = server == QLatin1String("HV1") ? s.hv1(nameSpace) : s.connect(server, nameSpace);
                s.query(*c, query);
            });
        };
        QCOMPARE(run(), hit ? quint32(wbem::ProviderFailure) : 0u);
        QCOMPARE(run(), 0u); // it hit once
    }

    void methodAndGetFaults()
    {
        LabScope s;
        s.standardHosts();
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        const QString self = QStringLiteral("Msvm_ComputerSystem.CreationClassName=\"Msvm_ComputerSystem\",Name=\"LOCALHV\"");
        // Without a count the fault stays until it is removed by its id, hence the two refused
        // calls that follow.
        const int id = s.lab->faults().fail(FaultMatch::method("Msvm_ComputerSystem.RequestStateChange"), wbem::AccessDenied);
        QCOMPARE(codeOf([&] { c->execMethod(self, QStringLiteral("RequestStateChange"), nullptr); }), quint32(wbem::AccessDenied));
        QCOMPARE(codeOf([&] { c->execMethod(self, QStringLiteral("RequestStateChange"), nullptr); }), quint32(wbem::AccessDenied));
        s.lab->faults().remove(id);
        // Without the fault the call reaches the provider, which refuses it for the host's
        // own computer system (Not supported).
        QCOMPARE(c->execMethod(self, QStringLiteral("RequestStateChange"), nullptr).value(QStringLiteral("ReturnValue")).toInt64(),
                 32770);

        // A piece of the object path is enough for the match, and the count of 1 lets the second
        // get read the object.
        s.lab->faults().fail(FaultMatch::get("LOCALHV"), wbem::NotFound, 1);
        QCOMPARE(codeOf([&] { c->getObject(self); }), quint32(wbem::NotFound));
        QCOMPARE(c->getObject(self).value(QStringLiteral("Caption")).toString(), QStringLiteral("Hosting Computer System"));
    }

    void delayOnTheClock()
    {
        // With true the scope brings a clock that stands still until the test advances it, so the
        // 5000 ms pass without being waited for.
        LabScope s(true);
        s.standardHosts();
        s.lab->faults().delay(FaultMatch::query("Win32_OperatingSystem"), 5000);
        auto done = queryLater(s, QStringLiteral("."), QStringLiteral("root\\cimv2"), kOsQuery);
        // The query is logged while it still waits, so the entry shows that it has arrived. Moving
        // the clock sooner could spend the time before the delay began.
        QTRY_COMPARE_WITH_TIMEOUT(s.lab->log().count(CallKind::Query), 1, 10000);
        // 4999 ms leave the call one short of its 5000 and the next 1 ms reaches it, which pins
        // the limit from both sides.
        s.clock->advanceMs(4999);
        QVERIFY(!ready(done));
        s.clock->advanceMs(1);
        QTRY_VERIFY_WITH_TIMEOUT(ready(done), 10000);
        QCOMPARE(done.get(), 0u);
    }

    // A clock that no one moves would hold the call for ever: it gives up at the real-time
    // bound of the hangs, with a time-out.
    void delayOnAStoppedClockEndsAtTheBound()
    {
        LabScope s(true);
        s.standardHosts();
        // The bound counts real milliseconds and lies far below the 10 seconds of the wait, so the
        // call ends although the clock is never advanced.
        s.lab->faults().hangLimitMs = 30;
        s.lab->faults().delay(FaultMatch::query("Win32_OperatingSystem"), 5000);
        auto done = queryLater(s, QStringLiteral("."), QStringLiteral("root\\cimv2"), kOsQuery);
        QTRY_VERIFY_WITH_TIMEOUT(ready(done), 10000);
        QCOMPARE(done.get(), quint32(wbem::TimedOut));
    }

    void delayInRealTime()
    {
        LabScope s;
        s.standardHosts();
        s.lab->faults().delay(FaultMatch::query(), 60, Timing::RealTime, 1);
        // The delay matches queries, so connecting is not held, and the timer started after it
        // measures the query alone.
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\cimv2"));
        QElapsedTimer t;
        t.start();
        s.query(*c, kOsQuery);
        // Five milliseconds less than the delay of 60 leave room for coarse timers.
        QVERIFY(t.elapsed() >= 55);
    }

    void hangUntilReleased()
    {
        LabScope s;
        s.standardHosts();
        // The gate counts the calls that wait on this fault and opens for all of them at once.
        auto gate = s.lab->faults().hang(FaultMatch::query("Win32_OperatingSystem"));
        auto first = queryLater(s, QStringLiteral("."), QStringLiteral("root\\cimv2"), kOsQuery);
        auto second = queryLater(s, QStringLiteral("."), QStringLiteral("root\\cimv2"), kOsQuery);
        // Both threads must stand at the gate before the rest is tried; otherwise "not ready"
        // could just mean that a call had not started yet.
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 2, 10000);
        // Calls the hang does not match go through meanwhile.
        QCOMPARE(s.query(*s.connect(QStringLiteral("."), QStringLiteral("root\\cimv2")),
                         QStringLiteral("SELECT * FROM Win32_ComputerSystem")).size(), 1);
        QVERIFY(!ready(first) && !ready(second));
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(ready(first) && ready(second), 10000);
        QCOMPARE(first.get(), 0u);
        QCOMPARE(second.get(), 0u);
    }

    // Three ways out of a hang, one after another on the same lab: an abort and the bound end the
    // call with a time-out, clear() lets it succeed. A fault is removed before the next one is
    // set, so that a single hang matches at a time.
    void hangEndsOnAbortOrBound()
    {
        LabScope s;
        s.standardHosts();
        auto gate = s.lab->faults().hang(FaultMatch::query());
        auto call = queryLater(s, QStringLiteral("."), QStringLiteral("root\\cimv2"), kOsQuery);
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, 10000);
        s.lab->faults().abortWaits();
        QTRY_VERIFY_WITH_TIMEOUT(ready(call), 10000);
        QCOMPARE(call.get(), quint32(wbem::TimedOut));
        QVERIFY(!gate->released()); // the hang stays for later calls
        s.lab->faults().remove(gate->id());

        s.lab->faults().hangLimitMs = 30;
        const int bound = s.lab->faults().hang(FaultMatch::query())->id();
        auto bounded = queryLater(s, QStringLiteral("."), QStringLiteral("root\\cimv2"), kOsQuery);
        QTRY_VERIFY_WITH_TIMEOUT(ready(bounded), 10000);
        QCOMPARE(bounded.get(), quint32(wbem::TimedOut));
        s.lab->faults().remove(bound);

        // clear() lets every waiting call go on.
        s.lab->faults().hangLimitMs = 120000;
        // With the bound at 120000 ms the call cannot time out within the 10 seconds of the checks
        // below, so it is clear() that ends it.
        auto gate2 = s.lab->faults().hang(FaultMatch::query());
        auto cleared = queryLater(s, QStringLiteral("."), QStringLiteral("root\\cimv2"), kOsQuery);
        QTRY_COMPARE_WITH_TIMEOUT(gate2->waiting(), 1, 10000);
        s.lab->faults().clear();
        QTRY_VERIFY_WITH_TIMEOUT(ready(cleared), 10000);
        QCOMPARE(cleared.get(), 0u);
    }

    void hostDropsWhileACallHangs()
    {
        LabScope s;
        s.standardHosts();
        auto gate = s.lab->faults().hang(FaultMatch::query("", "HV1"));
        auto call = queryLater(s, QStringLiteral("HV1"), QStringLiteral("root\\cimv2"), kOsQuery);
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting(), 1, 10000);
        // The host goes away while the call stands at the gate, past its connection. The gate
        // opens after that, so the error shows that the call looks at the host again once its wait
        // is over.
        s.lab->host(QStringLiteral("HV1"))->setReachable(false);
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(ready(call), 10000);
        QCOMPARE(call.get(), quint32(wbem::RpcServerUnavailable));
    }

    void enumerationFailsAfterRows_data()
    {
        QTest::addColumn<int>("machines");
        QTest::addColumn<int>("after");
        // Five machines and the host itself make six rows; two come through and the third next()
        // fails.
        QTest::newRow("in the middle") << 5 << 2;
        QTest::newRow("before the first") << 5 << 0;
        QTest::newRow("instead of the end") << 2 << 3; // the host row and two machines, then the failure
    }
    void enumerationFailsAfterRows()
    {
        QFETCH(int, machines);
        QFETCH(int, after);
        LabScope s;
        s.standardHosts();
        addMachines(*s.lab->host(QStringLiteral(".")), machines);
        s.lab->faults().failAfterRows(FaultMatch::query("Msvm_ComputerSystem"), after, wbem::RpcServerUnavailable, 1);
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        // The rows are pulled one by one to see how many come before the failure. execQuery stays
        // outside codeOf because the fault must surface in next(), even when no row comes first.
        auto rows = c->execQuery(kCsQuery, QStringLiteral("WQL"), 48);
        ObjectData row;
        for (int i = 0; i < after; ++i)
            QVERIFY(rows->next(row));
        QCOMPARE(codeOf([&] { rows->next(row); }), quint32(wbem::RpcServerUnavailable)); // a failure, not the end
        QCOMPARE(s.query(*c, kCsQuery).size(), machines + 1);                          // it hit once
    }

    void slowHost()
    {
        LabScope s(true);
        s.standardHosts();
        s.lab->host(QStringLiteral("HV1"))->setLatencyMs(30000);
        auto call = queryLater(s, QStringLiteral("HV1"), QStringLiteral("root\\cimv2"), kOsQuery);
        QTRY_COMPARE_WITH_TIMEOUT(s.lab->log().count(CallKind::Connect), 1, 10000);
        s.clock->advanceMs(29999);
        QVERIFY(!ready(call));
        s.clock->advanceMs(1);
        QTRY_VERIFY_WITH_TIMEOUT(ready(call), 10000);
        QCOMPARE(call.get(), 0u);
        // The query followed the connection while the clock stood still at 30000 ms, so the
        // latency holds the connection and not the call after it.
        QCOMPARE(s.lab->log().count(CallKind::Query, QStringLiteral("HV1")), 1);
    }

    // A round trip's delay holds every kind of call on the host, not only its connections,
    // and no call of another host.
    void callDelay_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("held");
        QTest::newRow("connection") << "HV1" << int(CallKind::Connect) << true;
        QTest::newRow("query") << "HV1" << int(CallKind::Query) << true;
        QTest::newRow("get") << "HV1" << int(CallKind::Get) << true;
        QTest::newRow("method") << "HV1" << int(CallKind::Method) << true;
        QTest::newRow("put") << "HV1" << int(CallKind::Put) << true;
        QTest::newRow("delete") << "HV1" << int(CallKind::Delete) << true;
        QTest::newRow("query of another host") << "." << int(CallKind::Query) << false;
    }
    void callDelay()
    {
        QFETCH(QString, host);
        QFETCH(int, kind);
        QFETCH(bool, held);
        LabScope s(true);
        s.standardHosts();
        const QString v2 = QStringLiteral("root\\virtualization\\v2");
        // Connected before the delay is set, so only the call under test waits.
        auto c = kind == int(CallKind::Connect) ? nullptr
                 : host == QLatin1String("HV1")  ? s.hv1(v2)
                                                 : s.connect(host, v2);
        s.lab->host(QStringLiteral("HV1"))->setCallDelayMs(2000);
        // Counted before the call starts, so that the wait below looks for one more entry,
        // whatever the setup has logged.
        const int before = s.lab->log().count(CallKind(kind));
        // The connection is captured by reference and used on the other thread, so it must stay
        // alive until call.get() returns.
        auto call = std::async(std::launch::async, [&s, &c, kind] {
            // The code is not compared at the end: whether the host accepts the put or the delete
            // does not matter here, only when the call ends.
            return codeOf([&] {
                const QString self =
                    QStringLiteral("Msvm_ComputerSystem.CreationClassName=\"Msvm_ComputerSystem\",Name=\"HV1\"");
                switch (CallKind(kind)) {
                case CallKind::Connect: s.hv1(QStringLiteral("root\\cimv2")); break;
                case CallKind::Query: s.query(*c, kCsQuery); break;
                case CallKind::Get: c->getObject(self); break;
                case CallKind::Method: c->execMethod(self, QStringLiteral("RequestStateChange"), nullptr); break;
                // The braces give the object a scope of its own; without them the jump to the next
                // case would cross its initialisation and not compile.
                case CallKind::Put: {
                    ObjectData o;
                    o.className = QStringLiteral("Msvm_ComputerSystem");
                    c->putInstance(o, 0);
                    break;
                }
                case CallKind::Delete: c->deleteInstance(self); break;
                }
            });
        });
        // The clock moves for held calls alone: 1999 ms keep them waiting and 1 more makes the
        // 2000. A call to another host has to end while the clock stands still.
        if (held) {
            QTRY_COMPARE_WITH_TIMEOUT(s.lab->log().count(CallKind(kind)), before + 1, 10000);
            s.clock->advanceMs(1999);
            QVERIFY(!ready(call));
            s.clock->advanceMs(1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ready(call), 10000);
        call.get();
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
CORVANA_TEST(FaultTest)
#include "FaultTest.moc"
