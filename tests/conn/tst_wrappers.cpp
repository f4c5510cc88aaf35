// The worker threads and the public wrappers: dispatch by operation name, results, the
// status gate, time-outs with the late outcome, self-freeing workers and hand-offs.
#include "support/TeardownBound.h"
#include "support/NapUntil.h"
#include "support/TestRegistry.h"

#include "core/Corvana.h"
#include "core/devices/HyperVDeviceItem.h"
#include "core/hosts/HostError.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/threads/ExecThread.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/WmiError.h"

#include <QImage>
#include <QTest>
#include <QTimer>
#include <mutex>
#include <thread>

using corvana::ManualClock;

namespace {

// A core whose workers record their arguments and then behave as the test says.
class FakeCore : public TCorvana {
public:
    // Waits here and not in a base destructor: self-freeing workers still call the overrides below
    // and use behaviour and m_calls, which are gone once this class's part of the object is
    // destroyed.
    ~FakeCore() override
    {
        WaitForSelfFreeingWorkers();
        StopAllPolling();
    }
    // Null means that a host gets no polling thread, so the recorded calls come from the wrappers'
    // workers.
    std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override { return nullptr; }

    // What every worker does after recording its call; its value is the worker's result.
    std::function<bool(const QString &call)> behaviour = [](const QString &) { return true; };
    // Written by run on the worker's thread and read by the test, hence atomic. It describes the
    // latest call.
    std::atomic<bool> onGuiThread{false};

