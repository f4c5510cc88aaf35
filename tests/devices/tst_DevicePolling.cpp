// The resource reader as the focused-machine poll and RefreshIt run it: when it reads, when
// it tries again after a failure, and the waits of RefreshIt on the manual clock.
#include "DeviceLab.h"
#include "support/TestRegistry.h"

#include "core/hosts/ConcreteJobItem.h"
#include "platform/runtime/Waits.h"

#include <atomic>
#include <thread>

using namespace devtest;
using hostsim::FaultMatch;

namespace {

int deviceReads(DeviceLab &lab) { return lab.queriesContaining(QStringLiteral("FROM Msvm_ResourceAllocationSettingData")); }

void addDeviceJob(DeviceLab &lab, const char *name)
{
    TModelGuard g(lab.core->ModelLock);
    auto job = lab.host->ConcreteJobCollection->Add();
    job->ElementName = QString::fromLatin1(name);
    job->JobState = 7;
    job->CreatedDateTime = lab.clock->steady();
}

// Moves the manual clock on from another thread while the test's thread waits in RefreshIt,
// and runs a step once the clock has passed a mark.
class ClockMover {
public:
    ClockMover(corvana::ManualClock &clock, qint64 stepMs) : m_clock(clock)
    {
        m_thread = std::thread([this, stepMs] {
            while (!m_stop) {
                m_clock.advanceMs(stepMs);
                m_moved += stepMs;
                if (m_at >= 0 && m_moved >= m_at && m_step) {
                    m_step();
                    m_at = -1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ClockMover()
    {
        m_stop = true;
        m_thread.join();
    }
    void at(qint64 ms, std::function<void()> step)
    {
        m_step = std::move(step);
        m_at = ms;
    }
    qint64 moved() const { return m_moved; }

private:
    corvana::ManualClock &m_clock;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_moved{0};
    std::atomic<qint64> m_at{-1};
    std::function<void()> m_step;
    std::thread m_thread;
};

} // namespace

class TstDevicePolling : public QObject {
    Q_OBJECT

private slots:
    // The focused poll reads the devices once, and again only after a new resource job.
    void focusedPollReadsOnceThenAfterAJob()
    {
        DeviceLab lab(false);
        lab.core->PollJobsActive = false; // the jobs are put in by hand
        lab.core->SelectMachine(lab.machine(kMachine));
        TServerThread t(lab.host.get());
        int events = 0;
        QObject::connect(lab.core.get(), &TCorvana::OnGotMachineDevices, lab.core.get(),
                         [&](const MachineKey &) { ++events; }, Qt::DirectConnection);
        lab.lab->log().clear();
        const auto cycle = [&] {
            lab.clock->advanceMs(3000);
            t.Cycle();
        };
        cycle();
        QCOMPARE(deviceReads(lab), 1);
        QCOMPARE(lab.deviceIds().size(), qsizetype(Synthetic + 1));
        QCOMPARE(events, 1);
        cycle();
        cycle();
        QCOMPARE(deviceReads(lab), 1);
        addDeviceJob(lab, "Adding Resource");
        cycle();
        QCOMPARE(deviceReads(lab), 2);
        cycle();
        QCOMPARE(deviceReads(lab), 2);
        QCOMPARE(events, 2);
    }

    // A read that fails is tried again on a later focused poll, at most once a machine-poll
    // interval while it keeps failing, also when the devices had been read before.
    void failedReadIsTriedAgain()
    {
        DeviceLab lab(false);
        lab.core->PollJobsActive = false;
        lab.core->PollMachinesMilliSec = 10000;
        lab.core->SelectMachine(lab.machine(kMachine));
        TServerThread t(lab.host.get());
        const auto cycle = [&](qint64 ms) {
            lab.clock->advanceMs(ms);
            t.Cycle();
        };
        cycle(3000);
        const QStringList read = lab.deviceIds();
        QCOMPARE(read.size(), qsizetype(Synthetic + 1));

        const int fault = lab.lab->faults().fail(FaultMatch::query(QStringLiteral("Msvm_ResourceAllocationSettingData")),
                                                 0x800706BA);
        addDeviceJob(lab, "Removing Resource");
        lab.lab->log().clear();
        cycle(3000);
        QCOMPARE(deviceReads(lab), 1);
        cycle(3000);
        cycle(3000);
        cycle(3000); // 9 s after the failure
        QCOMPARE(deviceReads(lab), 1);
        cycle(3000);
        QCOMPARE(deviceReads(lab), 2);
        QCOMPARE(lab.deviceIds(), read);

        lab.lab->faults().remove(fault);
        {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->hyperV().machine(kMachine)->resources.pop_back();
        }
        cycle(11000);
        QCOMPARE(deviceReads(lab), 3);
        QCOMPARE(lab.deviceIds().size(), read.size() - 1);
        cycle(11000);
        QCOMPARE(deviceReads(lab), 3);
    }

    // RefreshIt returns after one read when it need not wait for a new device; with an
    // emptied LastAdded it reads every 500 ms for 15 s, and returns the device that appears
    // on the host meanwhile.
    void refreshIt_data()
    {
        QTest::addColumn<bool>("waitForNew");
        QTest::addColumn<bool>("emptyLastAdded");
        QTest::addColumn<int>("appearsAtMs"); // -1: nothing appears
        QTest::addColumn<int>("reads");       // -1: several, one per 500 ms of the 15 s at most
        QTest::addColumn<bool>("returnsNew");
        QTest::newRow("no wait") << false << true << -1 << 1 << false;
        QTest::newRow("wait, LastAdded set") << true << false << -1 << 1 << false;
        QTest::newRow("wait, nothing appears") << true << true << -1 << -1 << false;
        QTest::newRow("wait, a disk appears") << true << true << 3000 << 0 << true;
    }
    void refreshIt()
    {
        QFETCH(bool, waitForNew);
        QFETCH(bool, emptyLastAdded);
        QFETCH(int, appearsAtMs);
        QFETCH(int, reads);
        QFETCH(bool, returnsNew);
        DeviceLab lab(false);
        lab.readDevices();
        const auto devices = lab.devices();
        std::shared_ptr<THyperVDeviceItem> lastBefore;
        {
            TModelGuard g(lab.core->ModelLock);
            if (emptyLastAdded)
                devices->LastAdded.reset();
            lastBefore = devices->LastAdded;
        }
        QString newId;
        lab.lab->log().clear();
        const TPollTime start = lab.clock->steady();
        std::shared_ptr<THyperVDeviceItem> result;
        {
            ClockMover mover(*lab.clock, 50);
            if (appearsAtMs >= 0)
                mover.at(appearsAtMs, [&] {
                    std::lock_guard l(lab.sim->mutex());
                    auto &m = *lab.sim->hyperV().machine(kMachine);
                    const QString drive = hostsim::addDrive(m, m.resources[Scsi].deviceId, 1, false);
                    hostsim::addMedium(m, drive, QStringLiteral("C:\\VMs\\New.vhdx"));
                    newId = hostsim::resourceInstanceId(m, m.resources.back());
                });
            result = devices->RefreshIt(lab.machine(kMachine), waitForNew);
        }
        const qint64 waitedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(lab.clock->steady() - start).count();
        const int got = deviceReads(lab);
        // Each read also reads the processor settings.
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_ProcessorSettingData")), got);
        if (reads > 0)
            QCOMPARE(got, reads);
        if (reads < 0) {
            QVERIFY2(got >= 2 && got <= 31, qPrintable(QString::number(got)));
            QVERIFY(waitedMs >= 15000);
        }
        QVERIFY(waitedMs >= 500);
        if (returnsNew) {
            QVERIFY(result);
            QVERIFY(result->InstanceID.text().endsWith(QLatin1String("\\L")) || result->InstanceID.text().endsWith(QLatin1String("\\D")));
            QVERIFY(lab.device(newId));
            QVERIFY(waitedMs < 15000);
        } else {
            QCOMPARE(result.get(), lastBefore.get());
        }
    }

    // The focused poll and the GUI thread read one machine's devices at the same time:
    // neither corrupts the collection (the thread sanitizer build watches the accesses).
    void readerAndPollTogether()
    {
        DeviceLab lab(false);
        lab.core->PollJobsActive = false;
        lab.core->SelectMachine(lab.machine(kMachine));
        std::atomic<bool> stop{false};
        std::thread poller([&] {
            wmi::ThreadScope scope;
            TServerThread t(lab.host.get());
            while (!stop) {
                lab.core->updateMachine(MachineKey{lab.host->InstanceGUID, kMachine},
                                        [](TVirtualMachineItem &m) { m.GotDevices = false; });
                lab.clock->advanceMs(3000);
                t.Cycle();
            }
        });
        for (int i = 0; i < 40; ++i) {
            lab.readDevices();
            const auto snap = lab.core->devicesOf(MachineKey{lab.host->InstanceGUID, kMachine});
            QVERIFY(snap.size() <= size_t(Synthetic + 1));
        }
        stop = true;
        poller.join();
        lab.readDevices();
        QCOMPARE(lab.deviceIds().size(), qsizetype(Synthetic + 1));
        QVERIFY(!lab.devices()->Updating);
    }
};

CORVANA_TEST(TstDevicePolling)
#include "tst_DevicePolling.moc"
