#pragma once
// Starting local programs and opening web addresses, the stand-in for the desktop shell's
// "open" verb. Programs are started directly with an argument list, never through a command
// interpreter, so no argument is ever read as shell syntax.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace corvana {

class ShellLauncher {
public:
    virtual ~ShellLauncher() = default;
    // False when the program cannot be found or started.
    virtual bool startProgram(const QString &program, const QStringList &arguments) = 0;
    // What to tell the user when startProgram() gave false for these.
    virtual QString notStartedText(const QString &program, const QStringList &arguments) const;
    virtual bool openUrl(const QUrl &url) = 0;

    static std::shared_ptr<ShellLauncher> instance();
    static void setInstance(std::shared_ptr<ShellLauncher> launcher); // nullptr restores the desktop's
};

// Starts detached processes. A program given by name is looked up on PATH; the Windows
// administration tools the console names ("Notepad.exe", "control.exe intl.cpl", ...) are
// mapped to this desktop's nearest equivalents when they are not on PATH themselves, and
// when none is installed the text says what would stand for the tool and which package
// provides it.
class DesktopShellLauncher final : public ShellLauncher {
public:
    bool startProgram(const QString &program, const QStringList &arguments) override;
    bool openUrl(const QUrl &url) override;
    QString notStartedText(const QString &program, const QStringList &arguments) const override;

    // The command that would run: program first, then its arguments; empty when none is found.
    static QStringList resolve(const QString &program, const QStringList &arguments);
};

} // namespace corvana