    // Returns a copy made under the lock, so a test can look at the list while a worker is still
    // adding to it.
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    bool GetVirtualMachinesInt(const wmi::Services &, const std::shared_ptr<THyperVServerItem> &,
                               const QString &AMachineName, bool ClearOld) override
    {
        // The flag is recorded as a digit: "VM1" with ClearOld true gives
        // GetVirtualMachinesInt|VM1|1.
        return run(QStringLiteral("GetVirtualMachinesInt|%1|%2").arg(AMachineName).arg(ClearOld));
    }
    bool GetVirtualMachineCPUInformationInt(const wmi::Services &, const std::shared_ptr<THyperVServerItem> &,
                                            const QString &AMachineName) override
    {
        return run(QStringLiteral("GetVirtualMachineCPUInformationInt|") + AMachineName);
    }
    bool GetVirtualMachinesCPUInt(const wmi::Services &, const std::shared_ptr<THyperVServerItem> &,
                                  const QString &AMachineName) override
    {
        return run(QStringLiteral("GetVirtualMachinesCPUInt|") + AMachineName);
    }
    bool SetVirtualMachineMemoryInt(const wmi::Services &, const QString &MachineName,
                                    const std::shared_ptr<THyperVServerItem> &,
                                    const PropertyChangeList &NewValues) override
    {
        return run(QStringLiteral("SetVirtualMachineMemoryInt|%1|%2").arg(MachineName).arg(NewValues.Count()));
    }
    bool SetVirtualMachineCPUCountInt(const wmi::Services &, const QString &MachineName,
                                      const std::shared_ptr<THyperVServerItem> &,
                                      const PropertyChangeList &NewValues) override
    {
        return run(QStringLiteral("SetVirtualMachineCPUCountInt|%1|%2").arg(MachineName).arg(NewValues.Count()));
    }
    bool GetVirtualMachineRecourcesInt(const wmi::Services &, const QString &MachineName,
                                       const std::shared_ptr<THyperVServerItem> &, StoppableThread *FromThread) override
    {
        // Reads "this thread" when the wrapper passed on the very worker that is running the call.
        // A null pointer or another thread's object gives "other".
        return run(QStringLiteral("GetVirtualMachineRecourcesInt|%1|%2")
                       .arg(MachineName, FromThread && FromThread->isCurrentThread() ? "this thread" : "other"));
    }
    bool GetVirtualMachineMemoryInt(const wmi::Services &, const QString &MachineName,
                                    const std::shared_ptr<THyperVServerItem> &) override
    {
        return run(QStringLiteral("GetVirtualMachineMemoryInt|") + MachineName);
    }
    bool SetMachine_SettingDataInt(const wmi::Services &, const QString &MachineName, const QString &SettingInstanceID,
                                   const std::shared_ptr<THyperVServerItem> &,
                                   const PropertyChangeList &NewValues) override
    {
        return run(QStringLiteral("SetMachine_SettingDataInt|%1|%2|%3")
                       .arg(MachineName, SettingInstanceID, describe(NewValues)));
    }
    std::shared_ptr<TVirtualMachineItem> CreateVirtualMachineInt(const wmi::Services &,
                                                                 const std::shared_ptr<THyperVServerItem> &,
                                                                 PropertyChangeList &NewValues,
                                                                 bool WaitForInstance) override
    {
        // This operation reports through a pointer, so run's true becomes a new item and false
        // becomes null. The wrapper has to turn that back into a bool.
        const bool ok = run(QStringLiteral("CreateVirtualMachineInt|%1|%2").arg(describe(NewValues)).arg(WaitForInstance));
        return ok ? std::make_shared<TVirtualMachineItem>() : nullptr;
    }
    bool DestroyVirtualMachineInt(const wmi::Services &, const QString &MachineName,
                                  const std::shared_ptr<THyperVServerItem> &) override
    {
        return run(QStringLiteral("DestroyVirtualMachineInt|") + MachineName);
    }
    bool GetVMSummaryInformationInt(const wmi::Services &, const QString &MachineName,
                                    const std::shared_ptr<THyperVServerItem> &, const QString &ResInfo,
                                    const QString &ReqInfo, TServerThread *FromThread) override
    {
        return run(QStringLiteral("GetVMSummaryInformationInt|%1|%2|%3|%4")
                       .arg(MachineName, ResInfo, ReqInfo, FromThread ? "thread" : "none"));
    }
    bool GetVirtualSystemThumbnailImageInt(const wmi::Services &, const std::shared_ptr<THyperVServerItem> &,
                                           const QString &AMachineName, QImage &ABitmap, int Xres, int YRes) override
    {
        // The picture is made before run, so it has its size even if behaviour then blocks,
        // refuses or throws.
        ABitmap = QImage(Xres, YRes, QImage::Format_RGB16);
        return run(QStringLiteral("GetVirtualSystemThumbnailImageInt|%1|%2|%3").arg(AMachineName).arg(Xres).arg(YRes));
    }
    bool RemoveDeviceInt(const wmi::Services &, const std::shared_ptr<THyperVServerItem> &,
                         const QString &AMachineName, const std::shared_ptr<THyperVDeviceItem> &Recource,
                         const QString &RecourceDefClass, const QString &RecourceID) override
    {
        // A null device is recorded as "none". In the RemoveDevice row the two bars at the end
        // stand for an empty class and an empty ID.
        return run(QStringLiteral("RemoveDeviceInt|%1|%2|%3|%4")
                       .arg(AMachineName, Recource ? Recource->Caption : "none", RecourceDefClass, RecourceID));
    }
    bool SetMachineStateInt(const wmi::Services &, const QString &MachineName, int NewState,
                            const std::shared_ptr<THyperVServerItem> &) override
    {
        return run(QStringLiteral("SetMachineStateInt|%1|%2").arg(MachineName).arg(NewState));
    }
    bool ShutdownMachineInt(const wmi::Services &, const QString &MachineName, const QString &Reason,
                            const std::shared_ptr<THyperVServerItem> &) override
    {
        return run(QStringLiteral("ShutdownMachineInt|%1|%2").arg(MachineName, Reason));
    }

private:
    // Joins the entries in list order as name=value with commas. The list from oneValue gives
    // "ElementName=New name", and an empty list gives an empty string.
    static QString describe(const PropertyChangeList &l)
    {
        QStringList parts;
        for (const auto &e : l.Entries())
            parts << e.Name + QLatin1Char('=') + e.Object.Variant.toString();
        return parts.join(QLatin1Char(','));
    }
    bool run(const QString &call)
    {
        // Runs on the thread that called the override, so this tells whether the wrapper really
        // moved the work off the GUI thread.
        onGuiThread = GuiSync::isGuiThread();
        {
            // The lock ends before behaviour runs. Some behaviours block until the test releases
            // them, and the test calls calls() meanwhile, which would hang if the mutex were still
            // held. Recording first also means that a call whose behaviour throws is still listed.
            std::lock_guard lock(m_mutex);
            m_calls << call;
        }
        return behaviour(call);
    }
    // Mutable because the const calls() has to lock it.
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

using WrapperCall = std::function<bool(FakeCore &, const std::shared_ptr<THyperVServerItem> &)>;

// One wrapper call with fixed arguments and the record it must leave. The name serves as the data
// tag and as the failure text, and call hands back what the wrapper returned.
struct WrapperRow {
    const char *name;
    WrapperCall call;
    QString expected; // the worker's recorded call; empty when no worker runs
};

// The smallest change list that still shows whether names and values reach the worker: its text
// comes back in the expected records of the rows that pass it.
PropertyChangeList oneValue()
{
    PropertyChangeList l;
    l.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(QStringLiteral("New name")));
    return l;
}

// The wrappers that are given their host, each with the worker call it must make.
const std::vector<WrapperRow> &wrapperRows()
{
    // The order matters: throwingWorkerReturnsAtOnce picks rows by index, 0 for SetMachineState
    // and 9 for GetVMSummaryInformation. A row put in before the latter shifts it, so new rows
    // belong after it or the index has to change too.
    static const std::vector<WrapperRow> rows = {
        {"SetMachineState", [](FakeCore &c, auto h) { return c.SetMachineState("VM1", 11, h); },
         "SetMachineStateInt|VM1|11"},
        {"DestroyVirtualMachine", [](FakeCore &c, auto h) { return c.DestroyVirtualMachine("VM1", h); },
         "DestroyVirtualMachineInt|VM1"},
        {"CreateVirtualMachine", [](FakeCore &c, auto h) { return c.CreateVirtualMachine(h, oneValue()); },
         "CreateVirtualMachineInt|ElementName=New name|0"},
        {"SetVirtualMachineMemory", [](FakeCore &c, auto h) { return c.SetVirtualMachineMemory("VM1", h, 512); },
         "SetVirtualMachineMemoryInt|VM1|0"},
        {"SetVirtualMachineCPUCount", [](FakeCore &c, auto h) { return c.SetVirtualMachineCPUCount("VM1", h, 2); },
         "SetVirtualMachineCPUCountInt|VM1|0"},
        {"GetVirtualMachines", [](FakeCore &c, auto h) { return c.GetVirtualMachines(h, 5000, "VM1", true); },
         "GetVirtualMachinesInt|VM1|1"},
        {"GetVirtualMachineCPUInformation",
         [](FakeCore &c, auto h) { return c.GetVirtualMachineCPUInformation(h, "VM1", 5000); },
         "GetVirtualMachineCPUInformationInt|VM1"},
        {"GetVirtualMachinesCPU", [](FakeCore &c, auto h) { return c.GetVirtualMachinesCPU(h, 5000, "VM1"); },
         "GetVirtualMachinesCPUInt|VM1"},
        {"GetVirtualMachineMemory", [](FakeCore &c, auto h) { return c.GetVirtualMachineMemory("VM1", h, 5000); },
         "GetVirtualMachineMemoryInt|VM1"},
        {"GetVMSummaryInformation",
         [](FakeCore &c, auto h) { return c.GetVMSummaryInformation("VM1", h, "0,3", "100,101", 5000); },
         "GetVMSummaryInformationInt|VM1|0,3|100,101|none"},
        {"GetVirtualSystemThumbnailImage",
         [](FakeCore &c, auto h) {
             auto picture = std::make_shared<QImage>();
             const bool r = c.GetVirtualSystemThumbnailImage(h, "VM1", picture, 160, 120, 5000);
             // A true result counts only if the caller's own picture was drawn, so a wrapper that
             // filled some other image fails the "true" run. With a false result the size isn't
             // looked at.
             return r && picture->size() == QSize(160, 120);
         },
         "GetVirtualSystemThumbnailImageInt|VM1|160|120"},
        {"RemoveDevice",
         [](FakeCore &c, auto h) {
             auto device = std::make_shared<THyperVDeviceItem>();
             // The caption is what RemoveDeviceInt records of the device, so it is enough to show
             // that the right object arrived.
             device->Caption = QStringLiteral("Hard Drive");
             return c.RemoveDevice(h, "VM1", device, 5000);
         },
         "RemoveDeviceInt|VM1|Hard Drive||"},
        {"GetVirtualMachineGlobSettings",
         [](FakeCore &c, auto h) { return c.GetVirtualMachineGlobSettings(h, "VM1", 5000); }, QString()},
        // Found by the machine's Name: the host is the machine's own.
        {"SetMachineState by machine", [](FakeCore &c, auto) { return c.SetMachineState("VM1", 2); },
         "SetMachineStateInt|VM1|2"},
        {"ShutdownMachine", [](FakeCore &c, auto) { return c.ShutdownMachine("VM1", "Planned"); },
         "ShutdownMachineInt|VM1|Planned"},
        {"SetMachine_SettingData",
         [](FakeCore &c, auto) { return c.SetMachine_SettingData("VM1", "Microsoft:S1", nullptr, oneValue(), "x"); },
         "SetMachine_SettingDataInt|VM1|Microsoft:S1|ElementName=New name"},
        {"GetVirtualMachineRecources", [](FakeCore &c, auto) { return c.GetVirtualMachineRecources("VM1", 5000); },
         "GetVirtualMachineRecourcesInt|VM1|this thread"},
    };
    return rows;
}

} // namespace

