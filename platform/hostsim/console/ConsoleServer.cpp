/*
 * Serves the screens of simulated machines over RDP on a loopback port, with FreeRDP's server side
 * speaking the protocol. Listen starts an accept thread, which gives each connection a Session and
 * a thread of its own. The session reads the pre-connection PDU that names the machine, checks the
 * logon during licensing, then looks at the machine on each tick and sends the parts of the screen
 * that changed. FreeRDP's callbacks run on the session's thread, so its drawing and input state
 * needs no lock, while the facts that other threads read are behind a mutex. The destructor stops
 * and joins the threads before it closes the descriptors they use.
 */
#include "platform/hostsim/console/ConsoleServer.h"

#include "platform/freerdplog/FreeRdpLog.h"
#include "platform/hostsim/Logging.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/hostsim/console/PreconnectionPdu.h"
#include "platform/runtime/Clock.h"

#include <freerdp/constants.h>
#include <freerdp/error.h>
#include <freerdp/freerdp.h>
#include <freerdp/input.h>
#include <freerdp/peer.h>
#include <freerdp/session.h>
#include <freerdp/settings.h>
#include <freerdp/update.h>
#include <winpr/handle.h>
#include <winpr/ssl.h>
#include <winpr/synch.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hostsim {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Side in pixels of the squares that sendFrame compares; the 1024 x 768 screen has 16 x 12 of
// them.
constexpr int kTile = 64;
// A connection that has not sent its first bytes by then is dropped.
constexpr int kFirstBytesWaitMs = 10000;
// After the server's last PDU, how long the client is given to read it and close.
constexpr int kCloseWaitMs = 2000;
// Frames sent ahead of the client's acknowledgements.
constexpr quint64 kFramesInFlight = 2;

// Writing to a socket whose peer went away raises SIGPIPE; the threads that write block it,
// so the write fails with EPIPE instead of ending the process.
void blockBrokenPipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Several session threads can arrive here at once; call_once lets one of them initialise while the
// others wait.
void initialiseTls()
{
    static std::once_flag once;
    std::call_once(once, [] { winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT); });
}

QString utf8(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

class Session;

struct PeerContext {
    rdpContext base; // first: FreeRDP allocates ContextSize bytes and sees an rdpContext
    Session *session;
};

// The cast holds because base is the first member. serve() sets session before it installs the
// callbacks that come through here.
Session *sessionOf(rdpContext *context) { return reinterpret_cast<PeerContext *>(context)->session; }

} // namespace

// Shared by the owner's thread, the acceptor and the sessions. mutex guards sessions and threads;
// listenFd, wake and port are set before the acceptor starts and are only read while it runs. wake
// is a pipe that gets the acceptor out of a poll without timeout.
struct ConsoleServer::Impl {
    std::shared_ptr<Host> host;
    Options options;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    quint16 port = 0;
    std::thread acceptor;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    // Sessions stay in the list after they end, so that Sessions() can still report how they went.
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::thread> threads;

    void acceptLoop();
};

namespace {

// One client connection, from its first bytes to its close. run() is the body of its thread;
// stop() and facts() may be called from other threads, the rest belongs to the session's own.
class Session {
public:
    Session(ConsoleServer::Impl &server, int fd) : m_server(server), m_fd(fd)
    {
        // Manual reset: once set, the event stays signalled, so a wait that starts after stop()
        // returns at once too.
        m_stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    }
    ~Session()
    {
        if (m_stopEvent)
            CloseHandle(m_stopEvent);
    }

    void run();
    // The flag ends the loops that poll the socket, and the event wakes the wait in serve(). The
    // flag is set first, so that the woken thread finds it.
    void stop()
    {
        m_stop = true;
        if (m_stopEvent)
            SetEvent(m_stopEvent);
    }
    ConsoleSessionFacts facts() const
    {
        std::lock_guard lock(m_factsMutex);
        return m_facts;
    }

