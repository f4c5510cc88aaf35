// The built program itself: it starts under the offscreen platform, shows its main window
// and closes cleanly through the frame's normal close.
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Starts the built executables as child processes and judges them from outside, by exit state and
// by the lines they print. Each row makes a temporary home folder, environment() points the
// child's home and configuration paths at it, and run() starts the program, waits and returns a
// Run for the checks. What a row needs on disk, a stored registry, an install run or a screen
// description, has to be in place before the main program starts. No state passes between rows, as
// each folder goes away with its test function.
class ProgramRunTest : public QObject {
    Q_OBJECT
private slots:
    void startsShowsTheMainWindowAndCloses_data()
    {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<bool>("installed"); // the install step ran first
        QTest::addColumn<QString>("caption");
        // With neither a stored version nor an install run, the caption keeps its frame around an
        // empty version.
        QTest::newRow("no product version") << QString() << false << "Velmora (Version: )";
        QTest::newRow("product version stored")
            << "[SOFTWARE\\Zendrik\\Velmora]\nVersion=3.4\n" << false << "Velmora (Version: 3.4)";
        QTest::newRow("product version written by the install step")
            << QString() << true << "Velmora (Version: " CORVANA_PRODUCT_VERSION ")";
    }

    void startsShowsTheMainWindowAndCloses()
    {
        QFETCH(QString, registry);
        QFETCH(bool, installed);
        QFETCH(QString, caption);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (!registry.isEmpty()) {
            QVERIFY(QDir().mkpath(home.filePath(".config/Zendrik")));
            // The file's scope ends with this block, so its destructor flushes and closes it
            // before any program starts and reads it.
            QFile f(home.filePath(".config/Zendrik/local-registry.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(registry.toUtf8());
        }
        const QProcessEnvironment env = environment(home);
        // Both programs get the same env, so whatever the install step stores under this home is
        // there for the main program.
        if (installed)
            QCOMPARE(run(CORVANA_SETUP_EXE, {QStringLiteral("install")}, env).exitCode, 0);

        const Run r = run(CORVANA_EXE, {}, env);
        // This check comes first because a Run whose program never started still holds NormalExit
        // as its status.
        QVERIFY2(r.finished, qPrintable(r.out));
        QCOMPARE(r.status, QProcess::NormalExit);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        QVERIFY2(r.out.contains("corvana: main window shown: " + caption + "\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains("corvana: closed\n"), qPrintable(r.out));
    }

    // The first window takes a good share of the screen it opens on, whatever its size (the
    // design size left about 130 pixels of tree), and stays within it.
    void firstWindowFitsItsScreen_data()
    {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<int>("screenHeight");
        QTest::newRow("full HD") << 1920 << 1080;
        QTest::newRow("large") << 2560 << 1440;
        QTest::newRow("smaller than the design size") << 800 << 600;
    }
    void firstWindowFitsItsScreen()
    {
        QFETCH(int, screenWidth);
        QFETCH(int, screenHeight);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QFile screens(home.filePath("screens.json"));
        QVERIFY(screens.open(QIODevice::WriteOnly));
        screens.write(QStringLiteral(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1, "height": %2,
                                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                          .arg(screenWidth)
                          .arg(screenHeight)
                          .toUtf8());
        // Closing writes out the buffered text; the child could otherwise read an empty or partial
        // description.
        screens.close();
        QProcessEnvironment env = environment(home);
        // Replaces the plain "offscreen" that environment() set, so the platform takes its one
        // screen from the file.
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName());
        const Run r = run(CORVANA_EXE, {}, env);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.out));
        const QRegularExpression size(QStringLiteral("corvana: main window size: (\\d+)x(\\d+) of the screen's (\\d+)x(\\d+)"));
        const QRegularExpressionMatch m = size.match(r.out);
        // Without a match all four numbers would be 0, and both size checks below would pass on
        // them.
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
        const int sw = m.captured(3).toInt(), sh = m.captured(4).toInt();
        QVERIFY2(w <= sw && h <= sh, qPrintable(m.captured(0)));
        // At least 70 percent each way in whole numbers: a reported screen of 1920x1080 needs a
        // window of 1344x756 or more.
        QVERIFY2(w * 10 >= sw * 7 && h * 10 >= sh * 7, qPrintable(m.captured(0)));
    }

private:
    struct Run {
        bool finished = false;
        QProcess::ExitStatus status = QProcess::NormalExit;
        int exitCode = -1;
        QString out;
    };

    // Starts from the caller's environment, so library and tool paths still work, then replaces
    // the entries that would lead to the user's own files.
    static QProcessEnvironment environment(const QTemporaryDir &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_CONFIG_DIRS", home.filePath("etc-xdg"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("CORVANA_AUTOCLOSE_MS", "100");
        env.remove("CORVANA_SETTINGS_DIR");
        return env;
    }

    // Blocks until the program ends by itself, 60 seconds at most; nothing here asks it to close.
    // A failed start returns the default Run: not finished, exit code -1, no output.
    static Run run(const char *program, const QStringList &args, const QProcessEnvironment &env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        // One stream for both outputs, so a message is found whichever of them it was written to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString::fromLocal8Bit(program), args);
        Run r;
        if (!p.waitForStarted(10000))
            return r;
        r.finished = p.waitForFinished(60000);
        if (!r.finished)
            p.kill();
        r.status = p.exitStatus();
        r.exitCode = p.exitCode();
        r.out = QString::fromLocal8Bit(p.readAll());
        return r;
    }
};

CORVANA_TEST(ProgramRunTest)
#include "tst_ProgramRun.moc"
