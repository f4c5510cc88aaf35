#pragma once
// A thread with a stop request that also releases its pending GUI hand-offs, and a join
// that keeps serving those hand-offs when the GUI thread is the one waiting. The polling
// thread and the worker threads derive from it.
#include "platform/runtime/GuiSync.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

class StoppableThread {
public:
    explicit StoppableThread(QString name = {});
    // A derived class must call stopAndJoin() in its own destructor, since Execute() uses
    // its members; this one only makes sure no thread outlives the object.
    virtual ~StoppableThread();
    StoppableThread(const StoppableThread &) = delete;
    StoppableThread &operator=(const StoppableThread &) = delete;

    // The priority is a hint; under the normal scheduling policy it changes nothing.
    void start(QThread::Priority priority = QThread::InheritPriority);
    void requestStop();
    bool stopRequested() const { return m_token->stopRequested(); }
    bool started() const { return m_started; }
    bool finished() const { return m_finished->load(std::memory_order_acquire); }

    // Waits for the end of Execute(); on the GUI thread it serves hand-offs meanwhile.
    // timeoutMs < 0 waits without limit. True when the thread has ended (or never started).
    // Called from the thread itself it returns false at once instead of locking.
    bool join(int timeoutMs = -1);
    void stopAndJoin();

    bool isCurrentThread() const;
    const QString &name() const { return m_name; }
    const std::shared_ptr<StopToken> &stopToken() const { return m_token; }

protected:
    virtual void Execute() = 0;
    // Sleeps up to ms; true when a stop request cut it short.
    bool sleepFor(int ms) { return m_token->sleepFor(ms); }

private:
    void run();
    QString m_name;
    std::shared_ptr<StopToken> m_token = std::make_shared<StopToken>();
    std::shared_ptr<std::atomic<bool>> m_finished = std::make_shared<std::atomic<bool>>(false);
    bool m_started = false;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};