    // FreeRDP's callbacks (on this session's thread).
    LicenseCallbackResult onLicense(freerdp_peer *client, wStream *s);
    BOOL onPostConnect(freerdp_peer *client);
    BOOL onActivate(freerdp_peer *client);
    void onKey(UINT16 flags, UINT16 code);
    void onUnicode(UINT16 flags, UINT16 code);
    void onMouse();
    void onFrameAcknowledge(UINT32 frameId);
    void onRefresh() { m_repaintAll = true; }
    void onSuppressOutput(bool allow) { m_outputSuppressed = !allow; }

private:
    // f runs with the lock held and must not call facts() or updateFacts itself, as the mutex is
    // not recursive.
    template <typename F>
    void updateFacts(F &&f)
    {
        std::lock_guard lock(m_factsMutex);
        f(m_facts);
    }
    PreconnectionPdu readPreconnection();
    bool serve();
    void endWith(quint32 errorInfo);
    bool tick();
    bool sendFrame(const QImage &next);
    void closeGracefully();
    // With frame 5 acknowledged, frames 6 and 7 may go out; then 7 < 5 + 2 fails and sending
    // waits. A client whose FrameAcknowledge setting is 0 is never held back.
    bool canSend() const
    {
        return m_frame < m_acknowledged + kFramesInFlight
               || freerdp_settings_get_uint32(m_client->settings, FreeRDP_FrameAcknowledge) == 0;
    }
    std::optional<VirtualMachine> machine();

    ConsoleServer::Impl &m_server;
    int m_fd;
    HANDLE m_stopEvent = nullptr;
    std::atomic<bool> m_stop{false};
    freerdp_peer *m_client = nullptr;
    psPeerLicenseCallback m_defaultLicense = nullptr;

    mutable std::mutex m_factsMutex;
    ConsoleSessionFacts m_facts;

    // The session's own state, on its thread only.
    QString m_machineName;
    // A pre-connection PDU arrived. Without one, onLicense ends the connection as if the machine
    // were not found.
    bool m_pdu = false;
    bool m_checked = false; // the logon information was checked
    // The end was sent or decided; serve() leaves its loop at its next check.
    bool m_ending = false;
    bool m_activated = false;
    bool m_outputSuppressed = false;
    // The next frame carries all tiles, and tick() does not wait until it is due.
    bool m_repaintAll = true;
    // Input changed the screen, so tick() paints ahead of time.
    bool m_inputChanged = true;
    ConsoleInputState m_input;
    QDateTime m_started;
    QImage m_sent; // what the client shows
    QImage m_next;
    quint64 m_frame = 0;        // frames sent
    quint64 m_acknowledged = 0; // the last frame the client acknowledged
    SteadyClock::time_point m_lastPaint;
};

// This and the functions down to suppressOutput are plain functions because FreeRDP stores C
// function pointers. synchronizeEvent ignores its event; the others find their session through the
// context and hand over to it.
LicenseCallbackResult licenseCallback(freerdp_peer *client, wStream *s)
{
    return sessionOf(client->context)->onLicense(client, s);
}
BOOL postConnect(freerdp_peer *client) { return sessionOf(client->context)->onPostConnect(client); }
BOOL activate(freerdp_peer *client) { return sessionOf(client->context)->onActivate(client); }
BOOL keyboardEvent(rdpInput *input, UINT16 flags, UINT16 code)
{
    sessionOf(input->context)->onKey(flags, code);
    return TRUE;
}
BOOL unicodeEvent(rdpInput *input, UINT16 flags, UINT16 code)
{
    sessionOf(input->context)->onUnicode(flags, code);
    return TRUE;
}
BOOL mouseEvent(rdpInput *input, UINT16, UINT16, UINT16)
{
    sessionOf(input->context)->onMouse();
    return TRUE;
}
BOOL synchronizeEvent(rdpInput *, UINT32) { return TRUE; }
BOOL frameAcknowledge(rdpContext *context, UINT32 frameId)
{
    sessionOf(context)->onFrameAcknowledge(frameId);
    return TRUE;
}
// The rectangles the client names are ignored: the whole screen is sent again.
BOOL refreshRect(rdpContext *context, BYTE, const RECTANGLE_16 *)
{
    sessionOf(context)->onRefresh();
    return TRUE;
}
BOOL suppressOutput(rdpContext *context, BYTE allow, const RECTANGLE_16 *)
{
    sessionOf(context)->onSuppressOutput(allow != 0);
    return TRUE;
}

// Peeks at the first four bytes and lets the parser judge them. If they begin a PDU, the whole of
// it is taken off the socket and parsed; otherwise nothing is consumed. One deadline covers both
// loops, and a stop, a timeout or a closed socket gives a default PreconnectionPdu.
PreconnectionPdu Session::readPreconnection()
{
    PreconnectionPdu pdu;
    QByteArray head(4, 0);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kFirstBytesWaitMs);
    // Peek first: a client that sends no PDU starts with the RDP negotiation, which stays in
    // the socket for the RDP stack.
    for (;;) {
        if (m_stop || SteadyClock::now() > deadline)
            return pdu;
        // Waits in steps of 100 ms, because stop() cannot wake this poll and is noticed only
        // between steps.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR)
            return pdu;
        // After a timeout or EINTR revents is still 0, and the loop goes round again.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::recv(m_fd, head.data(), 4, MSG_PEEK);
        if (n <= 0)
            return pdu;
        // Peeked bytes stay in the socket, so the next round sees them again together with those
        // that followed.
        if (n < 4)
            continue;
        pdu = ParsePreconnectionPdu(head);
        break;
    }
    if (pdu.kind != PreconnectionPdu::Kind::Incomplete)
        return pdu;
    // size counts from the first byte of the PDU, the four peeked ones included, since they have
    // not been consumed.
    QByteArray whole(int(pdu.size), 0);
    qsizetype got = 0;
    while (got < whole.size()) {
        if (m_stop || SteadyClock::now() > deadline)
            return PreconnectionPdu{};
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR)
            return PreconnectionPdu{};
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // Asks for no more than the PDU still lacks, so that the RDP bytes behind it are left for
        // FreeRDP.
        const ssize_t n = ::recv(m_fd, whole.data() + got, size_t(whole.size() - got), 0);
        if (n <= 0)
            return PreconnectionPdu{};
        got += n;
    }
    return ParsePreconnectionPdu(whole);
}