// Calls the wrappers on the GUI thread while FakeCore's overrides run on worker threads. Limits
// are measured on a ManualClock, so a test reaches a time-out by moving the clock, usually from a
// timer that fires while the wrapper waits. Atomics such as release let a test decide when a
// worker may end.
class TstWrappers : public QObject {
    Q_OBJECT
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<FakeCore> core;
    std::shared_ptr<THyperVServerItem> host;

    // Runs the clock past every wrapper's limit once the GUI thread waits.
    void advanceSoon(qint64 ms)
    {
        // The timer holds its own reference to the clock, so it doesn't depend on this object's
        // member when it fires. The 20 ms are real time; ms is the jump on the manual clock.
        auto c = clock;
        QTimer::singleShot(20, [c, ms] { c->advanceMs(ms); });
    }

private slots:
    void init()
    {
        clock = std::make_shared<ManualClock>();
        // Installed before the core is built, so the core finds the manual clock from its first
        // use on.
        corvana::Clock::setInstance(clock);
        core = std::make_unique<FakeCore>();
        // The limit for wrappers that take no wait argument. The time-out tests are built around
        // it: 9999 ms is still within it, 10001 ms is past it.
        core->WMILocatorTimeOutMilliSec = 10000;
        host = core->HyperVServerCollection->Add();
        host->ServerNameOrIP = QStringLiteral("hv1");
        // Wrappers look at Active as well as at Status, so a usable host needs both.
        host->Active = true;
        host->Status = ssConnected;
        TModelGuard guard(core->ModelLock);
        // The machine is added under this host, which is how the wrappers that get just a name
        // find their way to it. The guard covers the change to the collection.
        core->VirtualMachineCollection->Add(host)->Name = QStringLiteral("VM1");
    }
    void cleanup()
    {
        // Declared first and so destroyed last, which keeps it in force while the core waits for
        // its workers and is destroyed.
        const testsupport::TeardownBound bound("the wrapper tests' core");
        host.reset();
        core.reset();
        // The manual clock stays installed until the core is gone, since the core's destructor may
        // still be waiting for workers.
        corvana::Clock::setInstance(nullptr);
    }

