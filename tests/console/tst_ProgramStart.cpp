// Start-up: the version texts of the splash window and the frame, the splash timer on the
// injectable clock, and "About".
#include "console/frame/OwnedForms.h"
#include "ConsoleFixture.h"
#include "platform/runtime/ClockTimer.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

namespace {
// A main content form whose creation takes a while and keeps the GUI running, as loading
// the hosts and connecting the local computer does.
class SlowMainF final : public TCorvanaMainF {
public:
    SlowMainF(corvana::ManualClock &clock, bool &splashClosedWithoutMainForm)
    {
        // The work itself: a wait that keeps processing the GUI's messages.
        for (int step = 0; step < 400 && SplashForm && SplashForm->isVisible(); ++step) {
            clock.advanceMs(250);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        splashClosedWithoutMainForm = SplashForm && !SplashForm->isVisible() && !ApplicationMainForm();
    }
};

bool writeFile(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    f.write(text.toUtf8());
    return true;
}
} // namespace

class ProgramStartTest : public QObject {
    Q_OBJECT
private slots:
    void versionTexts_data()
    {
        QTest::addColumn<QString>("registry"); // empty: no registry file at all
        QTest::addColumn<bool>("hasFileVersion");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("panel");

        const QString velmora21 = QStringLiteral("[SOFTWARE\\Zendrik\\Velmora]\nVersion=2.1\n");
        QTest::newRow("stored version and file version")
            << velmora21 << true << "Version (Beta) 2.1 (2.1.0.64)" << "Velmora (Version: 2.1)"
            << "Installed Version: 2.1 (2.1.0.64)";
        QTest::newRow("no registry file") << QString() << true << "Version 2.0 beta" << "Velmora (Version: )"
                                          << "Installed Version:  (2.1.0.64)";
        QTest::newRow("other keys only")
            << QStringLiteral("[SOFTWARE\\Zendrik]\nVersion=9.9\n[SOFTWARE\\Zendrik\\Velmora\\Sub]\nVersion=8\n")
            << true << "Version 2.0 beta" << "Velmora (Version: )" << "Installed Version:  (2.1.0.64)";
        QTest::newRow("key without the value, other case")
            << QStringLiteral("; written by the installer\n[software\\zendrik\\velmora]\nPath=/opt\n") << true
            << "Version (Beta)  (2.1.0.64)" << "Velmora (Version: )" << "Installed Version:  (2.1.0.64)";
        QTest::newRow("stored version, no fixed file information")
            << QStringLiteral("[SOFTWARE\\Zendrik\\Velmora]\nversion = 1.0\n") << false << "Version (Beta) 1.0 ()"
            << "Velmora (Version: 1.0)" << "Installed Version: 1.0 ()";
    }

    void versionTexts()
    {
        QFETCH(QString, registry);
        QFETCH(bool, hasFileVersion);
        ConsoleFixture fx;
        const QString folder = fx.dir.filePath(QStringLiteral("config/Zendrik"));
        const QString file = folder + QStringLiteral("/local-registry.ini");
        if (!registry.isEmpty())
            QVERIFY(writeFile(file, registry));
        fx.useRegistryFile(file);
        if (hasFileVersion)
            fx.version->version = corvana::VersionResource::FileVersion{2, 1, 0, 64};

        fx.start();

        QFETCH(QString, label);
        QFETCH(QString, caption);
        QFETCH(QString, panel);
        QCOMPARE(SplashForm->VerLabel->text(), label);
        QCOMPARE(CorvanaForm->windowTitle(), caption);
        QCOMPARE(CorvanaForm->versionPanel->text(), panel);
        QCOMPARE(CorvanaForm->infoPanel->text(), QString());
        QCOMPARE(ApplicationTitle(), QStringLiteral("Zendrik Corvana"));
        // The title must not reach the platform's display name, which the desktop appends to
        // every window's title bar: the caption reads as it stands.
        QVERIFY(QGuiApplication::applicationDisplayName() != ApplicationTitle());
        // Reading the version creates nothing.
        if (registry.isEmpty())
            QVERIFY(!QFileInfo::exists(folder));
        else
            QCOMPARE(QFile(file).size(), qint64(registry.toUtf8().size()));
    }

    void splashClosesOnTheClockDuringStartUp()
    {
        ConsoleFixture fx;
        bool closedWithoutMainForm = false;
        TCorvanaForm::SetMainContentFactory([&] { return new SlowMainF(*fx.clock, closedWithoutMainForm); });

        CreateProgramForms();
        QVERIFY2(closedWithoutMainForm, "the splash timer did not run while the main content form was created");
        QVERIFY(!CorvanaForm->isVisible()); // nothing to show while the frame was still being made

        QCoreApplication::processEvents();
        CorvanaForm->show(); // the message loop shows the main window
        QVERIFY(CorvanaForm->isVisible());
        QVERIFY(SplashForm && SplashForm->isHidden());
    }

    void splashTimerFiresAfterThreeSeconds()
    {
        ConsoleFixture fx;
        fx.start();
        QVERIFY(SplashForm->isVisible());
        QCOMPARE(SplashForm->closeTimer->Interval(), 3000);

        fx.clock->advanceMs(2999);
        waitForClockTicks();
        QVERIFY(SplashForm->isVisible());

        fx.clock->advanceMs(1);
        QTRY_VERIFY_WITH_TIMEOUT(SplashForm->isHidden(), 5000);
        QVERIFY(!SplashForm->closeTimer->Enabled());
        QVERIFY(CorvanaForm->isVisible());
    }

    void aboutShowsTheSplashUntilItsPictureIsClicked()
    {
        ConsoleFixture fx;
        fx.useRegistryFile(fx.dir.filePath(QStringLiteral("r.ini")));
        QVERIFY(writeFile(fx.dir.filePath(QStringLiteral("r.ini")), "[SOFTWARE\\Zendrik\\Velmora]\nVersion=2.1\n"));
        fx.version->version = corvana::VersionResource::FileVersion{2, 1, 0, 64};
        fx.start();
        fx.clock->advanceMs(3000);
        QTRY_VERIFY_WITH_TIMEOUT(SplashForm->isHidden(), 5000);
        TSplashForm *const splash = SplashForm;

        CorvanaForm->aboutAction->trigger();
        QCOMPARE(SplashForm, splash); // the same window, not a new one
        QVERIFY(SplashForm->isVisible());
        QCOMPARE(SplashForm->VerLabel->text(), QStringLiteral("Version (Beta) 2.1 (2.1.0.64)"));

        fx.clock->advanceMs(60000);
        waitForClockTicks();
        QVERIFY2(SplashForm->isVisible(), "the About window closed by itself");

        QTest::mouseClick(SplashForm->pictureLabel, Qt::LeftButton);
        QVERIFY(SplashForm->isHidden());
        QVERIFY(CorvanaForm->isVisible());
    }

private:
    // Waits until every clock timer has looked at the clock: a probe that fires on each of its
    // ticks has fired three times, two whole periods of any other timer.
    static void waitForClockTicks()
    {
        TClockTimer probe;
        int fired = 0;
        connect(&probe, &TClockTimer::Timer, &probe, [&] { ++fired; });
        probe.SetInterval(0);
        probe.SetEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(fired >= 3, 5000);
    }
};

CORVANA_TEST(ProgramStartTest)
#include "tst_ProgramStart.moc"