// A PDU gives the machine's name, taken from the blob in version 2 and left empty otherwise. A
// connection without one is served too, up to the check in onLicense; anything else is dropped.
// ended is set last on both ways out.
void Session::run()
{
    blockBrokenPipe();
    const PreconnectionPdu pdu = readPreconnection();
    if (pdu.kind == PreconnectionPdu::Kind::Pdu) {
        m_pdu = true;
        m_machineName = pdu.version == 2 ? pdu.blob : QString();
        updateFacts([&](ConsoleSessionFacts &f) {
            f.preconnectionPdu = true;
            f.blob = m_machineName;
        });
    } else if (pdu.kind != PreconnectionPdu::Kind::Absent) {
        // Not the start of a console connection: dropped, as the platform's service does.
        qCDebug(lcHostsim) << "a connection to" << m_server.host->name() << "sent no pre-connection PDU";
        ::close(m_fd);
        updateFacts([](ConsoleSessionFacts &f) { f.ended = true; });
        return;
    }
    if (!serve())
        ::close(m_fd);
    updateFacts([](ConsoleSessionFacts &f) { f.ended = true; });
}

// False when the socket is still this session's to close.
bool Session::serve()
{
    initialiseTls();
    m_client = freerdp_peer_new(m_fd);
    if (!m_client)
        return false;
    // Must be set before freerdp_peer_context_new, which allocates this many bytes; the size of a
    // bare rdpContext would leave no room for session.
    m_client->ContextSize = sizeof(PeerContext);
    m_client->ContextNew = [](freerdp_peer *, rdpContext *) -> BOOL { return TRUE; };
    if (!freerdp_peer_context_new(m_client)) {
        freerdp_peer_free(m_client);
        m_client = nullptr;
        return false;
    }
    reinterpret_cast<PeerContext *>(m_client->context)->session = this;
    rdpSettings *settings = m_client->settings;
    const QByteArray cert = m_server.options.certificatePem.toLatin1();
    const QByteArray key = m_server.options.privateKeyPem.toLatin1();
    freerdp_settings_set_string(settings, FreeRDP_CertificateContent, cert.constData());
    freerdp_settings_set_string(settings, FreeRDP_PrivateKeyContent, key.constData());
    // TLS only: the console of the platform authenticates with NLA before the negotiation,
    // which FreeRDP's server cannot; here the logon information carries the password.
    freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, FALSE);
    freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, FALSE);
    freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 32);
    freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, kConsoleWidth);
    freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, kConsoleHeight);
    // Tells the client that it may ask for a pause of the output and for a repaint; the callbacks
    // for both are set below.
    freerdp_settings_set_bool(settings, FreeRDP_SuppressOutput, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_RefreshRect, TRUE);
    m_client->PostConnect = postConnect;
    m_client->Activate = activate;
    // Saved before it is replaced, because onLicense hands over to FreeRDP's own step after a good
    // logon.
    m_defaultLicense = m_client->LicenseCallback;
    m_client->LicenseCallback = licenseCallback;
    m_client->input->KeyboardEvent = keyboardEvent;
    m_client->input->UnicodeKeyboardEvent = unicodeEvent;
    m_client->input->MouseEvent = mouseEvent;
    m_client->input->ExtendedMouseEvent = mouseEvent;
    m_client->input->SynchronizeEvent = synchronizeEvent;
    m_client->update->SurfaceFrameAcknowledge = frameAcknowledge;
    m_client->update->RefreshRect = refreshRect;
    m_client->update->SuppressOutput = suppressOutput;

    if (m_client->Initialize(m_client)) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        while (!m_stop) {
            // One slot of the array is held back for m_stopEvent.
            DWORD count = m_client->GetEventHandles(m_client, handles, MAXIMUM_WAIT_OBJECTS - 1);
            if (count == 0)
                break;
            handles[count++] = m_stopEvent;
            const int tickMs = m_server.options.tickMs;
            // A tickMs of 0 or less means as fast as the client keeps up: the wait is 0 while a
            // frame may be sent, and 100 ms before activation or while acknowledgements are due.
            DWORD wait = DWORD(tickMs > 0 ? tickMs : 100);
            if (m_activated && tickMs <= 0 && canSend())
                wait = 0;
            if (WaitForMultipleObjects(count, handles, FALSE, wait) == WAIT_FAILED)
                break;
            // m_ending is read after CheckFileDescriptor because the callbacks that run inside it
            // can set it. When tick() sets it, the loop goes round once more and ends here.
            if (m_stop || !m_client->CheckFileDescriptor(m_client) || m_ending)
                break;
            if (m_activated && !tick())
                break;
        }
    }
    // Needs the peer and its socket, so it comes before Disconnect and the frees.
    closeGracefully();
    m_client->Disconnect(m_client);
    freerdp_peer_context_free(m_client);
    freerdp_peer_free(m_client);
    m_client = nullptr;
    return true;
}

