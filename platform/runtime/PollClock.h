#pragma once
// Poll stamps and intervals run on the injectable steady clock, so a change of the wall
// clock never stalls or rushes a poll. A stamp is one atomic value: any thread may write it
// and any other read it.
#include "platform/runtime/Clock.h"

#include <atomic>

using TPollTime = corvana::Clock::TimePoint;
using TPollStamp = std::atomic<TPollTime>;

inline TPollTime SteadyNow() { return corvana::Clock::instance()->steady(); }

// now minus ms milliseconds ("65 seconds before now", "24 hours before now").
inline TPollTime SteadyBeforeNow(qint64 ms) { return SteadyNow() - corvana::Clock::Duration(ms); }

// An interval has passed when now is strictly later than the stamp plus the interval.
inline bool IntervalPassed(TPollTime stamp, qint64 intervalMs)
{
    return SteadyNow() > stamp + corvana::Clock::Duration(intervalMs);
}
