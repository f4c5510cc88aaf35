// Connecting a host: ping, facts, interface and namespace, companion service, the first
// machine list, time-outs and late outcomes, against simulated hosts.
#include "support/TestRegistry.h"
#include "support/NapUntil.h"

#include "ConnLab.h"

#include "core/hosts/HostConnectRules.h"
#include "core/threads/ExecThread.h"
#include "eventlog/zkWMIEventLogList.h"
#include "platform/hostsim/Lab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <thread>

using namespace conntest;
using hostsim::CallKind;
using hostsim::FaultMatch;

// Connects registered host items to simulated hosts and checks the status that comes back,
// together with the facts, failure text and logged calls the attempt leaves behind. Each test
// starts from a fresh Fixture, adds hosts and faults to its lab, registers an item in the core and
// then calls Connect. The version and memory rules are plain functions, so their tables run
// without connecting anything. The time-out tests hold a step at a gate or inside the machine-list
// read and move the manual clock from a timer, so 30 seconds pass at once. The clock must move
// while Connect is waiting, which is why the timers are set before the call.
Q_DECLARE_METATYPE(TWMIVersionType)
Q_DECLARE_METATYPE(TServerStatusType)

namespace {
// companionService creates this key in the simulated registry; PellinorInstalled depends on the
// key holding values, not on its mere presence.
const QString kPellinorKey = QStringLiteral("SYSTEM\\CurrentControlSet\\services\\Pellinor");

// Waits on its own thread until cond holds (or a generous bound passes), then runs then().
std::thread whenOnThread(std::function<bool()> cond, std::function<void()> then)
{
    // Both functions are moved into the thread, so they outlive this call. The caller has to join
    // the returned thread, because destroying a std::thread that is still joinable ends the
    // program.
    return std::thread([cond = std::move(cond), then = std::move(then)] {
        // The result is dropped, so then() also runs when the bound passed without cond holding. A
        // gate is thus released in either case, and then() has to test the condition again if it
        // wants to know.
        testsupport::napUntil(cond);
        then();
    });
}
} // namespace

class TstConnect : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;