// Brings the host up to date, then returns a copy of the machine, which the caller can use after
// the host's lock is released. Empty when the host finds no machine for m_machineName.
std::optional<VirtualMachine> Session::machine()
{
    Host &host = *m_server.host;
    host.advance();
    std::lock_guard lock(host.mutex());
    const auto m = host.hyperV().machine(m_machineName);
    if (!m)
        return std::nullopt;
    return *m;
}

// The first call checks the logon and then the machine, in that order, so a client with a wrong
// password is not told whether the machine is there. Later calls go straight to FreeRDP's
// licensing, unless the session is ending.
LicenseCallbackResult Session::onLicense(freerdp_peer *client, wStream *s)
{
    if (m_checked || m_ending) // checked already: the licensing goes on
        return m_ending ? LICENSE_CB_IN_PROGRESS : m_defaultLicense(client, s);
    m_checked = true;
    rdpSettings *settings = client->settings;
    const QString domain = utf8(freerdp_settings_get_string(settings, FreeRDP_Domain));
    const QString name = utf8(freerdp_settings_get_string(settings, FreeRDP_Username));
    // DOMAIN\name, or the bare name when the client sent no domain.
    const QString user = domain.isEmpty() ? name : domain + QLatin1Char('\\') + name;
    const QString password = utf8(freerdp_settings_get_string(settings, FreeRDP_Password));
    // An absent user name is stored as an empty string that is not null.
    updateFacts([&](ConsoleSessionFacts &f) { f.user = user.isNull() ? QStringLiteral("") : user; });
    if (!m_server.host->accepts(user, password)) {
        logon_info_ex info{};
        info.haveErrorInfo = TRUE;
        info.ErrorNotificationType = LOGON_MSG_SESSION_TERMINATE;
        info.ErrorNotificationData = LOGON_FAILED_BAD_PASSWORD;
        client->update->SaveSessionInfo(client->context, INFO_TYPE_LOGON_EXTENDED_INF, &info);
        updateFacts([](ConsoleSessionFacts &f) { f.logonFailed = true; });
        // Makes serve() leave its loop and close gracefully, which gives the client time to read
        // the notification.
        m_ending = true;
        return LICENSE_CB_IN_PROGRESS;
    }
    const auto m = machine();
    if (!m_pdu || !m || !isActive(*m)) {
        endWith(kConsoleMachineNotFound);
        return LICENSE_CB_IN_PROGRESS;
    }
    // Lets tick() tell a restart from the run the client connected to.
    m_started = m->startedUtc;
    return m_defaultLicense(client, s);
}

