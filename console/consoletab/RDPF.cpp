/*
 * Hosts one machine's remote console in a tab and drives its client through connection, logon,
 * full screen and closing. Connect() discards the present client, reads fresh machine and host
 * snapshots, sets up a new client and has bindClient() wire its notices, which become caption
 * text, a new logon or window changes. A failed logon leads to askLogon(), which stores the
 * credentials on the host and calls Connect() again. m_maximized tracks full screen, and
 * m_closing, once FormClose() has set it, turns later connects and logon dialogs away. While the
 * form is shown, a repeating check takes a null guest out of full screen.
 */
#include "console/consoletab/RDPF.h"

#include "console/consoleclient/ConsoleClient.h"
#include "console/dialogs/MessageDlg.h"
#include "console/dialogs/PasswordDlg.h"
#include "console/frame/CorvanaF.h"
#include "console/main/MainContext.h"
#include "console/widgets/ConsoleImages.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/Waits.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

TRDPForm *RDPForm = nullptr;

namespace {

// Matched exactly and with case by guestIsNull(); an empty GuestOperatingSystem does not count as
// a null guest.
const QString kNullGuest = QStringLiteral("NULL");
// Disconnect reasons after which the console asks for credentials again.
constexpr int kReasonLogonFailed = 2055;
constexpr int kReasonLogonFailedToo = 5895;

// Draws two nested frames joined at two corners. With a one-pixel pen drawRect covers one pixel
// more than its width, so the outer frame spans pixels 1 to 14 and the inner one 4 to 11, which is
// where the two diagonals start and end.
QIcon smartSizingIcon()
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(QColor(0x30, 0x50, 0x90));
    g.drawRect(1, 1, 13, 13);
    g.drawRect(4, 4, 7, 7);
    g.drawLine(1, 1, 4, 4);
    g.drawLine(14, 14, 11, 11);
    return QIcon(p);
}

} // namespace