private slots:
    // Qt Test calls init and cleanup around every data row as well as every test, so the clock,
    // log, faults and core never carry over from one row to the next.
    void init() { f = std::make_unique<Fixture>(); }
    // Runs even after a failed check has left the test early, so the Fixture's ordered teardown
    // takes place then too.
    void cleanup() { f.reset(); }

    void interfaceOfVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<TWMIVersionType>("interface");
        QTest::addColumn<QString>("nameSpace");
        const QString v1 = QStringLiteral("root\\virtualization");
        const QString v2 = QStringLiteral("root\\virtualization\\v2");
        QTest::newRow("6.0.6002") << "6.0.6002" << wmi2008 << v1;
        QTest::newRow("6.1.7601") << "6.1.7601" << wmi2008R2 << v1;
        QTest::newRow("6.2.9200") << "6.2.9200" << wmi2012 << v2;
        QTest::newRow("6.3.9600") << "6.3.9600" << wmi2012 << v2;
        // 10.0 and the empty text both end at the first-generation interface and namespace, the
        // same result as 6.0.
        QTest::newRow("10.0.14393") << "10.0.14393" << wmi2008 << v1;
        QTest::newRow("empty") << "" << wmi2008 << v1;
        // Where the first digit stands counts, not what the version means.
        QTest::newRow("6.1.10586") << "6.1.10586" << wmi2008R2 << v1;
        // A minor version without a rule of its own gets the 6.0 result, not that of the nearest
        // known version.
        QTest::newRow("6.4") << "6.4" << wmi2008 << v1;
    }
    void interfaceOfVersion()
    {
        QFETCH(QString, version);
        QFETCH(TWMIVersionType, interface);
        QFETCH(QString, nameSpace);
        // Starts at a value the wmi2008 and wmi2008R2 rows do not expect, and ns starts empty, so
        // a call that leaves either output unwritten fails.
        TWMIVersionType v = wmi2012;
        QString ns;
        HostInterfaceOfVersion(version, v, ns);
        QCOMPARE(v, interface);
        QCOMPARE(ns, nameSpace);
    }

    void memoryInMiB_data()
    {
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<double>("mib");
        // The product 1468006.4 is cut to 1468006 bytes, still about 1.4 MiB, and rounds down; the
        // next row rounds up.
        QTest::newRow("1.4 MiB") << QString::number(qint64(1.4 * 1048576)) << 1.0;
        QTest::newRow("1.6 MiB") << QString::number(qint64(1.6 * 1048576)) << 2.0;
        // 2.5 * 1048576 is exactly 2621440, a true tie. It goes to the even neighbour 2, while 3.5
        // goes up to 4, so plain rounding half up would fail here.
        QTest::newRow("2.5 MiB to even") << QString::number(qint64(2.5 * 1048576)) << 2.0;
        QTest::newRow("3.5 MiB to even") << QString::number(qint64(3.5 * 1048576)) << 4.0;
        // 65466 MiB is 68646076416 bytes. This value is 4096 bytes less, so the quotient lies just
        // under 65466 and has to be rounded, not cut.
        QTest::newRow("above 2 GiB") << "68646072320" << 65466.0;
        // 4294967296 is 2 to the power of 32, which would become 0 in a 32-bit integer; the
        // expected 4096 needs 64-bit reading.
        QTest::newRow("above 4 GiB") << "4294967296" << 4096.0;
        // Text that cannot be read as a number gives 0 and raises nothing.
        QTest::newRow("not a number") << "lots" << 0.0;
    }
    void memoryInMiB()
    {
        QFETCH(QString, bytes);
        QFETCH(double, mib);
        QCOMPARE(ServerMemoryOfText(bytes), mib);
    }

    void connectByVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<TServerStatusType>("status");
        QTest::addColumn<TWMIVersionType>("interface");
        QTest::addColumn<QString>("nameSpace");
        const QString v1 = QStringLiteral("root\\virtualization");
        const QString v2 = QStringLiteral("root\\virtualization\\v2");
        QTest::newRow("6.0") << "6.0.6002" << ssConnected << wmi2008 << v1;
        QTest::newRow("6.1") << "6.1.7601" << ssConnected << wmi2008R2 << v1;
        QTest::newRow("6.2") << "6.2.9200" << ssConnected << wmi2012 << v2;
        QTest::newRow("6.3") << "6.3.9600" << ssConnected << wmi2012 << v2;
        // 10.0 has only the second-generation namespace, and the version rule picks the first.
        QTest::newRow("10.0") << "10.0.14393" << ssNoHyperV << wmi2008 << v1;
    }
    void connectByVersion()
    {
        QFETCH(QString, version);
        QFETCH(TServerStatusType, status);
        QFETCH(TWMIVersionType, interface);
        QFETCH(QString, nameSpace);
        f->lab->addHost(hostConfig("HV", version));
        auto h = f->host("HV");
        QCOMPARE(h->Connect(), status);
        QCOMPARE(h->Status.load(), status);
        // Active must agree with the outcome: true for the four connected rows and false for 10.0,
        // where the namespace is not there.
        QCOMPARE(h->Active.load(), status == ssConnected);
        QCOMPARE(h->ServerVersion.load(), interface);
        // The strings belong to the model and are read under ModelLock, whereas Status, Active and
        // ServerVersion above are read with load() and need no guard.
        TModelGuard guard(f->core->ModelLock);
        QCOMPARE(h->StringVMIPath, nameSpace);
        QCOMPARE(h->OperatingSystemVersion, version);
    }

    void connectedHostReadsFactsAndFirstMachineList()
    {
        auto cfg = hostConfig("HV61", "6.1.7601");
        cfg.os.totalPhysicalMemoryBytes = 68646072320ull; // 64 GiB, far beyond 32 bits
        cfg.os.utcOffsetMinutes = 120;
        cfg.os.lastBootUpTimeUtc = QDateTime(QDate(2026, 1, 1), QTime(6, 30), Qt::UTC);
        f->lab->addHost(cfg);
        auto h = f->host("HV61");
        std::atomic<int> updates{0};
        std::atomic<bool> updateOnGui{false};
        // Only signals that carry this host's InstanceGUID are counted, and the handler notes
        // whether it ran on the GUI thread.
        QObject::connect(f->core.get(), &TCorvana::OnMachinesUpdated, f->core.get(), [&](const QString &s) {
            updateOnGui = GuiSync::isGuiThread();
            if (s == h->InstanceGUID)
                ++updates;
        });

        QCOMPARE(h->Connect(), ssConnected);
        QVERIFY(h->Active);
        QCOMPARE(h->ServerMemory.load(), 65466.0);
        // The fields are namespace, host, machine name and ClearOld. The empty third field is an
        // empty machine name, and 1 means ClearOld was true. The one-element list also proves that
        // the read happened just once.
        QCOMPARE(f->core->reads(), QStringList{"root\\virtualization|HV61||1"});
        // RecordingCore returns false from the machine read, so the update signal is expected once
        // even when that read reports no success.
        QCOMPARE(updates.load(), 1);
        QVERIFY(updateOnGui);
        QVERIFY(h->PollServicesDropRequested);
        {
            TModelGuard guard(f->core->ModelLock);
            QCOMPARE(h->CSName, QStringLiteral("HV61"));
            QCOMPARE(h->WindowsDirectory, QStringLiteral("C:\\Windows"));
            QVERIFY(h->OperatingSystem.contains(QLatin1String("2008 R2")));
            // The host's own local time, its offset kept: the moment stays exact.
            QCOMPARE(h->LastBootTime.toUTC(), cfg.os.lastBootUpTimeUtc);
            // 06:30 UTC plus the offset of 120 minutes is 08:30.
            QCOMPARE(h->LastBootTime.time(), QTime(8, 30));
            QVERIFY(!h->DefaultVMPath.isEmpty());
            QCOMPARE(h->EventLogList->Computer, QStringLiteral("HV61"));
            QCOMPARE(h->EventLogList->User, kUser);
        }
        // The ping went from the local computer, for this host, in quotes.
        const QStringList pings = f->lab->log().texts(CallKind::Query, f->lab->localHost()->name());
        QVERIFY(pings.contains(QStringLiteral("SELECT * from win32_pingStatus where statuscode = 0 and address = \"HV61\"")));
        QVERIFY(!f->lab->log().dump().contains(kPassword));
    }

    // The host's event logs are listed afresh: logs of an earlier connection go, and the
    // component reads from this host with its credentials.
    void eventLogsAreListedAfresh()
    {
        auto cfg = hostConfig("HV62", "6.2.9200");
        cfg.data.insert(QStringLiteral("eventLogs"),
                        QJsonDocument::fromJson(R"([{"name": "System"}, {"name": "Application"}])").array());
        f->lab->addHost(cfg);
        auto h = f->host("HV62");
        {
            TModelGuard guard(f->core->ModelLock);
            std::lock_guard logs(h->EventLogList->DataLock());
            // The stale log and the wrong computer name are planted before connecting, so the
            // checks below prove replacement and not just the filling of an empty list.
            h->EventLogList->EventLogs.Add()->SetLogName(QStringLiteral("Stale"));
            h->EventLogList->Computer = QStringLiteral("elsewhere");
        }
        QCOMPARE(h->Connect(), ssConnected);
        // Nothing is waited for here, so the list has to be complete by the time Connect returns.
        std::lock_guard logs(h->EventLogList->DataLock());
        QStringList names;
        for (const auto &log : h->EventLogList->EventLogs.All())
            names << log->LogName();
        // The names are expected in the order the host gives them, which is not alphabetical.
        QCOMPARE(names, QStringList({"System", "Application"}));
        QCOMPARE(h->EventLogList->Computer, QStringLiteral("HV62"));
        QCOMPARE(h->EventLogList->Pass, kPassword);
        QVERIFY(f->lab->log().texts(CallKind::Query, "HV62").contains(QStringLiteral("SELECT * FROM Win32_NTEventlogFile")));
    }

    // The address goes into the ping query as a WQL text: a quote in it cannot end the text.
    void pingQuotesTheAddress()
    {
        // The registered name reads HV\" or address = "x. In the query each backslash must be
        // doubled and each quote must get a backslash, giving HV\\\" or address = \"x, so the
        // whole name stays one address that no host has.
        auto h = f->host(QStringLiteral("HV\\\" or address = \"x"));
        QCOMPARE(h->Connect(), ssOffline);
        const QStringList pings = f->lab->log().texts(CallKind::Query, f->lab->localHost()->name());
        // The ping, then the question why it found no answer.
        QCOMPARE(pings, (QStringList{"SELECT * from win32_pingStatus where statuscode = 0 and address = "
                                     "\"HV\\\\\\\" or address = \\\"x\"",
                                     "SELECT StatusCode,PrimaryAddressResolutionStatus FROM Win32_PingStatus "
                                     "WHERE Address = \"HV\\\\\\\" or address = \\\"x\""}));
    }

    // A host that does not connect says why: the kind of failure, the platform's text and
    // its code, from the step that decided it.
    void failureSaysWhy_data()
    {
        QTest::addColumn<QString>("host");     // the name registered
        QTest::addColumn<QString>("password"); // the password registered
        QTest::addColumn<QString>("fault");    // "" none; "down" unreachable; "nohv" no Hyper-V; "rpc" the namespace fails
        QTest::addColumn<TServerStatusType>("status");
        QTest::addColumn<QString>("information");
        QTest::newRow("connects") << "HV1" << QString(kPassword) << "" << ssConnected << "";
        // The host answers the ping here, so the text comes from the refused connection and
        // carries a hexadecimal platform code. The ping failures below carry the ping's own status
        // in decimal.
        QTest::newRow("wrong password") << "HV1" << "wrong" << "" << ssOffline
                                        << "Access denied: Access is denied. (0x80070005)";
        QTest::newRow("does not answer a ping") << "HV1" << QString(kPassword) << "down" << ssOffline
                                                << "Not reachable: Request timed out. (11010)";
        QTest::newRow("name nobody has") << "HV9" << QString(kPassword) << "" << ssOffline
                                         << "Not reachable: No such host is known. (11001)";
        QTest::newRow("name with a quote nobody has") << "HV\"1" << QString(kPassword) << "" << ssOffline
                                                      << "Not reachable: No such host is known. (11001)";
        QTest::newRow("non-ASCII name nobody has") << QString::fromUtf8("HV-Zürich") << QString(kPassword) << ""
                                                   << ssOffline << "Not reachable: No such host is known. (11001)";
        // Only an invalid namespace counts as missing Hyper-V. The last row fails at the same
        // namespace with another error and must end as ssOffline.
        QTest::newRow("no Hyper-V") << "HV1" << QString(kPassword) << "nohv" << ssNoHyperV
                                    << "No Hyper-V: Invalid namespace root\\virtualization (0x8004100E)";
        QTest::newRow("namespace unavailable") << "HV1" << QString(kPassword) << "rpc" << ssOffline
                                               << "Not reachable: The RPC server is unavailable. (0x800706BA)";
    }
    void failureSaysWhy()
    {
        QFETCH(QString, host);
        QFETCH(QString, password);
        QFETCH(QString, fault);
        QFETCH(TServerStatusType, status);
        QFETCH(QString, information);
        auto cfg = hostConfig("HV1", "6.1.7601");
        cfg.reachable = fault != QLatin1String("down");
        cfg.hyperV = fault != QLatin1String("nohv");
        // HV1 is added in every row; the rows about a name nobody has simply register an item
        // under another name.
        f->lab->addHost(cfg);
        // The fault hits only the connection to the virtualization namespace of HV1. The path must
        // be the first-generation one, because version 6.1 picks that.
        if (fault == QLatin1String("rpc"))
            f->lab->faults().fail(FaultMatch::connect("root\\virtualization", "HV1"), wmi::wbem::RpcServerUnavailable);
        auto h = f->host(host);
        {
            TModelGuard guard(f->core->ModelLock);
            // f->host() has already stored the lab's valid password, so the row's password
            // replaces it before the connection starts.
            h->Password = password;
        }
        QCOMPARE(h->Connect(), status);
        TModelGuard guard(f->core->ModelLock);
        QCOMPARE(h->ConnectFailure.Information(), information);
        // IsSet and the text must agree: a row without text expects no failure at all.
        QCOMPARE(h->ConnectFailure.IsSet(), !information.isEmpty());
    }

    // A failure is forgotten when the host connects later, or when it is disconnected.
    void failureIsForgotten()
    {
        auto cfg = hostConfig("HV1", "6.1.7601");
        cfg.reachable = false;
        auto sim = f->lab->addHost(cfg);
        auto h = f->host("HV1");
        QCOMPARE(h->Connect(), ssOffline);
        QVERIFY(h->ConnectFailure.IsSet());
        sim->setReachable(true);
        QCOMPARE(h->Connect(), ssConnected);
        QVERIFY(!h->ConnectFailure.IsSet());
        // The successful connection has cleared the failure, so a new one is needed to show that
        // MarkDisconnected clears it by itself.
        sim->setReachable(false);
        QCOMPARE(h->Connect(), ssOffline);
        h->MarkDisconnected();
        QVERIFY(!h->ConnectFailure.IsSet());
    }

    void localHostIsNeverPinged()
    {
        auto h = f->host(QStringLiteral("."));
        QCOMPARE(h->Connect(), ssConnected);
        // Queries of all lab hosts are searched, without regard to case because the two ping
        // queries spell the class name differently.
        for (const QString &q : f->lab->log().texts(CallKind::Query))
            QVERIFY2(!q.contains(QLatin1String("pingStatus"), Qt::CaseInsensitive), qPrintable(q));
        TModelGuard guard(f->core->ModelLock);
        QCOMPARE(h->StringVMIPath, QStringLiteral("root\\virtualization\\v2"));
    }

    void noHyperVKeepsWhatWasRead()
    {
        auto cfg = hostConfig("FILES", "6.3.9600");
        cfg.hyperV = false;
        f->lab->addHost(cfg);
        auto h = f->host("FILES");
        // The facts are read before the virtualization namespace is tried, so the version, memory
        // and names checked below survive the failure, while the machine list is never asked for.
        QCOMPARE(h->Connect(), ssNoHyperV);
        QVERIFY(!h->Active);
        QCOMPARE(h->ServerVersion.load(), wmi2012);
        QVERIFY(h->ServerMemory > 0);
        QVERIFY(f->core->reads().isEmpty());
        TModelGuard guard(f->core->ModelLock);
        QCOMPARE(h->OperatingSystemVersion, QStringLiteral("6.3.9600"));
        QCOMPARE(h->CSName, QStringLiteral("FILES"));
        QVERIFY(h->LastBootTime.isValid());
        QCOMPARE(h->StringVMIPath, QStringLiteral("root\\virtualization\\v2"));
    }

    void unreachableHostIsOfflineAndReadsNothing()
    {
        auto cfg = hostConfig("DOWN", "6.1.7601");
        cfg.reachable = false;
        f->lab->addHost(cfg);
        auto h = f->host("DOWN");
        h->Active = true; // Active stays as it was
        QCOMPARE(h->Connect(), ssOffline);
        QVERIFY(h->Active);
        // No connection at all may be opened to a host whose ping fails, which is why the version
        // and namespace below are still empty.
        QCOMPARE(f->lab->log().count(CallKind::Connect, "DOWN"), 0);
        TModelGuard guard(f->core->ModelLock);
        QVERIFY(h->OperatingSystemVersion.isEmpty());
        QVERIFY(h->StringVMIPath.isEmpty());
    }

    void otherHyperVFailureIsOffline()
    {
        f->lab->addHost(hostConfig("HV61", "6.1.7601"));
        f->lab->faults().fail(FaultMatch::connect("root\\virtualization", "HV61"), wmi::wbem::AccessDenied);
        auto h = f->host("HV61");
        QCOMPARE(h->Connect(), ssOffline);
        QVERIFY(!h->Active);
        // The version was settled before the namespace refused access, and the failure does not
        // take it back.
        QCOMPARE(h->ServerVersion.load(), wmi2008R2);
    }

    void companionService_data()
    {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<bool>("installed");
        QTest::newRow("missing key") << "" << false;
        QTest::newRow("key without values") << "empty" << false;
        QTest::newRow("key with values") << "values" << true;
    }
    void companionService()
    {
        QFETCH(QString, registry);
        QFETCH(bool, installed);
        auto lh = f->lab->addHost(hostConfig("HV62", "6.2.9200"));
        if (!registry.isEmpty()) {
            // The simulated registry is changed under the host's mutex.
            std::lock_guard lock(lh->mutex());
            lh->registry().create(hostsim::reg::LocalMachine, kPellinorKey);
            if (registry == QLatin1String("values"))
                lh->registry().write(hostsim::reg::LocalMachine, kPellinorKey, {QStringLiteral("Start"), hostsim::reg::DWord, {}, {}, 2, {}});
        }
        auto h = f->host("HV62");
        // Starting from the opposite value makes Connect write the answer in both directions; a
        // connection that never touched the flag would fail every row.
        h->PellinorInstalled = !installed;
        QCOMPARE(h->Connect(), ssConnected);
        QCOMPARE(h->PellinorInstalled.load(), installed);
    }

    void slowConnectionIsOfflineUntilItsOutcome_data()
    {
        QTest::addColumn<bool>("afterConnected");
        // The time runs out while the step still reads the host's facts...
        QTest::newRow("before the outcome") << false;
        // ... or after it has reached ssConnected, while it reads the machine list.
        QTest::newRow("after the outcome") << true;
    }
    void slowConnectionIsOfflineUntilItsOutcome()
    {
        QFETCH(bool, afterConnected);
        f->lab->addHost(hostConfig("SLOW", "6.1.7601"));
        auto h = f->host("SLOW");
        std::atomic<bool> sawOffline{false};
        std::thread releaser;
        std::shared_ptr<hostsim::Gate> gate;
        if (afterConnected) {
            // Runs inside the machine-list read and holds it until the time-out has marked the
            // host offline, so the late outcome has to replace that status.
            f->core->duringMachineRead = [h, &sawOffline] {
                sawOffline = testsupport::napUntil([h] { return h->Status == ssOffline; });
            };
        } else {
            gate = f->lab->faults().hang(FaultMatch::query("Win32_OperatingSystem", "SLOW"), 1);
            // Both conditions matter: the host must be offline and the query must have arrived at
            // the gate before the gate is opened.
            releaser = whenOnThread([h, gate] { return h->Status == ssOffline && gate->waiting() > 0; },
                                    [h, gate, &sawOffline] {
                                        // Tested again because whenOnThread also gets here when
                                        // its bound has passed.
                                        sawOffline = h->Status == ssOffline;
                                        gate->release();
                                    });
        }
        auto clock = f->clock;
        bool pumped = false;
        QTimer::singleShot(20, [clock, &pumped] {
            pumped = true; // the GUI kept running while the wrapper waited
            // One millisecond past the 30 s limit; connectionJustWithinTheLimitStands stops at
            // 29999, one short of it.
            clock->advanceMs(30001);
        });
        const TServerStatusType result = h->Connect();
        // Joined before the checks, because a failed check returns at once and would destroy a
        // joinable thread. It also settles sawOffline, which that thread writes.
        if (releaser.joinable())
            releaser.join();
        QVERIFY(pumped);
        QVERIFY(sawOffline);
        // Connect returns the step's own late outcome, not the offline status shown in between.
        QCOMPARE(result, ssConnected);
        QCOMPARE(h->Status.load(), ssConnected);
        QVERIFY(h->Active);
    }

    void connectionJustWithinTheLimitStands()
    {
        f->lab->addHost(hostConfig("HV61", "6.1.7601"));
        auto h = f->host("HV61");
        auto gate = f->lab->faults().hang(FaultMatch::query("Win32_OperatingSystem", "HV61"), 1);
        auto clock = f->clock;
        QTimer::singleShot(20, [clock] { clock->advanceMs(29999); });
        // The timers run in real time: the clock jumps after 20 ms, and the query stays held until
        // 200 ms, well after the jump.
        QTimer::singleShot(200, [gate] { gate->release(); });
        QCOMPARE(h->Connect(), ssConnected);
    }

    void zeroLocatorTimeOutConnectsSelfFreeing()
    {
        f->core->WMILocatorTimeOutMilliSec = 0;
        f->lab->addHost(hostConfig("HV61", "6.1.7601"));
        auto h = f->host("HV61");
        // Taken before Connect, so the check below proves that exactly one thread was created.
        const int made = TExecThread::CreatedCount();
        QCOMPARE(h->Connect(), ssConnected); // the wrapper waited for the worker's end signal
        QCOMPARE(TExecThread::CreatedCount(), made + 1);
        // The worker frees itself and may still be counted when Connect returns, so the count is
        // polled.
        QTRY_COMPARE_WITH_TIMEOUT(f->core->SelfFreeingWorkers->load(), 0, 10000);
    }

    void zeroLocatorTimeOutNeverMarksOffline()
    {
        // The step hangs past the 30 s limit: with no limit of its own the host is not
        // marked offline, and the step's own outcome follows when it ends.
        f->core->WMILocatorTimeOutMilliSec = 0;
        f->lab->addHost(hostConfig("HV61", "6.1.7601"));
        auto h = f->host("HV61");
        auto gate = f->lab->faults().hang(FaultMatch::query("Win32_OperatingSystem", "HV61"), 1);
        auto clock = f->clock;
        QTimer::singleShot(20, [clock] { clock->advanceMs(30001); });
        // The wrapper stops waiting once the clock passes the limit and returns the status as it
        // stands, while the worker still hangs at the gate.
        QCOMPARE(h->Connect(), ssConnecting);
        QCOMPARE(h->Status.load(), ssConnecting);
        gate->release();
        QTRY_COMPARE_WITH_TIMEOUT(h->Status.load(), ssConnected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f->core->SelfFreeingWorkers->load(), 0, 10000);
    }
};

// The moc output is included after this line because a class with Q_OBJECT declared in a .cpp file
// needs it in the same translation unit.
CORVANA_TEST(TstConnect)
#include "tst_connect.moc"
