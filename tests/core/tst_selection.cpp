// The current machine, the summary read on selecting, and clearing machines.
#include "support/TestRegistry.h"

#include "core/Corvana.h"
#include "core/machines/VirtualMachineItem.h"

#include <QTest>

namespace {

// Drives selecting and clearing on a TCorvana whose summary read is replaced by one that records
// its arguments and can throw on demand. Tests add machines to two hosts and judge the result by
// CurrentMachine, the IsFocused flags and the recorded calls. Time comes from a ManualClock,
// installed before the core is built and removed after it is gone. The second test class lets real
// threads read the machines instead, and destroys the core while they run.
struct SummaryCall {
    bool servicesNull;
    QString name;
    std::shared_ptr<THyperVServerItem> host;
    QString sections;
    QString requested;
    TServerThread *fromThread;
};

class CountingCorvana : public TCorvana {
public:
    // A member of the derived class, so the host references in the records are released before
    // TCorvana's destructor runs.
    std::vector<SummaryCall> calls;
    bool fail = false;
    bool GetVMSummaryInformationInt(const wmi::Services &s, const QString &MachineName,
                                    const std::shared_ptr<THyperVServerItem> &AServer, const QString &ResInfo,
                                    const QString &ReqInfo, TServerThread *FromThread) override
    {
        // Recorded before the throw, so a failing read counts as a call too.
        calls.push_back({s.isNull(), MachineName, AServer, ResInfo, ReqInfo, FromThread});
        if (fail)
            throw wmi::WmiError(wmi::wbem::RpcServerUnavailable);
        return false;
    }
};

} // namespace

class TstSelection : public QObject {
    Q_OBJECT
    std::shared_ptr<corvana::ManualClock> clock;
    std::unique_ptr<CountingCorvana> core;
    std::shared_ptr<THyperVServerItem> hostA, hostB;

    // Takes the lock itself. A null host is allowed and gives a machine that belongs to none.
    std::shared_ptr<TVirtualMachineItem> machine(const std::shared_ptr<THyperVServerItem> &host, const QString &name)
    {
        TModelGuard g(core->ModelLock);
        auto m = core->VirtualMachineCollection->Add(host);
        m->Name = name;
        return m;
    }
    QStringList names()
    {
        TModelGuard g(core->ModelLock);
        QStringList out;
        for (const auto &m : *core->VirtualMachineCollection)
            out << m->Name.text();
        return out;
    }
    // Counts over the whole collection, so a flag left on a machine that is not current shows up
    // too. A machine outside the collection is not counted.
    int focusedCount()
    {
        TModelGuard g(core->ModelLock);
        int n = 0;
        for (const auto &m : *core->VirtualMachineCollection)
            n += m->IsFocused ? 1 : 0;
        return n;
    }

private slots:
    void init()
    {
        // Installed before the core is built, so that the core does not start on another clock.
        clock = std::make_shared<corvana::ManualClock>();
        corvana::Clock::setInstance(clock);
        core = std::make_unique<CountingCorvana>();
        hostA = core->HyperVServerCollection->Add();
        hostA->ServerNameOrIP = QStringLiteral("hv-a");
        hostB = core->HyperVServerCollection->Add();
        hostB->ServerNameOrIP = QStringLiteral("hv-b");
    }
    void cleanup()
    {
        // The test's host references go before the core, and the clock goes last, so the core does
        // not outlive it.
        hostA.reset();
        hostB.reset();
        core.reset();
        corvana::Clock::setInstance(nullptr);
    }

    void selectingReadsTheFullSummaryOnce()
    {
        auto m1 = machine(hostA, QStringLiteral("VM-1"));
        auto m2 = machine(hostB, QStringLiteral("VM-2"));
        // Picks the second machine, on the other host, so that a read for the first machine or
        // host would be noticed.
        core->DOSelectMachine(m2);
        QCOMPARE(core->CurrentMachine.load(), m2);
        QVERIFY(m2->IsFocused);
        QVERIFY(!m1->IsFocused);
        QCOMPARE(core->calls.size(), size_t(1));
        // A reference into the calls vector: not to be used after the next selection, whose
        // push_back may move the elements.
        const SummaryCall &c = core->calls.front();
        // Selecting hands over neither a connection nor a server thread; both arrive null.
        QVERIFY(c.servicesNull);
        QCOMPARE(c.name, QStringLiteral("VM-2"));
        QCOMPARE(c.host, hostB);
        QCOMPARE(c.sections, QStringLiteral("0,1,2,3"));
        QCOMPARE(c.requested, QStringLiteral("0,1,2,3,4,100,101,102,103,104,105,106,109,110,111,112,113"));
        QVERIFY(!c.fromThread);

        core->DOSelectMachine(m2); // already current: nothing
        QCOMPARE(core->calls.size(), size_t(1));

        core->DOSelectMachine(m1);
        QCOMPARE(core->calls.size(), size_t(2));
        // The flag has moved: m2 lost it when m1 took it.
        QCOMPARE(focusedCount(), 1);
        QVERIFY(m1->IsFocused);
    }

