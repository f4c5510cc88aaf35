#pragma once
// The injectable clock. Poll stamps, intervals, deadlines and time-outs use steady(), so a
// change of the wall clock never stalls a poll; times shown to users come from wallUtc().
// Tests install a ManualClock and move time instead of sleeping.
#include <QDateTime>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace corvana {

class Clock {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

    virtual ~Clock() = default;
    virtual TimePoint steady() const = 0;
    virtual QDateTime wallUtc() const = 0;
    QDateTime wallLocal() const { return wallUtc().toLocalTime(); }

    // The process-wide clock: the system clock unless a test installed another.
    static std::shared_ptr<Clock> instance();
    static void setInstance(std::shared_ptr<Clock> clock); // nullptr restores the system clock
};

class SystemClock final : public Clock {
public:
    TimePoint steady() const override;
    QDateTime wallUtc() const override;
};

// Time moves only when a test says so; steady and wall time move together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime wallStartUtc = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    TimePoint steady() const override;
    QDateTime wallUtc() const override;
    void advance(Duration d);
    void advanceMs(qint64 ms) { advance(Duration(ms)); }
    void setWallUtc(const QDateTime &utc); // moves the wall clock only, as a user changing it would

private:
    mutable std::mutex m_mutex;
    TimePoint m_steady;
    QDateTime m_wall;
};

// Milliseconds between two steady points (b - a).
inline qint64 msBetween(Clock::TimePoint a, Clock::TimePoint b)
{
    return std::chrono::duration_cast<Clock::Duration>(b - a).count();
}

} // namespace corvana
