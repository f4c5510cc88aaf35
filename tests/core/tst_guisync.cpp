// The hand-off to the GUI thread under stop requests and joins.
#include "support/TestRegistry.h"
#include "support/NapUntil.h"

#include "core/Corvana.h"
#include "platform/runtime/GuiSync.h"
#include "platform/runtime/StoppableThread.h"

#include <QCoreApplication>
#include <QTest>
#include <thread>

namespace {

// Waits for a condition without serving hand-offs or events: the GUI thread stays as
// deaf as a thread blocked elsewhere.
bool waitDeaf(const std::function<bool()> &done, int naps = 10000) { return testsupport::napUntil(done, naps); }

// A thread that hands calls to the GUI thread until it is stopped, as a polling thread does.
class HandOffThread : public StoppableThread {
public:
    explicit HandOffThread(std::function<void()> fn, int rounds = -1)
        : StoppableThread(QStringLiteral("hand-off")), m_fn(std::move(fn)), m_rounds(rounds)
    {
    }
    ~HandOffThread() override { stopAndJoin(); }

    std::atomic<int> ran{0};
    std::atomic<int> stopped{0};
    std::atomic<bool> entered{false};
    std::atomic<Qt::HANDLE> guiThreadSeen{nullptr};

protected:
    void Execute() override
    {
        for (int i = 0; m_rounds < 0 || i < m_rounds; ++i) {
            entered = true;
            const auto r = GuiSync::call([this] {
                guiThreadSeen = QThread::currentThreadId();
                m_fn();
            });
            if (r == GuiSync::Result::Stopped) {
                ++stopped;
                return;
            }
            ++ran;
            if (stopRequested())
                return;
        }
    }

private:
    std::function<void()> m_fn;
    int m_rounds;
};

} // namespace

