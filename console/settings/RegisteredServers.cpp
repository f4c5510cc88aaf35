/*
 * Builds the backslash-separated paths of a registered host's entry and writes its values into the
 * settings tree in memory; the store's Flush must follow to bring them to the file.
 */
#include "console/settings/RegisteredServers.h"

#include "console/settings/SettingsStore.h"

QString ServerEntryPath(int i, const QString &value)
{
    QString p = QStringLiteral("RegisteredServers\\Server") + QString::number(i);
    if (!value.isEmpty())
        p += QLatin1Char('\\') + value;
    return p;
}

void WriteServerEntry(TSettingsStore &Store, int i, const RegisteredServer &Server)
{
    Store.WriteString(ServerEntryPath(i, QStringLiteral("ServerNameOrIP")), Server.ServerNameOrIP);
    Store.WriteString(ServerEntryPath(i, QStringLiteral("UserName")), Server.UserName);
    // Overwrites whatever text an existing entry still holds here.
    Store.WriteString(ServerEntryPath(i, QStringLiteral("Password")), QString());
    Store.WriteString(ServerEntryPath(i, QStringLiteral("Description")), Server.Description);
    Store.WriteString(ServerEntryPath(i, QStringLiteral("EvLogPageSize")), Server.EvLogPageSize);
    Store.WriteString(ServerEntryPath(i, QStringLiteral("EvLogUpdateIntervall")), Server.EvLogUpdateIntervall);
    // The count is set, not raised: writing entry 0 after entry 4 leaves it at 1, so entries must
    // be written in rising order.
    Store.WriteInteger(QStringLiteral("RegisteredServers\\Count"), i + 1);
}