    void selectingNothingClearsFocus()
    {
        auto m1 = machine(hostA, QStringLiteral("VM-1"));
        machine(hostA, QStringLiteral("VM-2"));
        core->DOSelectMachine(m1);
        core->DOSelectMachine(nullptr);
        QVERIFY(!core->CurrentMachine.load());
        QCOMPARE(focusedCount(), 0);
        // Still the one read from selecting m1: selecting nothing asks no host, and neither does
        // doing it again.
        QCOMPARE(core->calls.size(), size_t(1));
        core->DOSelectMachine(nullptr);
        QCOMPARE(core->calls.size(), size_t(1));
    }

    void selectingAStrangerFocusesNone()
    {
        auto m1 = machine(hostA, QStringLiteral("VM-1"));
        core->SelectMachine(m1);
        // Created outside the collection. Selecting it takes the focus from m1, and CurrentMachine
        // ends up null rather than pointing at a machine the core does not hold.
        auto stranger = std::make_shared<TVirtualMachineItem>();
        core->SelectMachine(stranger);
        QVERIFY(!core->CurrentMachine.load());
        QCOMPARE(focusedCount(), 0);
    }

    void deselectAllClearsEveryFlag()
    {
        auto m1 = machine(hostA, QStringLiteral("VM-1"));
        auto m2 = machine(hostA, QStringLiteral("VM-2"));
        core->DOSelectMachine(m1);
        {
            TModelGuard g(core->ModelLock);
            // Now two machines carry the flag but only m1 is current; clearing just the current
            // one's would leave a count of 1.
            m2->IsFocused = true; // a stray flag
        }
        core->DeSelectAll();
        QVERIFY(!core->CurrentMachine.load());
        QCOMPARE(focusedCount(), 0);
    }

    // A failing summary read reaches the caller after the machine became current.
    void failedReadLeavesMachineCurrent()
    {
        auto m1 = machine(hostA, QStringLiteral("VM-1"));
        // From here on the replaced read throws, so the selection has to come through an
        // exception.
        core->fail = true;
        QVERIFY_THROWS_EXCEPTION(wmi::WmiError, core->DOSelectMachine(m1));
        QCOMPARE(core->CurrentMachine.load(), m1);
        QVERIFY(m1->IsFocused);
    }

    void clearMachinesOfOneHost()
    {
        // The hosts alternate, A1 B1 A2 B2 A3, so the removal has to pick from the start, middle
        // and end and keep B1 and B2 in order.
        machine(hostA, QStringLiteral("A1"));
        machine(hostB, QStringLiteral("B1"));
        auto a2 = machine(hostA, QStringLiteral("A2"));
        machine(hostB, QStringLiteral("B2"));
        machine(hostA, QStringLiteral("A3"));
        core->DOSelectMachine(a2);
        // An hour on, both hosts get the present time as LastPoll. The manual clock then stands
        // still, so the later comparisons can be exact: A's value is 65 seconds back, B's is
        // unchanged.
        clock->advanceMs(3600000);
        hostA->LastPoll = SteadyNow();
        hostB->LastPoll = SteadyNow();
        // With a2 reset, the test holds no reference. The weak pointer expires only if the core
        // has let go both in the collection and as CurrentMachine.
        std::weak_ptr<TVirtualMachineItem> weakA2 = a2;
        a2.reset();

        core->ClearMachines(hostA);
        QCOMPARE(names(), QStringList({"B1", "B2"}));
        QVERIFY(!core->CurrentMachine.load());
        QVERIFY(weakA2.expired());
        QCOMPARE(focusedCount(), 0);
        // The host's next cycle reads its machines and jobs again.
        QCOMPARE(hostA->LastPoll.load(), SteadyNow() - std::chrono::seconds(65));
        QCOMPARE(hostA->LastGotConcreteJobs.load(), SteadyNow() - std::chrono::seconds(65));
        QCOMPARE(hostB->LastPoll.load(), SteadyNow());
    }

