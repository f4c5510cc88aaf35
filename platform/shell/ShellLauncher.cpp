#include "platform/shell/ShellLauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <mutex>

namespace corvana {

namespace {
std::mutex g_launcherMutex;
std::shared_ptr<ShellLauncher> &slot()
{
    static std::shared_ptr<ShellLauncher> l = std::make_shared<DesktopShellLauncher>();
    return l;
}

struct Equivalent {
    const char *windowsCommand; // lower case, program and arguments joined by one space
    QStringList candidates[3];  // tried in order; the first whose program is on PATH wins
};

// Nearest equivalents on a freedesktop system.
const Equivalent kEquivalents[] = {
    {"powershell.exe", {{"pwsh"}, {"x-terminal-emulator"}, {}}},
    {"regedit.exe", {{"dconf-editor"}, {}, {}}},
    {"notepad.exe", {{"gnome-text-editor"}, {"gedit"}, {"mousepad"}}},
    {"cmd.exe", {{"x-terminal-emulator"}, {"gnome-terminal"}, {"xterm"}}},
    {"logoff.exe", {{"gnome-session-quit", "--logout"}, {"xfce4-session-logout", "--logout"}, {}}},
    {"msinfo32.exe", {{"hardinfo"}, {"gnome-system-monitor", "--show-resources-tab"}, {}}},
    {"taskmgr.exe", {{"gnome-system-monitor", "--show-processes-tab"}, {"xfce4-taskmanager"}, {}}},
    {"control.exe intl.cpl", {{"gnome-control-center", "region"}, {}, {}}},
    {"control.exe timedate.cpl", {{"gnome-control-center", "datetime"}, {}, {}}},
    {"control.exe desk.cpl", {{"gnome-control-center", "display"}, {}, {}}},
};

QString findProgram(const QString &program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        return fi.isAbsolute() && fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}
} // namespace

std::shared_ptr<ShellLauncher> ShellLauncher::instance()
{
    std::lock_guard lock(g_launcherMutex);
    return slot();
}

void ShellLauncher::setInstance(std::shared_ptr<ShellLauncher> launcher)
{
    std::lock_guard lock(g_launcherMutex);
    slot() = launcher ? std::move(launcher) : std::make_shared<DesktopShellLauncher>();
}

QStringList DesktopShellLauncher::resolve(const QString &program, const QStringList &arguments)
{
    if (const QString found = findProgram(program); !found.isEmpty())
        return QStringList{found} + arguments;

    const QString windowsCommand = (QStringList{program} + arguments).join(QLatin1Char(' ')).toLower();
    for (const Equivalent &e : kEquivalents) {
        if (windowsCommand != QLatin1String(e.windowsCommand))
            continue;
        for (const QStringList &c : e.candidates) {
            if (c.isEmpty())
                continue;
            if (const QString found = findProgram(c.first()); !found.isEmpty())
                return QStringList{found} + c.mid(1);
        }
    }
    return {};
}

bool DesktopShellLauncher::startProgram(const QString &program, const QStringList &arguments)
{
    const QStringList command = resolve(program, arguments);
    if (command.isEmpty())
        return false;
    return QProcess::startDetached(command.first(), command.mid(1));
}

bool DesktopShellLauncher::openUrl(const QUrl &url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace corvana
