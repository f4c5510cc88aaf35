// The console's parts that need no connection: the settings each mode writes into FreeRDP,
// the disconnect reasons, the pre-connection PDU, the keys.
#include "console/consoleclient/ConsoleClient.h"
#include "console/consoleclient/ConsoleConnection.h"
#include "console/consoleclient/ConsoleKeys.h"
#include "console/consoleclient/ConsoleReasons.h"
#include "platform/consoleroutes/ConsoleRoutes.h"
#include "platform/hostsim/console/ConsoleScreen.h"
#include "platform/hostsim/console/PreconnectionPdu.h"
#include "support/TestRegistry.h"

#include <freerdp/error.h>
#include <freerdp/settings.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QtEndian>
#include <memory>

using corvana::ConsoleConnection;
using corvana::ConsoleMode;

namespace {

// Owns the settings through FreeRDP's own free function, since plain delete would not release what
// they hold. The flags value 0 asks for client settings.
std::unique_ptr<rdpSettings, void (*)(rdpSettings *)> newSettings()
{
    return {freerdp_settings_new(0), freerdp_settings_free};
}

// A string that was never set reads as empty, because fromUtf8 turns a null pointer into a null
// QString; the check that the service class is empty depends on this.
QString text(rdpSettings *s, size_t id) { return QString::fromUtf8(freerdp_settings_get_string(s, id)); }

// The fields left alone keep ConsoleConnection's defaults, and the expectations of both mode tests
// rest on them. The user name carries its domain, so the tests can also see it being split.
ConsoleConnection webConsole(const QString &server)
{
    ConsoleConnection c;
    c.server = server;
    c.userName = QStringLiteral("LAB\\admin");
    c.password = QStringLiteral("pw");
    c.preconnectionBlob = QStringLiteral("6A1E2C0B-3F4D-4E5A-9B8C-7D6E5F4A3B21");
    c.authenticationServiceClass = QStringLiteral("Microsoft Virtual Console Service");
    return c; // the console tab's values: port 2179, CredSSP on, no negotiation
}

// Builds a pre-connection PDU in little-endian order: size at byte 0, flags at 4, version at 8, id
// at 12, then for version 2 the character count at 16 and UTF-16 text from 18. Size, count and
// text are set independently, so a row can make them contradict each other.
QByteArray pdu(quint32 size, quint32 version, const QString &blob, int terminators = 1, quint32 flags = 0)
{
    // At least 16 bytes, so that put32 stays inside the buffer even for a size of 12. The zero
    // fill also supplies the terminators, which are never written.
    QByteArray d(int(std::max<quint32>(size, 16)), 0); // the fixed fields, cut to size below
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, d.data() + at); };
    put32(0, size);
    put32(4, flags);
    put32(8, version);
    put32(12, 0);
    if (version == 2 && size >= 18) {
        // The count includes the terminators: the 36 characters of a machine id and one terminator
        // give 37.
        const int cch = int(blob.size()) + terminators;
        qToLittleEndian<quint16>(quint16(cch), d.data() + 16);
        // The bound covers both bytes of a character, so text longer than the stated size is cut
        // off instead of written past the buffer.
        for (int i = 0; i < blob.size() && 18 + 2 * i + 1 < d.size(); ++i)
            qToLittleEndian<quint16>(blob.at(i).unicode(), d.data() + 18 + 2 * i);
    }
    d.truncate(int(size));
    return d;
}

// The size that fits the blob exactly: for 36 characters 18 + 2 * 37 = 92 bytes, 94 with two
// terminators and 90 with none.
quint32 v2Size(const QString &blob, int terminators = 1) { return quint32(18 + 2 * (blob.size() + terminators)); }

} // namespace