// Tells the client why the session ends and records it in the facts. It does not close the socket:
// serve() does the closing once it sees m_ending.
void Session::endWith(quint32 errorInfo)
{
    rdpRdp *rdp = m_client->context->rdp;
    freerdp_set_error_info(rdp, errorInfo);
    // Close sends the error itself to a client that supports the error PDU, so here it is sent
    // directly only to the others. Before activation there is nothing to deactivate, and the error
    // goes out alone.
    if (m_activated) {
        // The orderly end of an active session: deactivation, the error, the disconnect.
        if (!freerdp_settings_get_bool(m_client->settings, FreeRDP_SupportErrorInfoPdu))
            freerdp_send_error_info(rdp);
        m_client->Close(m_client);
    } else {
        freerdp_send_error_info(rdp);
    }
    updateFacts([errorInfo](ConsoleSessionFacts &f) {
        f.endedWith = errorInfo;
        f.loggedOn = false;
    });
    m_ending = true;
}

// By now the settings hold the client's wishes in place of the size set in serve(). DesktopResize
// makes the client follow, since sendFrame works with the fixed size only.
BOOL Session::onPostConnect(freerdp_peer *client)
{
    rdpSettings *settings = client->settings;
    // The console is the machine's screen, whatever size the client asked for.
    if (freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth) != kConsoleWidth
        || freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight) != kConsoleHeight) {
        freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, kConsoleWidth);
        freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, kConsoleHeight);
        client->update->DesktopResize(client->update->context);
    }
    return TRUE;
}

// Can run more than once, as a resize activates the session anew. The logon notice goes out the
// first time only, but each time the client's picture counts as lost: m_sent is emptied and the
// next frame carries all tiles.
BOOL Session::onActivate(freerdp_peer *client)
{
    // Loopback: compressing would cost more than it saves.
    freerdp_settings_set_bool(client->settings, FreeRDP_CompressionEnabled, FALSE);
    if (!m_activated) {
        // The logon the client's information asked for: the user now logged on.
        const QByteArray user = utf8(freerdp_settings_get_string(client->settings, FreeRDP_Username)).toUtf8();
        const QByteArray domain = utf8(freerdp_settings_get_string(client->settings, FreeRDP_Domain)).toUtf8();
        logon_info info{};
        info.sessionId = 1;
        // The structure wants non-const pointers; user and domain stay alive until SaveSessionInfo
        // has returned.
        info.username = const_cast<char *>(user.constData());
        info.domain = const_cast<char *>(domain.constData());
        client->update->SaveSessionInfo(client->context, INFO_TYPE_LOGON_LONG, &info);
    }
    m_activated = true;
    m_repaintAll = true;
    m_sent = QImage();
    updateFacts([](ConsoleSessionFacts &f) { f.loggedOn = true; });
    return TRUE;
}

