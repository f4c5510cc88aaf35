#pragma once
// The hand-off of a call to the GUI thread. A caller on another thread queues the call and
// blocks until the GUI thread has run it. The GUI thread runs queued calls from its event
// loop and from every wait it makes (serve(), waitUntil(), joining a thread), so no wait
// can lock. A thread that is asked to stop is released from a pending hand-off.
//
// The callable must own what it uses (capture shared pointers or copies): a caller that is
// released by a stop request returns while the GUI thread may still be running it.
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The stop request of one thread. Setting it wakes every hand-off and wait of that thread.
class StopToken {
public:
    void requestStop();
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }
    // Sleeps up to ms milliseconds of real time; returns early (true) on a stop request.
    bool sleepFor(int ms);

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Marks where a thread runs work that is not its caller's: a handed-off call the GUI thread
// serves, the handlers an event pump runs. State that a caller collects for its own work on
// this thread (the host errors a core caller waits for) belongs to the depth it was opened
// at, so what the nested work does never lands in it.
class NestedRun {
public:
    NestedRun();
    ~NestedRun();
    NestedRun(const NestedRun &) = delete;
    NestedRun &operator=(const NestedRun &) = delete;
    // How many nested runs this thread is inside now.
    static int depth();
};

class GuiSync {
public:
    enum class Result {
        Ran,     // the GUI thread ran the call to its end (an exception of it is re-raised)
        Stopped, // the caller was asked to stop: the call did not run, or still runs
    };

    // Runs fn on the GUI thread and waits for it. On the GUI thread itself fn runs at once.
    // stop: the token that releases the wait; null takes the calling thread's own token
    // (set by StoppableThread), and a thread without one waits until the call ran.
    // An exception thrown by fn is re-raised in the caller.
    static Result call(std::function<void()> fn, const std::shared_ptr<StopToken> &stop = nullptr);

    // Queues fn for the GUI thread without waiting (on the GUI thread too: it runs later).
    static void post(std::function<void()> fn);

    // Runs every call queued so far. Only on the GUI thread; elsewhere it does nothing.
    // Returns the number of calls run.
    static int serve();

    // Waits until done() is true, serving queued calls meanwhile when on the GUI thread.
    // done is tested often (after every served call and at least every few milliseconds);
    // wake() makes a waiter test it at once. timeoutMs < 0 waits without limit; a limit
    // runs on the injectable clock, so under a ManualClock only moving it ends the wait.
    // Returns done() at the end.
    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = -1);

    // Makes every waiter of waitUntil() test its condition now.
    static void wake();

    static bool isGuiThread();
    // The token that call() uses on this thread when given none (set by StoppableThread).
    static std::shared_ptr<StopToken> currentStopToken();
    static void setCurrentStopToken(std::shared_ptr<StopToken> token);

    // Number of calls waiting for the GUI thread (for tests and diagnostics).
    static int pendingCount();
};