TConsoleTabSheet::TConsoleTabSheet(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("consoleTabSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Deletes the direct children by hand instead of leaving them to QWidget. m_freeing has to be set
// first: the form's destructor asks Freeing() and would otherwise schedule this tab for deletion
// while it is already being destroyed.
TConsoleTabSheet::~TConsoleTabSheet()
{
    m_freeing = true;
    // The form goes first, while this is still a whole tab.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

TRDPForm::TRDPForm(TMainContext &context, QWidget *parent) : QWidget(parent), Context(context)
{
    RDPForm = this;
    setObjectName(QStringLiteral("RDPForm"));
    const TImageList &images = Context.MainImages();

    toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    // A negative image index gives a button with text only. The smart sizing button gets its drawn
    // icon and its style after the call, since neither comes from the image list.
    auto button = [&](const char *name, const QString &caption, int image) {
        auto *b = new QToolButton(toolbar);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        if (image >= 0)
            b->setIcon(images.Icon(image));
        b->setToolButtonStyle(image >= 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    closeButton = button("closeButton", QStringLiteral("Close"), ConsoleImages::Close);
    connectButton = button("connectButton", QStringLiteral("Connect"), ConsoleImages::Hourglass);
    smartSizingButton = button("smartSizingButton", QStringLiteral("Smart Sizing"), ConsoleImages::NoImage);
    smartSizingButton->setIcon(smartSizingIcon());
    smartSizingButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    smartSizingButton->setCheckable(true);
    // Set before toggled is connected further down, so the initial state does not start
    // smartSizingTimer and with it a reconnect.
    smartSizingButton->setChecked(true);
    fullScreenButton = button("fullScreenButton", QStringLiteral("Full Screen"), ConsoleImages::FullScreen);
    ctrlAltDelButton = button("ctrlAltDelButton", QStringLiteral("CTRL+ALT+DEL"), ConsoleImages::NoImage);
    ctrlAltDelButton->setToolTip(QStringLiteral("Use Ctrl+Alt+Insert in fullscreen."));
    fullScreenNote = new QLabel(QStringLiteral("Use Ctrl+Alt+Insert in fullscreen mode"), toolbar);
    fullScreenNote->setObjectName(QStringLiteral("fullScreenNote"));
    fullScreenNote->setEnabled(false);
    QFont small = fullScreenNote->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    fullScreenNote->setFont(small);
    bar->addWidget(fullScreenNote);
    machineControlButton = button("machineControlButton", QStringLiteral("Machine control"), ConsoleImages::Management);
    machineControlButton->setPopupMode(QToolButton::MenuButtonPopup);
    // The menu belongs to the context and is shared; QToolButton does not take ownership of it.
    // Since it acts on the current machine, both ways of opening it set that machine first:
    // onMachineControl() for the button, eventFilter() for its arrow.
    machineControlButton->setMenu(Context.MachineMenu());
    machineControlButton->installEventFilter(this);
    bar->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);

    tabEnterTimer = new QTimer(this);
    tabEnterTimer->setObjectName(QStringLiteral("tabEnterTimer"));
    tabEnterTimer->setInterval(100);
    // Starting a running single-shot timer begins its interval again, so several tab changes or
    // toggles less than 100 ms apart end in one timeout. guestCheckTimer below stays repeating and
    // is started by FormActivate(), not here.
    tabEnterTimer->setSingleShot(true);
    smartSizingTimer = new QTimer(this);
    smartSizingTimer->setObjectName(QStringLiteral("smartSizingTimer"));
    smartSizingTimer->setInterval(100);
    smartSizingTimer->setSingleShot(true);
    guestCheckTimer = new QTimer(this);
    guestCheckTimer->setObjectName(QStringLiteral("guestCheckTimer"));
    guestCheckTimer->setInterval(500);

    connect(closeButton, &QToolButton::clicked, this, &TRDPForm::FormClose);
    connect(connectButton, &QToolButton::clicked, this, &TRDPForm::Connect);
    connect(smartSizingButton, &QToolButton::toggled, this, &TRDPForm::onSmartSizingToggled);
    connect(fullScreenButton, &QToolButton::clicked, this, &TRDPForm::onFullScreen);
    connect(ctrlAltDelButton, &QToolButton::clicked, this, &TRDPForm::onCtrlAltDel);
    connect(machineControlButton, &QToolButton::clicked, this, &TRDPForm::onMachineControl);
    connect(tabEnterTimer, &QTimer::timeout, this, &TRDPForm::onTabEnterTimer);
    connect(smartSizingTimer, &QTimer::timeout, this, &TRDPForm::onSmartSizingTimer);
    connect(guestCheckTimer, &QTimer::timeout, this, &TRDPForm::onGuestCheckTimer);
}

TRDPForm::~TRDPForm()
{
    guestCheckTimer->stop();
    // The client is a child and would be deleted by QWidget anyway, but only after this class's
    // members are gone. The lambdas from bindClient() stay connected until then, so it is deleted
    // here, where a late notice still finds the members intact.
    delete RDP.data();
    // A form created later may have taken the global pointer over; it is cleared only while it
    // still points here.
    if (RDPForm == this)
        RDPForm = nullptr;
    // Freed on its own (the frame freeing its forms): the tab goes too.
    if (TS && !TS->Freeing())
        TS->deleteLater();
}

QWidget *TRDPForm::tabControl() const
{
    return CorvanaForm ? CorvanaForm->HVTabsheetControl : nullptr;
}

// False as well when there is no main window or the form has not been docked yet, so callers need
// no check of their own.
bool TRDPForm::tabIsActive() const
{
    const auto *tabs = qobject_cast<QTabWidget *>(tabControl());
    return tabs && TS && tabs->currentWidget() == TS;
}

// A machine that is no longer in the model counts as a null guest too, so full screen is refused
// for it in the same way.
bool TRDPForm::guestIsNull() const
{
    const auto machine = Context.Core().machineSnapshot(MachineOf(CurrentMachine));
    return !machine || machine->GuestOperatingSystem == kNullGuest;
}

QString TRDPForm::elementName() const
{
    const auto machine = Context.Core().machineSnapshot(MachineOf(CurrentMachine));
    return machine ? machine->ElementName : QString();
}

// The window title serves as a running log of the connection: each notice adds to it and Connect()
// starts it afresh. A machine "web01" may read "web01, Connecting, Connected, Login Complete". The
// whole title is copied to the tab's tooltip, so an empty text just brings the tooltip up to date.
void TRDPForm::appendCaption(const QString &text)
{
    setWindowTitle(windowTitle() + text);
    if (auto *tabs = qobject_cast<QTabWidget *>(tabControl()); tabs && TS)
        tabs->setTabToolTip(tabs->indexOf(TS), windowTitle());
}

// Used for the first connection and for each later one, whether from the button, a smart sizing
// change or a new logon. Settings are read again every time, so a change to the host's fields or
// the toggle takes effect here. A std::exception on the way ends in the caption and leaves RDP
// null, which is why other methods test RDP before using it.
void TRDPForm::Connect()
{
    if (m_closing)
        return;
    if (RDP) {
        // Its notices are over; it goes once the event that may be running in it is done.
        RDP->disconnect(this);
        // A hidden widget takes no room in the layout, so the old client does not share the space
        // with the new one until its deferred deletion.
        RDP->hide();
        RDP->deleteLater();
        RDP = nullptr;
    }
    fullScreenButton->setEnabled(!guestIsNull());
    // Connect() runs many times over the form's life; the unique connection keeps
    // HVTabSheetEnter() from being called once per connect for a single tab change.
    if (auto *tabs = qobject_cast<QTabWidget *>(tabControl()))
        connect(tabs, &QTabWidget::currentChanged, this, &TRDPForm::HVTabSheetEnter, Qt::UniqueConnection);

    try {
        const auto machine = Context.Core().machineSnapshot(MachineOf(CurrentMachine));
        const auto host = Context.Core().hostSnapshot(CurrentMachine.HostKey);
        if (!machine || !host)
            throw std::runtime_error("The machine is no longer listed.");

        auto *client = new corvana::ConsoleClient(this);
        // Stored before the client is configured, so that the catch block can find and delete it
        // if a later step throws.
        RDP = client;
        client->SetSmartSizing(smartSizingButton->isChecked());
        client->SetRelativeMouseMode(smartSizingButton->isChecked());
        static_cast<QVBoxLayout *>(layout())->addWidget(client, 1);
        // Wired before Connect() is called on the client, so that its first notices already reach
        // the caption.
        bindClient(client);

        client->SetDomain(QString());
        client->SetServer(host->RDPServerNameOrIP);
        client->SetRDPPort(2179);
        client->SetHotKeyCtrlAltDel(45);
        // Empty credentials are not passed on. Once askLogon() or OnUserNameAcquired has filled
        // the host's fields, the next connect picks them up here.
        if (!host->RDPUserName.isEmpty())
            client->SetUserName(host->RDPUserName);
        if (!host->RDPPassword.isEmpty())
            client->SetClearTextPassword(host->RDPPassword);
        client->SetAuthenticationServiceClass(QStringLiteral("Microsoft Virtual Console Service"));
        // Name is the machine's key and selects it on the host; ElementName is only used for the
        // texts shown to the user.
        client->SetPCB(machine->Name);
        client->SetEnableCredSspSupport(true);
        client->SetNegotiateSecurityLayer(false);
        client->SetDisconnectedText(QStringLiteral("Disconnected"));
        // Reads the server back from the client, so it has to come after SetServer(). Host "hv1"
        // and machine "web01" give "Connecting to hv1.web01...".
        client->SetConnectingText(QStringLiteral("Connecting to ") + client->Server() + QLatin1Char('.')
                                  + machine->ElementName + QStringLiteral("..."));
        client->SetConnectedStatusText(QStringLiteral("Connected to ") + machine->ElementName);
        client->SetCertificateAsker([this](const corvana::CertificateQuestion &q) { return AskCertificate(q); });

        setWindowTitle(machine->ElementName);
        appendCaption(QString());
        client->show();
        client->Connect();
        Waits::processGuiEvents();
    } catch (const std::exception &e) {
        setWindowTitle(QStringLiteral("Disconnected! Error:") + QString::fromUtf8(e.what()));
        appendCaption(QString());
        delete RDP.data();
        RDP = nullptr;
    }
}

// The form is the context object of every connection, so one RDP->disconnect(this) silences them
// all before a client is dropped. Handlers that could replace the client, close the form or leave
// full screen against the client's wish go through a zero timer, because the client is still
// inside its own notice when they run.
void TRDPForm::bindClient(corvana::ConsoleClient *client)
{
    using C = corvana::ConsoleClient;
    connect(client, &C::OnConnecting, this, [this] { appendCaption(QStringLiteral(", Connecting")); });
    connect(client, &C::OnConnected, this, [this] { appendCaption(QStringLiteral(", Connected")); });
    connect(client, &C::OnLoginComplete, this, [this] { appendCaption(QStringLiteral(", Login Complete")); });
    // Kept only if the host has no user name yet, so a name entered in the logon dialog is not
    // overwritten by the one the client reports.
    connect(client, &C::OnUserNameAcquired, this, [this](const QString &name) {
        appendCaption(QStringLiteral(", UserNameAcquired:") + name);
        Context.Core().updateHost(CurrentMachine.HostKey, [&](THyperVServerItem &h) {
            if (h.RDPUserName.isEmpty())
                h.RDPUserName = name;
        });
    });
    connect(client, &C::OnWarning, this,
            [this](int code) { appendCaption(QStringLiteral(", WarningCode:") + QString::number(code)); });
    connect(client, &C::OnFatalError, this, [this](int code) { appendCaption(QStringLiteral(", ") + QString::number(code)); });
    connect(client, &C::OnLogonError, this, [this](int) { appendCaption(QStringLiteral(", Logon error")); });
    connect(client, &C::OnAuthenticationWarningDisplayed, this,
            [this] { appendCaption(QStringLiteral(", AuthWarningDisplayed")); });
    connect(client, &C::OnAuthenticationWarningDismissed, this,
            [this] { appendCaption(QStringLiteral(", AuthWarningDissmissed")); });
    connect(client, &C::OnServiceMessageRecieved, this,
            [this](const QString &text) { appendCaption(QStringLiteral(", ServiceMessage:") + text); });
    // Only the two logon reasons ask for credentials again; any other reason just shows in the
    // caption and waits for the user to press Connect.
    connect(client, &C::OnDisconnected, this, [this](int reason, const QString &) {
        appendCaption(QStringLiteral(", Disconnected Reason:") + QString::number(reason));
        if (reason == kReasonLogonFailed || reason == kReasonLogonFailedToo)
            QTimer::singleShot(0, this, &TRDPForm::askLogon);
    });
    connect(client, &C::OnRequestGoFullScreen, this, [this] {
        if (guestIsNull())
            QTimer::singleShot(0, this, &TRDPForm::leaveFullScreen);
    });
    // The client may enter full screen by itself, without SetMaximized(). A null guest is sent
    // back out. Otherwise m_maximized is brought into line and the first tab is shown in the main
    // window, as the console now has the screen.
    connect(client, &C::OnEnterFullScreenMode, this, [this] {
        if (guestIsNull()) {
            QTimer::singleShot(0, this, &TRDPForm::leaveFullScreen);
            return;
        }
        m_maximized = true;
        if (tabIsActive())
            if (auto *tabs = qobject_cast<QTabWidget *>(tabControl()))
                tabs->setCurrentIndex(0);
    });
    connect(client, &C::OnRequestLeaveFullScreen, this, [this] {
        m_maximized = false;
        show();
    });
    // Undoes the switch to the first tab made on entering: this tab becomes current again and the
    // client gets the keyboard back. RDP is tested because this form may have dropped its client
    // meanwhile.
    connect(client, &C::OnLeaveFullScreenMode, this, [this] {
        m_maximized = false;
        show();
        if (auto *tabs = qobject_cast<QTabWidget *>(tabControl()); tabs && TS)
            tabs->setCurrentWidget(TS);
        activateWindow();
        if (RDP) {
            RDP->show();
            RDP->setFocus(Qt::OtherFocusReason);
            RDP->update();
        }
    });
    connect(client, &C::OnConfirmClose, this, [this] { QTimer::singleShot(0, this, &TRDPForm::FormClose); });
}

// Builds the question from the new certificate and, if it has changed, sets the previously
// accepted one beside it for comparison. The answer goes back to the client as the return value,
// so the dialog runs while the client waits.
corvana::CertificateAnswer TRDPForm::AskCertificate(const corvana::CertificateQuestion &q)
{
    QString text = q.changed
                       ? QStringLiteral("WARNING: the certificate of the host \"%1\" (port %2) has changed since it was "
                                        "accepted. Someone may be impersonating the host.")
                             .arg(q.host)
                             .arg(q.port)
                       : QStringLiteral("The identity of the host \"%1\" (port %2) cannot be verified.").arg(q.host).arg(q.port);
    if (q.nameMismatch)
        text += QStringLiteral("\nThe certificate is issued to \"%1\".").arg(q.commonName);
    // The three-argument form of arg() fills all places in one pass, so a percent sequence inside
    // a subject or issuer is not taken for a further placeholder.
    text += QStringLiteral("\n\nSubject: %1\nIssuer: %2\nFingerprint (SHA-256): %3").arg(q.subject, q.issuer, q.fingerprint);
    if (q.changed)
        text += QStringLiteral("\n\nAccepted before:\nSubject: %1\nIssuer: %2\nFingerprint (SHA-256): %3")
                    .arg(q.oldSubject, q.oldIssuer, q.oldFingerprint);
    text += QStringLiteral("\n\nYes: trust this certificate from now on. Ignore: connect this time only. "
                           "No: do not connect.");
    // Anything other than Yes or Ignore refuses, including a dialog closed without a choice.
    switch (MessageDlg(text, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::Ignore | QMessageBox::No, this)) {
    case QMessageBox::Yes: return corvana::CertificateAnswer::AcceptAndRemember;
    case QMessageBox::Ignore: return corvana::CertificateAnswer::AcceptOnce;
    default: return corvana::CertificateAnswer::Refuse;
    }
}

// Runs from a zero timer after a failed logon. Cancel leaves the host's credentials as they were
// and the console disconnected; OK stores both fields and reconnects.
void TRDPForm::askLogon()
{
    if (m_closing)
        return;
    const QPointer<TRDPForm> self(this);
    try {
        const auto host = Context.Core().hostSnapshot(CurrentMachine.HostKey);
        if (!host)
            return;
        // Not on the stack: the form closed under the dialog's loop frees it with itself.
        const QPointer<TPasswordDlg> dialog = new TPasswordDlg(this);
        dialog->Username->setText(host->RDPUserName);
        const bool ok = dialog->exec() == QDialog::Accepted;
        // exec() runs an event loop in which the form can be closed and freed, taking the dialog
        // with it. Both pointers are checked before any member is touched.
        if (!self || !dialog)
            return;
        const QString user = dialog->Username->text();
        const QString password = dialog->Password->text();
        delete dialog.data();
        if (!ok)
            return;
        // For every console of the host, for the rest of the run.
        Context.Core().updateHost(CurrentMachine.HostKey, [&](THyperVServerItem &h) {
            h.RDPUserName = user;
            h.RDPPassword = password;
        });
        if (RDP)
            RDP->SetClearTextPassword(password);
        // Has to follow updateHost(), because Connect() takes the credentials from a new host
        // snapshot.
        Connect();
    } catch (...) {
        // This runs from a timer, and Qt does not support exceptions leaving a slot, so they end
        // here in the log.
        corvana::LogSwallowed(lcConsole(), QStringLiteral("the console's logon dialog of ") + CurrentMachine.MachineKey);
    }
}

void TRDPForm::FormClose()
{
    if (m_closing)
        return;
    // Set before anything else: the steps below can cause further events, and this keeps them from
    // closing twice, restarting the guest check through FormActivate() or connecting again.
    m_closing = true;
    guestCheckTimer->stop();
    tabEnterTimer->stop();
    smartSizingTimer->stop();
    // The notices are cut off before Disconnect(), so the disconnect made here neither changes the
    // caption nor asks for a logon.
    if (RDP) {
        RDP->disconnect(this);
        RDP->Disconnect();
    }
    if (tabIsActive())
        if (auto *tabs = qobject_cast<QTabWidget *>(tabControl()))
            tabs->setCurrentIndex(0);
    // The tab's destructor deletes the form docked in it, so only one of the two is scheduled. A
    // form without a tab frees itself.
    if (TS)
        TS->deleteLater();
    else
        deleteLater();
}

void TRDPForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    FormClose();
}

void TRDPForm::SetMaximized(bool maximized)
{
    if (m_maximized == maximized)
        return;
    m_maximized = maximized;
    FormResize();
}

// Carries m_maximized over to the client. Without a client nothing is applied, although the flag
// keeps its value.
void TRDPForm::FormResize()
{
    if (!RDP)
        return;
    RDP->SetFullScreenTitle(elementName() + QStringLiteral(" (Ctrl+Alt+Insert to sen Ctrl+Alt+Del)"));
    if (m_maximized) {
        RDP->SetFullScreen(true);
        return;
    }
    RDP->SetFullScreen(false);
    show();
    RDP->update();
}

// Covers both ways into full screen: through SetMaximized(), where the flag is set, and by the
// client alone, where a null guest's entry left the flag false and only the client knows.
void TRDPForm::leaveFullScreen()
{
    if (m_maximized)
        SetMaximized(false);
    else if (RDP && RDP->FullScreen())
        RDP->SetFullScreen(false);
}

// Called for every change of tab, so it first checks that this form's tab is the one entered.
void TRDPForm::HVTabSheetEnter()
{
    if (tabIsActive())
        tabEnterTimer->start();
}

void TRDPForm::onTabEnterTimer()
{
    tabEnterTimer->stop();
    // A full-screen console comes to the front again.
    if (RDP && RDP->FullScreen()) {
        // Setting full screen while it is already on might change nothing, hence off and on again.
        RDP->SetFullScreen(false);
        RDP->SetFullScreen(true);
    }
}

void TRDPForm::onSmartSizingToggled()
{
    smartSizingTimer->start();
}

// Smart sizing is handed to the client only while Connect() sets it up, so a toggle means a
// reconnect. Focus moves to the form first, away from the client about to be replaced, and pending
// events are handled before that.
void TRDPForm::onSmartSizingTimer()
{
    smartSizingTimer->stop();
    setFocus(Qt::OtherFocusReason);
    Waits::processGuiEvents();
    try {
        Connect();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("reconnecting the console of ") + CurrentMachine.MachineKey);
    }
}

void TRDPForm::onFullScreen()
{
    SetMaximized(true);
}

void TRDPForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormActivate();
}

void TRDPForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    guestCheckTimer->stop();
}

