/*
 * Runs an RDP connection on its own thread and passes pictures, events and input between that
 * thread and the GUI. Start() hands run() to SessionThreads; run() sets up FreeRDP, connects and
 * loops over its handles, and FreeRDP calls back into Callbacks on the way. Drawing goes into the
 * ConsoleFrame under the frame's lock, and events go through post() to the receiver's thread.
 * Input comes the other way through a queue and a wake event, both guarded by m_mutex. The
 * instance and the wake event are published under that mutex and withdrawn before they are freed.
 */
#include "console/consoleclient/RdpSession.h"

#include "platform/freerdplog/FreeRdpLog.h"

#include <freerdp/client.h>
#include <freerdp/error.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/input.h>
#include <freerdp/session.h>
#include <freerdp/settings.h>
#include <freerdp/update.h>
#include <winpr/handle.h>
#include <winpr/ssl.h>
#include <winpr/synch.h>

#include <QLoggingCategory>
#include <QMetaObject>

#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcConsoleClient, "corvana.console.client", QtWarningMsg)

namespace corvana {

// ---- the picture ----

void ConsoleFrame::Resize(QSize size)
{
    std::lock_guard lock(m_mutex);
    // An unchanged size keeps the picture and its pending changes; a new size starts black with
    // the whole area marked changed.
    if (m_image.size() == size)
        return;
    m_image = QImage(size, QImage::Format_RGB32);
    m_image.fill(Qt::black);
    m_changed = QRegion(m_image.rect());
}

void ConsoleFrame::Update(const uchar *bits, int stride, const QRect &rect)
{
    std::lock_guard lock(m_mutex);
    // Clipped to the picture only: the source buffer must have the same origin and hold the
    // clipped area.
    const QRect r = rect.intersected(m_image.rect());
    if (r.isEmpty())
        return;
    // Both sides use 4 bytes a pixel. With a stride of 4096, row 2 from x = 10 is read at 2 * 4096
    // + 40 = 8232, and a width of 5 copies 20 bytes.
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(m_image.scanLine(y) + r.left() * 4, bits + qsizetype(y) * stride + r.left() * 4, size_t(r.width()) * 4);
    m_changed += r;
}

QRegion ConsoleFrame::TakeChanged()
{
    std::lock_guard lock(m_mutex);
    QRegion r;
    r.swap(m_changed);
    return r;
}

QSize ConsoleFrame::Size() const
{
    std::lock_guard lock(m_mutex);
    return m_image.size();
}

QImage ConsoleFrame::Copy() const
{
    std::lock_guard lock(m_mutex);
    // A deep copy, so the caller's image shares no pixels with the one Update() goes on writing
    // to.
    return m_image.copy();
}

void ConsoleFrame::Read(const std::function<void(const QImage &)> &f) const
{
    // The mutex is not recursive: f must not call another method of this frame.
    std::lock_guard lock(m_mutex);
    f(m_image);
}

// ---- the session's thread ----

namespace {

struct ClientContext {
    rdpClientContext common; // first: FreeRDP allocates ContextSize bytes and sees its own
    RdpSession *session;
};

// The cast holds because common is the first member. It gives a usable pointer only after run()
// has stored the session.
RdpSession *sessionOf(rdpContext *context) { return reinterpret_cast<ClientContext *>(context)->session; }

std::atomic<int> g_running{0};

// Writing to a socket whose peer went away raises SIGPIPE; the session's thread blocks it,
// so the write fails with EPIPE instead of ending the program.
void blockBrokenPipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // Changes the mask of the calling thread only, so it has to run on the session's thread.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Every session's thread, so that none outlives the program: at its end they are asked to
// disconnect and are joined. Threads that ended are joined when the next one starts.
class SessionThreads {
public:
    static SessionThreads &instance()
    {
        static SessionThreads threads;
        return threads;
    }
    void start(const std::shared_ptr<RdpSession> &session, std::function<void()> body)
    {
        std::lock_guard lock(m_mutex);
        reap();
        // Shared with the thread, so the flag stays valid for it even after the entry is gone.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The entry refers to the session weakly: the body keeps it alive while it runs, and a
        // finished session is not held until the next reap().
        m_entries.push_back({std::weak_ptr<RdpSession>(session), done, std::thread([body = std::move(body), done] {
                                 body();
                                 *done = true;
                             })});
    }
    ~SessionThreads()
    {
        std::lock_guard lock(m_mutex);
        // All are asked before any is waited for, so they wind down side by side.
        for (auto &e : m_entries)
            if (auto s = e.session.lock())
                s->Disconnect();
        // FreeRDP 2 does not look at a disconnection while it waits for the host's answer to
        // its negotiation request: a host that takes the connection and never answers keeps
        // that thread. The program's end waits a little for it, then leaves it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The deadline is one for all threads: three that hang cost 5 seconds together, not 15. A
        // std::thread must be joined or detached before it is destroyed, or the program is
        // terminated.
        for (auto &e : m_entries) {
            while (!*e.done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (*e.done)
                e.thread.join();
            else
                e.thread.detach();
        }
    }

private:
    struct Entry {
        std::weak_ptr<RdpSession> session;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    void reap()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // Only threads that have set their flag are joined, so start() does not wait for a
            // running session.
            if (*it->done) {
                it->thread.join();
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

bool isLogonFailure(UINT32 data, UINT32 type)
{
    // With these two types the data is a session's number, not a failure.
    if (type == LOGON_MSG_BUMP_OPTIONS || type == LOGON_MSG_RECONNECT_OPTIONS)
        return false;
    // The codes are small numbers, so a session number could equal one of them; that is why the
    // type is looked at first.
    return data == LOGON_FAILED_BAD_PASSWORD || data == LOGON_FAILED_UPDATE_PASSWORD || data == LOGON_FAILED_OTHER;
}

} // namespace

struct RdpSession::Callbacks {
    // Runs inside freerdp_client_context_new(), before run() stores the session in the context, so
    // sessionOf() cannot be used here.
    static BOOL clientNew(freerdp *instance, rdpContext *)
    {
        instance->PreConnect = preConnect;
        instance->PostConnect = postConnect;
        instance->PostDisconnect = postDisconnect;
        instance->Authenticate = authenticate;
        instance->VerifyX509Certificate = verifyCertificate;
        instance->LogonErrorInfo = logonErrorInfo;
        return TRUE;
    }
    static BOOL preConnect(freerdp *instance)
    {
        // FreeRDP calls this from freerdp_connect(), after ApplyConsoleSettings(), so these two
        // values replace whatever was set there.
        freerdp_settings_set_uint32(instance->settings, FreeRDP_OsMajorType, OSMAJORTYPE_UNIX);
        freerdp_settings_set_uint32(instance->settings, FreeRDP_OsMinorType, OSMINORTYPE_NATIVE_XSERVER);
        return TRUE;
    }
    static BOOL postConnect(freerdp *instance)
    {
        // gdi_init() installs its own update callbacks, so it must come before the ones set below.
        // On a little-endian machine the pixel format has the byte layout of the frame's
        // Format_RGB32, which lets Update() copy rows as they are.
        if (!gdi_init(instance, PIXEL_FORMAT_BGRX32))
            return FALSE;
        rdpUpdate *update = instance->update;
        update->BeginPaint = beginPaint;
        update->EndPaint = endPaint;
        update->DesktopResize = desktopResize;
        // GDI's frame markers, with the GUI told once a frame is whole.
        sessionOf(instance->context)->m_gdiFrameMarker = update->SurfaceFrameMarker;
        update->SurfaceFrameMarker = surfaceFrameMarker;
        update->SaveSessionInfo = saveSessionInfo;
        update->ServerStatusInfo = serverStatusInfo;
        sessionOf(instance->context)->desktopChanged(instance->context);
        return TRUE;
    }
    // Frees FreeRDP's drawing buffer; the ConsoleFrame has its own pixels and can still be
    // painted.
    static void postDisconnect(freerdp *instance) { gdi_free(instance); }
    static BOOL authenticate(freerdp *instance, char **username, char **password, char **)
    {
        // Asked when credentials are missing: the console asks for them after the logon
        // failure it reports.
        if (username && *username && **username && password && *password && **password)
            return TRUE;
        // Makes ConsoleDisconnectReason() answer kConsoleReasonLogonFailed when the attempt ends.
        // No LogonError is posted from here.
        sessionOf(instance->context)->m_logonFailed = true;
        return FALSE;
    }
    // May hold the session's thread in ask() until the user answers or Disconnect() is called. The
    // host and port come from the resolved target, not from FreeRDP's arguments.
    static int verifyCertificate(freerdp *instance, const BYTE *data, size_t length, const char *, UINT16, DWORD)
    {
        RdpSession *s = sessionOf(instance->context);
        const QByteArray pem(reinterpret_cast<const char *>(data), qsizetype(length));
        const bool ok = VerifyConsoleCertificate(instance->settings, pem, s->m_target.certificateHost,
                                                 s->m_target.certificatePort,
                                                 [s](const CertificateQuestion &q) { return s->ask(q); });
        return ok ? 1 : -1;
    }
    static int logonErrorInfo(freerdp *instance, UINT32 data, UINT32 type)
    {
        RdpSession *s = sessionOf(instance->context);
        // The flag limits this to one LogonError a session, and run() later reads it for the
        // disconnect reason.
        if (isLogonFailure(data, type) && !s->m_logonFailed) {
            s->m_logonFailed = true;
            ConsoleEvent e;
            e.kind = ConsoleEvent::Kind::LogonError;
            e.code = int(data);
            e.text = QString::fromUtf8(freerdp_get_logon_error_info_data(data));
            s->post(std::move(e));
        }
        return 1;
    }
    static BOOL beginPaint(rdpContext *context)
    {
        rdpGdi *gdi = context->gdi;
        // Empties GDI's invalid area, so that endPaint() finds just what this paint drew.
        gdi->primary->hdc->hwnd->invalid->null = TRUE;
        gdi->primary->hdc->hwnd->ninvalid = 0;
        return TRUE;
    }
    static BOOL endPaint(rdpContext *context)
    {
        rdpGdi *gdi = context->gdi;
        const HGDI_RGN invalid = gdi->primary->hdc->hwnd->invalid;
        if (invalid->null)
            return TRUE;
        RdpSession *s = sessionOf(context);
        s->m_frame.Update(gdi->primary_buffer, int(gdi->stride), QRect(invalid->x, invalid->y, invalid->w, invalid->h));
        // Inside a marked frame the pixels are copied but not announced: three paints between the
        // markers give three updates and one frameDrawn().
        if (!s->m_inFrame)
            s->frameDrawn();
        return TRUE;
    }
    static BOOL surfaceFrameMarker(rdpContext *context, const SURFACE_FRAME_MARKER *marker)
    {
        RdpSession *s = sessionOf(context);
        // GDI's own handler runs first and its result is what FreeRDP gets back.
        const BOOL ok = s->m_gdiFrameMarker ? s->m_gdiFrameMarker(context, marker) : TRUE;
        if (marker->frameAction == SURFACECMD_FRAMEACTION_BEGIN) {
            s->m_inFrame = true;
        } else if (marker->frameAction == SURFACECMD_FRAMEACTION_END) {
            s->m_inFrame = false;
            s->frameDrawn();
        }
        return ok;
    }
    static BOOL desktopResize(rdpContext *context)
    {
        rdpGdi *gdi = context->gdi;
        // GDI must have the new size first, since desktopChanged() reads it from there.
        if (!gdi_resize(gdi, freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth),
                        freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight)))
            return FALSE;
        sessionOf(context)->desktopChanged(context);
        return TRUE;
    }
    static BOOL saveSessionInfo(rdpContext *context, UINT32 type, void *data)
    {
        RdpSession *s = sessionOf(context);
        // Only these two types carry a logon_info. The name is posted before LoginComplete, and a
        // plain notification gives LoginComplete alone.
        if ((type == INFO_TYPE_LOGON || type == INFO_TYPE_LOGON_LONG) && data) {
            const auto *info = static_cast<const logon_info *>(data);
            const QString user = QString::fromUtf8(info->username ? info->username : "");
            const QString domain = QString::fromUtf8(info->domain ? info->domain : "");
            ConsoleEvent e;
            e.kind = ConsoleEvent::Kind::UserNameAcquired;
            // Domain CORP and user admin become CORP\admin; without a domain the name stands
            // alone.
            e.text = domain.isEmpty() ? user : domain + QLatin1Char('\\') + user;
            s->post(std::move(e));
        }
        if (type == INFO_TYPE_LOGON || type == INFO_TYPE_LOGON_LONG || type == INFO_TYPE_LOGON_PLAIN_NOTIFY) {
            ConsoleEvent e;
            e.kind = ConsoleEvent::Kind::LoginComplete;
            s->post(std::move(e));
        }
        return TRUE;
    }
    static BOOL serverStatusInfo(rdpContext *context, UINT32 status)
    {
        ConsoleEvent e;
        e.kind = ConsoleEvent::Kind::ServiceMessage;
        e.code = int(status);
        // Eight hexadecimal digits, padded with zeros: 1025 becomes 0x00000401.
        e.text = QStringLiteral("0x%1").arg(status, 8, 16, QLatin1Char('0'));
        sessionOf(context)->post(std::move(e));
        return TRUE;
    }
};

// A frame is in the picture: the GUI is told, unless it has not taken the one before yet
// (then it takes both at once).
void RdpSession::frameDrawn()
{
    ++m_framesDrawn;
    // exchange() returns the old value, so only the first frame since FrameTaken() posts. The GUI
    // has to call FrameTaken() before TakeChanged(): a frame landing between the two in the other
    // order would stay unannounced until the next one.
    if (!m_framePosted.exchange(true)) {
        ConsoleEvent e;
        e.kind = ConsoleEvent::Kind::FrameReady;
        post(std::move(e));
    }
}

void RdpSession::desktopChanged(void *contextPointer)
{
    auto *context = static_cast<rdpContext *>(contextPointer);
    const QSize size(int(context->gdi->width), int(context->gdi->height));
    // Resized before the event is posted, so the receiver does not find the old size in the frame.
    m_frame.Resize(size);
    ConsoleEvent e;
    e.kind = ConsoleEvent::Kind::DesktopResized;
    e.size = size;
    post(std::move(e));
}

RdpSession::RdpSession(const ConsoleConnection &connection, QObject *receiver, Sink sink)
    : m_connection(connection), m_target(ResolveConsoleTarget(connection)), m_receiver(receiver), m_sink(std::move(sink))
{
}

RdpSession::~RdpSession() = default;

int RdpSession::Running() { return g_running; }

std::shared_ptr<RdpSession> RdpSession::Start(const ConsoleConnection &connection, QObject *receiver, Sink sink)
{
    RouteFreeRdpLog();
    // The constructor is private, which std::make_shared could not reach.
    std::shared_ptr<RdpSession> s(new RdpSession(connection, receiver, std::move(sink)));
    // Counted before the thread exists, so Running() includes the session as soon as Start()
    // returns. The lambda's copy of s keeps the session alive until run() is over, even if the
    // caller drops its own.
    ++g_running;
    SessionThreads::instance().start(s, [s] {
        s->run();
        --g_running;
    });
    return s;
}

void RdpSession::Disconnect()
{
    // Set before the lock is taken: if run() has not published the instance yet there is nothing
    // to abort, and it finds the flag before connecting. Since ask() tests the flag under this
    // mutex, it either sees it or is already waiting when the notification comes.
    m_stop = true;
    std::lock_guard lock(m_mutex);
    if (m_instance)
        freerdp_abort_connect(static_cast<freerdp *>(m_instance));
    if (m_wake)
        SetEvent(m_wake);
    m_answered.notify_all();
}

void RdpSession::Detach()
{
    // Waits for a post() in progress. m_receiver is a plain pointer, so this has to be called
    // before the receiver is destroyed.
    std::lock_guard lock(m_sinkMutex);
    m_receiver = nullptr;
    m_sink = nullptr;
}

void RdpSession::Send(const ConsoleInput &input)
{
    if (!m_connected)
        return;
    std::lock_guard lock(m_mutex);
    // The session may have ended since the test of m_connected; run() clears m_wake under this
    // lock.
    if (!m_wake)
        return;
    // A move replaces the move before it that the thread has not sent yet.
    if (input.kind == ConsoleInput::Kind::Mouse && input.flags == PTR_FLAGS_MOVE && !m_input.empty()
        && m_input.back().kind == ConsoleInput::Kind::Mouse && m_input.back().flags == PTR_FLAGS_MOVE)
        m_input.back() = input;
    else
        m_input.push_back(input);
    SetEvent(m_wake);
}

void RdpSession::AnswerCertificate(CertificateAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = answer;
    m_answered.notify_all();
}

void RdpSession::post(ConsoleEvent e)
{
    std::lock_guard lock(m_sinkMutex);
    if (!m_receiver || !m_sink)
        return;
    // The closure has its own copies of the sink and the event, so it needs nothing from the
    // session when it runs.
    QMetaObject::invokeMethod(
        m_receiver, [sink = m_sink, e = std::move(e)] { sink(e); }, Qt::QueuedConnection);
}

CertificateAnswer RdpSession::ask(const CertificateQuestion &q)
{
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the question is posted: an answer left from earlier must not count, and
        // clearing later could wipe out a quick reply.
        m_answer.reset();
    }
    ConsoleEvent e;
    e.kind = ConsoleEvent::Kind::CertificateQuestion;
    e.question = q;
    post(std::move(e));
    std::unique_lock lock(m_mutex);
    m_answered.wait(lock, [this] { return m_answer.has_value() || m_stop; });
    // A disconnection wins over an answer that arrived as well.
    return m_stop ? CertificateAnswer::Refuse : *m_answer;
}

void RdpSession::drainInput(void *instancePointer)
{
    auto *instance = static_cast<freerdp *>(instancePointer);
    std::deque<ConsoleInput> input;
    {
        std::lock_guard lock(m_mutex);
        // Reset under the same lock as the swap. Done after it, the reset could clear the wake-up
        // of an input queued in between, which would then wait for the next pass.
        ResetEvent(m_wake);
        input.swap(m_input);
    }
    rdpInput *in = instance->input;
    // Sent without the lock, so Send() on the GUI's thread does not wait for the network.
    for (const ConsoleInput &i : input) {
        switch (i.kind) {
        case ConsoleInput::Kind::Key:
            freerdp_input_send_keyboard_event(in, i.flags, i.code);
            break;
        case ConsoleInput::Kind::Unicode:
            freerdp_input_send_unicode_keyboard_event(in, i.flags, i.code);
            break;
        case ConsoleInput::Kind::Mouse:
            freerdp_input_send_mouse_event(in, i.flags, i.x, i.y);
            break;
        case ConsoleInput::Kind::ExtendedMouse:
            freerdp_input_send_extended_mouse_event(in, i.flags, i.x, i.y);
            break;
        case ConsoleInput::Kind::Synchronize:
            freerdp_input_send_synchronize_event(in, i.code);
            break;
        }
    }
}

void RdpSession::run()
{
    blockBrokenPipe();
    static std::once_flag tls;
    // WinPR's TLS setup is done once for the whole program, by whichever session comes first.
    std::call_once(tls, [] { winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT); });