    void clearAllMachines()
    {
        machine(hostA, QStringLiteral("A1"));
        auto b1 = machine(hostB, QStringLiteral("B1"));
        // Has no host. Clearing with nullptr must remove it along with the hosts' machines: null
        // means all, not just those without a host.
        machine(nullptr, QStringLiteral("orphan"));
        core->DOSelectMachine(b1);
        core->ClearMachines(nullptr);
        QCOMPARE(names(), QStringList());
        QVERIFY(!core->CurrentMachine.load());
    }

    void clearingOtherHostKeepsCurrent()
    {
        auto a1 = machine(hostA, QStringLiteral("A1"));
        machine(hostB, QStringLiteral("B1"));
        core->DOSelectMachine(a1);
        // The current machine belongs to host A, so clearing B must leave both the selection and
        // its flag alone.
        core->ClearMachines(hostB);
        QCOMPARE(core->CurrentMachine.load(), a1);
        QVERIFY(a1->IsFocused);
    }
};

// Polling threads read the machine collection until they are stopped: freeing the core
// stops them all before the machines go.
class TstCoreDestruction : public QObject {
    Q_OBJECT

    class MachineReader : public StoppableThread {
    public:
        MachineReader(TCorvana &core, std::atomic<int> &reads, std::atomic<bool> &sawNoMachines)
            : m_core(core), m_reads(reads), m_sawNoMachines(sawNoMachines)
        {
        }
        // Joined here, in the class that overrides Execute(): the thread uses this class's
        // members, which are gone by the time the base destructor runs.
        ~MachineReader() override { stopAndJoin(); }

    protected:
        void Execute() override
        {
            while (!stopRequested()) {
                {
                    // The inner block frees the lock before the hand-off below. A reader that
                    // waited for the GUI thread while holding it would block a GUI thread that
                    // wants the lock.
                    TModelGuard g(m_core.ModelLock);
                    // A null collection would mean that the core has freed its machines while this
                    // thread still runs.
                    if (!m_core.VirtualMachineCollection)
                        m_sawNoMachines = true;
                    else
                        for (const auto &m : *m_core.VirtualMachineCollection)
                            (void)m->Name.text().size();
                }
                ++m_reads;
                // An empty job: the aim is to have threads waiting on the GUI thread at the moment
                // the core is destroyed.
                GuiSync::call([] {});
            }
        }

    private:
        TCorvana &m_core;
        std::atomic<int> &m_reads;
        std::atomic<bool> &m_sawNoMachines;
    };

    // No destructor of its own: the core's destruction does the stopping.
    class ReadingCorvana : public TCorvana {
    public:
        ReadingCorvana(std::atomic<int> &reads, std::atomic<bool> &sawNoMachines)
            : m_reads(reads), m_sawNoMachines(sawNoMachines)
        {
        }
        // Replaces the polling thread, so each thread the core asks for becomes a reader of its
        // machines.
        std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override
        {
            return std::make_unique<MachineReader>(*this, m_reads, m_sawNoMachines);
        }

    private:
        std::atomic<int> &m_reads;
        std::atomic<bool> &m_sawNoMachines;
    };

private slots:
    void threadsEndBeforeMachinesGo()
    {
        // Declared outside the core's block, because the readers hold references to both until
        // they are joined.
        std::atomic<int> reads{0};
        std::atomic<bool> sawNoMachines{false};
        {
            auto core = std::make_unique<ReadingCorvana>(reads, sawNoMachines);
            for (int h = 0; h < 3; ++h) {
                auto host = core->HyperVServerCollection->Add();
                // Readers of the hosts added so far may already be walking the collection, so
                // adding machines needs the lock.
                TModelGuard g(core->ModelLock);
                for (int m = 0; m < 20; ++m)
                    core->VirtualMachineCollection->Add(host)->Name = QStringLiteral("VM-%1-%2").arg(h).arg(m);
            }
            // Waits until the readers are well under way. The waiting also runs the event loop,
            // which lets their hand-offs finish.
            QTRY_VERIFY_WITH_TIMEOUT(reads.load() > 30, 10000);
            core.reset(); // joins threads that wait in hand-offs and for the lock
        }
        const int after = reads.load();
        QVERIFY(!sawNoMachines);
        QCOMPARE(reads.load(), after);
    }
};

CORVANA_TEST(TstSelection)
CORVANA_TEST(TstCoreDestruction)
#include "tst_selection.moc"
