/*
 * Bounds a teardown with a watchdog thread: begin() starts it, and the destructor sets done under
 * the mutex, wakes it and joins it. If the wait runs out first, the thread names the teardown and
 * ends the process. Without begin() there is no thread.
 */
#include "TeardownBound.h"

#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

int teardownBoundMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("CORVANA_TEST_TEARDOWN_MS", &ok);
    // Unset, non-numeric, zero or negative values give 60000.
    return ok && ms > 0 ? ms : 60000;
}

struct TeardownBound::Watch {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread thread;
};

TeardownBound::TeardownBound() = default;

TeardownBound::TeardownBound(const char *teardown) { begin(teardown); }

void TeardownBound::begin(const char *teardown)
{
    if (m_watch)
        return;
    m_watch = std::make_unique<Watch>();
    Watch *w = m_watch.get();
    const int bound = teardownBoundMs();
    w->thread = std::thread([w, bound, teardown] {
        std::unique_lock lock(w->mutex);
        if (w->cv.wait_for(lock, std::chrono::milliseconds(bound), [w] { return w->done; }))
            return;
        std::printf("FAIL!  : the teardown of %s did not end within %d ms: a thread it waits for still runs\n",
                    teardown, bound);
        std::fflush(stdout);
        std::fflush(stderr);
        // Skips destructors and exit handlers, which could block on the same stuck thread; stdio
        // is therefore flushed by hand.
        std::_Exit(3);
    });
}

TeardownBound::~TeardownBound()
{
    if (!m_watch)
        return;
    {
        std::lock_guard lock(m_watch->mutex);
        m_watch->done = true;
    }
    m_watch->cv.notify_all();
    m_watch->thread.join();
}

} // namespace testsupport
