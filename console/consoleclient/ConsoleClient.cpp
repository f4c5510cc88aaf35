/*
 * Runs one remote desktop session at a time behind a widget. Connect() gathers the properties into
 * a ConsoleConnection and starts an RdpSession, whose events return through onSessionEvent(),
 * which updates the state, repaints the view and emits the signals. Input goes the other way: the
 * key, mouse and wheel handlers turn Qt events into ConsoleInput and send it while the state is
 * IsConnected. m_generation ties events to the session that raised them, and m_pressed holds the
 * keys to release when the focus leaves. Full screen moves the same view to another window and
 * back, leaving the session alone.
 */
#include "console/consoleclient/ConsoleClient.h"

#include "console/consoleclient/ConsoleKeys.h"
#include "console/consoleclient/ConsoleReasons.h"
#include "console/consoleclient/ConsoleView.h"
#include "console/consoleclient/RdpSession.h"

#include <freerdp/input.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvana {

namespace {
// Packs a scan code into one number for m_pressed, with bit 8 as the extended flag: Delete, 0x53
// extended, becomes 0x153. focusLeft() unpacks it again, so the two must change together.
quint16 pressedKey(const RdpScanCode &s) { return quint16(s.code | (s.extended ? 0x100 : 0)); }
ConsoleInput keyInput(const RdpScanCode &s, bool down)
{
    ConsoleInput i;
    i.kind = ConsoleInput::Kind::Key;
    i.flags = quint16((down ? KBD_FLAGS_DOWN : KBD_FLAGS_RELEASE) | (s.extended ? KBD_FLAGS_EXTENDED : 0));
    i.code = s.code;
    return i;
}
} // namespace

