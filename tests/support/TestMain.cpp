#include "TestRegistry.h"
#include "TestSecretStore.h"

#include "platform/hostsim/Faults.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace testsupport {
namespace {
struct Entry {
    const char *name;
    Factory factory;
};
std::vector<Entry> &registry()
{
    static std::vector<Entry> r;
    return r;
}
} // namespace

int registerTest(const char *name, Factory factory)
{
    registry().push_back({name, std::move(factory)});
    return int(registry().size());
}
} // namespace testsupport

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never touch the user's own settings file or secret store: the settings go to a
    // folder of this run (also for programs the tests start), and the session bus is one
    // that does not exist, unless the test script made a private one for the run.
    QTemporaryDir settingsDir;
    if (qEnvironmentVariableIsEmpty("CORVANA_SETTINGS_DIR"))
        qputenv("CORVANA_SETTINGS_DIR", settingsDir.path().toLocal8Bit());
    if (qEnvironmentVariable("CORVANA_TEST_SESSION_BUS") != QLatin1String("private"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvana-tests-use-no-session-bus");
    QApplication app(argc, argv);
    TSecretStore::setInstance(std::make_shared<testsupport::MemorySecretStoreForTests>());
    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-'))) {
        only = args.at(1);
        args.removeAt(1);
    }
    // A call the simulated hosts hold (a hang, a delay on a clock no one moves) gives up
    // long before the test runner's time-out, so a test that fails while a thread waits
    // for one still ends.
    hostsim::Faults::setDefaultWaitLimitMs(20000);
    int failed = 0;
    int ran = 0;
    for (const auto &e : testsupport::registry()) {
        if (!only.isEmpty() && only != QLatin1String(e.name))
            continue;
        // Qt Test's crash handler stays installed once the first class has run; a second
        // one would chain to the first and handle one signal for ever.
        QStringList classArgs = args;
        if (ran > 0)
            classArgs << QStringLiteral("-nocrashhandler");
        std::unique_ptr<QObject> obj(e.factory());
        try {
            failed += QTest::qExec(obj.get(), classArgs) != 0 ? 1 : 0;
        } catch (const std::exception &ex) {
            // Qt Test has reported the test function; the other classes still run.
            std::printf("FAIL!  : %s: an exception left the test class: %s\n", e.name, ex.what());
            ++failed;
        } catch (...) {
            std::printf("FAIL!  : %s: an exception left the test class\n", e.name);
            ++failed;
        }
        std::fflush(stdout);
        ++ran;
    }
    if (ran == 0) {
        qWarning("no test class ran");
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
