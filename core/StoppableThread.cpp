/*
 * Runs Execute on its own QThread and lets others ask it to stop and wait for its end. The Runner
 * shares the stop token and the finished flag with the owner; join waits on that flag through
 * GuiSync before it waits for the QThread itself.
 */
#include "StoppableThread.h"

#include <QDebug>

class StoppableThread::Runner : public QThread {
public:
    explicit Runner(StoppableThread *owner) : m_owner(owner), m_token(owner->m_token), m_finished(owner->m_finished)
    {
    }

protected:
    void run() override
    {
        GuiSync::setCurrentStopToken(m_token);
        try {
            m_owner->Execute();
        } catch (...) {
            // a failure that escapes the thread's work ends the thread
        }
        GuiSync::setCurrentStopToken(nullptr);
        // The flag is set before the wake, so a woken waiter finds it true. The release store
        // pairs with the acquire load in join.
        m_finished->store(true, std::memory_order_release);
        GuiSync::wake();
    }

private:
    StoppableThread *m_owner;
    std::shared_ptr<StopToken> m_token;
    std::shared_ptr<std::atomic<bool>> m_finished;
};

StoppableThread::StoppableThread(QString name) : m_name(std::move(name)) {}

StoppableThread::~StoppableThread()
{
    if (!m_thread)
        return;
    if (isCurrentThread()) {
        // Freed by its own thread: it cannot wait for itself, so it lets the thread run out.
        qWarning("thread %s freed by itself", qPrintable(m_name));
        // Deleting a QThread that still runs aborts the program, so the Runner is let go instead.
        // It holds its own references to the token and the flag, which outlive the owner.
        requestStop();
        (void)m_thread.release();
        return;
    }
    stopAndJoin();
}

void StoppableThread::start(QThread::Priority priority)
{
    if (m_started)
        return;
    m_thread = std::make_unique<Runner>(this);
    if (!m_name.isEmpty())
        m_thread->setObjectName(m_name);
    m_started = true;
    m_thread->start(priority);
}

void StoppableThread::requestStop() { m_token->requestStop(); }

bool StoppableThread::isCurrentThread() const { return m_thread && QThread::currentThread() == m_thread.get(); }

bool StoppableThread::join(int timeoutMs)
{
    if (!m_started)
        return true;
    if (isCurrentThread())
        return false;
    auto finished = m_finished;
    if (!GuiSync::waitUntil([finished] { return finished->load(std::memory_order_acquire); }, timeoutMs))
        return false;
    m_thread->wait(); // only the thread's last few instructions remain
    return true;
}

void StoppableThread::stopAndJoin()
{
    requestStop();
    join();
}
