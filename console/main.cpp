#include "console/frame/Program.h"
#include "console/frame/StackTraceHook.h"
#include "console/settings/SettingsStore.h"
#include "platform/hostsim/DefaultLab.h"
#include "platform/hostsim/console/LabConsoles.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    // Stack tracking spans the whole run, before and after the entry point proper.
    TStackTraceUnit stackTracking;
    // On this platform the hosts are the embedded lab of simulated hosts.
    const auto lab = hostsim::installDefaultBackend();
    QApplication app(argc, argv);
    // Their machines' consoles are RDP services on loopback ports, which the console
    // clients are routed to; the lab's certificate is kept beside the settings.
    hostsim::LabConsoles consoles(lab, hostsim::LabConsoles::DefaultStateFolder(SettingsFolder()));
    if (!consoles.ok())
        std::fprintf(stderr, "corvana: the simulated machines' consoles are not served: %s\n",
                     qPrintable(consoles.error()));
    consoles.Route();
    return RunCorvana(app);
}