// Calls the console's parts directly with made-up input and compares what comes back; no test
// opens a connection. Most are tables, where a _data function fills the rows and its namesake runs
// once for each. The route table is shared by the whole process, so cleanup() has to empty it
// between tests.
class ConsolePartsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one, so
    // the HV1 route cannot redirect a later test.
    void cleanup() { corvana::ConsoleRoutes::Clear(); }

    // The one switch between the two ways to a machine's console, as FreeRDP sees it.
    void realHostGetsTheVirtualMachineConsoleMode()
    {
        // No route is set for this name, and that alone makes ResolveConsoleTarget choose the
        // virtual machine mode.
        const ConsoleConnection c = webConsole(QStringLiteral("hv2.corp.example"));
        const auto target = corvana::ResolveConsoleTarget(c);
        QCOMPARE(target.mode, ConsoleMode::VirtualMachineConsole);
        auto s = newSettings();
        QVERIFY(corvana::ApplyConsoleSettings(s.get(), c, target));
        QCOMPARE(text(s.get(), FreeRDP_ServerHostname), QStringLiteral("hv2.corp.example"));
        QCOMPARE(freerdp_settings_get_uint32(s.get(), FreeRDP_ServerPort), 2179u);
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_VmConnectMode));
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_SendPreconnectionPdu));
        QCOMPARE(text(s.get(), FreeRDP_PreconnectionBlob), c.preconnectionBlob);
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_NlaSecurity));
        QVERIFY(!freerdp_settings_get_bool(s.get(), FreeRDP_NegotiateSecurityLayer));
        QCOMPARE(text(s.get(), FreeRDP_AuthenticationServiceClass), c.authenticationServiceClass);
        // LAB\admin is split at the backslash; FreeRDP takes the user and the domain as separate
        // settings.
        QCOMPARE(text(s.get(), FreeRDP_Username), QStringLiteral("admin"));
        QCOMPARE(text(s.get(), FreeRDP_Domain), QStringLiteral("LAB"));
        QCOMPARE(text(s.get(), FreeRDP_Password), QStringLiteral("pw"));
        // With this on, FreeRDP leaves the decision about the host's certificate to the client's
        // callback.
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_ExternalCertificateManagement));
    }

    void simulatedHostGetsThePduAndTheOrdinaryNegotiation()
    {
        // The port is arbitrary: the test only reads settings, so nothing has to listen there.
        corvana::ConsoleRoutes::Set(QStringLiteral("HV1"), 40123);
        const ConsoleConnection c = webConsole(QStringLiteral("hv1")); // names compare without case
        const auto target = corvana::ResolveConsoleTarget(c);
        QCOMPARE(target.mode, ConsoleMode::Negotiated);
        QCOMPARE(target.certificateHost, QStringLiteral("hv1"));
        QCOMPARE(target.certificatePort, quint16(2179));
        auto s = newSettings();
        QVERIFY(corvana::ApplyConsoleSettings(s.get(), c, target));
        QCOMPARE(text(s.get(), FreeRDP_ServerHostname), QStringLiteral("127.0.0.1"));
        QCOMPARE(freerdp_settings_get_uint32(s.get(), FreeRDP_ServerPort), 40123u);
        QVERIFY(!freerdp_settings_get_bool(s.get(), FreeRDP_VmConnectMode));
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_SendPreconnectionPdu));
        QCOMPARE(text(s.get(), FreeRDP_PreconnectionBlob), c.preconnectionBlob);
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_NegotiateSecurityLayer));
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_TlsSecurity));
        QVERIFY(!freerdp_settings_get_bool(s.get(), FreeRDP_NlaSecurity));
        // the password travels in the logon information
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_AutoLogonEnabled));
        // The connection does carry a service class, but it belongs to CredSSP, which this mode
        // leaves off.
        QVERIFY(text(s.get(), FreeRDP_AuthenticationServiceClass).isEmpty());
    }

    // The host has no route, so this is the virtual machine mode, which otherwise sends the PDU:
    // the blob decides, not the mode alone.
    void noBlobSendsNoPdu()
    {
        ConsoleConnection c = webConsole(QStringLiteral("hv2"));
        c.preconnectionBlob.clear();
        auto s = newSettings();
        QVERIFY(corvana::ApplyConsoleSettings(s.get(), c, corvana::ResolveConsoleTarget(c)));
        QVERIFY(!freerdp_settings_get_bool(s.get(), FreeRDP_SendPreconnectionPdu));
    }

    void disconnectReasons_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("logonFailed");
        QTest::addColumn<quint32>("errorInfo");
        QTest::addColumn<quint32>("lastError");
        QTest::addColumn<int>("reason");
        const quint32 none = FREERDP_ERROR_SUCCESS;
        // The logon flag outranks the last error: the transport failure recorded with it must not
        // hide that the logon was refused.
        QTest::newRow("logon error information") << false << true << 0u << quint32(FREERDP_ERROR_CONNECT_TRANSPORT_FAILED) << 2055;
        QTest::newRow("NLA authentication") << false << false << 0u << quint32(FREERDP_ERROR_AUTHENTICATION_FAILED) << 2055;
        QTest::newRow("NLA logon failure") << false << false << 0u << quint32(FREERDP_ERROR_CONNECT_LOGON_FAILURE) << 2055;
        QTest::newRow("wrong password") << false << false << 0u << quint32(FREERDP_ERROR_CONNECT_WRONG_PASSWORD) << 2055;
        // An end the user asked for gives 1, although FreeRDP records it as a cancelled
        // connection.
        QTest::newRow("asked for") << true << false << 0u << quint32(FREERDP_ERROR_CONNECT_CANCELLED) << 1;
        QTest::newRow("server's error information") << false << false << 0x400u << none << 0x400;
        // The macro packs an error class above the low 16 bits. The reason drops it, so 0x400
        // comes out the same here as when it arrives as error information.
        QTest::newRow("error information kept as the last error")
            << false << false << 0u << quint32(MAKE_FREERDP_ERROR(ERRINFO, 0x400)) << 0x400;
        // Errors outside the cases above pass through whole, with their class bits.
        QTest::newRow("any other error") << false << false << 0u << quint32(FREERDP_ERROR_DNS_NAME_NOT_FOUND)
                                         << int(FREERDP_ERROR_DNS_NAME_NOT_FOUND);
        QTest::newRow("ended without a word") << false << false << 0u << none << 3;
    }
    void disconnectReasons()
    {
        QFETCH(bool, local);
        QFETCH(bool, logonFailed);
        QFETCH(quint32, errorInfo);
        QFETCH(quint32, lastError);
        QFETCH(int, reason);
        // Filled by position: two bools, then two quint32 values. Swapping either pair would still
        // compile.
        const corvana::ConsoleSessionEnd end{local, logonFailed, errorInfo, lastError};
        QCOMPARE(corvana::ConsoleDisconnectReason(end), reason);
        QVERIFY(!corvana::ConsoleDisconnectText(end).isEmpty());
    }

    void preconnectionPdu_data()
    {
        using K = hostsim::PreconnectionPdu::Kind;
        const QString blob = QStringLiteral("6A1E2C0B-3F4D-4E5A-9B8C-7D6E5F4A3B21");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("blob");
        QTest::newRow("version 2") << pdu(v2Size(blob), 2, blob) << int(K::Pdu) << blob;
        // The PDU is 94 bytes and counts 38 characters; both terminators must be gone from the
        // parsed blob.
        QTest::newRow("two terminators, as FreeRDP sends it") << pdu(v2Size(blob, 2), 2, blob, 2) << int(K::Pdu) << blob;
        QTest::newRow("version 1, no blob") << pdu(16, 1, {}) << int(K::Pdu) << QString();
        // Four bytes hold just the size, 92, so the parser has to wait for more and not reject the
        // data.
        QTest::newRow("only the head so far") << pdu(v2Size(blob), 2, blob).left(4) << int(K::Incomplete) << QString();
        // These bytes start a TPKT header. Read as a PDU size they would be 0x2B000003, so the
        // parser must recognise them before it applies a size limit, or the row would come out as
        // Malformed.
        QTest::newRow("the RDP negotiation itself") << QByteArray::fromHex("0300002b26e00000") << int(K::Absent) << QString();
        QTest::newRow("too small") << pdu(12, 2, {}) << int(K::Malformed) << QString();
        // The size reads 0x00FFFFFF, and the four bytes are enough to refuse it; waiting for the
        // rest would mean some 16 million bytes.
        QTest::newRow("too large") << QByteArray::fromHex("ffffff00") << int(K::Malformed) << QString();
        QTest::newRow("unknown version") << pdu(v2Size(blob), 3, blob) << int(K::Malformed) << QString();
        QTest::newRow("flags set") << pdu(v2Size(blob), 2, blob, 1, 1) << int(K::Malformed) << QString();
        // At 90 bytes there is room for 36 characters after byte 18, but the count still says 37.
        QTest::newRow("blob longer than the PDU") << pdu(v2Size(blob) - 2, 2, blob) << int(K::Malformed) << QString();
        // Size and count agree here, 90 bytes and 36 characters, so only the missing zero at the
        // end gives it away.
        QTest::newRow("blob without its terminator") << pdu(v2Size(blob, 0), 2, blob, 0) << int(K::Malformed) << QString();
    }
    void preconnectionPdu()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, kind);
        QFETCH(QString, blob);
        const auto r = hostsim::ParsePreconnectionPdu(data);
        QCOMPARE(int(r.kind), kind);
        // The blob has a meaning for a complete PDU only; for the other kinds the column is a
        // filler.
        if (r.kind == hostsim::PreconnectionPdu::Kind::Pdu)
            QCOMPARE(r.blob, blob);
    }

    // What the simulated screen makes of a sequence of scan codes (code, extended, down).
    void simulatedKeyboard_data()
    {
        QTest::addColumn<QList<int>>("keys"); // code | 0x100 extended | 0x1000 up
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("logon");
        const int up = 0x1000, ext = 0x100;
        QTest::newRow("letters") << QList<int>{0x23, 0x23 | up, 0x17, 0x17 | up} << QStringLiteral("hi") << false;
        // Typing happens on the press, so most rows leave releases out. Shift needs its release
        // here, because the 1 after it must come out unshifted.
        QTest::newRow("shifted") << QList<int>{0x2A, 0x23, 0x2A | up, 0x02} << QStringLiteral("H1") << false;
        // Caps lock changes letters but not digits, hence H and then a plain 1.
        QTest::newRow("caps lock") << QList<int>{0x3A, 0x23, 0x02} << QStringLiteral("H1") << false;
        QTest::newRow("backspace") << QList<int>{0x23, 0x17, 0x0E} << QStringLiteral("h") << false;
        QTest::newRow("ctrl+alt+del") << QList<int>{0x1D, 0x38, 0x53 | ext} << QString() << true;
        // The keypad's Del differs only in lacking the extended flag, and it has to open the logon
        // screen as well.
        QTest::newRow("ctrl+alt+keypad del") << QList<int>{0x1D, 0x38, 0x53} << QString() << true;
        QTest::newRow("alt+del alone") << QList<int>{0x38, 0x53 | ext} << QString() << false;
        // Ctrl and Alt are released first, so Esc arrives as a plain key.
        QTest::newRow("esc leaves the logon screen") << QList<int>{0x1D, 0x38, 0x53 | ext, 0x1D | up, 0x38 | up, 0x01}
                                                     << QString() << false;
        QTest::newRow("ctrl+key types nothing") << QList<int>{0x1D, 0x1E} << QString() << false;
    }
    void simulatedKeyboard()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, typed);
        QFETCH(bool, logon);
        hostsim::ConsoleInputState input;
        // Unpacks one entry: 0x153 is code 0x53, extended and pressed, while 0x1023 is code 0x23,
        // not extended and released.
        for (int k : keys)
            input.key(quint8(k & 0xFF), (k & 0x100) != 0, !(k & 0x1000));
        QCOMPARE(input.typed, typed);
        QCOMPARE(input.logonScreen, logon);
    }

    // Qt's keys as the US keyboard's scan codes (where the desktop gives no key code).
    void keysOfQt_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("extended");
        QTest::newRow("A") << int(Qt::Key_A) << false << 0x1E << false;
        // Qt reports the shifted symbol, but a scan code names the physical key, so "!" maps to
        // the key that types 1.
        QTest::newRow("!") << int(Qt::Key_Exclam) << false << 0x02 << false;
        QTest::newRow("Insert") << int(Qt::Key_Insert) << false << 0x52 << true;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << false << 0x53 << true;
        // Shares 0x52 with Insert; the extended flag alone tells the two apart, so the keypad
        // argument must reach the lookup.
        QTest::newRow("keypad 0") << int(Qt::Key_0) << true << 0x52 << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true << 0x1C << true;
        QTest::newRow("Left") << int(Qt::Key_Left) << false << 0x4B << true;
        QTest::newRow("Shift") << int(Qt::Key_Shift) << false << 0x2A << false;
        QTest::newRow("AltGr") << int(Qt::Key_AltGr) << false << 0x38 << true;
        QTest::newRow("F12") << int(Qt::Key_F12) << false << 0x58 << false;
    }
    void keysOfQt()
    {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QFETCH(int, code);
        QFETCH(bool, extended);
        const auto scan = corvana::ScanCodeOfQtKey(key, keypad);
        QVERIFY(scan.has_value());
        QCOMPARE(int(scan->code), code);
        QCOMPARE(scan->extended, extended);
    }

    // Full screen: the view moves into a window of its own under the connection bar, and
    // back; the bar's buttons and Ctrl+Alt+Break raise the control's events.
    void fullScreen()
    {
        corvana::ConsoleClient c;
        c.resize(640, 480);
        c.show();
        // The spies have to exist before the first switch, since they record only what is emitted
        // after they are made.
        QSignalSpy entered(&c, &corvana::ConsoleClient::OnEnterFullScreenMode);
        QSignalSpy left(&c, &corvana::ConsoleClient::OnLeaveFullScreenMode);
        QSignalSpy askedToLeave(&c, &corvana::ConsoleClient::OnRequestLeaveFullScreen);
        QSignalSpy askedToGo(&c, &corvana::ConsoleClient::OnRequestGoFullScreen);
        QSignalSpy close(&c, &corvana::ConsoleClient::OnConfirmClose);
        c.SetFullScreenTitle(QStringLiteral("Web01 (Ctrl+Alt+Insert)"));
        c.SetFullScreen(true);
        QVERIFY(c.FullScreen());
        QCOMPARE(entered.count(), 1);
        // The view is moved, not copied, so its top-level window is now a different one from the
        // client's.
        QWidget *window = c.View()->window();
        QVERIFY(window != c.window());
        QVERIFY(window->isFullScreen());
        QCOMPARE(window->windowTitle(), QStringLiteral("Web01 (Ctrl+Alt+Insert)"));
        // The buttons are looked up by object name, so renaming them in the bar makes findChild
        // return null here.
        window->findChild<QToolButton *>(QStringLiteral("closeButton"))->click();
        QCOMPARE(close.count(), 1);
        QVERIFY(c.FullScreen()); // closing is the container's to decide
        // Unlike close, restore acts at once: it raises the request and also leaves full screen,
        // each signalled once.
        window->findChild<QToolButton *>(QStringLiteral("restoreButton"))->click();
        QCOMPARE(askedToLeave.count(), 1);
        QCOMPARE(left.count(), 1);
        QVERIFY(!c.FullScreen());
        QCOMPARE(c.View()->parentWidget(), &c);
        // The Break key of Ctrl+Alt+Break is sent as Qt::Key_Pause. The client enters full screen
        // itself, besides raising the request.
        QTest::keyClick(c.View(), Qt::Key_Pause, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(askedToGo.count(), 1);
        QVERIFY(c.FullScreen());
        c.SetFullScreen(false);
        // Spies add up over the whole test: one leave came from the restore button, the second
        // from this call.
        QCOMPARE(left.count(), 2);
        QCOMPARE(c.View()->window(), c.window());
    }
};

CORVANA_TEST(ConsolePartsTest)
#include "tst_ConsoleParts.moc"
