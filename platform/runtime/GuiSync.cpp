#include "platform/runtime/GuiSync.h"

#include "platform/runtime/Clock.h"

#include <QCoreApplication>
#include <QThread>
#include <deque>

namespace {

thread_local int t_nestedDepth = 0;

struct Entry {
    enum State { Pending, Running, Done };
    std::function<void()> fn;
    State state = Pending;
    std::exception_ptr error;
};

struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<Entry>> pending; // only entries still Pending
    unsigned generation = 0;                    // moved by wake(), guarded by mutex
};

Queue &queue()
{
    // Never destroyed: threads may still hand off while the program ends.
    static Queue *q = new Queue;
    return *q;
}

thread_local std::shared_ptr<StopToken> t_stopToken;

void scheduleServe()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { GuiSync::serve(); }, Qt::QueuedConnection);
}

constexpr auto kSlice = std::chrono::milliseconds(10);

} // namespace

// ---- StopToken ----

void StopToken::requestStop()
{
    m_stop.store(true, std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
    }
    m_cv.notify_all();
    GuiSync::wake();
}

bool StopToken::sleepFor(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [this] { return stopRequested(); });
}

// ---- GuiSync ----

bool GuiSync::isGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::shared_ptr<StopToken> GuiSync::currentStopToken() { return t_stopToken; }

void GuiSync::setCurrentStopToken(std::shared_ptr<StopToken> token) { t_stopToken = std::move(token); }

GuiSync::Result GuiSync::call(std::function<void()> fn, const std::shared_ptr<StopToken> &stop)
{
    // With no application there is no GUI thread to hand to.
    if (isGuiThread() || !QCoreApplication::instance()) {
        fn();
        return Result::Ran;
    }
    const std::shared_ptr<StopToken> token = stop ? stop : t_stopToken;
    if (token && token->stopRequested())
        return Result::Stopped;

    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    Queue &q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.pending.push_back(entry);
    }
    q.cv.notify_all(); // a GUI-thread wait serves it at once
    scheduleServe();   // and the event loop does too

    std::exception_ptr error;
    {
        std::unique_lock lock(q.mutex);
        q.cv.wait(lock, [&] { return entry->state == Entry::Done || (token && token->stopRequested()); });
        if (entry->state != Entry::Done) {
            if (entry->state == Entry::Pending) {
                // Never ran: take it back so the GUI thread does not run it later.
                auto it = std::find(q.pending.begin(), q.pending.end(), entry);
                if (it != q.pending.end())
                    q.pending.erase(it);
            }
            return Result::Stopped;
        }
        // Taken over under the lock, so only one thread at a time touches the exception.
        error = std::move(entry->error);
    }
    if (error)
        std::rethrow_exception(error);
    return Result::Ran;
}

NestedRun::NestedRun() { ++t_nestedDepth; }

NestedRun::~NestedRun() { --t_nestedDepth; }

int NestedRun::depth() { return t_nestedDepth; }

void GuiSync::post(std::function<void()> fn)
{
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    Queue &q = queue();
    {
        std::lock_guard lock(q.mutex);
        q.pending.push_back(entry);
    }
    q.cv.notify_all();
    scheduleServe();
}

int GuiSync::serve()
{
    if (!isGuiThread())
        return 0;
    Queue &q = queue();
    size_t budget;
    {
        std::lock_guard lock(q.mutex);
        budget = q.pending.size(); // calls queued by these calls wait for the next round
    }
    int ran = 0;
    while (budget-- > 0) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(q.mutex);
            if (q.pending.empty())
                break;
            entry = q.pending.front();
            q.pending.pop_front();
            entry->state = Entry::Running;
        }
        std::exception_ptr error;
        try {
            // The handed-off call is not the work of the GUI-thread code that serves it.
            const NestedRun theirs;
            entry->fn();
        } catch (...) {
            error = std::current_exception(); // never into the event loop
        }
        {
            std::lock_guard lock(q.mutex);
            entry->error = std::move(error);
            entry->state = Entry::Done;
        }
        q.cv.notify_all();
        ++ran;
    }
    return ran;
}

void GuiSync::wake()
{
    Queue &q = queue();
    {
        std::lock_guard lock(q.mutex);
        ++q.generation;
    }
    q.cv.notify_all();
}

bool GuiSync::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const bool gui = isGuiThread();
    const auto clock = corvana::Clock::instance();
    const auto deadline = clock->steady() + corvana::Clock::Duration(std::max(0, timeoutMs));
    Queue &q = queue();
    for (;;) {
        unsigned generation;
        {
            std::lock_guard lock(q.mutex);
            generation = q.generation;
        }
        if (done())
            return true;
        if (gui && serve() > 0)
            continue;
        if (timeoutMs >= 0 && clock->steady() >= deadline)
            return done();
        std::unique_lock lock(q.mutex);
        q.cv.wait_for(lock, kSlice,
                      [&] { return q.generation != generation || (gui && !q.pending.empty()); });
    }
}

int GuiSync::pendingCount()
{
    Queue &q = queue();
    std::lock_guard lock(q.mutex);
    return int(q.pending.size());
}
