#pragma once
// What an installer and a first start do for the console on this platform, where the hosts
// are the embedded lab of simulated hosts.
#include <QString>
#include <QStringList>
#include <memory>

class TSecretStore;
namespace hostsim {
class Lab;
}

namespace setup {

// The product version this build installs.
QString ProductVersion();

// Writes the product version where the console reads it, as an installer writes it to the
// registry: key "SOFTWARE\Zendrik\Velmora", value "Version", in the registry file given.
bool InstallVersion(const QString &registryFile, QString *error = nullptr);

struct Registration {
    bool settingsExisted = false; // the file was there: nothing was registered
    QStringList registered;       // the hosts, in the lab's order
    QStringList passwordsNotKept; // hosts whose password the secret store did not take
    QString error;                // the settings file could not be written
};

// For a user without a settings file: registers every host of the lab but the local
// computer (which the console always adds), with its description and its first user, in a
// new settings file in the console's own format; the passwords go to the secret store. An
// existing file is left alone.
Registration RegisterLabHosts(const hostsim::Lab &lab, const QString &settingsFile, TSecretStore &secrets);

} // namespace setup
