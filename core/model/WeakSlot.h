#pragma once
// A selection slot that refers to an item without owning it (the current host, the current
// machine). Any thread may read or write it. Identity tests need no owning reference, so a
// polling thread never ends up holding the last reference to an item it compares with.
#include <memory>
#include <mutex>

template <class T>
class WeakSlot {
public:
    std::shared_ptr<T> load() const
    {
        std::lock_guard lock(m_mutex);
        return m_ref.lock();
    }
    void store(const std::shared_ptr<T> &item)
    {
        std::lock_guard lock(m_mutex);
        m_ref = item;
        m_raw = item.get();
    }
    void clear() { store(nullptr); }
    // True when the slot refers to this live item.
    bool is(const T *item) const
    {
        std::lock_guard lock(m_mutex);
        return item && m_raw == item && !m_ref.expired();
    }
    bool isSet() const
    {
        std::lock_guard lock(m_mutex);
        return !m_ref.expired();
    }
    WeakSlot &operator=(const std::shared_ptr<T> &item)
    {
        store(item);
        return *this;
    }

private:
    mutable std::mutex m_mutex;
    std::weak_ptr<T> m_ref;
    const T *m_raw = nullptr;
};
