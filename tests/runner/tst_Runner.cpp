// A test executable whose test fails by an exception, a crash or a teardown that cannot end
// ends with a failure and says so, and does not hang until the test runner's time-out.
#include "support/TestRegistry.h"

#include <QProcess>
#include <QTest>

// Starts the helper executable once per row, with RUNNER_CASE choosing how it fails, and checks
// how it ended, what it printed and which of its classes ran. The helper is a separate process
// because a crash or a blocked teardown would otherwise take this test down with it.
class RunnerTest : public QObject {
    Q_OBJECT
private slots:
    void failingTestEndsItsExecutable_data()
    {
        QTest::addColumn<QString>("runnerCase");
        QTest::addColumn<bool>("crashes"); // ends by a signal rather than an exit code
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<bool>("laterClassesRun");
        QTest::newRow("exception") << "throw" << false << 1
                                   << QStringList{"Caught unhandled exception",
                                                  "FailingClass: an exception left the test class: thrown on purpose"}
                                   << true;
        QTest::newRow("exception while a command waits for a stopped clock")
            << "throw-during-wait" << false << 1
            << QStringList{"Caught unhandled exception",
                           "FailingClass: an exception left the test class: thrown on purpose during a wait"}
            << true;
        // The exit code of this row is not compared, and no text is asked for. The crash ends the
        // process, so the last class must not report a pass.
        QTest::newRow("crash") << "crash" << true << 0 << QStringList{} << false;
        QTest::newRow("teardown that cannot end")
            << "stuck-teardown" << false << 3
            << QStringList{"FAIL!  : the teardown of the stuck fixture did not end within 300 ms"} << false;
    }
    void failingTestEndsItsExecutable()
    {
        QFETCH(QString, runnerCase);
        QFETCH(bool, crashes);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
        QFETCH(bool, laterClassesRun);

        QProcess helper;
        // setProcessEnvironment() replaces the whole environment, so the copy keeps what the
        // helper inherits, such as library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RUNNER_CASE", runnerCase);
        // The teardown row expects this same number in its message; change both together.
        env.insert("CORVANA_TEST_TEARDOWN_MS", "300");
        helper.setProcessEnvironment(env);
        // Puts standard error into the same stream, so that readAll() returns both.
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(QStringLiteral(RUNNER_HELPER), {});
        QVERIFY2(helper.waitForStarted(10000), qPrintable(helper.errorString()));
        // A generous bound: the helper takes a second; a hanging one never ends.
        const bool finished = helper.waitForFinished(120000);
        if (!finished)
            helper.kill();
        // Read before the checks, so that each failure message can show the end of the output.
        const QString out = QString::fromLocal8Bit(helper.readAll());
        QVERIFY2(finished, qPrintable(QStringLiteral("still running:\n") + out.right(4000)));
        if (crashes) {
            // Either an end by a signal or a non-zero exit code counts as a crash.
            QVERIFY2(helper.exitStatus() == QProcess::CrashExit || helper.exitCode() != 0, qPrintable(out.right(4000)));
        } else {
            QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
            QVERIFY2(helper.exitCode() == exitCode, qPrintable(QString::number(helper.exitCode()) + "\n" + out.right(4000)));
        }
        for (const QString &text : said)
            QVERIFY2(out.contains(text), qPrintable(text + QStringLiteral(" missing from:\n") + out.right(4000)));
        QVERIFY2(out.contains("PASS   : FirstClass::passes()"), qPrintable(out.right(4000)));
        // Compared in both directions: where later classes must not run, a pass of LastClass is a
        // failure.
        QCOMPARE(out.contains("PASS   : LastClass::passes()"), laterClassesRun);
    }
};

CORVANA_TEST(RunnerTest)
#include "tst_Runner.moc"