// Releases are counted and passed on too, because the state of Shift, Ctrl and Alt depends on
// them. Nothing is painted here; the flag leaves that to the next tick().
void Session::onKey(UINT16 flags, UINT16 code)
{
    const bool down = !(flags & KBD_FLAGS_RELEASE);
    updateFacts([](ConsoleSessionFacts &f) { ++f.keyEvents; });
    if (m_input.key(quint8(code), (flags & KBD_FLAGS_EXTENDED) != 0, down))
        m_inputChanged = true;
}

// Only the press adds a character. The modifiers play no part, as the client sends the finished
// character.
void Session::onUnicode(UINT16 flags, UINT16 code)
{
    updateFacts([](ConsoleSessionFacts &f) { ++f.keyEvents; });
    if (!(flags & KBD_FLAGS_RELEASE) && m_input.character(QChar(code)))
        m_inputChanged = true;
}

void Session::onMouse()
{
    updateFacts([](ConsoleSessionFacts &f) { ++f.mouseEvents; });
}

void Session::onFrameAcknowledge(UINT32 frameId)
{
    // An older number arriving late changes nothing: 5 after 7 leaves 7, so canSend() never loses
    // ground.
    m_acknowledged = std::max<quint64>(m_acknowledged, frameId);
    updateFacts([this](ConsoleSessionFacts &f) { f.framesAcknowledged = m_acknowledged; });
}

// Looks at the machine each time, so that a stop or restart is noticed even when nothing is
// painted. Painting then depends on the machine not being paused, the output being wanted, a
// reason to paint and the client keeping up. False means that a frame could not be sent, and ends
// the session.
bool Session::tick()
{
    const auto m = machine();
    if (!m || !isActive(*m)) {
        endWith(kConsoleMachineStopped);
        return true; // the loop ends once the PDUs are out
    }
    if (m->startedUtc != m_started) { // started again: a fresh screen
        m_started = m->startedUtc;
        m_input.reset();
        m_inputChanged = true;
    }
    const ConsoleScreenKind kind = ConsoleScreenOf(*m, m_input);
    updateFacts([&](ConsoleSessionFacts &f) {
        f.typed = m_input.typed;
        f.screen = kind;
        ++f.looks;
    });
    // The early returns from here on leave m_inputChanged and m_repaintAll set, so what they ask
    // for is painted once frames may go out again.
    const bool paused = m->enabledState == 32768 || m->enabledState == 32776;
    if (paused || m_outputSuppressed)
        return true; // the client keeps the last frame
    const int tickMs = m_server.options.tickMs;
    const auto now = SteadyClock::now();
    // With a tickMs of 50, a look 30 ms after the last paint is not due, but a key or a repaint
    // request still paints at once.
    const bool due = tickMs <= 0 || now - m_lastPaint >= std::chrono::milliseconds(tickMs);
    if (!due && !m_inputChanged && !m_repaintAll)
        return true;
    if (!canSend())
        return true; // the client is behind: the next tick paints what is current then
    m_lastPaint = now;
    m_inputChanged = false;
    const QDateTime t = corvana::Clock::instance()->wallUtc();
    // A painter from the options takes the place of the normal screen and also gets the number of
    // frames sent so far.
    if (m_server.options.painter)
        m_server.options.painter(m_next, *m, m_input, t, m_frame);
    else
        PaintConsoleScreen(m_next, *m, m_input, t);
    return sendFrame(m_next);
}

