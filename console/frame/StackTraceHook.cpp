/*
 * Connects the exception class to a stack tracker, so that an exception can carry the text of its
 * call stack. The current tracker is shared behind a mutex: starting publishes it only once it
 * works, and stopping withdraws it before it is halted.
 */
#include "console/frame/StackTraceHook.h"

#include "platform/runtime/Exception.h"

#include <mutex>

namespace {
std::mutex g_trackerMutex;
std::shared_ptr<corvana::StackTracker> g_tracker;

// Returns a counted copy, so a tracker being used on one thread stays alive while another thread
// withdraws it.
std::shared_ptr<corvana::StackTracker> tracker()
{
    std::lock_guard lock(g_trackerMutex);
    return g_tracker;
}
} // namespace

std::unique_ptr<corvana::CapturedStack> GetExceptionStackInfo()
{
    const auto t = tracker();
    return t ? t->capture() : nullptr;
}

QString GetStackInfoString(const corvana::CapturedStack *stack)
{
    const auto t = tracker();
    if (!stack || !t)
        return {};
    return t->frameTexts(*stack).join(QLatin1Char('\n'));
}

bool StartStackTracking(std::shared_ptr<corvana::StackTracker> t)
{
    // Any earlier tracker is stopped first, so a failed start leaves no tracking at all.
    StopStackTracking();
    if (!t || !t->start())
        return false;
    {
        std::lock_guard lock(g_trackerMutex);
        g_tracker = std::move(t);
    }
    corvana::Exception::setStackCapture([] {
        const auto stack = GetExceptionStackInfo();
        return GetStackInfoString(stack.get());
    });
    return true;
}

void StopStackTracking()
{
    std::shared_ptr<corvana::StackTracker> t;
    {
        // Only the hand-over is locked; stop() runs outside the lock, where a capture can still
        // call tracker() without waiting for it. A second call finds nothing and returns.
        std::lock_guard lock(g_trackerMutex);
        t = std::move(g_tracker);
        g_tracker.reset();
    }
    if (!t)
        return;
    corvana::Exception::setStackCapture({});
    t->stop();
}

bool StackTrackingActive()
{
    return bool(tracker());
}

TStackTraceUnit::TStackTraceUnit()
{
    StartStackTracking(std::make_shared<corvana::SystemStackTracker>());
}

TStackTraceUnit::~TStackTraceUnit()
{
    StopStackTracking();
}
