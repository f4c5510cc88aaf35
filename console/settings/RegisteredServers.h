#pragma once
// A registered host's entry in the settings file, written as the main content form saves
// its hosts. The host's password is never in the file: the secret store keeps it under
// HostSecretKey(ServerNameOrIP), and the entry's Password element stays empty.
#include <QString>

class TSettingsStore;

struct RegisteredServer {
    QString ServerNameOrIP;
    QString UserName;
    QString Description;
    QString EvLogPageSize = QStringLiteral("20");
    QString EvLogUpdateIntervall = QStringLiteral("30000");
};

// "RegisteredServers\Server<i>", or a value below it.
QString ServerEntryPath(int i, const QString &value = {});
// Writes the entry Server<i> and sets the stored count to i + 1.
void WriteServerEntry(TSettingsStore &Store, int i, const RegisteredServer &Server);
