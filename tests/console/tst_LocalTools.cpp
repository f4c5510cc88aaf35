// The start panel's local tools on this desktop: each Windows tool the panel names runs the
// counterpart that is installed here, and when none is, the message says what would stand
// for it and which package provides one.
#include "ConsoleFixture.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>

namespace {
// PATH holds only a folder of this test's own, with the programs named.
class FakePath {
public:
    // m_old takes the current PATH before the body replaces it. Each name becomes a small script
    // in the temporary folder and PATH then holds that folder alone, so with an empty list a
    // search finds nothing, whatever this computer has installed.
    explicit FakePath(const QStringList &programs) : m_old(qgetenv("PATH"))
    {
        for (const QString &p : programs) {
            QFile f(m_dir.filePath(p));
            if (f.open(QIODevice::WriteOnly)) {
                f.write("#!/bin/sh\nexit 0\n");
                f.close();
                // A search along PATH passes over files that are not executable, so without the
                // owner's execute bit the program would count as missing.
                f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }
    // This body runs before m_dir removes its folder, so PATH no longer names the folder when it
    // goes.
    ~FakePath() { qputenv("PATH", m_old); }
    QString path(const QString &program) const { return m_dir.filePath(program); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};
} // namespace

// The first two tests call DesktopShellLauncher directly, one row per command; the last one goes
// through the panel's button in a started frame.
class LocalToolsTest : public QObject {
    Q_OBJECT
private slots:
    void counterpartsOfTheWindowsTools_data()
    {
        QTest::addColumn<QString>("command");   // as the panel names it
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("runs");  // program (in the fake PATH) and arguments
        QTest::newRow("terminal of another desktop") << "cmd.exe" << QStringList{"konsole"} << QStringList{"konsole"};
        // xterm stands first in the installed list, so the row passes only if the launcher applies
        // an order of its own.
        QTest::newRow("the alternatives system's terminal first")
            << "cmd.exe" << QStringList{"xterm", "x-terminal-emulator"} << QStringList{"x-terminal-emulator"};
        QTest::newRow("PowerShell where it is installed")
            << "Powershell.exe" << QStringList{"xterm", "pwsh"} << QStringList{"pwsh"};
        QTest::newRow("PowerShell's place taken by a terminal")
            << "Powershell.exe" << QStringList{"xfce4-terminal"} << QStringList{"xfce4-terminal"};
        QTest::newRow("a light text editor") << "Notepad.exe" << QStringList{"mousepad"} << QStringList{"mousepad"};
        // The fallback brings arguments of its own: Taskmgr.exe comes with none, yet the result is
        // xterm, -e, top.
        QTest::newRow("processes in a terminal when no monitor is installed")
            << "Taskmgr.exe" << QStringList{"xterm"} << QStringList{"xterm", "-e", "top"};
        // The word after the space reaches the launcher as an argument, so control.exe with
        // timedate.cpl must give systemsettings with kcm_clock.
        QTest::newRow("date and time of another desktop")
            << "control.exe timedate.cpl" << QStringList{"systemsettings"} << QStringList{"systemsettings", "kcm_clock"};
        QTest::newRow("log off an Xfce session")
            << "logoff.exe" << QStringList{"xfce4-session-logout"} << QStringList{"xfce4-session-logout", "--logout"};
    }
    void counterpartsOfTheWindowsTools()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, installed);
        QFETCH(QStringList, runs);
        FakePath path(installed);
        const QStringList parts = command.split(QLatin1Char(' '));
        QStringList expected = runs;
        // The rows cannot know the temporary folder, so the bare name is made a full path here:
        // for xterm, -e, top only the first entry changes.
        expected[0] = path.path(runs[0]);
        QCOMPARE(corvana::DesktopShellLauncher::resolve(parts[0], parts.mid(1)), expected);
    }

    void noneInstalledSaysWhichPackage_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("terminal") << "cmd.exe"
                                  << "Cannot find a terminal on this computer to stand for \"cmd.exe\". "
                                     "Install the package \"xterm\" to have it.";
        QTest::newRow("text editor") << "Notepad.exe"
                                     << "Cannot find a text editor on this computer to stand for \"Notepad.exe\". "
                                        "Install the package \"mousepad\" to have it.";
        QTest::newRow("regional settings")
            << "control.exe intl.cpl"
            << "Cannot find the regional settings on this computer to stand for \"control.exe intl.cpl\". "
               "Install the package \"gnome-control-center\" to have it.";
        QTest::newRow("iSCSI") << "iscsicpl.exe"
                               << "Cannot find an iSCSI initiator on this computer to stand for \"iscsicpl.exe\". "
                                  "Install the package \"open-iscsi\" to have it.";
        // No counterpart is known here, so the expected text ends after the command and suggests
        // no package.
        QTest::newRow("a program of no known counterpart")
            << "wf.msc" << "Cannot find \"wf.msc\" on this computer.";
    }
    void noneInstalledSaysWhichPackage()
    {
        QFETCH(QString, command);
        QFETCH(QString, text);
        FakePath path({});
        const QStringList parts = command.split(QLatin1Char(' '));
        corvana::DesktopShellLauncher launcher;
        // For a one-word command parts.mid(1) is an empty list; for "control.exe intl.cpl" it
        // holds intl.cpl, and the text must quote both words.
        QVERIFY(!launcher.startProgram(parts[0], parts.mid(1)));
        QCOMPARE(launcher.notStartedText(parts[0], parts.mid(1)), text);
    }

    // The panel's button shows the launcher's text, and starts what is installed.
    void panelButtonTellsWhatIsMissing()
    {
        ConsoleFixture fx;
        fx.start();
        // The fixture installed a fake that reports success without looking at PATH, so the
        // desktop launcher takes its place once the forms are up. The fixture's destructor clears
        // the instance again.
        corvana::ShellLauncher::setInstance(std::make_shared<corvana::DesktopShellLauncher>());
        {
            FakePath path({});
            CorvanaForm->cmdButton->click();
            QCOMPARE(fx.messages, QStringList{"Cannot find a terminal on this computer to stand for \"cmd.exe\". "
                                              "Install the package \"xterm\" to have it."});
        }
        // The message of the first click must go, or the check for no messages below would fail on
        // it.
        fx.messages.clear();
        {
            FakePath path({"xterm"});
            CorvanaForm->cmdButton->click();
            QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.join('\n')));
        }
    }
};

CORVANA_TEST(LocalToolsTest)
#include "tst_LocalTools.moc"