// Sends the tiles that differ from what the client shows, one band of tile rows at a time
// (uncompressed surface bits, bottom-up rows, as the protocol has them).
bool Session::sendFrame(const QImage &next)
{
    // A painter can leave an image of another shape. It is skipped without ending the session,
    // because the code below counts on four bytes per pixel and the full size.
    if (next.size() != QSize(kConsoleWidth, kConsoleHeight) || next.format() != QImage::Format_RGB32)
        return true;
    // After an activation m_sent is empty and has no lines to compare with, so a difference in
    // size sends everything too.
    const bool all = m_repaintAll || m_sent.size() != next.size();
    m_repaintAll = false;
    rdpUpdate *update = m_client->update;
    bool begun = false;
    QByteArray band;
    for (int top = 0; top < kConsoleHeight; top += kTile) {
        const int rows = std::min(kTile, kConsoleHeight - top);
        // left and right enclose the band's changed tiles, and unchanged ones between them are
        // sent along. If tiles 2 and 5, counted from 0, changed, left is 128 and right 384, so 256
        // pixels of width go out. If none changed, left stays 1024 and right 0, and the band is
        // skipped.
        int left = kConsoleWidth, right = 0;
        for (int x = 0; x < kConsoleWidth; x += kTile) {
            const int cols = std::min(kTile, kConsoleWidth - x);
            bool changed = all;
            for (int y = top; !changed && y < top + rows; ++y)
                changed = std::memcmp(next.constScanLine(y) + x * 4, m_sent.constScanLine(y) + x * 4, size_t(cols) * 4) != 0;
            if (changed) {
                left = std::min(left, x);
                right = std::max(right, x + cols);
            }
        }
        if (left >= right)
            continue;
        // The begin marker waits for the first changed band, so an unchanged screen sends nothing
        // at all. Begin and end carry the same number, because m_frame grows only after the end
        // marker.
        if (!begun) {
            SURFACE_FRAME_MARKER marker{};
            marker.frameAction = SURFACECMD_FRAMEACTION_BEGIN;
            marker.frameId = UINT32(m_frame + 1);
            update->SurfaceFrameMarker(update->context, &marker);
            begun = true;
        }
        const int width = right - left;
        band.resize(qsizetype(width) * rows * 4);
        for (int r = 0; r < rows; ++r)
            std::memcpy(band.data() + qsizetype(r) * width * 4, next.constScanLine(top + rows - 1 - r) + left * 4,
                        size_t(width) * 4);
        SURFACE_BITS_COMMAND cmd{};
        cmd.cmdType = CMDTYPE_STREAM_SURFACE_BITS;
        cmd.destLeft = UINT16(left);
        cmd.destTop = UINT16(top);
        // Right and bottom lie one past the last pixel: the lowest band has destTop 704 and
        // destBottom 768.
        cmd.destRight = UINT16(right);
        cmd.destBottom = UINT16(top + rows);
        cmd.bmp.bpp = 32;
        cmd.bmp.codecID = RDP_CODEC_ID_NONE;
        cmd.bmp.width = UINT16(width);
        cmd.bmp.height = UINT16(rows);
        cmd.bmp.bitmapDataLength = UINT32(band.size());
        // Points into band, which is filled anew for the next band, so the data must be used
        // before SurfaceBits returns.
        cmd.bmp.bitmapData = reinterpret_cast<BYTE *>(band.data());
        if (!update->SurfaceBits(update->context, &cmd))
            return false;
    }
    if (!begun)
        return true;
    SURFACE_FRAME_MARKER marker{};
    marker.frameAction = SURFACECMD_FRAMEACTION_END;
    marker.frameId = UINT32(m_frame + 1);
    if (!update->SurfaceFrameMarker(update->context, &marker))
        return false;
    // Only now, with the whole frame out, does m_sent change; it has to match what the client
    // shows. copy() gives it pixels of its own, apart from m_next, which is painted over for the
    // next frame.
    ++m_frame;
    m_sent = next.copy();
    updateFacts([this](ConsoleSessionFacts &f) { f.framesSent = m_frame; });
    return true;
}

