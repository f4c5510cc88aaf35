/*
 * Wraps a recursive mutex and records its owner: the outermost lock stores the thread id and the
 * matching last unlock clears it.
 */
#include "core/model/ModelLock.h"

void TModelLock::lock()
{
    m_mutex.lock();
    if (m_depth++ == 0)
        m_owner.store(std::this_thread::get_id());
}

bool TModelLock::try_lock()
{
    if (!m_mutex.try_lock())
        return false;
    if (m_depth++ == 0)
        m_owner.store(std::this_thread::get_id());
    return true;
}

void TModelLock::unlock()
{
    // Cleared while the mutex is still held; done later, it could wipe the next holder's id.
    if (--m_depth == 0)
        m_owner.store(std::thread::id());
    m_mutex.unlock();
}

bool TModelLock::heldByCurrentThread() const { return m_owner.load() == std::this_thread::get_id(); }
