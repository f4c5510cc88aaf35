#pragma once
// A machine's console: the Remote Desktop control of the console tabs, on FreeRDP 2.
//
// It offers the control's properties and events as the console uses them. The connection
// properties are read when Connect() is called; Connect() returns at once and the connection
// runs on a thread of its own (RdpSession), whose events arrive here queued, on the GUI
// thread, as the signals below. The widget draws the session's desktop (smart sizing scales
// it to the widget) and passes keyboard and mouse to the session; Ctrl+Alt with the
// Ctrl+Alt+Del hot key (Insert unless set otherwise) sends Ctrl+Alt+Del to the session only,
// as SendCtrlAltDel() does. Ctrl+Alt+Break switches full screen.
//
// The host's identity: an unknown or changed certificate is put to the certificate asker
// (SetCertificateAsker), which the console answers with a dialog; without one it is refused.
// The password is kept in memory for the connections of this widget only.
//
// Disconnect reasons (ConsoleReasons.h): 2055 a failed logon, 1 a disconnection asked for,
// otherwise the server's error information or FreeRDP's error code; OnDisconnected carries
// the reason's text too.
#include "console/consoleclient/ConsoleCertificates.h"
#include "console/consoleclient/ConsoleConnection.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <set>

namespace corvana {

class ConsoleView;
class ConsoleFullScreenWindow;
class RdpSession;
struct ConsoleEvent;

class ConsoleClient : public QWidget {
    Q_OBJECT
public:
    // The control's Connected property.
    enum ConnectionState { NotConnected = 0, IsConnected = 1, IsConnecting = 2 };

    explicit ConsoleClient(QWidget *parent = nullptr);
    // Ends the connection without waiting for it.
    ~ConsoleClient() override;

    // Connection properties, read by Connect().
    QString Server() const { return m_server; }
    void SetServer(const QString &server) { m_server = server; }
    QString Domain() const { return m_domain; }
    void SetDomain(const QString &domain) { m_domain = domain; }
    QString UserName() const { return m_userName; }
    void SetUserName(const QString &userName) { m_userName = userName; }
    // Write-only, as the control's: there is no getter.
    void SetClearTextPassword(const QString &password) { m_password = password; }
    int RDPPort() const { return m_port; }
    void SetRDPPort(int port) { m_port = port; }
    QString PCB() const { return m_pcb; } // the pre-connection blob: the machine's Name
    void SetPCB(const QString &blob) { m_pcb = blob; }
    QString AuthenticationServiceClass() const { return m_serviceClass; }
    void SetAuthenticationServiceClass(const QString &serviceClass) { m_serviceClass = serviceClass; }
    bool EnableCredSspSupport() const { return m_credSsp; }
    void SetEnableCredSspSupport(bool enable) { m_credSsp = enable; }
    bool NegotiateSecurityLayer() const { return m_negotiate; }
    void SetNegotiateSecurityLayer(bool negotiate) { m_negotiate = negotiate; }
    int DesktopWidth() const { return m_desktopWidth; }
    void SetDesktopWidth(int width) { m_desktopWidth = width; }
    int DesktopHeight() const { return m_desktopHeight; }
    void SetDesktopHeight(int height) { m_desktopHeight = height; }
    // The virtual key that sends Ctrl+Alt+Del with Ctrl+Alt held (45: Insert).
    int HotKeyCtrlAltDel() const { return m_hotKeyCtrlAltDel; }
    void SetHotKeyCtrlAltDel(int virtualKey) { m_hotKeyCtrlAltDel = virtualKey; }

