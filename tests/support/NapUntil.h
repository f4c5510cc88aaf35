#pragma once
// A wait on the calling thread that serves nothing (no hand-off, no Qt event): for a test's
// own thread, or a stand-in running on a worker, that waits for another thread's step. It
// takes 1 ms naps until done() holds or the naps run out; the bound is generous and in naps,
// not a stopwatch, so a slow build only takes longer. Returns done().
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline bool napUntil(const std::function<bool()> &done, int naps = 20000)
{
    for (int i = 0; i < naps && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

} // namespace testsupport
