#pragma once
// What the settings tests share: a settings folder of the test's own, a secret store in
// memory, the message boxes answered and recorded, a small lab of simulated hosts, and
// helpers that write settings files as older versions did (scrambled passwords).
#include "console/dialogs/MessageDlg.h"
#include "console/main/CorvanaMainF.h"
#include "console/main/MachineCommands.h"
#include "console/main/pages/EventLogPage.h"
#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/ServerDisksPage.h"
#include "console/main/pages/ServerInfoPage.h"
#include "console/main/pages/ServerSummaryPage.h"
#include "console/main/pages/SnapshotsPage.h"
#include "console/main/pages/VirtualNetworksPage.h"
#include "console/settings/PasswordScrambler.h"
#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "core/Corvana.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/Backend.h"
#include "support/TeardownBound.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <optional>

namespace settingstest {

class MemorySecretStore final : public TSecretStore {
public:
    std::map<QString, QString> entries;
    bool available = true;
    int calls = 0;

    Status Read(const QString &Key, QString &Secret) override
    {
        ++calls;
        if (!available)
            return Status::Unavailable;
        const auto it = entries.find(Key);
        if (it == entries.end())
            return Status::NotFound;
        Secret = it->second;
        return Status::Ok;
    }
    Status Write(const QString &Key, const QString &Secret) override
    {
        ++calls;
        if (!available)
            return Status::Unavailable;
        entries[Key] = Secret;
        return Status::Ok;
    }
    Status Remove(const QString &Key) override
    {
        ++calls;
        if (!available)
            return Status::Unavailable;
        return entries.erase(Key) ? Status::Ok : Status::NotFound;
    }
};

// A host entry as a file holds it.
struct StoredHost {
    QString name;
    QString user;
    QString password; // in the clear; written scrambled, as older versions wrote it
    QString description;
    QString pageSize = QStringLiteral("20");
    QString interval = QStringLiteral("30000");
};

// The main content form with its tree rebuilds counted.
class WatchedMainF : public TCorvanaMainF {
public:
    int refreshes = 0;
    void RefreshClick() override
    {
        ++refreshes;
        TCorvanaMainF::RefreshClick();
    }
};

class Fixture {
public:
    testsupport::TeardownBound teardown; // first, so it goes last

    explicit Fixture(std::shared_ptr<TSecretStore> store = nullptr)
        : secrets(std::make_shared<MemorySecretStore>()), m_storeBefore(TSecretStore::instance())
    {
        SetSettingsFolder(dir.path());
        TSecretStore::setInstance(store ? store : secrets);
        wmi::setBackend(lab);
        SetMessageDlgHook([this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return answer;
        });
    }
    ~Fixture()
    {
        teardown.begin("the settings fixture");
        lab->faults().clear();
        SetMessageDlgHook({});
        wmi::setBackend(nullptr);
        TSecretStore::setInstance(m_storeBefore);
        SetSettingsFolder({});
        TSettingsStore::SetWriteFaultHook({});
    }
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;

    QString file() const { return dir.filePath(QStringLiteral("corvana-setttings.xml")); }

    QByteArray fileBytes() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFileBytes(const QByteArray &bytes) const
    {
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // The file as it now stands.
    TSettingsStore stored() const
    {
        TSettingsStore s(file());
        s.Reload();
        return s;
    }

    // A file as an older version wrote it: passwords scrambled with the scrambling key.
    void writeLegacyFile(const QVector<StoredHost> &hosts, int count = -1) const
    {
        TSettingsStore s(file());
        int i = 0;
        for (const StoredHost &h : hosts) {
            const QString base = QStringLiteral("RegisteredServers\\Server%1\\").arg(i);
            TVigenereCipher cipher;
            cipher.Key = ServerScrambleKey(h.name, ScramblingKey());
            s.WriteString(base + QStringLiteral("ServerNameOrIP"), h.name);
            s.WriteString(base + QStringLiteral("UserName"), h.user);
            s.WriteString(base + QStringLiteral("Password"), cipher.EncodeString(h.password));
            s.WriteString(base + QStringLiteral("Description"), h.description);
            s.WriteString(base + QStringLiteral("EvLogPageSize"), h.pageSize);
            s.WriteString(base + QStringLiteral("EvLogUpdateIntervall"), h.interval);
            ++i;
        }
        s.WriteInteger(QStringLiteral("RegisteredServers\\Count"), count < 0 ? i : count);
        QVERIFY2(s.Flush(), qPrintable(s.LastError()));
    }

    // A remote host of the lab, with Hyper-V and machines, that accepts LAB\admin / pw. The
    // local computer comes with the first one: it answers the pings.
    std::shared_ptr<hostsim::Host> addLabHost(const QString &name, int machines = 2)
    {
        if (!lab->localHost())
            addLocalHost();
        hostsim::HostConfig c;
        c.name = name;
        c.version = QStringLiteral("6.1.7601");
        c.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw")}};
        auto host = lab->addHost(c);
        QJsonArray list;
        for (int i = 0; i < machines; ++i)
            list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("%1-VM%2").arg(name).arg(i)},
                                    {QStringLiteral("elementName"), QStringLiteral("VM%1").arg(i)},
                                    {QStringLiteral("enabledState"), 2}});
        hostsim::loadHostModel(*host, QJsonObject{{QStringLiteral("machines"), list}});
        return host;
    }

    // The local computer of the lab, which the form connects at start.
    void addLocalHost()
    {
        hostsim::HostConfig c;
        c.local = true;
        c.version = QStringLiteral("6.3.9600");
        lab->addHost(c);
    }

    // Registers a host in the form as the add-host dialog would.
    static std::shared_ptr<THyperVServerItem> registerHost(TCorvanaMainF &form, const QString &name,
                                                           const QString &password = QStringLiteral("pw"))
    {
        auto host = form.Corvana1->HyperVServerCollection->Add();
        TModelGuard g(form.Corvana1->ModelLock);
        host->ServerNameOrIP = name;
        host->UserName = QStringLiteral("LAB\\admin");
        host->Password = password;
        host->Description = name + QStringLiteral(" host");
        return host;
    }

    static int machinesOf(TCorvanaMainF &form, const std::shared_ptr<THyperVServerItem> &host);

    // Hosts of the form's core, by name, in order; the local computer "." only when asked.
    static QStringList hostNames(TCorvanaMainF &form, bool withLocal = false)
    {
        QStringList names;
        TModelGuard g(form.Corvana1->ModelLock);
        for (const auto &h : form.Corvana1->HyperVServerCollection->Items())
            if (withLocal || h->ServerNameOrIP != QLatin1String("."))
                names << h->ServerNameOrIP;
        return names;
    }

    QTemporaryDir dir;
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<MemorySecretStore> secrets;
    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Ok; // to every question
    std::optional<Waits::InstantPauses> pauses{std::in_place};

private:
    std::shared_ptr<TSecretStore> m_storeBefore;
};

inline int Fixture::machinesOf(TCorvanaMainF &form, const std::shared_ptr<THyperVServerItem> &host)
{
    TModelGuard g(form.Corvana1->ModelLock);
    int n = 0;
    for (const auto &m : *form.Corvana1->VirtualMachineCollection)
        n += m->Host == host ? 1 : 0;
    return n;
}

} // namespace settingstest