    // Display.
    bool SmartSizing() const { return m_smartSizing; }
    void SetSmartSizing(bool on);
    bool RelativeMouseMode() const { return m_relativeMouse; }
    void SetRelativeMouseMode(bool on) { m_relativeMouse = on; }
    bool FullScreen() const { return m_fullScreenWindow != nullptr; }
    void SetFullScreen(bool on);
    QString FullScreenTitle() const { return m_fullScreenTitle; }
    void SetFullScreenTitle(const QString &title);
    QString DisconnectedText() const { return m_disconnectedText; }
    void SetDisconnectedText(const QString &text);
    QString ConnectingText() const { return m_connectingText; }
    void SetConnectingText(const QString &text);
    QString ConnectedStatusText() const { return m_connectedStatusText; }
    void SetConnectedStatusText(const QString &text);

    // Answers certificate questions on the GUI thread (a dialog); none: refused.
    void SetCertificateAsker(CertificateAsker asker) { m_asker = std::move(asker); }

    ConnectionState Connected() const { return m_state; }
    // The reason and text of the last disconnection.
    int LastDisconnectReason() const { return m_lastReason; }
    QString LastDisconnectText() const { return m_lastReasonText; }

    // What Connect() connects with, from the properties.
    ConsoleConnection ConnectionSettings() const;
    // (Re)connects: a connection before ends first. Returns at once.
    void Connect();
    // Ends the connection; OnDisconnected follows with reason 1.
    void Disconnect();
    // Ctrl+Alt+Del to the session (nothing when not connected).
    void SendCtrlAltDel();

    // The session's desktop as it is drawn now (a copy); null before the first frame.
    QImage ScreenImage() const;
    QSize DesktopSize() const;
    // The widget that shows the desktop and takes the input (in full screen, inside the
    // full-screen window).
    QWidget *View() const;

signals:
    void OnConnecting();
    void OnConnected();
    void OnLoginComplete();
    void OnUserNameAcquired(const QString &userName);
    void OnWarning(int warningCode);
    void OnFatalError(int errorCode);
    void OnLogonError(int error);
    void OnAuthenticationWarningDisplayed();
    void OnAuthenticationWarningDismissed();
    void OnServiceMessageRecieved(const QString &message);
    void OnDisconnected(int discReason, const QString &description);
    void OnRequestGoFullScreen();
    void OnEnterFullScreenMode();
    void OnRequestLeaveFullScreen();
    void OnLeaveFullScreenMode();
    void OnConfirmClose();
    void OnRequestContainerMinimize();
    void OnEnter();
    void OnExit();

private:
    friend class ConsoleView;
    friend class ConsoleFullScreenWindow;

    void onSessionEvent(quint64 generation, const ConsoleEvent &e);
    void endSession();
    // Input from the view.
    void keyEvent(class QKeyEvent *e, bool down);
    void mouseEvent(class QMouseEvent *e, bool press, bool release);
    void wheelEvent(class QWheelEvent *e);
    void focusLeft();
    QRect desktopRectIn(const QRect &viewRect) const; // where the desktop is drawn
    QPoint toDesktop(const QPointF &viewPos) const;
    QString statusText() const;
    void leaveFullScreen(bool requested);

    QString m_server, m_domain, m_userName, m_password, m_pcb, m_serviceClass;
    int m_port = 2179;
    bool m_credSsp = true;
    bool m_negotiate = false;
    int m_desktopWidth = 1024, m_desktopHeight = 768;
    int m_hotKeyCtrlAltDel = 45;
    bool m_smartSizing = false;
    bool m_relativeMouse = false;
    QString m_fullScreenTitle;
    QString m_disconnectedText, m_connectingText, m_connectedStatusText;
    CertificateAsker m_asker;

    ConnectionState m_state = NotConnected;
    int m_lastReason = 0;
    QString m_lastReasonText;
    std::shared_ptr<RdpSession> m_session;
    quint64 m_generation = 0;
    bool m_hasFrame = false;

    ConsoleView *m_view = nullptr;
    QPointer<QWidget> m_fullScreenWindow; // a ConsoleFullScreenWindow
    std::set<quint16> m_pressed; // scan codes held down in the session (extended: | 0x100)
    bool m_hotKeyDown = false;   // the hot key went down as Delete
};

} // namespace corvana
