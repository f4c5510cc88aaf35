/*
 * Writes the product version to a registry file and turns the lab's hosts into server entries of a
 * new settings file. For each host the password goes to the secret store and the rest to the
 * settings store, and one Flush() at the end decides whether the registration succeeded. Failures
 * are returned to the caller in the result or through the error pointer.
 */
#include "tools/setup/LabSetup.h"

#include "console/settings/RegisteredServers.h"
#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "platform/hostsim/Lab.h"
#include "platform/localreg/LocalRegistry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace setup {

QString ProductVersion() { return QStringLiteral(CORVANA_PRODUCT_VERSION); }

bool InstallVersion(const QString &registryFile, QString *error)
{
    return corvana::IniRegistry::writeString(registryFile, QStringLiteral("SOFTWARE\\Zendrik\\Velmora"),
                                             QStringLiteral("Version"), ProductVersion(), error);
}

Registration RegisterLabHosts(const hostsim::Lab &lab, const QString &settingsFile, TSecretStore &secrets)
{
    Registration r;
    // Tested before any secret is written, so a repeated run does not replace a stored password.
    if (QFileInfo::exists(settingsFile)) {
        r.settingsExisted = true;
        return r;
    }
    TSettingsStore store(settingsFile);
    int i = 0;
    for (const auto &host : lab.hosts()) {
        if (host->isLocal())
            continue;
        const QJsonObject entry = host->data();
        // A missing or empty credentials array ends in an empty object here, which gives an empty
        // user and password.
        const QJsonObject credential = entry.value(QLatin1String("credentials")).toArray().first().toObject();
        RegisteredServer server;
        server.ServerNameOrIP = host->name();
        server.UserName = credential.value(QLatin1String("user")).toString();
        server.Description = entry.value(QLatin1String("description")).toString(host->name());
        const QString password = credential.value(QLatin1String("password")).toString();
        // An empty password is neither stored nor reported. A failed write is only noted, and the
        // host is still registered.
        if (!password.isEmpty()
            && secrets.Write(HostSecretKey(server.ServerNameOrIP), password) != TSecretStore::Status::Ok)
            r.passwordsNotKept << server.ServerNameOrIP;
        // The index advances only for hosts that are written, so a skipped local host leaves no
        // gap: local, A, B gives A index 0 and B index 1.
        WriteServerEntry(store, i++, server);
        r.registered << server.ServerNameOrIP;
    }
    if (!store.Flush()) {
        r.error = store.LastError();
        r.registered.clear();
    }
    return r;
}

} // namespace setup
