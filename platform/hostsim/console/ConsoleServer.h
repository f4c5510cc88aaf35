#pragma once
// The console service of one simulated host: a real RDP server (FreeRDP's server library) on
// a loopback port, one session per connection, each on a thread of its own.
//
// A session reads the pre-connection PDU first (version 2; its blob names the machine),
// then runs the ordinary RDP negotiation over TLS. Once the client's logon information has
// arrived it checks the user name and password against the host's credentials (a failure
// is reported as a logon error, and the session ends), then the machine: the blob must name
// a running machine of the host, else the session ends with the error information
// kConsoleMachineNotFound. It then paints the machine's screen at 1024 x 768
// (ConsoleScreen.h) and keeps it current: a paused machine keeps its last frame, a machine
// that stops ends the session with kConsoleMachineStopped.
//
// Only the program's start-up, the tests and the benchmarks link this.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/console/ConsoleScreen.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace hostsim {

// The error information a session ends with (the protocol's Set Error Info codes): the blob
// names no running machine of the host ("The target endpoint could not be found."), and the
// machine stopped ("disconnected by an administrative tool on the server").
constexpr quint32 kConsoleMachineNotFound = 0x00000400; // ERRINFO_CB_DESTINATION_NOT_FOUND
constexpr quint32 kConsoleMachineStopped = 0x00000001;  // ERRINFO_RPC_INITIATED_DISCONNECT

// What one session has seen so far (for tests and the benchmark).
struct ConsoleSessionFacts {
    bool preconnectionPdu = false; // the client sent one
    QString blob;
    QString user;             // as the logon information named it, "domain\user" when given a domain
    bool logonFailed = false; // the credentials were refused
    bool loggedOn = false;    // credentials and machine accepted; the screen is served
    quint32 endedWith = 0;    // the error information the server sent, 0 for none
    bool ended = false;
    int keyEvents = 0; // scan-code and Unicode key events
    int mouseEvents = 0;
    QString typed;
    ConsoleScreenKind screen = ConsoleScreenKind::None;
    quint64 framesSent = 0;
    quint64 framesAcknowledged = 0;
    quint64 looks = 0; // times the session looked at its machine since it was served
};

class ConsoleServer {
public:
    // Paints one frame of a machine's screen; the default is PaintConsoleScreen. The
    // benchmark passes one that changes every pixel of every frame.
    using Painter = std::function<void(QImage &screen, const VirtualMachine &m, const ConsoleInputState &input,
                                       const QDateTime &nowUtc, quint64 frame)>;
    struct Options {
        QString certificatePem; // the TLS identity (ConsoleCertificate)
        QString privateKeyPem;
        // How often a session looks at its machine and repaints. 0: paint a new frame as
        // soon as the client has acknowledged the frames before it.
        int tickMs = 100;
        Painter painter;
    };

    ConsoleServer(std::shared_ptr<Host> host, Options options);
    // Stops listening and ends every session (their threads are joined).
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer &) = delete;
    ConsoleServer &operator=(const ConsoleServer &) = delete;

    // Listens on a free port of 127.0.0.1; false with the reason in *error.
    bool Listen(QString *error = nullptr);
    quint16 Port() const;
    const std::shared_ptr<Host> &host() const;

    // One entry per connection so far, the oldest first.
    QVector<ConsoleSessionFacts> Sessions() const;

    struct Impl; // the listener and its sessions

private:
    std::unique_ptr<Impl> d;
};

} // namespace hostsim
