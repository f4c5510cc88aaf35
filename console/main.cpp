#include "console/frame/Program.h"
#include "console/frame/StackTraceHook.h"
#include "platform/hostsim/DefaultLab.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Stack tracking spans the whole run, before and after the entry point proper.
    TStackTraceUnit stackTracking;
    // On this platform the hosts are the embedded lab of simulated hosts.
    hostsim::installDefaultBackend();
    QApplication app(argc, argv);
    return RunCorvana(app);
}
