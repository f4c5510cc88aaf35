// The host item, the host collection and the core component's defaults.
#include "support/TestRegistry.h"

#include "core/Corvana.h"
#include "eventlog/zkWMIEventLogList.h"

#include <QMetaMethod>
#include <QTest>

using corvana::ManualClock;

namespace {

// A polling thread that only waits for its stop request.
class IdleThread : public StoppableThread {
public:
    // Keeps a reference to the caller's counter, so that counter has to outlive the thread.
    explicit IdleThread(std::atomic<int> &running) : StoppableThread(QStringLiteral("idle")), m_running(running) {}
    // The join has to happen here. Once this destructor is done, the Execute override and
    // m_running are gone, and a thread still running would use both.
    ~IdleThread() override { stopAndJoin(); }

protected:
    // Raises the count on entry and lowers it on the way out, so a thread that has been joined is
    // no longer counted.
    void Execute() override
    {
        ++m_running;
        // sleepFor ends the loop by returning true, which is how a stop request gets through; a
        // full sleep just starts the next round.
        while (!sleepFor(1000)) {
        }
        --m_running;
    }

private:
    std::atomic<int> &m_running;
};

// A core whose hosts get idle threads, with counters that tell how many threads were made and how
// many are inside Execute.
class CorvanaWithThreads : public TCorvana {
public:
    std::atomic<int> running{0};
    std::atomic<int> made{0};
    // Counts at creation, on the thread that adds the host. The running counter rises only once
    // the new thread gets going, so a test can check made at once but has to wait for running.
    std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override
    {
        ++made;
        return std::make_unique<IdleThread>(running);
    }
    // The counters belong to this class and die before the base class does, so the threads that
    // write to them must be joined here and not left to the base destructor.
    ~CorvanaWithThreads() override { StopAllPolling(); }
};

// Gives the same instant in another local time. Qt takes the offset in seconds, so 120 minutes
// become 7200.
QDateTime bootWithOffset(const QDateTime &utc, int offsetMinutes)
{
    // The host's own local time with its offset, as the connection stores it.
    return utc.toOffsetFromUtc(offsetMinutes * 60);
}

} // namespace

// Each test runs on a manual clock that moves only when told to, which lets stamps be compared for
// equality instead of within a tolerance.
class TstHostItem : public QObject {
    Q_OBJECT
    std::shared_ptr<ManualClock> clock;

private slots:
    // Qt Test calls this before each test and each data row, so time advanced in one does not
    // carry over into the next. The clock must be in place before a host is built, because the
    // host takes its first stamps from it.
    void init()
    {
        clock = std::make_shared<ManualClock>();
        corvana::Clock::setInstance(clock);
    }
    void cleanup() { corvana::Clock::setInstance(nullptr); }

    void newItemDefaults()
    {
        THyperVServerItem host;
        QCOMPARE(host.Status.load(), ssNotConnected);
        QVERIFY(!host.Active);
        QVERIFY(host.StringVMIPath.isEmpty());
        // 36 characters are the 32 hex digits and 4 hyphens; with braces it would be 38.
        QCOMPARE(host.InstanceGUID.size(), 36);
        QVERIFY(!host.InstanceGUID.contains(QLatin1Char('{')));
        // The clock has not moved since the host was built, so the constructor's stamps must match
        // this value exactly.
        const TPollTime past = clock->steady() - std::chrono::seconds(65);
        QCOMPARE(host.LastPoll.load(), past);
        QCOMPARE(host.LastGot_Msvm_ComputerSystem.load(), past);
        QCOMPARE(host.LastGot_Msvm_HeartbeatComponent.load(), past);
        QCOMPARE(host.LastGot_Msvm_VirtualSystemsettingData.load(), past);
        QCOMPARE(host.LastGotConcreteJobs.load(), past);
        QVERIFY(!host.GotNWSwitches && !host.GotNWSwitchPorts && !host.GotServerGeneralData);
        QVERIFY(!host.AutoConnect);
        QVERIFY(host.EventLogList);
        QCOMPARE(host.EventLogList->UpdateIntervall, 30000);
        QCOMPARE(host.EventLogList->PageSize, 20.0);
        QVERIFY(!host.EventLogList->ThreadRunning());
        QVERIFY(THyperVServerItem().InstanceGUID != host.InstanceGUID);
    }

