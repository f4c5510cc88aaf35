// A machine's console tab in the main window: how it opens and is reused, what it connects
// with, the logon asked again, full screen, Ctrl+Alt+Del, the command menu, and how it goes.
#include "ConsoleTabFixture.h"
#include "support/TestRegistry.h"

#include "console/consoleclient/ConsoleConnection.h"
#include "platform/consoleroutes/ConsoleRoutes.h"

#include <freerdp/settings.h>

#include <QMenu>

using namespace tabtest;

namespace {

QString settingText(rdpSettings *s, size_t id) { return QString::fromUtf8(freerdp_settings_get_string(s, id)); }

// How a test opens a console: the tree menu's "Connect", a double-click on the machine's row,
// or one on the summary page's preview.
void openConsole(TabFixture &f, const QString &entry)
{
    if (entry == QLatin1String("Connect"))
        f.form->Commands->Action(TMachineCommandId::Connect)->trigger();
    else if (entry == QLatin1String("tree"))
        f.form->MainTreeDblClick();
    else
        f.form->vmSummary->onPreviewDoubleClick();
}

} // namespace

class TstConsoleTab : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // No host is known to FreeRDP's certificate store at the start of a test.
        QDir(rdptest::privateFreeRdpConfig() + QStringLiteral("/freerdp")).removeRecursively();
    }

    // Each way in opens the machine's tab, active and captioned with its name, and the
    // console shows the machine's screen; the same way again reuses the tab and its form
    // and connects a new client.
    void opensAndReuses_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("menu") << QStringLiteral("Connect");
        QTest::newRow("tree double-click") << QStringLiteral("tree");
        QTest::newRow("preview double-click") << QStringLiteral("preview");
    }
    void opensAndReuses()
    {
        QFETCH(QString, entry);
        TabFixture f;
        f.select(kWeb);
        openConsole(f, entry);
        TRDPForm *form = f.console(kWeb);
        QVERIFY(form);
        QCOMPARE(f.tabs().count(), 2);
        QCOMPARE(f.tabs().currentWidget(), form->TS.data());
        QCOMPARE(f.tabs().tabText(1), QStringLiteral("Web"));
        QVERIFY(f.showsScreen(kWeb));
        QTRY_COMPARE_WITH_TIMEOUT(f.server().Sessions().back().blob, kWeb, 20000);
        // The console takes the form's room below its toolbar.
        QCOMPARE(form->RDP->height(), form->height() - form->toolbar->height());
        QCOMPARE(f.server().Sessions().back().blob, kWeb);
        QCOMPARE(f.server().Sessions().back().user, QStringLiteral("LAB\\admin"));
        QVERIFY2(form->windowTitle().startsWith(QLatin1String("Web, ")), qPrintable(form->windowTitle()));
        QVERIFY2(form->windowTitle().contains(QLatin1String(", Connected")), qPrintable(form->windowTitle()));
        QCOMPARE(f.certificateQuestions, 1);

        const QPointer<corvana::ConsoleClient> first = form->RDP;
        f.tabs().setCurrentIndex(0);
        openConsole(f, entry);
        QCOMPARE(f.tabs().count(), 2);
        QCOMPARE(f.console(kWeb), form);
        QCOMPARE(f.tabs().currentWidget(), form->TS.data());
        QVERIFY(form->RDP && form->RDP != first);
        QVERIFY(f.showsScreen(kWeb));
        QTRY_VERIFY_WITH_TIMEOUT(!first, 5000); // the old client is freed
        QCOMPARE(f.messages, QStringList());
    }

    // The tab's console connects as the platform's console service wants it; to a host
    // reached over the network that is its virtual-machine-console mode.
    void connectsWithTheConsoleServiceSettings()
    {
        TabFixture f;
        f.select(kWeb);
        f.form->ConnectClick();
        const TRDPForm *form = f.console(kWeb);
        QVERIFY(form && form->RDP);
        const corvana::ConsoleConnection c = form->RDP->ConnectionSettings();
        QCOMPARE(c.server, QStringLiteral("HV"));
        QCOMPARE(c.port, quint16(2179));
        QCOMPARE(c.preconnectionBlob, kWeb);
        QCOMPARE(c.userName, QStringLiteral("LAB\\admin"));
        QCOMPARE(c.password, QStringLiteral("pw"));
        QCOMPARE(c.authenticationServiceClass, QStringLiteral("Microsoft Virtual Console Service"));
        QVERIFY(c.credSsp);
        QVERIFY(!c.negotiateSecurityLayer);
        QCOMPARE(form->RDP->HotKeyCtrlAltDel(), 45);
        QCOMPARE(form->RDP->DisconnectedText(), QStringLiteral("Disconnected"));
        QCOMPARE(form->RDP->ConnectingText(), QStringLiteral("Connecting to HV.Web..."));
        QCOMPARE(form->RDP->ConnectedStatusText(), QStringLiteral("Connected to Web"));

        corvana::ConsoleRoutes::Clear(); // as a real host
        std::unique_ptr<rdpSettings, void (*)(rdpSettings *)> s(freerdp_settings_new(0), freerdp_settings_free);
        QVERIFY(corvana::ApplyConsoleSettings(s.get(), c, corvana::ResolveConsoleTarget(c)));
        QCOMPARE(settingText(s.get(), FreeRDP_ServerHostname), QStringLiteral("HV"));
        QCOMPARE(freerdp_settings_get_uint32(s.get(), FreeRDP_ServerPort), 2179u);
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_VmConnectMode));
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_SendPreconnectionPdu));
        QCOMPARE(settingText(s.get(), FreeRDP_PreconnectionBlob), kWeb);
        QVERIFY(freerdp_settings_get_bool(s.get(), FreeRDP_NlaSecurity));
        QVERIFY(!freerdp_settings_get_bool(s.get(), FreeRDP_NegotiateSecurityLayer));
    }

    // The host's console fields, set when its first tab opens: the local computer is
    // reached at its full name; credentials of the host unless console ones were set.
    void hostConsoleFields_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("consoleUser"); // set before the tab opens
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        const QString full = TCorvana::GetFullQComputerName();
        QTest::newRow("a host by name") << QStringLiteral("HV") << QString() << QStringLiteral("HV") << QStringLiteral("LAB\\admin");
        QTest::newRow("the local computer as .") << QStringLiteral(".") << QString() << full << QStringLiteral("LAB\\admin");
        QTest::newRow("LOCALHOST in any case") << QStringLiteral("LocalHost") << QString() << full << QStringLiteral("LAB\\admin");
        QTest::newRow("no name") << QString() << QString() << full << QStringLiteral("LAB\\admin");
        QTest::newRow("console user kept") << QStringLiteral("HV") << QStringLiteral("LAB\\viewer") << QStringLiteral("HV")
                                           << QStringLiteral("LAB\\viewer");
    }
    void hostConsoleFields()
    {
        QFETCH(QString, serverName);
        QFETCH(QString, consoleUser);
        QFETCH(QString, server);
        QFETCH(QString, user);
        TabFixture f;
        f.core().updateHost(f.host->InstanceGUID, [&](THyperVServerItem &h) {
            h.ServerNameOrIP = serverName;
            h.RDPUserName = consoleUser;
        });
        f.form->ConnectRDP(f.key(kWeb));
        const auto h = f.core().hostSnapshot(f.host->InstanceGUID);
        QCOMPARE(h->RDPServerNameOrIP, server);
        QCOMPARE(h->RDPUserName, user);
        QCOMPARE(h->RDPPassword, QStringLiteral("pw"));
        QVERIFY(f.console(kWeb) && f.console(kWeb)->RDP);
        QCOMPARE(f.console(kWeb)->RDP->Server(), server);
        QCOMPARE(f.console(kWeb)->RDP->UserName(), user);
    }

    // A failed logon asks for credentials again with the console's user name; what the user
    // enters holds for every console of the host; a cancel leaves it disconnected.
    void logonAskedAgain_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("credentials given") << true;
        QTest::newRow("cancelled") << false;
    }
    void logonAskedAgain()
    {
        QFETCH(bool, answered);
        TabFixture f;
        f.core().updateHost(f.host->InstanceGUID, [](THyperVServerItem &h) { h.RDPPassword = QStringLiteral("wrong"); });
        if (answered)
            f.logonPassword = QStringLiteral("pw");
        TabFixture::LogonAnswers answers(f);
        f.form->ConnectRDP(f.key(kWeb));
        QTRY_COMPARE_WITH_TIMEOUT(f.logonUsersShown, QStringList{QStringLiteral("LAB\\admin")}, 20000);
        TRDPForm *form = f.console(kWeb);
        QVERIFY(form);
        if (!answered) {
            QVERIFY2(form->windowTitle().contains(QLatin1String(", Disconnected Reason:2055")),
                     qPrintable(form->windowTitle()));
            QVERIFY(form->RDP);
            QCOMPARE(form->RDP->Connected(), corvana::ConsoleClient::NotConnected);
            QCOMPARE(f.core().hostSnapshot(f.host->InstanceGUID)->RDPPassword, QStringLiteral("wrong"));
            return;
        }
        QVERIFY(f.showsScreen(kWeb));
        QCOMPARE(f.core().hostSnapshot(f.host->InstanceGUID)->RDPPassword, QStringLiteral("pw"));
        // Another machine of the host logs on with them at once.
        f.form->ConnectRDP(f.key(kMail));
        QVERIFY(f.showsScreen(kMail));
        QCOMPARE(f.logonUsersShown.size(), 1);
    }

    // The console closed while its logon dialog is open (its machine gone, the client's own
    // close): the form goes with the dialog, and nothing is set for the host.
    void closedWhileAskingLogon()
    {
        TabFixture f;
        f.core().updateHost(f.host->InstanceGUID, [](THyperVServerItem &h) { h.RDPPassword = QStringLiteral("wrong"); });
        QPointer<TRDPForm> form;
        bool asked = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<TPasswordDlg *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || asked)
                return;
            asked = true;
            dialog->Password->setText(QStringLiteral("pw"));
            form = f.console(kWeb);
            QVERIFY(form);
            form->FormClose();
        });
        closer.start(20);
        f.form->ConnectRDP(f.key(kWeb));
        QTRY_VERIFY_WITH_TIMEOUT(asked && form.isNull(), 20000);
        QVERIFY(!f.console(kWeb));
        QCOMPARE(f.core().hostSnapshot(f.host->InstanceGUID)->RDPPassword, QStringLiteral("wrong"));
    }

    // "Start VM" reconnects the open tab of the machine it started: a new client asks the
    // host for the machine's console again.
    void startReconnectsTheTab()
    {
        TabFixture f;
        f.select(kBuild);
        f.form->ConnectClick();
        TRDPForm *form = f.console(kBuild);
        QVERIFY(form);
        // The machine is off: the host refuses its console.
        QTRY_VERIFY_WITH_TIMEOUT(form->RDP && form->RDP->Connected() == corvana::ConsoleClient::NotConnected, 20000);
        const QPointer<corvana::ConsoleClient> before = form->RDP;
        const qsizetype sessions = f.server().Sessions().size();
        f.select(kBuild);
        f.form->Commands->Action(TMachineCommandId::StartVM)->trigger();
        QVERIFY(form->RDP && form->RDP != before);
        QTRY_VERIFY_WITH_TIMEOUT(f.server().Sessions().size() > sessions, 20000);
        // The session is listed once accepted, its blob once the client's first PDU arrived.
        QTRY_COMPARE_WITH_TIMEOUT(f.server().Sessions().back().blob, kBuild, 20000);
        // Another command leaves the tab's client as it is.
        const QPointer<corvana::ConsoleClient> after = form->RDP;
        f.select(kBuild);
        f.form->Commands->Action(TMachineCommandId::PauseVM)->trigger();
        QCOMPARE(form->RDP, after);
    }

    // "Full Screen" is for machines whose guest system is known: with "NULL" it is disabled
    // and a full-screen request of the console is undone; otherwise the console goes full
    // screen and "Management" shows behind it, and leaving brings the tab back.
    void fullScreenByGuest_data()
    {
        QTest::addColumn<QString>("guest");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("known guest") << QStringLiteral("Windows Server 2012 R2") << true;
        QTest::newRow("NULL") << QStringLiteral("NULL") << false;
    }
    void fullScreenByGuest()
    {
        QFETCH(QString, guest);
        QFETCH(bool, allowed);
        TabFixture f;
        f.setGuest(kWeb, guest);
        f.form->ConnectRDP(f.key(kWeb));
        TRDPForm *form = f.console(kWeb);
        QVERIFY(form && form->RDP);
        QCOMPARE(form->fullScreenButton->isEnabled(), allowed);
        if (!allowed) {
            form->RDP->SetFullScreen(true);
            QTRY_VERIFY_WITH_TIMEOUT(!form->RDP->FullScreen(), 5000);
            QCOMPARE(f.tabs().currentWidget(), form->TS.data());
            return;
        }
        form->fullScreenButton->click();
        QVERIFY(form->RDP->FullScreen());
        QVERIFY(form->Maximized());
        QCOMPARE(f.tabs().currentIndex(), 0);
        form->RDP->SetFullScreen(false);
        QTRY_COMPARE_WITH_TIMEOUT(f.tabs().currentWidget(), form->TS.data(), 5000);
        QVERIFY(!form->Maximized());
        // The guest's system going unknown takes the button away.
        f.setGuest(kWeb, QStringLiteral("NULL"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->fullScreenButton->isEnabled(), 5000);
    }

    // "CTRL+ALT+DEL" reaches the machine's session, whose logon screen then shows.
    void ctrlAltDelReachesTheSession()
    {
        TabFixture f;
        f.form->ConnectRDP(f.key(kWeb));
        QVERIFY(f.showsScreen(kWeb));
        f.console(kWeb)->ctrlAltDelButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.server().Sessions().back().screen, hostsim::ConsoleScreenKind::Logon, 20000);
    }

    // "Smart Sizing" reconnects with the new setting.
    void smartSizingReconnects()
    {
        TabFixture f;
        f.form->ConnectRDP(f.key(kWeb));
        TRDPForm *form = f.console(kWeb);
        QVERIFY(form && form->RDP);
        QVERIFY(form->RDP->SmartSizing());
        const QPointer<corvana::ConsoleClient> before = form->RDP;
        form->smartSizingButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->RDP && form->RDP != before, 5000);
        QVERIFY(!form->RDP->SmartSizing());
        QVERIFY(!form->RDP->RelativeMouseMode());
    }

    // "Machine control" makes the tab's machine current, so the menu's commands act on it.
    void machineControlActsOnTheTabsMachine()
    {
        TabFixture f;
        f.form->ConnectRDP(f.key(kWeb));
        TRDPForm *form = f.console(kWeb);
        QVERIFY(form);
        f.select(kMail);
        QMenu *menu = f.form->Commands->Menu();
        QCOMPARE(form->machineControlButton->menu(), menu);
        form->machineControlButton->click();
        QCOMPARE(f.form->CurrentMachineKey(), f.key(kWeb));
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 5000);
        menu->hide();
        f.lab->log().clear();
        f.form->Commands->Action(TMachineCommandId::PauseVM)->trigger();
        QStringList paused;
        for (const hostsim::CallRecord &r : f.lab->log().of(hostsim::CallKind::Method))
            if (r.method == QLatin1String("RequestStateChange"))
                paused << r.text;
        QCOMPARE(paused.size(), 1);
        QVERIFY2(paused.front().contains(kWeb), qPrintable(paused.front()));
    }

    // Closing a tab frees its form with it; the active one hands over to "Management".
    void closing_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("byClient"); // the client's own close request
        QTest::newRow("active, Close") << true << false;
        QTest::newRow("inactive, Close") << false << false;
        QTest::newRow("active, the client's close") << true << true;
    }
    void closing()
    {
        QFETCH(bool, active);
        QFETCH(bool, byClient);
        TabFixture f;
        f.form->ConnectRDP(f.key(kWeb));
        f.form->ConnectRDP(f.key(kMail));
        QCOMPARE(f.tabs().count(), 3);
        const QPointer<TRDPForm> web = f.console(kWeb);
        QVERIFY(web);
        if (active)
            f.tabs().setCurrentWidget(web->TS);
        const QPointer<QWidget> mailTab = f.form->FindRdpTabSheet(f.key(kMail));
        if (byClient)
            emit web->RDP->OnConfirmClose();
        else
            web->closeButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!web, 5000);
        QCOMPARE(f.tabs().count(), 2);
        QCOMPARE(f.tabs().currentIndex(), active ? 0 : f.tabs().indexOf(mailTab));
        QVERIFY(!f.form->FindRdpTabSheet(f.key(kWeb)));
        QVERIFY(f.console(kMail));
    }

    // The tab goes when its machine leaves the model, whichever way.
    void closesWhenItsMachineGoes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("deleted on the host") << QStringLiteral("host");
        QTest::newRow("removed by the command") << QStringLiteral("command");
        QTest::newRow("host disconnected") << QStringLiteral("disconnect");
        QTest::newRow("host removed") << QStringLiteral("remove host");
    }
    void closesWhenItsMachineGoes()
    {
        QFETCH(QString, how);
        TabFixture f;
        f.form->ConnectRDP(f.key(kBuild));
        f.form->ConnectRDP(f.key(kWeb));
        const QPointer<TRDPForm> build = f.console(kBuild);
        QVERIFY(build);
        if (how == QLatin1String("host")) {
            treetest::Fixture::removeMachine(*f.sim, kBuild);
            f.poll(f.host);
        } else if (how == QLatin1String("command")) {
            f.select(kBuild);
            f.form->Commands->Action(TMachineCommandId::RemoveVM)->trigger();
        } else if (how == QLatin1String("disconnect")) {
            f.form->DisconnectHost(f.host);
        } else {
            f.tree().Select(f.hostNode(f.host));
            f.form->onRemoveServer();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!build, 5000);
        const bool hostStays = how == QLatin1String("host") || how == QLatin1String("command");
        QCOMPARE(f.console(kWeb) != nullptr, hostStays);
        QCOMPARE(f.tabs().count(), hostStays ? 2 : 1);
    }
};

CORVANA_TEST(TstConsoleTab)
#include "tst_ConsoleTab.moc"
