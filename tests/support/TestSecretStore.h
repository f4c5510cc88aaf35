#pragma once
// The secret store every test starts with: host passwords kept in memory, so no test
// reaches a real keyring by accident (and none meets the "no secret store" notice). Tests
// of the Secret Service itself use a store of their own.
#include "console/settings/SecretStore.h"

#include <map>
#include <mutex>

namespace testsupport {

class MemorySecretStoreForTests final : public TSecretStore {
public:
    Status Read(const QString &Key, QString &Secret) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(Key);
        if (it == m_entries.end())
            return Status::NotFound;
        Secret = it->second;
        return Status::Ok;
    }
    Status Write(const QString &Key, const QString &Secret) override
    {
        std::lock_guard lock(m_mutex);
        m_entries[Key] = Secret;
        return Status::Ok;
    }
    Status Remove(const QString &Key) override
    {
        std::lock_guard lock(m_mutex);
        return m_entries.erase(Key) ? Status::Ok : Status::NotFound;
    }

private:
    std::mutex m_mutex;
    std::map<QString, QString> m_entries;
};

} // namespace testsupport
