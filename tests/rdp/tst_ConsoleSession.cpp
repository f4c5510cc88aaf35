// The console client against the simulated hosts' console service, over the loopback: a
// real RDP connection each time (TLS, the pre-connection PDU, the logon information).
#include "ConsoleLab.h"

#include "support/TestRegistry.h"

#include "console/consoleclient/RdpSession.h"

#include <QSignalSpy>


using namespace rdptest;
using corvana::ConsoleClient;


// Runs a ConsoleClient against a ConsoleLab and compares both ends: what the client signals and
// draws, and what the host recorded in lastSession(). Each test builds its lab before its client,
// so the client is destroyed first, while its host still exists. Connect() returns before the
// session is up, so results are polled with QTRY macros, which keep the event loop running for up
// to 20 seconds. Signal spies are attached before Connect() so that no early signal is missed. A
// function ending in _data supplies the rows for the test of the same name.
class ConsoleSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { privateFreeRdpConfig(); }

    void firstFrameShowsTheMachinesScreen()
    {
        ConsoleLab lab;
        auto c = newClient(kWeb01);
        QSignalSpy connected(c.get(), &ConsoleClient::OnConnected);
        QSignalSpy loggedOn(c.get(), &ConsoleClient::OnLoginComplete);
        QSignalSpy user(c.get(), &ConsoleClient::OnUserNameAcquired);
        c->Connect();
        QCOMPARE(c->Connected(), ConsoleClient::IsConnecting); // Connect() does not wait
        // A non-null image proves only that there is something to show; its content is polled for
        // further down.
        QTRY_VERIFY_WITH_TIMEOUT(!c->ScreenImage().isNull(), 20000);
        QCOMPARE(connected.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(loggedOn.count(), 1, 20000);
        // value() gives an empty default if the signal never came, so the comparison fails instead
        // of reading past the end of a list.
        QCOMPARE(user.value(0).value(0).toString(), QStringLiteral("LAB\\admin"));
        QCOMPARE(c->DesktopSize(), QSize(1024, 768));
        const QImage want = lab.expectedScreen(kWeb01);
        // firstDifference() gives an empty text when the images match. The client's image is
        // fetched anew on each poll, so screen updates that arrive late still count.
        QTRY_VERIFY2_WITH_TIMEOUT(firstDifference(c->ScreenImage(), want).isEmpty(),
                                  qPrintable(firstDifference(c->ScreenImage(), want)), 20000);
        // The drawn widget shows it too, unscaled.
        const QImage shown = c->View()->grab().toImage();
        // The mask drops the alpha byte, so only red, green and blue are compared.
        QCOMPARE(shown.pixel(10, 10) & 0xFFFFFF, want.pixel(10, 10) & 0xFFFFFF);
        // Smart sizing scales the whole desktop into the widget: the bottom band shows.
        c->SetSmartSizing(true);
        c->resize(512, 384);
        const QImage scaled = c->View()->grab().toImage();
        QCOMPARE(scaled.size(), QSize(512, 384));
        // The widget now has half the desktop's width and height, so its pixel (40, 380) shows
        // desktop pixel (80, 760).
        QCOMPARE(scaled.pixel(40, 380) & 0xFFFFFF, want.pixel(80, 760) & 0xFFFFFF);
        // Keeps the check above meaningful: an unscaled view would show desktop pixel (40, 380)
        // there, and would pass too if both had the same colour.
        QVERIFY((want.pixel(80, 760) & 0xFFFFFF) != (want.pixel(40, 380) & 0xFFFFFF));
        // A copy of the host's record, so the checks below all look at the same moment.
        const auto facts = lab.lastSession();
        QVERIFY(facts.preconnectionPdu);
        QCOMPARE(facts.blob, kWeb01);
        QCOMPARE(facts.user, QStringLiteral("LAB\\admin"));
        QVERIFY(facts.loggedOn);
    }

    void typedKeysReachTheMachine()
    {
        ConsoleLab lab;
        auto c = newClient(kWeb01);
        c->Connect();
        QTRY_VERIFY_WITH_TIMEOUT(!c->ScreenImage().isNull(), 20000);
        c->View()->setFocus();
        QTest::keyClick(c->View(), Qt::Key_H);
        QTest::keyClick(c->View(), Qt::Key_I, Qt::ShiftModifier); // Shift goes down and up around it
        QTest::keyClick(c->View(), Qt::Key_1, Qt::ShiftModifier);
        QTest::keyClick(c->View(), Qt::Key_Space);
        QTest::keyClick(c->View(), Qt::Key_Backspace);
        // The text grows from h to hI to hI!, then gains a space that the backspace takes away
        // again.
        QTRY_COMPARE_WITH_TIMEOUT(lab.lastSession().typed, QStringLiteral("hI!"), 20000);
        hostsim::ConsoleInputState typed;
        typed.typed = QStringLiteral("hI!");
        // The expected screen is drawn from the same typed text, so this also proves that the
        // result of the keys travels back to the client.
        const QImage want = lab.expectedScreen(kWeb01, typed);
        QTRY_VERIFY2_WITH_TIMEOUT(firstDifference(c->ScreenImage(), want).isEmpty(),
                                  qPrintable(firstDifference(c->ScreenImage(), want)), 20000);
    }

    void ctrlAltDelBringsTheLogonScreen_data()
    {
        QTest::addColumn<bool>("hotKey");
        QTest::newRow("the console's command") << false;
        QTest::newRow("Ctrl+Alt+Insert") << true;
    }
    void ctrlAltDelBringsTheLogonScreen()
    {
        QFETCH(bool, hotKey);
        ConsoleLab lab;
        auto c = newClient(kWeb01);
        c->Connect();
        QTRY_VERIFY_WITH_TIMEOUT(!c->ScreenImage().isNull(), 20000);
        if (hotKey) {
            c->View()->setFocus();
            // Control and Alt are pressed without a release, so both are down when Insert is
            // clicked, and are let go in reverse order. Each call names the modifiers held at that
            // moment.
            QTest::keyPress(c->View(), Qt::Key_Control);
            QTest::keyPress(c->View(), Qt::Key_Alt, Qt::ControlModifier);
            QTest::keyClick(c->View(), Qt::Key_Insert, Qt::ControlModifier | Qt::AltModifier);
            QTest::keyRelease(c->View(), Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
            QTest::keyRelease(c->View(), Qt::Key_Control, Qt::ControlModifier);
        } else {
            c->SendCtrlAltDel();
        }
        QTRY_COMPARE_WITH_TIMEOUT(lab.lastSession().screen, hostsim::ConsoleScreenKind::Logon, 20000);
        const QPoint panel = hostsim::ConsoleLogonPanelArea().topLeft() + QPoint(4, 4);
        // The host's record can change before the client has drawn the new screen, so the pixel is
        // polled as well.
        QTRY_COMPARE_WITH_TIMEOUT(c->ScreenImage().pixel(panel) & 0xFFFFFF, hostsim::ConsoleLogonPanelColour() & 0xFFFFFF,
                                  20000);
    }

    void wrongPasswordEndsWithTheLogonFailure()
    {
        ConsoleLab lab;
        auto c = newClient(kWeb01, QStringLiteral("not the password"));
        QSignalSpy logonError(c.get(), &ConsoleClient::OnLogonError);
        QSignalSpy disconnected(c.get(), &ConsoleClient::OnDisconnected);
        c->Connect();
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 20000);
        QCOMPARE(disconnected.value(0).value(0).toInt(), corvana::kConsoleReasonLogonFailed);
        QVERIFY(!disconnected.value(0).value(1).toString().isEmpty());
        // Compared without waiting: the logon error has to have arrived by the time the
        // disconnection is seen.
        QCOMPARE(logonError.count(), 1);
        QCOMPARE(c->Connected(), ConsoleClient::NotConnected);
        QVERIFY(c->ScreenImage().isNull());
        QVERIFY(lab.lastSession().logonFailed);
        QVERIFY(!lab.lastSession().loggedOn);
        // The handler of the disconnection may connect again at once, with new credentials.
        c->SetClearTextPassword(QStringLiteral("pw"));
        c->Connect();
        // The image was null after the failed attempt, so one that appears now comes from the
        // second connection.
        QTRY_VERIFY_WITH_TIMEOUT(!c->ScreenImage().isNull(), 20000);
    }

    void blobNamingNoRunningMachineIsRefused_data()
    {
        QTest::addColumn<QString>("blob");
        QTest::newRow("a stopped machine") << kBuild02;
        QTest::newRow("no machine of the host") << QStringLiteral("00000000-0000-0000-0000-000000000000");
        QTest::newRow("no blob") << QString();
    }
    void blobNamingNoRunningMachineIsRefused()
    {
        QFETCH(QString, blob);
        ConsoleLab lab;
        auto c = newClient(blob);
        QSignalSpy disconnected(c.get(), &ConsoleClient::OnDisconnected);
        c->Connect();
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 20000);
        // The client has to pass on the host's own code and text, not a general connection error.
        QCOMPARE(disconnected.value(0).value(0).toInt(), int(hostsim::kConsoleMachineNotFound));
        QCOMPARE(disconnected.value(0).value(1).toString(), QStringLiteral("The target endpoint could not be found."));
        QCOMPARE(lab.lastSession().endedWith, hostsim::kConsoleMachineNotFound);
        QVERIFY(c->ScreenImage().isNull());
    }

    void machineStoppedOnTheHostEndsTheSession()
    {
        ConsoleLab lab;
        auto c = newClient(kWeb01);
        QSignalSpy disconnected(c.get(), &ConsoleClient::OnDisconnected);
        c->Connect();
        QTRY_VERIFY_WITH_TIMEOUT(!c->ScreenImage().isNull(), 20000);
        lab.setState(kWeb01, 3);
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 20000);
        QCOMPARE(disconnected.value(0).value(0).toInt(), int(hostsim::kConsoleMachineStopped));
        QCOMPARE(lab.lastSession().endedWith, hostsim::kConsoleMachineStopped);
        QCOMPARE(c->Connected(), ConsoleClient::NotConnected);
    }

    void pausedMachineKeepsItsLastFrame()
    {
        ConsoleLab lab;
        auto c = newClient(kWeb01);
        c->Connect();
        QTRY_VERIFY_WITH_TIMEOUT(!c->ScreenImage().isNull(), 20000);
        // An acknowledged frame shows that the first picture has made the whole round trip before
        // the machine is paused.
        QTRY_VERIFY_WITH_TIMEOUT(lab.lastSession().framesAcknowledged >= 1, 20000);
        lab.setState(kWeb01, 32768);
        // Once the session has seen the pause, a key no longer changes what the client shows.
        const quint64 looked = lab.lastSession().looks;
        // More than looked + 1 means two further looks: from 5, the wait ends at 7. The first may
        // have begun before the state changed; the second began after it.
        QTRY_VERIFY_WITH_TIMEOUT(lab.lastSession().looks > looked + 1, 20000);
        const quint64 frames = lab.lastSession().framesSent;
        const QImage before = c->ScreenImage();
        c->View()->setFocus();
        QTest::keyClick(c->View(), Qt::Key_X);
        // One click makes two events, the press and the release. Waiting for both shows that the
        // key did reach the host, so an unchanged picture is not due to a lost key.
        QTRY_VERIFY_WITH_TIMEOUT(lab.lastSession().keyEvents >= 2, 20000);
        const quint64 lookedAfterKey = lab.lastSession().looks;
        QTRY_VERIFY_WITH_TIMEOUT(lab.lastSession().looks > lookedAfterKey + 1, 20000);
        // Two looks have passed since the key, so the session had its chance to send a frame and
        // did not.
        QCOMPARE(lab.lastSession().framesSent, frames);
        QVERIFY(firstDifference(c->ScreenImage(), before).isEmpty());
        QCOMPARE(c->Connected(), ConsoleClient::IsConnected);
        // Resumed, the screen moves on with what was typed meanwhile.
        lab.setState(kWeb01, 2);
        QTRY_VERIFY_WITH_TIMEOUT(lab.lastSession().framesSent > frames, 20000);
    }

    void disconnectAskedForIsReasonOne()
    {
        ConsoleLab lab;
        auto c = newClient(kWeb01);
        QSignalSpy disconnected(c.get(), &ConsoleClient::OnDisconnected);
        c->Connect();
        QTRY_VERIFY_WITH_TIMEOUT(!c->ScreenImage().isNull(), 20000);
        c->Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 20000);
        QCOMPARE(disconnected.value(0).value(0).toInt(), corvana::kConsoleReasonLocal);
        // The client's signal and the host's record come from different ends of the connection, so
        // the host's end is waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(lab.lastSession().ended, 20000);
    }

    void destroyingTheClientEndsItsSession_data()
    {
        QTest::addColumn<bool>("waitForFrame");
        QTest::newRow("while it connects") << false;
        QTest::newRow("while frames come") << true;
    }
    void destroyingTheClientEndsItsSession()
    {
        QFETCH(bool, waitForFrame);
        ConsoleLab lab;
        // Taken before the client exists, so the wait below asks for a return to this number
        // rather than for zero.
        const int before = corvana::RdpSession::Running();
        {
            // The inner scope destroys the client while the lab lives on to record the end of the
            // session.
            auto c = newClient(kWeb01);
            c->Connect();
            QCOMPARE(c->Connected(), ConsoleClient::IsConnecting);
            if (waitForFrame)
                QTRY_VERIFY_WITH_TIMEOUT(!c->ScreenImage().isNull(), 20000);
        } // gone at once; its session ends on its own thread
        QTRY_COMPARE_WITH_TIMEOUT(corvana::RdpSession::Running(), before, 20000);
        // A client destroyed while connecting may never have reached the host. An empty session
        // list is therefore accepted, and is tested first so that lastSession() is not asked when
        // there is none.
        QTRY_VERIFY_WITH_TIMEOUT(lab.server().Sessions().isEmpty() || lab.lastSession().ended, 20000);
    }
};

CORVANA_TEST(ConsoleSessionTest)
#include "tst_ConsoleSession.moc"