    void resetPollsMovesStampsBack()
    {
        THyperVServerItem host;
        // Without this step the stamps would still sit 65 s back from construction, and the test
        // would pass even if ResetPolls did nothing.
        clock->advanceMs(600000);
        host.LastSvrDiskPoll = clock->steady();
        host.ResetPolls();
        const TPollTime past = clock->steady() - std::chrono::seconds(65);
        QCOMPARE(host.LastPoll.load(), past);
        QCOMPARE(host.LastGotConcreteJobs.load(), past);
        QCOMPARE(host.LastGot_Msvm_ComputerSystem.load(), past);
        QCOMPARE(host.LastGot_Msvm_HeartbeatComponent.load(), past);
        QCOMPARE(host.LastGot_Msvm_VirtualSystemsettingData.load(), past);
        QCOMPARE(host.LastSvrDiskPoll.load(), clock->steady()); // not a machine or job stamp
        // 65 s back passes a 10000 ms interval at once, a 70000 ms one not yet.
        QVERIFY(IntervalPassed(host.LastPoll, 10000));
        QVERIFY(!IntervalPassed(host.LastPoll, 70000));
    }

    // A wall clock change moves neither a stamp nor the test whether an interval passed.
    void stampsIgnoreWallClockChanges()
    {
        THyperVServerItem host;
        host.LastPoll = SteadyNow();
        clock->setWallUtc(clock->wallUtc().addDays(-2));
        clock->advanceMs(2001);
        // 2001 ms have gone by on the steady clock although the wall clock went back two days. The
        // comparison is strict: 2001 passes an interval of 2000 but not one of 2001.
        QVERIFY(IntervalPassed(host.LastPoll, 2000));
        QVERIFY(!IntervalPassed(host.LastPoll, 2001));
    }

    void historyKeepsNewest240()
    {
        THyperVServerItem host;
        // Newest goes first: after 241 inserts "240" is at the front, and "0", pushed to index
        // 240, is the one dropped.
        for (int i = 0; i < 241; ++i)
            host.CPUHistory.Insert(0, QString::number(i));
        QCOMPARE(host.CPUHistory.Count(), 240);
        QCOMPARE(host.CPUHistory[0], QStringLiteral("240"));
        QCOMPARE(host.CPUHistory[239], QStringLiteral("1"));
        QVERIFY(!host.CPUHistory.Strings().contains(QStringLiteral("0")));
        // Appending is cut at the same end, so here the later values are lost: after 300 adds
        // index 239 holds "239", not "299".
        for (int i = 0; i < 300; ++i)
            host.MemHistory.Add(QString::number(i));
        QCOMPARE(host.MemHistory.Count(), 240);
        QCOMPARE(host.MemHistory[239], QStringLiteral("239"));
    }

