/*
 * Gives the test process a D-Bus session bus and keyring of its own, apart from the user's. The
 * first EnsurePrivateSecretService() call runs start(), which brings up the bus, then a keyring on
 * it with a temporary home, and last points this process at that bus. The outcome stays in one
 * static Service for later calls. Call it before anything connects to the session bus, since an
 * open connection keeps its old address.
 */
#include "PrivateSecretService.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/types.h>

namespace testsupport {
namespace {

struct Service {
    bool tried = false;
    bool ok = false;
    QString why;
    qint64 busPid = 0;
    std::unique_ptr<QTemporaryDir> home;
};

Service &service()
{
    static Service s;
    return s;
}

// A pid line that is no number parses to 0, and kill() with 0 would signal the whole process group
// of the tests, hence the check.
void stopBus()
{
    // The keyring ends with the bus it serves.
    if (service().busPid > 0)
        ::kill(pid_t(service().busPid), SIGTERM);
    service().busPid = 0;
}

bool start(Service &s)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer stops a process that starts programs once it runs threads.
    s.why = QStringLiteral("not started under the thread sanitizer; scripts/test.sh provides one");
    return false;
#endif
    const QString bus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (bus.isEmpty() || keyring.isEmpty()) {
        s.why = QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps.sh)");
        return false;
    }
    s.home = std::make_unique<QTemporaryDir>();
    if (!s.home->isValid()) {
        s.why = QStringLiteral("no temporary folder for the keyring");
        return false;
    }

    QProcess daemon;
    // With --fork the started process exits once the daemon runs in the background, so waiting for
    // its end is right. Address and pid arrive on standard output.
    daemon.start(bus, {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--nosyslog"),
                       QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        s.why = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(daemon.readAllStandardError());
        return false;
    }
    const QStringList lines = QString::fromLocal8Bit(daemon.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2) {
        s.why = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    const QString address = lines.at(0).trimmed();
    s.busPid = lines.at(1).trimmed().toLongLong();
    // Registered before the keyring starts, so the bus is also stopped when the keyring fails.
    qAddPostRoutine(stopBus);

    const QString home = s.home->path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    QProcess ring;
    ring.setProcessEnvironment(env);
    ring.start(keyring, {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--daemonize")});
    if (ring.waitForStarted(10000)) {
        // --unlock reads the password up to the end of input, so the channel must be closed.
        ring.write("corvana-tests");
        ring.closeWriteChannel();
    }
    if (!ring.waitForFinished(10000) || ring.exitCode() != 0) {
        s.why = QStringLiteral("gnome-keyring-daemon did not start: ") + QString::fromLocal8Bit(ring.readAllStandardError());
        return false;
    }
    // Set only after both daemons are up; a failed start leaves this process's environment
    // unchanged.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit());
    qputenv("CORVANA_TEST_SESSION_BUS", "private");
    return true;
}

} // namespace

bool EnsurePrivateSecretService(QString *why)
{
    Service &s = service();
    if (!s.tried) {
        // Set before the attempt, so a failure is not retried and later callers get the same
        // reason.
        s.tried = true;
        s.ok = qEnvironmentVariable("CORVANA_TEST_SESSION_BUS") == QLatin1String("private") || start(s);
    }
    if (why)
        *why = s.why;
    return s.ok;
}

} // namespace testsupport