    RDP_CLIENT_ENTRY_POINTS entry{};
    entry.Version = RDP_CLIENT_INTERFACE_VERSION;
    entry.Size = sizeof(RDP_CLIENT_ENTRY_POINTS_V1);
    entry.ContextSize = sizeof(ClientContext);
    entry.ClientNew = Callbacks::clientNew;
    rdpContext *context = freerdp_client_context_new(&entry);
    // A manual-reset event, initially unset: it stays signalled until drainInput() resets it.
    HANDLE wake = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!context || !wake) {
        ConsoleEvent e;
        e.kind = ConsoleEvent::Kind::FatalError;
        e.code = int(FREERDP_ERROR_CONNECT_FAILED);
        // The receiver gets FatalError and then Disconnected, with the same code. Either handle
        // may exist without the other, so each is released on its own.
        post(e);
        e.kind = ConsoleEvent::Kind::Disconnected;
        e.text = QStringLiteral("The console client could not be set up.");
        post(std::move(e));
        if (context)
            freerdp_client_context_free(context);
        if (wake)
            CloseHandle(wake);
        return;
    }
    // Must be stored before freerdp_connect(), whose callbacks look the session up through the
    // context.
    reinterpret_cast<ClientContext *>(context)->session = this;
    freerdp *instance = context->instance;
    {
        // From here on Disconnect() can abort the attempt and wake the thread.
        std::lock_guard lock(m_mutex);
        m_instance = instance;
        m_wake = wake;
    }
    if (!m_stop && ApplyConsoleSettings(context->settings, m_connection, m_target)) {
        ConsoleEvent e;
        e.kind = ConsoleEvent::Kind::Connecting;
        post(e);
        if (freerdp_connect(instance) && !m_stop) {
            // Set before Connected is posted, so a receiver may call Send() as soon as it handles
            // that event.
            m_connected = true;
            e.kind = ConsoleEvent::Kind::Connected;
            post(e);
            HANDLE handles[MAXIMUM_WAIT_OBJECTS];
            while (!m_stop && !freerdp_shall_disconnect(instance)) {
                // One place is kept free for the wake event: with three handles from FreeRDP it
                // goes to index 3 and four are waited for.
                DWORD count = freerdp_get_event_handles(context, handles, MAXIMUM_WAIT_OBJECTS - 1);
                if (count == 0)
                    break;
                handles[count++] = wake;
                // The timeout of 250 ms is not a failure; it lets the loop test its conditions
                // again even when nothing is signalled.
                if (WaitForMultipleObjects(count, handles, FALSE, 250) == WAIT_FAILED)
                    break;
                if (m_stop || !freerdp_check_event_handles(context))
                    break;
                drainInput(instance);
            }
        }
    }
    m_connected = false;
    ConsoleSessionEnd end;
    end.localRequest = m_stop;
    end.logonFailed = m_logonFailed;
    // The codes are read while the instance still exists and before freerdp_disconnect() runs.
    end.errorInfo = freerdp_error_info(instance);
    end.lastError = freerdp_get_last_error(context);
    {
        // Withdrawn under the lock before anything is freed, so Disconnect() and Send() on other
        // threads find null and leave both alone.
        std::lock_guard lock(m_mutex);
        m_instance = nullptr;
        m_wake = nullptr;
        m_input.clear();
    }
    // Calls postDisconnect(), which still needs the context, so the context is freed further down.
    freerdp_disconnect(instance);
    qCDebug(lcConsoleClient) << "console of" << m_connection.server << "ended: error info" << end.errorInfo
                             << "last error" << Qt::hex << end.lastError;
    ConsoleEvent e;
    e.kind = ConsoleEvent::Kind::Disconnected;
    e.code = ConsoleDisconnectReason(end);
    e.text = ConsoleDisconnectText(end);
    // The last event of a session, posted once the connection is closed.
    post(std::move(e));
    freerdp_client_context_free(context);
    CloseHandle(wake);
}

} // namespace corvana