class TstGuiSync : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(GuiSync::pendingCount(), 0, 10000); }

    void callRunsOnGuiThreadFromEventLoop()
    {
        HandOffThread t([] {}, 3);
        t.start();
        QTRY_COMPARE_WITH_TIMEOUT(t.ran.load(), 3, 10000);
        QCOMPARE(t.guiThreadSeen.load(), QThread::currentThreadId());
        QVERIFY(t.join(10000));
        QCOMPARE(t.stopped.load(), 0);
    }

    void callOnGuiThreadRunsAtOnce()
    {
        bool ran = false;
        QCOMPARE(GuiSync::call([&] { ran = true; }), GuiSync::Result::Ran);
        QVERIFY(ran);
    }

    void exceptionReachesCaller()
    {
        std::atomic<int> caught{0};
        std::thread t([&] {
            try {
                GuiSync::call([] { throw corvana::Exception(QStringLiteral("handler failed")); });
            } catch (const corvana::Exception &e) {
                if (e.message() == QLatin1String("handler failed"))
                    ++caught;
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(caught.load(), 1, 10000);
        t.join();
    }

    // The GUI thread joins a thread blocked in a hand-off: the join serves the call.
    void joinServesPendingHandOff()
    {
        std::atomic<int> handled{0};
        HandOffThread t([&] { ++handled; }, 1);
        t.start();
        QVERIFY(waitDeaf([&] { return GuiSync::pendingCount() == 1; }));
        QVERIFY(t.join(10000));
        QCOMPARE(handled.load(), 1);
        QCOMPARE(t.ran.load(), 1);
    }

    // Stop and join while the thread keeps handing off: no lock, and it ends.
    void stopAndJoinWhileHandingOff()
    {
        std::atomic<int> handled{0};
        auto t = std::make_unique<HandOffThread>([&] { ++handled; });
        t->start();
        QVERIFY(waitDeaf([&] { return GuiSync::pendingCount() == 1; }));
        t->stopAndJoin();
        QVERIFY(t->finished());
        // A call stopped while it ran still counts as handled on the GUI side.
        QVERIFY(handled.load() >= t->ran.load());
        QVERIFY(handled.load() <= t->ran.load() + t->stopped.load());
        t.reset();
    }

    // A stop request releases a pending hand-off with a clear result; the call never runs.
    void stopReleasesPendingHandOff()
    {
        std::atomic<int> handled{0};
        HandOffThread t([&] { ++handled; }, 1);
        t.start();
        QVERIFY(waitDeaf([&] { return GuiSync::pendingCount() == 1; }));
        t.requestStop();
        QVERIFY(waitDeaf([&] { return t.finished(); }));
        QCOMPARE(t.stopped.load(), 1);
        QCOMPARE(GuiSync::pendingCount(), 0);
        GuiSync::serve();
        QCoreApplication::processEvents();
        QCOMPARE(handled.load(), 0);
    }

    void stoppedThreadDoesNotQueue()
    {
        auto token = std::make_shared<StopToken>();
        token->requestStop();
        std::atomic<int> result{-1};
        std::thread t([&] { result = int(GuiSync::call([] {}, token)); });
        t.join();
        QCOMPARE(result.load(), int(GuiSync::Result::Stopped));
        QCOMPARE(GuiSync::pendingCount(), 0);
    }

    // The handler itself stops and joins the thread that is waiting for it (a host removed
    // from inside one of its events): the caller is released, the join ends.
    void handlerJoinsItsOwnCaller()
    {
        std::unique_ptr<HandOffThread> t;
        std::atomic<bool> joined{false};
        t = std::make_unique<HandOffThread>([&] {
            t->stopAndJoin();
            joined = true;
        }, 1);
        t->start();
        QTRY_VERIFY_WITH_TIMEOUT(joined.load(), 10000);
        QCOMPARE(t->stopped.load(), 1);
        t.reset();
    }

    // Several threads hand off at once while the GUI thread waits for all of them.
    void manyThreadsOneWaitingGuiThread()
    {
        std::atomic<int> handled{0};
        int guiSide = 0; // touched only on the GUI thread
        std::vector<std::unique_ptr<HandOffThread>> threads;
        for (int i = 0; i < 6; ++i)
            threads.push_back(std::make_unique<HandOffThread>([&] {
                ++guiSide;
                ++handled;
            }, 50));
        for (auto &t : threads)
            t->start();
        QVERIFY(GuiSync::waitUntil([&] { return handled.load() == 300; }, 30000));
        for (auto &t : threads)
            QVERIFY(t->join(10000));
        QCOMPARE(guiSide, 300);
    }

    // A host whose last reference goes on another thread is destroyed on the GUI thread,
    // where its polling thread's hand-offs can still be served.
    void hostReleasedOffGuiThreadIsFreedOnGuiThread()
    {
        struct Recording : HandOffThread {
            std::atomic<Qt::HANDLE> *freedOn;
            Recording(std::function<void()> fn, std::atomic<Qt::HANDLE> *where) : HandOffThread(std::move(fn)), freedOn(where) {}
            ~Recording() override { *freedOn = QThread::currentThreadId(); }
        };
        struct Core : TCorvana {
            std::atomic<int> handled{0};
            std::atomic<Qt::HANDLE> freedOn{nullptr};
            std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override
            {
                return std::make_unique<Recording>([this] { ++handled; }, &freedOn);
            }
            ~Core() override { StopAllPolling(); }
        } core;
        auto host = core.HyperVServerCollection->Add();
        QTRY_VERIFY_WITH_TIMEOUT(core.handled.load() > 0, 10000);
        core.HyperVServerCollection->Clear();
        std::thread other([h = std::move(host)]() mutable { h.reset(); });
        other.join();
        QVERIFY(!core.freedOn.load());
        QTRY_COMPARE_WITH_TIMEOUT(core.freedOn.load(), QThread::currentThreadId(), 10000);
    }

    // Freeing the core while its polling threads are blocked in hand-offs does not lock.
    void coreDestructionJoinsBlockedThreads()
    {
        struct Core : TCorvana {
            std::atomic<int> handled{0};
            std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override
            {
                return std::make_unique<HandOffThread>([this] { ++handled; });
            }
            ~Core() override { StopAllPolling(); }
        };
        auto core = std::make_unique<Core>();
        for (int i = 0; i < 4; ++i)
            core->HyperVServerCollection->Add();
        QVERIFY(waitDeaf([&] { return GuiSync::pendingCount() == 4; }));
        core.reset();
        QCOMPARE(GuiSync::pendingCount(), 0);
    }

    void waitUntilTimesOutOnTheClock()
    {
        auto clock = std::make_shared<corvana::ManualClock>();
        corvana::Clock::setInstance(clock);
        std::thread mover([&] {
            waitDeaf([] { return false; }, 50);
            clock->advanceMs(1000);
            GuiSync::wake();
        });
        QVERIFY(!GuiSync::waitUntil([] { return false; }, 500));
        mover.join();
        corvana::Clock::setInstance(nullptr);
    }
};

CORVANA_TEST(TstGuiSync)
#include "tst_guisync.moc"
