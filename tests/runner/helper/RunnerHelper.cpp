// Test classes that fail in the ways a test executable must survive, chosen by RUNNER_CASE:
//   throw              the test function throws
//   throw-during-wait  a handler throws while a command waits for a call that waits in turn
//                      for a clock no one moves
//   crash              the test function writes through a null pointer
//   stuck-teardown     a fixture's teardown waits for a thread that never ends
// The classes before and after the failing one pass.
#include "commands/CommandsLab.h"
#include "support/TeardownBound.h"
#include "support/TestRegistry.h"

#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {
QByteArray runnerCase() { return qgetenv("RUNNER_CASE"); }

// A fixture whose teardown joins a thread that waits for a signal nobody gives.
struct StuckFixture {
    testsupport::TeardownBound teardown;
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread{[this] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [] { return false; });
    }};
    ~StuckFixture()
    {
        teardown.begin("the stuck fixture");
        thread.join();
    }
};
} // namespace

class FirstClass : public QObject {
    Q_OBJECT
private slots:
    void passes() { QVERIFY(true); }
};

class FailingClass : public QObject {
    Q_OBJECT
private slots:
    void fails()
    {
        const QByteArray c = runnerCase();
        if (c == "throw")
            throw std::runtime_error("thrown on purpose");
        if (c == "throw-during-wait") {
            cmdtest::Lab lab(false);
            lab.lab->faults().hangLimitMs = 300;
            lab.lab->faults().delay(hostsim::FaultMatch::method(QStringLiteral("RequestStateChange")), 60000);
            QTimer::singleShot(50, [] { throw std::runtime_error("thrown on purpose during a wait"); });
            lab.core->SetMachineState(cmdtest::kRunning, 3);
        }
        if (c == "crash") {
            volatile int *nowhere = nullptr;
            *nowhere = 1;
        }
        if (c == "stuck-teardown") {
            StuckFixture f;
        }
        QVERIFY(true);
    }
};

class LastClass : public QObject {
    Q_OBJECT
private slots:
    void passes() { QVERIFY(true); }
};

CORVANA_TEST(FirstClass)
CORVANA_TEST(FailingClass)
CORVANA_TEST(LastClass)
#include "RunnerHelper.moc"
