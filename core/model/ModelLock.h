#pragma once
// The one lock of a core: it guards the collections and the items' fields. Hold it only
// while reading or applying values, never across a WMI call, a sleep or a GUI hand-off.
// It is recursive so a reader may call a helper that locks again.
#include <atomic>
#include <mutex>
#include <thread>

class TModelLock {
public:
    void lock();
    void unlock();
    bool try_lock();
    // True when the calling thread holds the lock (used to refuse host reads under it).
    bool heldByCurrentThread() const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0; // guarded by m_mutex
};

using TModelGuard = std::lock_guard<TModelLock>;
