// The built program itself: it starts under the offscreen platform, shows its main window
// and closes cleanly through the frame's normal close.
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class ProgramRunTest : public QObject {
    Q_OBJECT
private slots:
    void startsShowsTheMainWindowAndCloses_data()
    {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no product version") << QString() << "Velmora (Version: )";
        QTest::newRow("product version stored")
            << "[SOFTWARE\\Zendrik\\Velmora]\nVersion=3.4\n" << "Velmora (Version: 3.4)";
    }

    void startsShowsTheMainWindowAndCloses()
    {
        QFETCH(QString, registry);
        QFETCH(QString, caption);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        if (!registry.isEmpty()) {
            QVERIFY(QDir().mkpath(home.filePath(".config/Zendrik")));
            QFile f(home.filePath(".config/Zendrik/local-registry.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(registry.toUtf8());
        }

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_CONFIG_DIRS", home.filePath("etc-xdg"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("CORVANA_AUTOCLOSE_MS", "100");
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(CORVANA_EXE), {});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        const bool finished = program.waitForFinished(60000);
        if (!finished)
            program.kill();
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(finished, qPrintable(out + err));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, qPrintable(out + err));
        QVERIFY2(out.contains("corvana: main window shown: " + caption + "\n"), qPrintable(out + err));
        QVERIFY2(out.contains("corvana: closed\n"), qPrintable(out + err));
    }
};

CORVANA_TEST(ProgramRunTest)
#include "tst_ProgramRun.moc"
