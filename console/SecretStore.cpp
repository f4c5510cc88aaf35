/*
 * Keeps secrets in the system keychain behind calls that look synchronous. Read, Write and Remove
 * all go through run, which queues a keychain job to one process-wide thread and waits, up to a
 * timeout, until the job's handler has filled a shared outcome. The keychain's error is then
 * reduced to found, not found or unavailable. The store in use sits in a mutex-guarded slot that
 * is filled with the keychain store on first request unless another was set before.
 */
#include "SecretStore.h"

#include "core/GuiSync.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<TSecretStore> &instanceSlot()
{
    static std::shared_ptr<TSecretStore> s;
    return s;
}

// The one thread the keychain's jobs live on: the keychain keeps process-wide state bound
// to the thread that used it first, so every store uses the same thread for good (until
// the application object goes).
class KeychainThread {
public:
    // Creates the thread on first use and hands out the object that work is queued to. The post
    // routine makes the application object's destructor stop the thread, so it does not outlive
    // the application.
    static QObject *context()
    {
        std::lock_guard lock(s_mutex);
        if (!s_thread) {
            s_thread = new KeychainThread;
            qAddPostRoutine(&KeychainThread::shutdown);
        }
        return s_thread->m_context;
    }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("Secret store"));
        m_context = new QObject;
        // Moving the object makes calls queued to it run on the new thread. Calls posted before
        // that thread's event loop is up wait in its queue.
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    // The context is deleted only after wait() has returned; until then the thread could still be
    // delivering calls to it.
    ~KeychainThread()
    {
        m_thread.quit();
        m_thread.wait();
        delete m_context;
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
    QObject *m_context = nullptr;
};

// The result of one job, shared by the waiting caller and the job's handler. The mutex guards the
// other fields, and done is set last.
struct Outcome {
    std::mutex mutex;
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// NotFound is kept apart from the other errors, so a caller can tell a secret that was never
// stored from a keychain that cannot be used.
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

void TSecretStore::setInstance(std::shared_ptr<TSecretStore> Store)
{
    std::lock_guard lock(g_instanceMutex);
    instanceSlot() = std::move(Store);
}

TKeychainSecretStore::TKeychainSecretStore(QString Service, int TimeoutMs)
    : m_service(std::move(Service)), m_timeoutMs(TimeoutMs)
{
}

// Secret is assigned only on Ok; on any other status the caller's string keeps its old content.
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
    // After one timeout this store answers at once, so a hanging keychain does not cost the full
    // wait on each further call.
    if (m_unresponsive)
        return Status::Unavailable;
    // Shared ownership matters on a timeout: run returns while the job may still finish later, and
    // its handler then writes to an object that is still alive.
    auto outcome = std::make_shared<Outcome>();
    const QString service = m_service;
    QObject *context = KeychainThread::context();
    QMetaObject::invokeMethod(
        context,
        [op, service, Key, In, outcome] {
            QKeychain::Job *job = nullptr;
            switch (op) {
            case Op::Read: job = new QKeychain::ReadPasswordJob(service); break;
            case Op::Write: {
                auto *w = new QKeychain::WritePasswordJob(service);
                w->setTextData(In);
                job = w;
                break;
            }
            case Op::Remove: job = new QKeychain::DeletePasswordJob(service); break;
            }
            // Never a plain-text file in place of the store.
            job->setInsecureFallback(false);
            // The job deletes itself once finished, so error and text have to be copied out inside
            // the handler.
            job->setAutoDelete(true);
            job->setKey(Key);
            QObject::connect(job, &QKeychain::Job::finished, [op, outcome](QKeychain::Job *j) {
                {
                    std::lock_guard lock(outcome->mutex);
                    outcome->error = j->error();
                    if (op == Op::Read && j->error() == QKeychain::NoError)
                        outcome->text = static_cast<QKeychain::ReadPasswordJob *>(j)->textData();
                    outcome->done = true;
                }
                // Called after the lock's scope has closed, so the woken waiter can take the mutex
                // for its check without blocking on this thread.
                GuiSync::wake();
            });
            job->start();
        },
        Qt::QueuedConnection);
    const bool done = GuiSync::waitUntil(
        [outcome] {
            std::lock_guard lock(outcome->mutex);
            return outcome->done;
        },
        m_timeoutMs);
    if (!done) {
        m_unresponsive = true;
        return Status::Unavailable;
    }
    std::lock_guard lock(outcome->mutex);
    if (Out)
        *Out = outcome->text;
    return statusOf(outcome->error);
}

// The prefix sets host entries apart from other keys in the same service: a host HV01 is stored
// under host:HV01.
QString HostSecretKey(const QString &ServerNameOrIP)
{
    return QStringLiteral("host:") + ServerNameOrIP;
}