ConsoleClient::ConsoleClient(QWidget *parent) : QWidget(parent), m_view(new ConsoleView(this))
{
    setObjectName(QStringLiteral("consoleClient"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setParent(this);
    layout->addWidget(m_view);
    // Focus given to the client lands on the view, which is where key events are taken.
    setFocusProxy(m_view);
}

ConsoleClient::~ConsoleClient()
{
    // The session is ended first, so focusLeft() finds none to send to when the view's deletion
    // calls back.
    endSession();
    // The view goes first, while this is still a whole console client: its focus leaving
    // calls back here.
    delete m_view;
    m_view = nullptr;
    // This is null outside full screen, where the delete does nothing. The window is deleted
    // directly rather than through leaveFullScreen(), which would put the view back and emit
    // signals.
    delete m_fullScreenWindow.data();
}

void ConsoleClient::endSession()
{
    // Connect() and the destructor both call this without checking whether a session exists.
    // m_state is left as it was, so a caller that lives on has to set it.
    if (!m_session)
        return;
    m_session->Detach();
    m_session->Disconnect();
    m_session.reset();
}

QWidget *ConsoleClient::View() const { return m_view; }

void ConsoleClient::SetSmartSizing(bool on)
{
    m_smartSizing = on;
    m_view->update();
}

void ConsoleClient::SetFullScreenTitle(const QString &title)
{
    m_fullScreenTitle = title;
    if (m_fullScreenWindow)
        static_cast<ConsoleFullScreenWindow *>(m_fullScreenWindow.data())->SetTitle(title);
}

void ConsoleClient::SetDisconnectedText(const QString &text)
{
    m_disconnectedText = text;
    m_view->update();
}

void ConsoleClient::SetConnectingText(const QString &text)
{
    m_connectingText = text;
    m_view->update();
}

void ConsoleClient::SetConnectedStatusText(const QString &text)
{
    m_connectedStatusText = text;
    m_view->update();
}

QString ConsoleClient::statusText() const
{
    // The last reason is kept across a new Connect(), but the state is looked at first, so an old
    // failure does not show while connecting or connected. With reason 2055 the result is the
    // disconnected text, a line break, the reason's text and " (2055)".
    switch (m_state) {
    case IsConnecting: return m_connectingText;
    case IsConnected: return m_connectedStatusText;
    case NotConnected: break;
    }
    // A connection that failed says why, with its reason's code.
    if (m_lastReason != 0 && m_lastReason != kConsoleReasonLocal && !m_lastReasonText.isEmpty())
        return m_disconnectedText + QStringLiteral("\n") + m_lastReasonText + QStringLiteral(" (")
               + QString::number(m_lastReason) + QLatin1Char(')');
    return m_disconnectedText;
}

ConsoleConnection ConsoleClient::ConnectionSettings() const
{
    ConsoleConnection c;
    c.server = m_server;
    // The property is an int and is narrowed to 16 bits here, so only ports from 0 to 65535 keep
    // their value.
    c.port = quint16(m_port);
    c.userName = m_userName;
    c.domain = m_domain;
    c.password = m_password;
    c.preconnectionBlob = m_pcb;
    c.authenticationServiceClass = m_serviceClass;
    c.credSsp = m_credSsp;
    c.negotiateSecurityLayer = m_negotiate;
    c.desktopWidth = m_desktopWidth;
    c.desktopHeight = m_desktopHeight;
    return c;
}

void ConsoleClient::Connect()
{
    endSession();
    // Keys recorded for the previous session mean nothing to the new one; left in the set, they
    // would be sent as releases for presses it never had.
    m_pressed.clear();
    m_hotKeyDown = false;
    m_hasFrame = false;
    const ConsoleConnection c = ConnectionSettings();
    // The callback captures this number by value. If the first session has 1 and Connect() runs
    // again, m_generation becomes 2, and events still queued from the first session are dropped in
    // onSessionEvent().
    const quint64 generation = ++m_generation;
    m_state = IsConnecting;
    m_session = RdpSession::Start(c, this, [this, generation](const ConsoleEvent &e) { onSessionEvent(generation, e); });
    m_view->update();
}

void ConsoleClient::Disconnect()
{
    // m_session and m_state stay as they are here; the Disconnected event clears them when it
    // arrives.
    if (m_session)
        m_session->Disconnect();
}

void ConsoleClient::onSessionEvent(quint64 generation, const ConsoleEvent &e)
{
    if (generation != m_generation || !m_session)
        return;
    // This copy keeps the session alive to the end of the call, even when a signal handler or the
    // certificate asker calls Connect() and so resets m_session.
    const std::shared_ptr<RdpSession> session = m_session;
    using K = ConsoleEvent::Kind;
    switch (e.kind) {
    case K::Connecting:
        emit OnConnecting();
        break;
    case K::Connected:
        m_state = IsConnected;
        m_view->update();
        emit OnConnected();
        break;
    case K::LoginComplete:
        emit OnLoginComplete();
        break;
    case K::UserNameAcquired:
        emit OnUserNameAcquired(e.text);
        break;
    case K::LogonError:
        emit OnLogonError(e.code);
        break;
    case K::FatalError:
        emit OnFatalError(e.code);
        break;
    case K::ServiceMessage:
        emit OnServiceMessageRecieved(e.text);
        break;
    case K::CertificateQuestion: {
        // The asker may show a dialog, and the widget can be deleted while that is open. The guard
        // then turns null and the closing signal is skipped. The answer goes through the local
        // session, so it reaches the one that asked.
        QPointer<ConsoleClient> self(this);
        emit OnAuthenticationWarningDisplayed();
        const CertificateAnswer answer = m_asker ? m_asker(e.question) : CertificateAnswer::Refuse;
        session->AnswerCertificate(answer);
        if (self)
            emit OnAuthenticationWarningDismissed();
        break;
    }
    case K::DesktopResized:
        m_view->update();
        break;
    case K::FrameReady: {
        session->FrameTaken();
        const QRegion changed = session->Frame().TakeChanged();
        m_hasFrame = true;
        // At equal size the changed region only needs shifting: with the desktop drawn at (88,
        // 16), a change at (10, 10) repaints (98, 26). When scaled, changed pixels do not map to
        // whole view pixels, so the whole target is repainted.
        const QRect target = desktopRectIn(m_view->rect());
        const QSize desktop = session->Frame().Size();
        if (target.size() == desktop)
            m_view->update(changed.translated(target.topLeft()));
        else
            m_view->update(target);
        break;
    }
    case K::Disconnected: {
        // State, reason and text are settled before OnDisconnected is emitted, so a handler that
        // reads the properties sees the ended connection.
        m_state = NotConnected;
        m_lastReason = e.code;
        m_lastReasonText = e.text;
        m_hasFrame = false;
        m_pressed.clear();
        m_view->update();
        // The session ended: its picture goes with it. Handlers may connect again.
        m_session.reset();
        emit OnDisconnected(e.code, e.text);
        break;
    }
    }
}

QImage ConsoleClient::ScreenImage() const
{
    return m_session && m_hasFrame ? m_session->Frame().Copy() : QImage();
}

QSize ConsoleClient::DesktopSize() const
{
    return m_session ? m_session->Frame().Size() : QSize();
}

QRect ConsoleClient::desktopRectIn(const QRect &viewRect) const
{
    const QSize desktop = DesktopSize();
    // Without a session the size is empty, and the whole view stands in for the desktop's place.
    if (desktop.isEmpty())
        return viewRect;
    if (m_smartSizing)
        return viewRect;
    // Unscaled: centred where the view is larger, from the top left where it is smaller.
    const int x = std::max(0, (viewRect.width() - desktop.width()) / 2);
    // For a 1024 x 768 desktop in a 1200 x 800 view the offsets are 88 and 16. A view smaller than
    // the desktop would give negative offsets, which max() raises to 0.
    const int y = std::max(0, (viewRect.height() - desktop.height()) / 2);
    return QRect(viewRect.topLeft() + QPoint(x, y), desktop);
}

QPoint ConsoleClient::toDesktop(const QPointF &viewPos) const
{
    const QSize desktop = DesktopSize();
    const QRect target = desktopRectIn(m_view->rect());
    // Returning here also keeps the divisions below from dividing by a zero width or height.
    if (desktop.isEmpty() || target.isEmpty())
        return {};
    // The position is taken relative to the drawn desktop and scaled by the size ratio. A 1024
    // wide desktop drawn 512 wide from the left edge turns view x 100 into desktop x 200.
    const double x = (viewPos.x() - target.left()) * desktop.width() / target.width();
    const double y = (viewPos.y() - target.top()) * desktop.height() / target.height();
    // Positions in the margin or outside the view, as in a drag, are held at the nearest edge
    // pixel. This also keeps the later casts to quint16 from wrapping a negative value.
    return {std::clamp(int(x), 0, desktop.width() - 1), std::clamp(int(y), 0, desktop.height() - 1)};
}

void ConsoleClient::SendCtrlAltDel()
{
    if (!m_session || m_state != IsConnected)
        return;
    for (const RdpScanCode &s : {kScanCtrl, kScanAlt, kScanDelete})
        m_session->Send(keyInput(s, true));
    // Releases go in reverse order, as fingers would leave the keys. Each press is matched here,
    // so none of these keys is entered in m_pressed.
    for (const RdpScanCode &s : {kScanDelete, kScanAlt, kScanCtrl})
        m_session->Send(keyInput(s, false));
}

void ConsoleClient::keyEvent(QKeyEvent *e, bool down)
{
    e->accept();
    if (!down && e->isAutoRepeat())
        return; // a held key repeats as further presses
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrlAlt = mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::AltModifier);
    // Ctrl+Alt+Break: full screen on and off, as the control does.
    if (ctrlAlt && (e->key() == Qt::Key_Pause || e->key() == Qt::Key_Cancel)) {
        // Only the first press switches. Repeats and the release are swallowed too, so the session
        // does not see the Break key of this combination.
        if (down && !e->isAutoRepeat()) {
            if (FullScreen()) {
                emit OnRequestLeaveFullScreen();
                leaveFullScreen(false);
            } else {
                emit OnRequestGoFullScreen();
                SetFullScreen(true);
            }
        }
        return;
    }
    if (!m_session || m_state != IsConnected)
        return;
    std::optional<RdpScanCode> scan = ScanCodeOf(*e);
    // Ctrl+Alt with the hot key is Ctrl+Alt+Del in the session, and in the session only.
    const bool hotKey = m_hotKeyCtrlAltDel != 0 && VirtualKeyOf(*e) == quint32(m_hotKeyCtrlAltDel);
    // On release the remembered m_hotKeyDown decides, not the modifiers, because Ctrl or Alt may
    // be let go first. Without it the session would get Delete down and then the hot key's own
    // release, leaving Delete held.
    if (scan && hotKey && ((down && ctrlAlt) || (!down && m_hotKeyDown))) {
        m_hotKeyDown = down;
        scan = kScanDelete;
    }
    if (scan) {
        const quint16 key = pressedKey(*scan);
        if (down)
            m_pressed.insert(key);
        else if (!m_pressed.erase(key))
            return; // its press went elsewhere
        m_session->Send(keyInput(*scan, down));
        return;
    }
    if (!down)
        return;
    // A key without a scan code is sent as the characters it types, each pressed and released at
    // once. Nothing is left held, so its own release event is ignored above. Control characters
    // are skipped.
    for (const QChar c : e->text()) {
        if (!c.isPrint())
            continue;
        ConsoleInput i;
        i.kind = ConsoleInput::Kind::Unicode;
        i.code = c.unicode();
        i.flags = 0;
        m_session->Send(i);
        i.flags = KBD_FLAGS_RELEASE;
        m_session->Send(i);
    }
}

void ConsoleClient::focusLeft()
{
    // Keys held while the focus leaves would stay down in the session.
    if (m_session && m_state == IsConnected)
        for (const quint16 key : m_pressed)
            m_session->Send(keyInput(RdpScanCode{quint8(key & 0xFF), (key & 0x100) != 0}, false));
    // This is cleared even when nothing could be sent. A release arriving later is then not found
    // in the set, and keyEvent() ignores it.
    m_pressed.clear();
    m_hotKeyDown = false;
}

void ConsoleClient::mouseEvent(QMouseEvent *e, bool press, bool release)
{
    e->accept();
    // Before the first frame there is no picture to point at, so mouse input is dropped until
    // then.
    if (!m_session || m_state != IsConnected || !m_hasFrame)
        return;
    const QPoint at = toDesktop(e->position());
    ConsoleInput i;
    i.x = quint16(at.x());
    i.y = quint16(at.y());
    if (!press && !release) {
        i.kind = ConsoleInput::Kind::Mouse;
        i.flags = PTR_FLAGS_MOVE;
        m_session->Send(i);
        return;
    }
    if (press)
        m_view->setFocus(Qt::MouseFocusReason);
    // The protocol has no release flag for buttons: a button flag without the down flag means
    // release, so 0 is enough here.
    const quint16 down = press ? PTR_FLAGS_DOWN : 0;
    switch (e->button()) {
    case Qt::LeftButton: i.flags = PTR_FLAGS_BUTTON1 | down; break;
    case Qt::RightButton: i.flags = PTR_FLAGS_BUTTON2 | down; break;
    case Qt::MiddleButton: i.flags = PTR_FLAGS_BUTTON3 | down; break;
    case Qt::BackButton:
        // The back and forward buttons travel in a separate kind of event with flags of its own,
        // so the kind has to change along with them.
        i.kind = ConsoleInput::Kind::ExtendedMouse;
        i.flags = PTR_XFLAGS_BUTTON1 | (press ? PTR_XFLAGS_DOWN : 0);
        break;
    case Qt::ForwardButton:
        i.kind = ConsoleInput::Kind::ExtendedMouse;
        i.flags = PTR_XFLAGS_BUTTON2 | (press ? PTR_XFLAGS_DOWN : 0);
        break;
    default: return;
    }
    // The three ordinary buttons set only their flags in the switch, so their kind is filled in
    // here.
    if (i.kind != ConsoleInput::Kind::ExtendedMouse)
        i.kind = ConsoleInput::Kind::Mouse;
    m_session->Send(i);
}

void ConsoleClient::wheelEvent(QWheelEvent *e)
{
    e->accept();
    if (!m_session || m_state != IsConnected || !m_hasFrame)
        return;
    const QPoint at = toDesktop(e->position());
    auto send = [&](int delta, quint16 wheelFlag) {
        if (delta == 0)
            return;
        // The rotation has to fit the event's low bits, so a larger turn such as 300 is cut to
        // 255. A delta of 120 is sent as 0x78; for -120 the low byte is 0x100 - 120 = 0x88, with
        // the negative flag beside it.
        const int magnitude = std::min(std::abs(delta), 0xFF);
        ConsoleInput i;
        i.kind = ConsoleInput::Kind::Mouse;
        i.x = quint16(at.x());
        i.y = quint16(at.y());
        // Negative rotation as the 9-bit two's complement the protocol has.
        i.flags = quint16(wheelFlag | (delta < 0 ? PTR_FLAGS_WHEEL_NEGATIVE | ((0x100 - magnitude) & 0xFF) : magnitude));
        m_session->Send(i);
    };
    // A diagonal turn is sent as two events, one for each axis; an axis that did not move sends
    // nothing.
    send(e->angleDelta().y(), PTR_FLAGS_WHEEL);
    send(e->angleDelta().x(), PTR_FLAGS_HWHEEL);
}

void ConsoleClient::SetFullScreen(bool on)
{
    if (on == FullScreen())
        return;
    if (!on) {
        leaveFullScreen(false);
        return;
    }
    auto *window = new ConsoleFullScreenWindow(this);
    window->SetTitle(m_fullScreenTitle);
    // Recorded before the view moves and the window shows, so FullScreen() already answers true to
    // anything those steps set off.
    m_fullScreenWindow = window;
    window->Hold(m_view);
    window->showFullScreen();
    m_view->setFocus(Qt::OtherFocusReason);
    emit OnEnterFullScreenMode();
}

void ConsoleClient::leaveFullScreen(bool requested)
{
    if (!m_fullScreenWindow)
        return;
    // The request signal is emitted only when the caller asks for it. keyEvent() has emitted it
    // already and passes false, so handlers do not hear it twice.
    if (requested) {
        emit OnRequestLeaveFullScreen();
        if (!m_fullScreenWindow)
            return; // a handler left full screen already
    }
    QWidget *window = m_fullScreenWindow;
    // Cleared before the view moves, so a nested call returns at the first check and FullScreen()
    // is already false for handlers of the closing signal.
    m_fullScreenWindow = nullptr;
    // The view must leave the window before the window is deleted, or it would be destroyed as its
    // child. Changing the parent hides a widget, hence the show() below.
    m_view->setParent(this);
    layout()->addWidget(m_view);
    m_view->show();
    window->hide();
    // Deletion waits for the event loop, since this call may come from one of the window's own
    // events.
    window->deleteLater();
    emit OnLeaveFullScreenMode();
}

} // namespace corvana
