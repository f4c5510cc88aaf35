#pragma once
// The user's secret store, where the console keeps host passwords (never in its settings
// file). The default store is the desktop's Secret Service, reached through QtKeychain; a
// test puts a store of its own in its place.
//
// Calls block the calling thread for at most the store's time-out; on the GUI thread they
// serve GUI hand-offs meanwhile but run no other events, so no handler runs inside them.
#include <QString>
#include <memory>

class TSecretStore {
public:
    enum class Status {
        Ok,
        NotFound,    // the store answers and holds nothing under the key
        Unavailable, // no store answers (none installed, locked, refused, no answer in time)
    };

    virtual ~TSecretStore() = default;
    virtual Status Read(const QString &Key, QString &Secret) = 0;
    virtual Status Write(const QString &Key, const QString &Secret) = 0;
    // Removing a key that holds nothing is no failure: Ok or NotFound, as the store tells.
    virtual Status Remove(const QString &Key) = 0;

    // The process-wide store: the Secret Service (service "Corvana") unless set otherwise.
    static std::shared_ptr<TSecretStore> instance();
    static void setInstance(std::shared_ptr<TSecretStore> Store); // nullptr restores the default
};

// The Secret Service through QtKeychain; entries are filed under the service name. All
// instances share one thread, on which the keychain's jobs run. A store that once failed to
// answer in time answers Unavailable from then on, so it never stalls the program twice.
class TKeychainSecretStore final : public TSecretStore {
public:
    explicit TKeychainSecretStore(QString Service = QStringLiteral("Corvana"), int TimeoutMs = 10000);
    Status Read(const QString &Key, QString &Secret) override;
    Status Write(const QString &Key, const QString &Secret) override;
    Status Remove(const QString &Key) override;

    QString Service() const { return m_service; }

private:
    enum class Op { Read, Write, Remove };
    Status run(Op op, const QString &Key, const QString &In, QString *Out);
    QString m_service;
    int m_timeoutMs;
    bool m_unresponsive = false;
};

// No store at all: every call answers Unavailable.
class TNoSecretStore final : public TSecretStore {
public:
    Status Read(const QString &, QString &) override { return Status::Unavailable; }
    Status Write(const QString &, const QString &) override { return Status::Unavailable; }
    Status Remove(const QString &) override { return Status::Unavailable; }
};

// The key a host's password is filed under.
QString HostSecretKey(const QString &ServerNameOrIP);
