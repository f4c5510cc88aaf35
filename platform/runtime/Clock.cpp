/*
 * Provides the real clock, the hand-moved one and the slot that decides which of them the process
 * uses. g_clockMutex guards only that slot; each ManualClock guards its two times with its own
 * mutex.
 */
#include "platform/runtime/Clock.h"

namespace corvana {

namespace {
std::mutex g_clockMutex;
std::shared_ptr<Clock> &slot()
{
    static std::shared_ptr<Clock> c = std::make_shared<SystemClock>();
    return c;
}
} // namespace

std::shared_ptr<Clock> Clock::instance()
{
    std::lock_guard lock(g_clockMutex);
    return slot();
}

void Clock::setInstance(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(g_clockMutex);
    slot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

Clock::TimePoint SystemClock::steady() const
{
    // The cast cuts to whole milliseconds, so a reading can lie just under a millisecond behind
    // the real clock.
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

QDateTime SystemClock::wallUtc() const { return QDateTime::currentDateTimeUtc(); }

ManualClock::ManualClock(QDateTime wallStartUtc)
    // Start well away from zero so "65 seconds before now" stays a positive time point.
    : m_steady(Duration(std::chrono::hours(24 * 365))), m_wall(wallStartUtc.toUTC())
{
}

Clock::TimePoint ManualClock::steady() const
{
    std::lock_guard lock(m_mutex);
    return m_steady;
}

QDateTime ManualClock::wallUtc() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void ManualClock::advance(Duration d)
{
    // Both times move by the same amount under one lock; advancing 1500 ms adds 1500 ms to each.
    std::lock_guard lock(m_mutex);
    m_steady += d;
    m_wall = m_wall.addMSecs(d.count());
}

void ManualClock::setWallUtc(const QDateTime &utc)
{
    std::lock_guard lock(m_mutex);
    m_wall = utc.toUTC();
}

} // namespace corvana