// Runs on each show and starts the check that hideEvent() stops. The button and full screen are
// corrected at once instead of after the first 500 ms.
void TRDPForm::FormActivate()
{
    if (m_closing)
        return;
    guestCheckTimer->start();
    const bool isNull = guestIsNull();
    if (isNull)
        leaveFullScreen();
    fullScreenButton->setEnabled(!isNull);
}

void TRDPForm::onGuestCheckTimer()
{
    try {
        const bool isNull = guestIsNull();
        fullScreenButton->setEnabled(!isNull);
        // For a null guest in the active tab, the keyboard is returned to the client at each tick.
        // The isActiveWindow() test keeps it from taking focus while the user works in another
        // window.
        if (isNull && tabIsActive()) {
            if (RDP && !RDP->hasFocus() && isActiveWindow())
                RDP->setFocus(Qt::OtherFocusReason);
            leaveFullScreen();
        }
    } catch (...) {
        // A failing check would fail again twice a second, so it rests until the form is next
        // shown.
        guestCheckTimer->stop();
    }
}

void TRDPForm::onCtrlAltDel()
{
    // Paused so that the guest check does not move focus or leave full screen while the keys are
    // being sent; it resumes below only if the form is visible, as hideEvent() expects.
    guestCheckTimer->stop();
    try {
        show();
        if (RDP) {
            RDP->setFocus(Qt::OtherFocusReason);
            // To the session only, never to the desktop this program runs on.
            RDP->SendCtrlAltDel();
        }
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("sending Ctrl+Alt+Del of ") + CurrentMachine.MachineKey);
    }
    if (isVisible())
        guestCheckTimer->start();
}

void TRDPForm::onMachineControl()
{
    Context.SetCMachine(Context.MachineByKey(CurrentMachine));
    if (QMenu *menu = Context.MachineMenu())
        menu->popup(QCursor::pos());
}

bool TRDPForm::eventFilter(QObject *watched, QEvent *event)
{
    // A press on the button's arrow drops the menu down: the machine is made current first.
    if (watched == machineControlButton && event->type() == QEvent::MouseButtonPress) {
        const auto *e = static_cast<QMouseEvent *>(event);
        QStyleOptionToolButton option;
        option.initFrom(machineControlButton);
        option.features = QStyleOptionToolButton::MenuButtonPopup;
        option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
        // The style decides where the arrow lies, so its rectangle is asked for with the same
        // popup feature the button uses. The result is in the button's coordinates, like the mouse
        // position.
        const QRect arrow = machineControlButton->style()->subControlRect(QStyle::CC_ToolButton, &option,
                                                                          QStyle::SC_ToolButtonMenu, machineControlButton);
        if (arrow.contains(e->position().toPoint()))
            Context.SetCMachine(Context.MachineByKey(CurrentMachine));
    }
    // The press is passed on, so the button still opens its menu, now for this machine.
    return QWidget::eventFilter(watched, event);
}
