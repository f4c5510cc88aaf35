#include "platform/runtime/StoppableThread.h"
#include "platform/runtime/Logging.h"

#include <QDebug>

StoppableThread::StoppableThread(QString name) : m_name(std::move(name)) {}

StoppableThread::~StoppableThread()
{
    if (!m_thread.joinable())
        return;
    if (isCurrentThread()) {
        // Freed by its own thread: it cannot wait for itself, so it lets the thread run out.
        qWarning("thread %s freed by itself", qPrintable(m_name));
        requestStop();
        m_thread.detach();
        return;
    }
    stopAndJoin();
}

void StoppableThread::start(QThread::Priority priority)
{
    Q_UNUSED(priority);
    if (m_started)
        return;
    m_started = true;
    m_thread = std::thread([this] { run(); });
}

void StoppableThread::run()
{
    m_threadId = std::this_thread::get_id();
    GuiSync::setCurrentStopToken(m_token);
    try {
        Execute();
    } catch (...) {
        // a failure that escapes the thread's work ends the thread
        corvana::LogSwallowed(lcRuntime(), QStringLiteral("the thread ") + m_name);
    }
    GuiSync::setCurrentStopToken(nullptr);
    m_finished->store(true, std::memory_order_release);
    GuiSync::wake();
}

void StoppableThread::requestStop() { m_token->requestStop(); }

bool StoppableThread::isCurrentThread() const
{
    return m_started && m_threadId.load() == std::this_thread::get_id();
}

bool StoppableThread::join(int timeoutMs)
{
    if (!m_started)
        return true;
    if (isCurrentThread())
        return false;
    auto finished = m_finished;
    if (!GuiSync::waitUntil([finished] { return finished->load(std::memory_order_acquire); }, timeoutMs))
        return false;
    if (m_thread.joinable())
        m_thread.join(); // only the thread's last few instructions remain
    return true;
}

void StoppableThread::stopAndJoin()
{
    requestStop();
    join();
}
