/*
 * Starts a program by its own name or, for a known Windows command, through the nearest desktop
 * tool, and opens URLs. resolve() looks for the program itself first, then for the whole command
 * in the table of equivalents, where the first installed candidate wins. startProgram() runs the
 * result detached, and notStartedText() repeats the same search to tell a failed start from a
 * missing program. One launcher serves the whole process; it sits in a slot behind a mutex and
 * setInstance() can replace it.
 */
#include "platform/shell/ShellLauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <mutex>
#include <vector>

namespace corvana {

namespace {
std::mutex g_launcherMutex;
// Gives a reference so that setInstance() can assign through it; hold g_launcherMutex while using
// it. The default launcher is made on the first call.
std::shared_ptr<ShellLauncher> &slot()
{
    static std::shared_ptr<ShellLauncher> l = std::make_shared<DesktopShellLauncher>();
    return l;
}

// A candidate is a program followed by its fixed arguments and must not be empty, since resolve()
// takes its first item. The list of candidates itself may be empty: the command then only has a
// message naming the package.
struct Equivalent {
    const char *windowsCommand; // lower case, program and arguments joined by one space
    const char *what;           // what stands for it here, for the message when none is found
    const char *package;        // a Debian package that provides one
    std::vector<QStringList> candidates; // tried in order; the first whose program is on PATH wins
};

// The terminals of the common desktops, the alternatives system's choice first.
std::vector<QStringList> terminals(std::vector<QStringList> before = {})
{
    // Appended behind the given candidates, so for powershell.exe pwsh is tried before any
    // terminal.
    for (const char *t : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal",
                          "lxterminal", "qterminal", "terminator", "xterm"})
        before.push_back({QString::fromLatin1(t)});
    return before;
}

// The nearest equivalents on a freedesktop system: GNOME's, KDE's, Xfce's, MATE's and
// LXQt's tools, and plain X ones.
const std::vector<Equivalent> &equivalents()
{
    // Built once and constant, so the pointers that equivalentOf() returns into it stay valid.
    static const std::vector<Equivalent> table{
        {"powershell.exe", "a shell window", "xterm", terminals({{"pwsh"}})},
        {"cmd.exe", "a terminal", "xterm", terminals()},
        {"regedit.exe", "a settings editor", "dconf-editor", {{"dconf-editor"}}},
        {"notepad.exe", "a text editor", "mousepad",
         {{"gnome-text-editor"}, {"gedit"}, {"kate"}, {"kwrite"}, {"mousepad"}, {"pluma"}, {"xed"},
          {"featherpad"}, {"leafpad"}}},
        {"logoff.exe", "a way to log off the desktop session", "gnome-session-bin",
         {{"gnome-session-quit", "--logout"}, {"xfce4-session-logout", "--logout"},
          {"mate-session-save", "--logout"}, {"lxqt-leave", "--logout"}}},
        {"msinfo32.exe", "a system information tool", "hardinfo",
         {{"hardinfo"}, {"kinfocenter"}, {"gnome-system-monitor", "--show-resources-tab"}}},
        {"taskmgr.exe", "a system monitor", "gnome-system-monitor",
         {{"gnome-system-monitor", "--show-processes-tab"}, {"plasma-systemmonitor"}, {"ksysguard"},
          {"xfce4-taskmanager"}, {"mate-system-monitor"}, {"lxtask"}, {"x-terminal-emulator", "-e", "top"},
          {"xterm", "-e", "top"}}},
        {"control.exe intl.cpl", "the regional settings", "gnome-control-center",
         {{"gnome-control-center", "region"}, {"systemsettings", "kcm_regionandlang"}}},
        {"control.exe timedate.cpl", "the date and time settings", "gnome-control-center",
         {{"gnome-control-center", "datetime"}, {"systemsettings", "kcm_clock"}, {"time-admin"}}},
        {"control.exe desk.cpl", "the display settings", "gnome-control-center",
         {{"gnome-control-center", "display"}, {"systemsettings", "kcm_kscreen"}, {"xfce4-display-settings"},
          {"arandr"}, {"lxrandr"}}},
        // No desktop has a settings window for these; their packages bring the commands.
        {"iscsicpl.exe", "an iSCSI initiator", "open-iscsi", {}},
        {"mpiocpl.exe", "a multipath settings tool", "multipath-tools", {}},
    };
    return table;
}

const Equivalent *equivalentOf(const QString &program, const QStringList &arguments)
{
    // Only the request is lowered, so a table key with a capital would not match. The arguments
    // are part of the key: control.exe with intl.cpl finds the regional settings, while
    // control.exe alone finds nothing.
    const QString windowsCommand = (QStringList{program} + arguments).join(QLatin1Char(' ')).toLower();
    for (const Equivalent &e : equivalents())
        if (windowsCommand == QLatin1String(e.windowsCommand))
            return &e;
    return nullptr;
}

QString findProgram(const QString &program)
{
    if (program.isEmpty())
        return {};
    // A name with a slash is taken as a path and not searched on PATH. A relative one is refused,
    // so the result does not depend on the working directory.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        return fi.isAbsolute() && fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}
} // namespace

std::shared_ptr<ShellLauncher> ShellLauncher::instance()
{
    // The caller gets a shared pointer of its own, which keeps the launcher alive if setInstance()
    // replaces it meanwhile.
    std::lock_guard lock(g_launcherMutex);
    return slot();
}

void ShellLauncher::setInstance(std::shared_ptr<ShellLauncher> launcher)
{
    std::lock_guard lock(g_launcherMutex);
    // Null brings back the default launcher. The old one may be destroyed here with the mutex
    // held, so a launcher's destructor must not call instance() or setInstance().
    slot() = launcher ? std::move(launcher) : std::make_shared<DesktopShellLauncher>();
}

QStringList DesktopShellLauncher::resolve(const QString &program, const QStringList &arguments)
{
    // A program present under its own name wins over the table and keeps the caller's arguments.
    if (const QString found = findProgram(program); !found.isEmpty())
        return QStringList{found} + arguments;
    if (const Equivalent *e = equivalentOf(program, arguments)) {
        // Here the candidate's arguments replace the caller's: taskmgr.exe becomes the full path
        // of gnome-system-monitor with --show-processes-tab, if that is installed.
        for (const QStringList &c : e->candidates)
            if (const QString found = findProgram(c.first()); !found.isEmpty())
                return QStringList{found} + c.mid(1);
    }
    return {};
}

QString ShellLauncher::notStartedText(const QString &program, const QStringList &) const
{
    return QStringLiteral("Cannot find \"%1\" on this computer.").arg(program);
}

QString DesktopShellLauncher::notStartedText(const QString &program, const QStringList &arguments) const
{
    // A command found here means the program exists and starting it failed; the text shows what
    // was really tried.
    const QStringList command = resolve(program, arguments);
    if (!command.isEmpty())
        return QStringLiteral("\"%1\" could not be started.").arg(command.join(QLatin1Char(' ')));
    // For iscsicpl.exe the text names an iSCSI initiator and the package open-iscsi. The three
    // values go in with one arg() call, so a %1 inside the command is not replaced in turn.
    if (const Equivalent *e = equivalentOf(program, arguments))
        return QStringLiteral("Cannot find %1 on this computer to stand for \"%2\". Install the package \"%3\" "
                              "to have it.")
            .arg(QLatin1String(e->what), (QStringList{program} + arguments).join(QLatin1Char(' ')),
                 QLatin1String(e->package));
    return ShellLauncher::notStartedText(program, arguments);
}

bool DesktopShellLauncher::startProgram(const QString &program, const QStringList &arguments)
{
    const QStringList command = resolve(program, arguments);
    if (command.isEmpty())
        return false;
    // True means the process was started, not that it succeeded; it runs on independently of this
    // program.
    return QProcess::startDetached(command.first(), command.mid(1));
}

bool DesktopShellLauncher::openUrl(const QUrl &url)
{
    // An invalid URL gives false without reaching the desktop.
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace corvana
