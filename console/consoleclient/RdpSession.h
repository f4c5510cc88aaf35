#pragma once
// One connection of a console client: FreeRDP on a thread of its own. The thread connects,
// draws the session's desktop into a ConsoleFrame (FreeRDP's GDI, 32 bits a pixel) and sends
// the input it is given; what happens reaches the GUI as ConsoleEvents, queued to a receiver
// object's thread. Nothing here blocks the caller: Start() returns at once, Disconnect() only
// asks, and the session's thread ends on its own (it holds what it uses). A certificate
// question is the one thing the thread waits for, and Disconnect() releases it.
#include "console/consoleclient/ConsoleCertificates.h"
#include "console/consoleclient/ConsoleConnection.h"
#include "console/consoleclient/ConsoleReasons.h"

#include <freerdp/update.h>

#include <QImage>
#include <QObject>
#include <QRegion>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvana {

// The desktop's picture: the session's thread copies what FreeRDP drew into it, the GUI
// paints from it. The lock is held only to copy or to paint.
class ConsoleFrame {
public:
    void Resize(QSize size);
    // Copies rect of a 32-bit buffer into the picture and marks it changed.
    void Update(const uchar *bits, int stride, const QRect &rect);
    // The parts changed since the last call.
    QRegion TakeChanged();
    QSize Size() const;
    QImage Copy() const;
    // Runs f with the picture under the lock.
    void Read(const std::function<void(const QImage &)> &f) const;

private:
    mutable std::mutex m_mutex;
    QImage m_image;
    QRegion m_changed;
};

struct ConsoleEvent {
    enum class Kind {
        Connecting,
        Connected,
        LoginComplete,
        UserNameAcquired, // text
        LogonError,       // code
        FatalError,       // code
        ServiceMessage,   // text
        CertificateQuestion,
        DesktopResized, // size
        FrameReady,
        Disconnected, // code (the reason), text
    };
    Kind kind = Kind::Connecting;
    int code = 0;
    QString text;
    QSize size;
    CertificateQuestion question;
};

// An input event of the RDP protocol.
struct ConsoleInput {
    enum class Kind { Key, Unicode, Mouse, ExtendedMouse, Synchronize };
    Kind kind = Kind::Key;
    quint16 flags = 0;
    quint16 code = 0; // scan code, character, or the toggle states
    quint16 x = 0, y = 0;
};

class RdpSession : public std::enable_shared_from_this<RdpSession> {
public:
    using Sink = std::function<void(const ConsoleEvent &)>;

    // Connects on a thread of its own; sink runs on receiver's thread, and only while the
    // receiver lives and the session is not detached.
    static std::shared_ptr<RdpSession> Start(const ConsoleConnection &connection, QObject *receiver, Sink sink);
    ~RdpSession();

    // Ends the connection (or its attempt); any thread, returns at once.
    void Disconnect();
    // No more events reach the receiver.
    void Detach();
    // Queued for the session's thread; dropped unless connected.
    void Send(const ConsoleInput &input);
    // The answer to the pending certificate question.
    void AnswerCertificate(CertificateAnswer answer);
    // The GUI took the changed parts; the next drawing posts FrameReady again.
    void FrameTaken() { m_framePosted = false; }

    ConsoleFrame &Frame() { return m_frame; }
    const ConsoleTarget &Target() const { return m_target; }
    bool IsConnected() const { return m_connected; }

    // Sessions whose thread has not ended yet.
    static int Running();
    // Test hook: FreeRDP's frame callbacks of this session so far.
    quint64 FramesDrawn() const { return m_framesDrawn; }

    // FreeRDP's callbacks (on the session's thread).
    struct Callbacks;

private:
    RdpSession(const ConsoleConnection &connection, QObject *receiver, Sink sink);
    void run();
    void post(ConsoleEvent e);
    void desktopChanged(void *context);
    void frameDrawn();
    void drainInput(void *instance);
    CertificateAnswer ask(const CertificateQuestion &q);

    ConsoleConnection m_connection;
    ConsoleTarget m_target;
    ConsoleFrame m_frame;

    std::mutex m_sinkMutex;
    QObject *m_receiver;
    Sink m_sink;

    std::mutex m_mutex; // guards the fields below
    std::condition_variable m_answered;
    std::optional<CertificateAnswer> m_answer;
    void *m_instance = nullptr; // freerdp*, while it exists
    void *m_wake = nullptr;     // the event that wakes the thread (input, disconnect)
    std::deque<ConsoleInput> m_input;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_framePosted{false};
    std::atomic<quint64> m_framesDrawn{0};
    // The session thread's own.
    bool m_logonFailed = false;
    bool m_inFrame = false; // between a frame's begin and end markers
    pSurfaceFrameMarker m_gdiFrameMarker = nullptr;
};

} // namespace corvana