    // agoMs is how long before the clock's present the host booted; the text reads days, hours,
    // minutes, seconds.
    void upTime_data()
    {
        QTest::addColumn<qint64>("agoMs");
        QTest::addColumn<int>("offsetMinutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59000) << 0 << "00:00:00:59";
        QTest::newRow("1 day 1 s") << qint64(86401000) << 0 << "01:00:00:01";
        QTest::newRow("3d 4h 5m 9s") << qint64(((3 * 24 + 4) * 3600 + 5 * 60 + 9) * 1000LL) << 0 << "03:04:05:09";
        // The LL matters: 123 * 86400000 is 10627200000, too big for a 32-bit int. The day field
        // grows to three digits.
        QTest::newRow("123 days") << qint64(123LL * 86400000) << 0 << "123:00:00:00";
        QTest::newRow("part seconds truncated") << qint64(59999) << 0 << "00:00:00:59";
        // The host's own offset places the boot: its local text differs, the uptime does not.
        QTest::newRow("host east of UTC") << qint64(59000) << 120 << "00:00:00:59";
        QTest::newRow("host west of UTC") << qint64(3600000) << -300 << "00:01:00:00";
        // A negative age puts the boot 5 s ahead of the clock; the text stays at zero and shows no
        // negative time.
        QTest::newRow("boot in the future") << qint64(-5000) << 60 << "00:00:00:00";
    }
    void upTime()
    {
        QFETCH(qint64, agoMs);
        QFETCH(int, offsetMinutes);
        QFETCH(QString, text);
        THyperVServerItem host;
        host.LastBootTime = bootWithOffset(clock->wallUtc().addMSecs(-agoMs), offsetMinutes);
        QCOMPARE(host.UpTimeAsString(), text);
    }

    void upTimeWithoutBoot()
    {
        THyperVServerItem host;
        QCOMPARE(host.UpTimeAsString(), QStringLiteral("00:00:00:00"));
    }

    // The status travels as an int and is cast back in the test, which lets the last row pass a
    // bare number.
    void statusText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << int(ssUnknown) << "Unknown";
        QTest::newRow("not connected") << int(ssNotConnected) << "Not Connected";
        QTest::newRow("connecting") << int(ssConnecting) << "Connecting";
        QTest::newRow("connected") << int(ssConnected) << "Connected";
        QTest::newRow("no hyper-v") << int(ssNoHyperV) << "No Hyper-V";
        QTest::newRow("offline") << int(ssOffline) << "Offline";
        QTest::newRow("other") << 17 << "Unknown";
    }
    void statusText()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(ServerStatusText(TServerStatusType(status)), text);
    }

    void collectionLookups()
    {
        TCorvana core;
        auto &hosts = *core.HyperVServerCollection;
        auto a = hosts.Add();
        a->ServerNameOrIP = QStringLiteral("hv-01");
        auto b = hosts.Add();
        b->ServerNameOrIP = QStringLiteral("hv-02");
        // Inserting at the front moves a to index 1 and b to index 2, which the index checks below
        // rely on.
        auto first = hosts.Insert(0);
        first->ServerNameOrIP = QStringLiteral("hv-00");
        QCOMPARE(hosts.Count(), 3);
        QCOMPARE(a->MyCorvana, &core);
        QCOMPARE(first->MyCorvana, &core);
        QCOMPARE(hosts.GetItem(0), first);
        // With three hosts the valid indexes are 0 to 2; one past the end and a negative index
        // both give null.
        QVERIFY(!hosts.GetItem(3));
        QVERIFY(!hosts.GetItem(-1));
        QCOMPARE(hosts.ItemByName(QStringLiteral("hv-02")), b);
        // The lookup is case-sensitive, and an empty name finds no host.
        QVERIFY(!hosts.ItemByName(QStringLiteral("HV-02")));
        QVERIFY(!hosts.ItemByName(QString()));
        QCOMPARE(hosts.IndexOf(a.get()), 1);
        THyperVServerItem stranger;
        QCOMPARE(hosts.IndexOf(&stranger), -1);
        // a still holds its own reference, so the pointer stays valid during the call. b moves up
        // from index 2 to 1.
        hosts.Remove(a.get());
        QCOMPARE(hosts.Count(), 2);
        QCOMPARE(hosts.IndexOf(b.get()), 1);
    }

    // Every host gets its polling thread when added; removing the host and freeing the core
    // stop and join them.
    void pollingThreadsStopWithHostAndCore()
    {
        auto core = std::make_unique<CorvanaWithThreads>();
        auto &hosts = *core->HyperVServerCollection;
        hosts.Add();
        hosts.Add();
        auto third = hosts.Add();
        QCOMPARE(core->made.load(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(core->running.load(), 3, 10000);
        QVERIFY(third->UpdateThread && third->UpdateThread->started());
        // Lets go of the test's reference first, so that it does not keep the host alive past
        // Delete.
        third.reset();
        hosts.Delete(2);
        // Compared without waiting: by the time Delete returns, the host's thread must already
        // have left Execute. The same holds for StopAllPolling below.
        QCOMPARE(core->running.load(), 2);
        core->StopAllPolling();
        QCOMPARE(core->running.load(), 0);
        // The destructor calls StopAllPolling a second time, so the call has to cope with threads
        // that are already stopped. The hosts reference dangles from here on.
        core.reset();
    }

    void coreDefaults()
    {
        // A plain core that lets the test ask whether anyone listens.
        struct Core : TCorvana {
            using QObject::isSignalConnected;
        } c;
        QCOMPARE(c.WMILocatorTimeOutMilliSec.load(), 5000);
        QCOMPARE(c.PollMachinesMilliSec.load(), 8000);
        QVERIFY(c.PollMachinesActive);
        QCOMPARE(c.PollFocusedMachineMilliSec.load(), 2000);
        QVERIFY(c.PollFocusedMachineActive);
        QCOMPARE(c.PollJobsMilliSec.load(), 2000);
        QVERIFY(c.PollJobsActive);
        QCOMPARE(c.ImageSize.load(), 0);
        QCOMPARE(c.PollServerDisksMilliSec.load(), 10000);
        QCOMPARE(c.PollServerPerfDataMilliSec.load(), 8000);
        QCOMPARE(c.PollFocusedServerMilliSec.load(), 2000);
        QVERIFY(!c.PollServerDisksActive);
        QVERIFY(!c.PollServerDisksLogicalOnly);
        QVERIFY(!c.HandleAutoAttach);
        QVERIFY(!c.PollServerPerfData);
        QVERIFY(c.HyperVServerCollection);
        QCOMPARE(c.HyperVServerCollection->MyCorvana, &c);
        QCOMPARE(c.HyperVServerCollection->Count(), 0);
        QVERIFY(!c.CurrentServer.load());
        QVERIFY(!c.CurrentMachine.load());
        // Turns a signal's member pointer into the QMetaMethod that isSignalConnected expects;
        // that function is protected in QObject, hence the using line above.
        const auto heard = [&c](auto signal) { return c.isSignalConnected(QMetaMethod::fromSignal(signal)); };
        QVERIFY(!heard(&TCorvana::OnMachinesUpdated) && !heard(&TCorvana::OnServerPerfDataUpdated)
                && !heard(&TCorvana::OnJobComplete));
        QVERIFY(!heard(&TCorvana::OnMachineBitMapUpdated) && !heard(&TCorvana::OnSelectedMachineUpdated)
                && !heard(&TCorvana::OnGotMachineDevices));
    }

    // Applied on top of the plain defaults: the focused machine interval, for one, goes from 2000
    // to 1500 ms, while ImageSize and the machine and job polling flags read as before.
    void corvana1Values()
    {
        TCorvana c;
        applyCorvana1Values(c);
        QCOMPARE(c.WMILocatorTimeOutMilliSec.load(), 10000);
        QCOMPARE(c.PollMachinesMilliSec.load(), 10000);
        QCOMPARE(c.PollFocusedMachineMilliSec.load(), 1500);
        QCOMPARE(c.PollJobsMilliSec.load(), 2500);
        QCOMPARE(c.PollServerDisksMilliSec.load(), 60000);
        QCOMPARE(c.PollServerPerfDataMilliSec.load(), 12000);
        QCOMPARE(c.PollFocusedServerMilliSec.load(), 1500);
        QVERIFY(c.PollServerDisksActive);
        QVERIFY(c.PollServerPerfData);
        QVERIFY(!c.PollServerDisksLogicalOnly);
        QVERIFY(!c.HandleAutoAttach);
        QVERIFY(c.PollMachinesActive && c.PollFocusedMachineActive && c.PollJobsActive);
        QCOMPARE(c.ImageSize.load(), 0);
    }

    // The current host slot does not keep a removed host alive.
    void currentServerDoesNotOwn()
    {
        TCorvana c;
        auto host = c.HyperVServerCollection->Add();
        c.CurrentServer = host;
        QVERIFY(c.CurrentServer.is(host.get()));
        // Kept only as an address to compare with; it must not be dereferenced once the host is
        // gone.
        const THyperVServerItem *raw = host.get();
        host.reset();
        // The host has two owners here, the local pointer and the collection, and both must let go
        // before the slot can read empty.
        c.HyperVServerCollection->Clear();
        QVERIFY(!c.CurrentServer.load());
        // Asking with the old address must also fail, so a match cannot rest on a remembered
        // pointer alone.
        QVERIFY(!c.CurrentServer.is(raw));
    }
};

CORVANA_TEST(TstHostItem)
#include "tst_hostitem.moc"
