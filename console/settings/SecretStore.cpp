/*
 * Turns asynchronous keychain jobs into blocking calls. The caller queues a Request for one worker
 * thread and waits on an Outcome it shares with the job; the job's finished handler fills the
 * Outcome and wakes the waiter. A time-out marks the store object as unresponsive, and its later
 * calls return at once. The process-wide store is made on first use and can be replaced.
 */
#include "console/settings/SecretStore.h"

#include "platform/runtime/GuiSync.h"

#include <QCoreApplication>
#include <QThread>
#include <deque>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<TSecretStore> &instanceSlot()
{
    static std::shared_ptr<TSecretStore> s;
    return s;
}

// Owned jointly by the waiting caller and the finished handler, so an answer that comes after the
// time-out still has a place to land. The other fields count once done is true, and all are
// accessed under the mutex.
struct Outcome {
    std::mutex mutex;
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

enum class JobKind { Read, Write, Remove };

struct Request {
    JobKind op = JobKind::Read;
    QString service;
    QString key;
    QString in;
    std::shared_ptr<Outcome> outcome;
};

// Runs the keychain's jobs on its thread. Requests come through a queue of its own, so
// everything a job needs passes between the threads under one lock.
class KeychainWorker : public QObject {
    Q_OBJECT
public:
    // May be called from another thread: the queued invocation makes drain run on the worker's own
    // thread. One drain may empty the queue for several posts; the later ones then find nothing
    // and return.
    void post(Request r)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(r));
        }
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    }

public slots:
    void drain()
    {
        for (;;) {
            Request r;
            {
                // Held just for taking one request, so posting is not blocked while a job is being
                // started.
                std::lock_guard lock(m_mutex);
                if (m_queue.empty())
                    return;
                r = std::move(m_queue.front());
                m_queue.pop_front();
            }
            start(std::move(r));
        }
    }

private:
    static void start(Request r)
    {
        QKeychain::Job *job = nullptr;
        switch (r.op) {
        case JobKind::Read: job = new QKeychain::ReadPasswordJob(r.service); break;
        case JobKind::Write: {
            auto *w = new QKeychain::WritePasswordJob(r.service);
            w->setTextData(r.in);
            job = w;
            break;
        }
        case JobKind::Remove: job = new QKeychain::DeletePasswordJob(r.service); break;
        }
        // Never a plain-text file in place of the store.
        job->setInsecureFallback(false);
        // The job deletes itself after it has finished, so no pointer to it is kept here.
        job->setAutoDelete(true);
        job->setKey(r.key);
        const JobKind op = r.op;
        const std::shared_ptr<Outcome> outcome = r.outcome;
        // Captures copies, because the request is gone by the time the job finishes.
        QObject::connect(job, &QKeychain::Job::finished, [op, outcome](QKeychain::Job *j) {
            {
                std::lock_guard lock(outcome->mutex);
                outcome->error = j->error();
                if (op == JobKind::Read && j->error() == QKeychain::NoError)
                    outcome->text = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
                outcome->done = true;
            }
            // Called after the lock is released, since the waiter's condition takes the same
            // mutex.
            GuiSync::wake();
        });
        job->start();
    }

    std::mutex m_mutex;
    std::deque<Request> m_queue;
};

// The one thread the keychain's jobs live on: the keychain keeps process-wide state bound
// to the thread that used it first, so every store uses the same thread for good (until
// the application object goes).
class KeychainThread {
public:
    // Starts the thread on the first call, under the lock so that two first callers share one. The
    // post routine ends it when the application object is destroyed.
    static KeychainWorker *worker()
    {
        std::lock_guard lock(s_mutex);
        if (!s_thread) {
            s_thread = new KeychainThread;
            qAddPostRoutine(&KeychainThread::shutdown);
        }
        return s_thread->m_worker;
    }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("Secret store"));
        m_worker = new KeychainWorker;
        m_worker->moveToThread(&m_thread);
        m_thread.start();
    }
    // The order matters: the event loop must have ended and the thread stopped before the worker
    // can be deleted from another thread.
    ~KeychainThread()
    {
        m_thread.quit();
        m_thread.wait();
        delete m_worker;
    }
    static void shutdown()
    {
        std::lock_guard lock(s_mutex);
        delete s_thread;
        s_thread = nullptr;
    }
    static inline std::mutex s_mutex;
    static inline KeychainThread *s_thread = nullptr;
    QThread m_thread;
    KeychainWorker *m_worker = nullptr;
};

// Errors other than a missing entry, a refused access among them, are all reported as Unavailable.
TSecretStore::Status statusOf(QKeychain::Error e)
{
    switch (e) {
    case QKeychain::NoError: return TSecretStore::Status::Ok;
    case QKeychain::EntryNotFound: return TSecretStore::Status::NotFound;
    default: return TSecretStore::Status::Unavailable;
    }
}

} // namespace

std::shared_ptr<TSecretStore> TSecretStore::instance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!instanceSlot())
        instanceSlot() = std::make_shared<TKeychainSecretStore>();
    return instanceSlot();
}

// Callers hold shared pointers, so a replaced store lives on until the last of them lets go. After
// nullptr the next instance() makes a fresh default store.
void TSecretStore::setInstance(std::shared_ptr<TSecretStore> Store)
{
    std::lock_guard lock(g_instanceMutex);
    instanceSlot() = std::move(Store);
}

TKeychainSecretStore::TKeychainSecretStore(QString Service, int TimeoutMs)
    : m_service(std::move(Service)), m_timeoutMs(TimeoutMs)
{
}

// Secret keeps its old value unless the status is Ok.
TSecretStore::Status TKeychainSecretStore::Read(const QString &Key, QString &Secret)
{
    QString out;
    const Status s = run(Op::Read, Key, {}, &out);
    if (s == Status::Ok)
        Secret = out;
    return s;
}

TSecretStore::Status TKeychainSecretStore::Write(const QString &Key, const QString &Secret)
{
    return run(Op::Write, Key, Secret, nullptr);
}

TSecretStore::Status TKeychainSecretStore::Remove(const QString &Key)
{
    return run(Op::Remove, Key, {}, nullptr);
}

TSecretStore::Status TKeychainSecretStore::run(Op op, const QString &Key, const QString &In, QString *Out)
{
    if (m_unresponsive)
        return Status::Unavailable;
    auto outcome = std::make_shared<Outcome>();
    Request r;
    r.op = op == Op::Read ? JobKind::Read : op == Op::Write ? JobKind::Write : JobKind::Remove;
    r.service = m_service;
    r.key = Key;
    r.in = In;
    r.outcome = outcome;
    KeychainThread::worker()->post(std::move(r));
    const bool done = GuiSync::waitUntil(
        [outcome] {
            std::lock_guard lock(outcome->mutex);
            return outcome->done;
        },
        m_timeoutMs);
    if (!done) {
        // The job is not cancelled: a write reported as Unavailable here may still reach the store
        // later.
        m_unresponsive = true;
        return Status::Unavailable;
    }
    std::lock_guard lock(outcome->mutex);
    if (Out)
        *Out = outcome->text;
    return statusOf(outcome->error);
}

// The name is used as given, so another spelling of the same host is another key.
QString HostSecretKey(const QString &ServerNameOrIP)
{
    return QStringLiteral("host:") + ServerNameOrIP;
}

#include "SecretStore.moc"
