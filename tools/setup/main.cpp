// corvana-setup install        writes the product version where the console reads it
// corvana-setup register-lab   registers the embedded lab's hosts, unless a settings file exists
#include "tools/setup/LabSetup.h"

#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "platform/hostsim/DefaultLab.h"
#include "platform/localreg/LocalRegistry.h"

#include <QCoreApplication>
#include <cstdio>

// The exit code is 0 when the work is done or there was none, 1 when a file could not be written,
// and 2 for a wrong command line.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exactly one argument is accepted, the program name being the other entry. With none, or with
    // "install x", the verb stays empty and control falls through to the usage text.
    const QString verb = args.size() == 2 ? args.at(1) : QString();
    if (verb == QLatin1String("install")) {
        const QString file = corvana::IniRegistry::userFile();
        QString error;
        if (!setup::InstallVersion(file, &error)) {
            std::fprintf(stderr, "corvana-setup: the version could not be written to %s: %s\n", qPrintable(file),
                         qPrintable(error));
            return 1;
        }
        std::printf("corvana-setup: version %s written to %s\n", qPrintable(setup::ProductVersion()),
                    qPrintable(file));
        return 0;
    }
    if (verb == QLatin1String("register-lab")) {
        const QString file = SettingsFileName();
        // The lab is needed only during this statement, as the result holds its own strings.
        const setup::Registration r =
            setup::RegisterLabHosts(*hostsim::loadDefaultLab(), file, *TSecretStore::instance());
        // An existing settings file counts as success and prints nothing, so the command can be
        // run at every start.
        if (r.settingsExisted)
            return 0;
        // Checked before the success message, because the list of registered hosts is empty after
        // a failed write.
        if (!r.error.isEmpty()) {
            std::fprintf(stderr, "corvana-setup: the settings file %s could not be written: %s\n", qPrintable(file),
                         qPrintable(r.error));
            return 1;
        }
        std::printf("corvana-setup: first start: the lab's hosts %s are registered in %s\n",
                    qPrintable(r.registered.join(QStringLiteral(", "))), qPrintable(file));
        // Passwords that were not kept lead to a notice on standard output, not to a failure: the
        // hosts are registered, and the exit code stays 0.
        if (!r.passwordsNotKept.isEmpty())
            std::printf("corvana-setup: no secret store took the passwords of %s; the README lists them, enter "
                        "them on the host's page\n",
                        qPrintable(r.passwordsNotKept.join(QStringLiteral(", "))));
        return 0;
    }
    std::fprintf(stderr, "usage: corvana-setup install | register-lab\n");
    return 2;
}