// The last PDUs are written; the socket's sending side is closed, and the client is given a
// moment to read them and close its side, so that nothing it has not read is thrown away.
void Session::closeGracefully()
{
    // At most 200 rounds of up to 10 ms each, about kCloseWaitMs, to push out what FreeRDP still
    // holds back.
    for (int i = 0; i < kCloseWaitMs / 10 && !m_stop && m_client->IsWriteBlocked(m_client); ++i) {
        if (m_client->DrainOutputBuffer(m_client) < 0)
            break;
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    ::shutdown(m_fd, SHUT_WR);
    // A second wait of the same length, so closing can take about 4 seconds in all unless stop()
    // cuts it short.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kCloseWaitMs);
    char sink[4096];
    while (!m_stop && SteadyClock::now() < deadline) {
        pollfd p{m_fd, POLLIN, 0};
        const int n = ::poll(&p, 1, 100);
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        // Late input is read and thrown away, since closing a socket with unread data can reset
        // the connection and cost the client the last PDUs. 0 means that the client has closed its
        // side.
        if (::recv(m_fd, sink, sizeof sink, 0) <= 0)
            break;
    }
}

} // namespace

// Waits for a connection or for the byte in the wake pipe. A failed accept does not end the loop;
// a failed poll does, unless a signal interrupted it.
void ConsoleServer::Impl::acceptLoop()
{
    blockBrokenPipe();
    for (;;) {
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (stopping || (p[1].revents & POLLIN))
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex);
        // The stop can come between the poll and this point; the new connection is then closed and
        // gets no session.
        if (stopping) {
            ::close(fd);
            return;
        }
        sessions.push_back(std::make_unique<Session>(*this, fd));
        // The session lives behind a unique_ptr, so its address holds when the vector grows, and
        // the thread can keep the plain pointer.
        Session *s = sessions.back().get();
        threads.emplace_back([s] { s->run(); });
    }
}

ConsoleServer::ConsoleServer(std::shared_ptr<Host> host, Options options) : d(std::make_unique<Impl>())
{
    d->host = std::move(host);
    d->options = std::move(options);
}

// The order matters. The acceptor is joined first, so that no session is added afterwards; then
// the sessions are told to stop and their threads joined; the descriptors are closed when no
// thread polls them any more. The sessions themselves go last, with d.
ConsoleServer::~ConsoleServer()
{
    d->stopping = true;
    if (d->wake[1] >= 0) {
        // One byte makes wake[0] readable. wake[1] is -1 when no pipe was made, and then there is
        // no acceptor to wake either.
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(d->wake[1], &c, 1);
    }
    if (d->acceptor.joinable())
        d->acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(d->mutex);
        for (auto &s : d->sessions)
            static_cast<Session *>(s.get())->stop();
        threads.swap(d->threads);
    }
    for (auto &t : threads)
        t.join();
    for (int fd : {d->listenFd, d->wake[0], d->wake[1]})
        if (fd >= 0)
            ::close(fd);
}

// The pipe, the socket and the port are in place before the acceptor starts, because it reads its
// descriptors without a lock. error may be null; otherwise it gets the failed step and the
// system's reason.
bool ConsoleServer::Listen(QString *error)
{
    auto fail = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (d->listenFd >= 0)
        return true;
    corvana::RouteFreeRdpLog();
    if (::pipe2(d->wake, O_CLOEXEC) != 0)
        return fail(QStringLiteral("The console service of %1 cannot start").arg(d->host->name()));
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->listenFd < 0)
        return fail(QStringLiteral("The console service of %1 cannot open a socket").arg(d->host->name()));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, and getsockname below finds out which it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(d->listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(d->listenFd, 16) != 0
        || ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return fail(QStringLiteral("The console service of %1 cannot listen on the loopback").arg(d->host->name()));
    d->port = ntohs(addr.sin_port);
    d->acceptor = std::thread([impl = d.get()] { impl->acceptLoop(); });
    return true;
}

// 0 until Listen has bound the socket and learned its port.
quint16 ConsoleServer::Port() const { return d->port; }

const std::shared_ptr<Host> &ConsoleServer::host() const { return d->host; }

// Copies the facts of ended sessions too, in the order in which the connections were accepted. It
// takes the server's lock and then each session's; a session's thread takes only its own, so the
// two cannot block each other for good.
QVector<ConsoleSessionFacts> ConsoleServer::Sessions() const
{
    std::lock_guard lock(d->mutex);
    QVector<ConsoleSessionFacts> r;
    for (const auto &s : d->sessions)
        r.push_back(static_cast<const Session *>(s.get())->facts());
    return r;
}

} // namespace hostsim