    void eachWrapperRunsItsWorker_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("workerResult");
        // Two runs for each wrapper, tagged for example "SetMachineState true" and
        // "SetMachineState false". A wrapper that returned a constant would pass one of them and
        // fail the other.
        for (int i = 0; i < int(wrapperRows().size()); ++i) {
            QTest::addRow("%s true", wrapperRows()[size_t(i)].name) << i << true;
            QTest::addRow("%s false", wrapperRows()[size_t(i)].name) << i << false;
        }
    }
    void eachWrapperRunsItsWorker()
    {
        QFETCH(int, row);
        QFETCH(bool, workerResult);
        const WrapperRow &r = wrapperRows()[size_t(row)];
        core->behaviour = [workerResult](const QString &) { return workerResult; };
        // The counter is static and shared by all tests, so the difference is what counts.
        const int made = TExecThread::CreatedCount();
        const bool result = r.call(*core, host);

        QCOMPARE(TExecThread::CreatedCount(), made + 1);
        // The row without an expected record still creates its thread, as the count above shows,
        // but the thread finds no operation to run and the wrapper returns false whatever
        // workerResult says.
        if (r.expected.isEmpty()) {
            QVERIFY(core->calls().isEmpty()); // no operation of that name: nothing runs
            QCOMPARE(result, false);
        } else {
            // Compares the whole list, so a second call fails the test just as a wrong argument
            // does.
            QCOMPARE(core->calls(), QStringList{r.expected});
            QVERIFY(!core->onGuiThread);
            // The worker's own result, also for operations that once stored none.
            QCOMPARE(result, workerResult);
        }
        QCOMPARE(host->Status.load(), ssConnected);
    }

    void inactiveHostMakesNoThread()
    {
        // Status stays ssConnected, so the refusals below can come from Active alone.
        host->Active = false;
        const int made = TExecThread::CreatedCount();
        // The rows that pass no host are refused as well, because the machine they name belongs to
        // this inactive host.
        for (const WrapperRow &r : wrapperRows())
            QVERIFY2(!r.call(*core, host), r.name);
        // A null host is refused in the same way, before any thread is made.
        QVERIFY(!core->SetMachineState("VM1", 2, nullptr));
        QCOMPARE(TExecThread::CreatedCount(), made);
        QVERIFY(core->calls().isEmpty());
        QCOMPARE(host->Status.load(), ssConnected);
    }

    void unknownMachineMakesNoThread()
    {
        const int made = TExecThread::CreatedCount();
        QVERIFY(!core->SetMachineState("VM9", 2));
        QVERIFY(!core->ShutdownMachine("VM9", "Planned"));
        // The name decides here even though a connected host is passed along: no machine is called
        // VM9, so nothing is started.
        QVERIFY(!core->SetMachine_SettingData("VM9", QString(), host, oneValue(), QString()));
        QVERIFY(!core->GetVirtualMachineRecources("VM9", 5000));
        QCOMPARE(TExecThread::CreatedCount(), made);
        QVERIFY(core->calls().isEmpty());
    }

    void throwingWorkerReturnsAtOnce_data()
    {
        QTest::addColumn<int>("row");
        // Indexes into wrapperRows. The two rows cover both kinds of limit: the first uses the
        // locator time-out, the second its own 5000 ms.
        QTest::newRow("SetMachineState") << 0;
        QTest::newRow("GetVMSummaryInformation") << 9;
    }
    void throwingWorkerReturnsAtOnce()
    {
        QFETCH(int, row);
        core->behaviour = [](const QString &) -> bool { throw corvana::Exception(QStringLiteral("rename refused")); };
        advanceSoon(60000); // a wrapper that missed the failure would run out of time
        QVERIFY(!wrapperRows()[size_t(row)].call(*core, host));
        // The one recorded call shows that the worker did start, so the false result comes from
        // the exception and not from a refusal beforehand. The status below shows that the failure
        // wasn't taken for a time-out.
        QCOMPARE(core->calls().size(), 1);
        QCOMPARE(host->Status.load(), ssConnected);
    }

    void timeOutMarksOfflineUntilTheLateOutcome()
    {
        // The worker ends only once it sees the host marked offline, i.e. during the join,
        // and hands a call to the GUI thread on its way out.
        std::atomic<bool> handedOff{false};
        auto h = host;
        core->behaviour = [h, &handedOff](const QString &) {
            while (h->Status.load() != ssOffline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // This needs the GUI thread, which at that moment is joining the worker. A join that
            // merely blocked would leave both waiting for each other.
            GuiSync::call([&handedOff] { handedOff = true; });
            return true;
        };
        // One millisecond past the 10000 ms limit.
        advanceSoon(10001);
        // The wrapper returns false although the worker ends with true: the late outcome restores
        // the host's status but not the result of a call that has timed out.
        QVERIFY(!core->SetMachineState("VM1", 2, host));
        QVERIFY(handedOff); // served by the join
        QCOMPARE(host->Status.load(), ssConnected);
    }

    void timeOutWithoutOutcomeStaysOffline()
    {
        // An Active host in ssOffline: the worker runs nothing and the wrapper waits out the
        // whole limit.
        host->Status = ssOffline;
        advanceSoon(10001);
        QVERIFY(!core->SetMachineState("VM1", 2, host));
        QVERIFY(core->calls().isEmpty());
        // With no worker call there is no late outcome, so nothing sets the host back to
        // ssConnected as in the test above.
        QCOMPARE(host->Status.load(), ssOffline);
    }

    void timeOutFollowsTheClock()
    {
        // One millisecond short of the limit the wrapper still waits.
        std::atomic<bool> release{false};
        core->behaviour = [&release](const QString &) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        };
        auto c = clock;
        // The clock stops at 9999 of 10000 ms, and the worker is released about 380 real
        // milliseconds later. A wrapper whose limit came too early would give up in that gap and
        // return false.
        QTimer::singleShot(20, [c] { c->advanceMs(9999); });
        QTimer::singleShot(400, [&release] { release = true; });
        QVERIFY(core->SetMachineState("VM1", 2, host));
        QCOMPARE(host->Status.load(), ssConnected);
    }

    void zeroWaitFreesItself_data()
    {
        QTest::addColumn<int>("wait");
        // Zero and negative waits both mean that the caller doesn't wait at all.
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
    }
    void zeroWaitFreesItself()
    {
        QFETCH(int, wait);
        std::atomic<bool> release{false};
        core->behaviour = [&release](const QString &) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        };
        // The worker can't have finished, as release is still false. The wrapper therefore returns
        // false for want of a result, not because the operation failed.
        QVERIFY(!core->GetVMSummaryInformation("VM1", host, "3", "0", wait));
        QTRY_COMPARE_WITH_TIMEOUT(core->calls().size(), 1, 10000);
        // The worker is counted from its start until it has ended, which is what the core's
        // destructor relies on when it waits.
        QCOMPARE(core->SelfFreeingWorkers->load(), 1);
        // Far beyond the limits used here. Nobody is waiting for this worker, so its long run must
        // not mark the host offline, as the last check confirms.
        clock->advanceMs(60000);
        release = true;
        // Also keeps release alive long enough: the worker reads that local variable by reference
        // until it ends.
        QTRY_COMPARE_WITH_TIMEOUT(core->SelfFreeingWorkers->load(), 0, 10000);
        QCOMPARE(host->Status.load(), ssConnected);
    }

    // A locator time-out of 0 or less is no limit: the wrapper waits for the worker however
    // long the clock runs, hands on its result and failure, and marks nothing.
    void zeroLocatorTimeOutWaitsForTheOutcome_data()
    {
        QTest::addColumn<int>("timeOut");
        QTest::addColumn<bool>("workerResult");
        QTest::newRow("0, done") << 0 << true;
        QTest::newRow("-1, done") << -1 << true;
        QTest::newRow("0, refused") << 0 << false;
    }
    void zeroLocatorTimeOutWaitsForTheOutcome()
    {
        QFETCH(int, timeOut);
        QFETCH(bool, workerResult);
        // Replaces the 10000 ms from init for this test. SetMachineState takes no wait argument,
        // so this value alone decides how long it waits.
        core->WMILocatorTimeOutMilliSec = timeOut;
        auto c = clock;
        core->behaviour = [c, workerResult](const QString &) {
            // Answers only after a day on the clock.
            const auto from = c->steady();
            testsupport::napUntil([&] { return c->steady() - from >= std::chrono::hours(24); });
            if (!workerResult)
                HostError::Report(HostError::FromReturnValue(32775, QStringLiteral("RequestStateChange")));
            return workerResult;
        };
        QTimer::singleShot(20, [c] { c->advanceMs(24LL * 3600 * 1000); });
        const int made = TExecThread::CreatedCount();
        // Opened before the call, so that a failure reported during it lands in this scope.
        HostErrorScope errors;
        QCOMPARE(core->SetMachineState("VM1", 2, host), workerResult);
        QCOMPARE(TExecThread::CreatedCount(), made + 1);
        // Zero means something else here than as a wait argument: the worker isn't left to free
        // itself, the caller stays until it is done.
        QCOMPARE(core->SelfFreeingWorkers->load(), 0);
        QCOMPARE(core->calls(), QStringList{"SetMachineStateInt|VM1|2"});
        QCOMPARE(host->Status.load(), ssConnected);
        // Success must leave the scope clean, and a refusal must carry the worker's own report
        // across from its thread.
        QCOMPARE(errors.Failed(), !workerResult);
        if (!workerResult)
            QCOMPARE(errors.Error().Message(),
                     QStringLiteral("RequestStateChange: Invalid state for this operation (code 32775)"));
    }

    // Whatever keeps a wrapper from its result reaches the caller's scope with its text:
    // the worker's own report, what the worker raised, the time run out, a host that is
    // not connected, a Name that no host or two hosts hold.
    void failuresReachTheCaller_data()
    {
        // The cause steers both sides, the worker's behaviour and the state set up before the
        // call. The message is compared in full, so it shows which failure won.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "refused" << "RequestStateChange: Access Denied (code 32769)";
        QTest::newRow("raised") << "raised" << "SetMachineState: Access denied (code 0x80041003)";
        QTest::newRow("time-out") << "time-out" << "SetMachineState: The host did not answer within 10000 ms.";
        // The part in brackets is the text of the host's status, ssNotConnected.
        QTest::newRow("not connected") << "not connected"
                                       << "SetMachineState: The host is not connected (Not Connected).";
        QTest::newRow("unknown name") << "unknown name" << "SetMachineState: No host holds a machine of that name.";
        QTest::newRow("two hosts") << "two hosts" << "SetMachineState: Several hosts hold a machine of that name.";
    }
    void failuresReachTheCaller()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        std::atomic<bool> release{false};
        core->behaviour = [cause, &release](const QString &) -> bool {
            // Throws before the report below is reached, so the message is built from the
            // exception and starts with the wrapper's name instead of the method's.
            if (cause == QLatin1String("raised"))
                throw wmi::WmiError(wmi::wbem::AccessDenied);
            if (cause == QLatin1String("time-out"))
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The time-out case gets here too once it is released. Its expected text is still the
            // time-out message, so this later report must not replace it.
            HostError::Report(HostError::FromReturnValue(32769, QStringLiteral("RequestStateChange")));
            return false;
        };
        QString name = QStringLiteral("VM1");
        if (cause == QLatin1String("time-out")) {
            auto c = clock;
            QTimer::singleShot(20, [c, &release] {
                // The limit passes first and the worker is released second, in one handler. The
                // release is needed because the wrapper joins its worker before it returns.
                c->advanceMs(10001);
                release = true;
            });
        } else if (cause == QLatin1String("not connected")) {
            host->Active = false;
            host->Status = ssNotConnected;
        } else if (cause == QLatin1String("unknown name")) {
            name = QStringLiteral("VM9");
        } else if (cause == QLatin1String("two hosts")) {
            // A second host that holds a machine of the same Name. With two matches and no host
            // given, the call must refuse rather than choose one.
            auto replica = core->HyperVServerCollection->Add();
            TModelGuard guard(core->ModelLock);
            core->VirtualMachineCollection->Add(replica)->Name = QStringLiteral("VM1");
        }
        HostErrorScope errors;
        const bool byName = cause == QLatin1String("unknown name") || cause == QLatin1String("two hosts");
        // The name has to be looked up when no host is passed, so the two causes that concern the
        // lookup use the shorter overload.
        QVERIFY(!(byName ? core->SetMachineState(name, 2) : core->SetMachineState(name, 2, host)));
        QCOMPARE(errors.Error().Message(), message);
    }

    // Handlers that run while a wrapper waits (a timer, a hand-off of a polling thread) keep
    // their failures to themselves: the waiting caller hears only its own worker.
    void nestedFailuresStayWithTheirHandlers()
    {
        std::atomic<int> nestedRan{0};
        core->behaviour = [&nestedRan](const QString &) {
            // A polling thread's hand-off, served by the GUI thread's wait.
            std::thread poller([] {
                GuiSync::call([] { HostError::Report(HostError::Found(QStringLiteral("poll"), QString())); });
            });
            // The worker waits for the poller and then for the timer's handler, so both foreign
            // reports are made before the wrapper can return.
            poller.join();
            testsupport::napUntil([&nestedRan] { return nestedRan >= 1; });
            return true;
        };
        QTimer::singleShot(20, [&nestedRan] {
            // Runs on the GUI thread, the same thread whose scope is open below. Telling threads
            // apart is therefore not enough to keep this report from the waiting caller.
            HostError::Report(HostError::Found(QStringLiteral("timer"), QString()));
            ++nestedRan;
        });
        HostErrorScope errors;
        QVERIFY(core->SetMachineState("VM1", 2, host));
        QCOMPARE(nestedRan.load(), 1);
        // Prints the message on failure, which tells by "poll" or "timer" which of the two leaked
        // through.
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
    }

    void selfFreeingWorkerOutlivesItsCallersValues()
    {
        // The caller lets go of its picture right after the call; the worker holds its own
        // reference and draws into it.
        std::atomic<bool> release{false};
        core->behaviour = [&release](const QString &) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        };
        // Watches the picture without keeping it alive.
        std::weak_ptr<QImage> held;
        {
            auto picture = std::make_shared<QImage>();
            held = picture;
            QVERIFY(!core->GetVirtualSystemThumbnailImage(host, "VM1", picture, 80, 60, 0));
        }
        // The test's own reference ended with the block above, and the worker is still held by
        // release, so the picture lives on through the worker's side alone.
        QVERIFY(!held.expired());
        release = true;
        QTRY_COMPARE_WITH_TIMEOUT(core->SelfFreeingWorkers->load(), 0, 10000);
        // Polled rather than checked once, as the last reference may go a moment after the count
        // has reached 0.
        QTRY_VERIFY_WITH_TIMEOUT(held.expired(), 10000);
        QCOMPARE(core->calls(), QStringList{"GetVirtualSystemThumbnailImageInt|VM1|80|60"});
    }

    void nestedWrappersBothFinish()
    {
        // While the outer wrapper waits, a timer runs a second wrapper; the outer worker ends
        // only after the inner one has.
        std::atomic<bool> innerDone{false};
        bool innerResult = false;
        core->behaviour = [&innerDone](const QString &call) {
            // Tells the two workers apart by their recorded text: the inner one names VM2 and ends
            // at once, the other waits for it.
            if (call.contains(QLatin1String("VM2")))
                return true;
            return testsupport::napUntil([&innerDone] { return bool(innerDone); });
        };
        FakeCore *c = core.get();
        auto h = host;
        QTimer::singleShot(20, [c, h, &innerDone, &innerResult] {
            // VM2 is in no collection. The call works all the same because the host is passed in,
            // so the name goes to the worker without a lookup.
            innerResult = c->GetVirtualMachineMemory("VM2", h, 5000);
            innerDone = true;
        });
        // Returns true only if the outer worker saw innerDone, so the inner wrapper must have
        // finished inside this wait. If the outer wait didn't run timers, the inner call would
        // never start.
        QVERIFY(core->SetMachineState("VM1", 2, host));
        QVERIFY(innerDone);
        QVERIFY(innerResult);
    }
};

CORVANA_TEST(TstWrappers)
#include "tst_wrappers.moc"
