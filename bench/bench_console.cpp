// A machine's console at 1024 x 768 whose whole screen changes with every frame: the
// simulated console service paints a new frame as soon as the client has acknowledged the
// ones before it, and the console client decodes and shows them. Reports the frames per
// second the client took, the frames the widget painted, and the GUI thread's time per
// painted frame (the time it spent delivering events, over the painted frames).
//
// Runs on the offscreen platform unless another one is set. Argument: seconds to measure (5).
#include "console/consoleclient/ConsoleClient.h"
#include "platform/consoleroutes/ConsoleRoutes.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/hostsim/console/LabConsoles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// Counts the view's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The GUI thread's time handling events: every event it delivers, timed at the outermost
// delivery (nested ones are inside it).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool measuring = false;
    qint64 busyNs = 0;
    bool notify(QObject *receiver, QEvent *e) override
    {
        if (!measuring || m_depth > 0) {
            ++m_depth;
            const bool r = QApplication::notify(receiver, e);
            --m_depth;
            return r;
        }
        QElapsedTimer t;
        t.start();
        ++m_depth;
        const bool r = QApplication::notify(receiver, e);
        --m_depth;
        busyNs += t.nsecsElapsed();
        return r;
    }

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toLocal8Bit());
    TimedApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    auto lab = hostsim::Lab::create();
    hostsim::HostConfig c;
    c.name = QStringLiteral("HV1");
    c.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw")}};
    auto hv = lab->addHost(c);
    const char *machines = R"([{"name": "6A1E2C0B-3F4D-4E5A-9B8C-7D6E5F4A3B21", "elementName": "Web01", "enabledState": 2}])";
    hostsim::loadHostModel(*hv, QJsonObject{{QStringLiteral("machines"), QJsonDocument::fromJson(machines).array()}});
    hostsim::ConsoleServer::Options options;
    options.tickMs = 0;
    options.painter = [](QImage &screen, const hostsim::VirtualMachine &, const hostsim::ConsoleInputState &,
                         const QDateTime &, quint64 frame) {
        if (screen.size() != QSize(1024, 768))
            screen = QImage(1024, 768, QImage::Format_RGB32);
        // A gradient that moves with every frame: every pixel changes.
        for (int y = 0; y < screen.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(screen.scanLine(y));
            for (int x = 0; x < screen.width(); ++x)
                line[x] = qRgb(int((x + frame * 5) & 0xFF), int((y + frame * 3) & 0xFF), int(frame & 0xFF));
        }
    };
    hostsim::LabConsoles consoles(lab, folder.filePath(QStringLiteral("lab")), options);
    if (!consoles.ok()) {
        std::fprintf(stderr, "bench_console: %s\n", qPrintable(consoles.error()));
        return 1;
    }
    consoles.Route();

    corvana::ConsoleClient client;
    client.SetServer(QStringLiteral("HV1"));
    client.SetUserName(QStringLiteral("LAB\\admin"));
    client.SetClearTextPassword(QStringLiteral("pw"));
    client.SetPCB(QStringLiteral("6A1E2C0B-3F4D-4E5A-9B8C-7D6E5F4A3B21"));
    client.SetCertificateAsker([](const corvana::CertificateQuestion &) { return corvana::CertificateAnswer::AcceptOnce; });
    client.resize(1024, 768);
    client.show();
    PaintCounter painted;
    client.View()->installEventFilter(&painted);
    client.Connect();
    if (!QTest::qWaitFor([&] { return !client.ScreenImage().isNull(); }, 30000)) {
        std::fprintf(stderr, "bench_console: no frame (%s)\n", qPrintable(client.LastDisconnectText()));
        return 1;
    }

    auto server = consoles.Server(QStringLiteral("HV1"));
    const quint64 acknowledgedBefore = server->Sessions().back().framesAcknowledged;
    const int paintsBefore = painted.paints;
    QElapsedTimer wall;
    wall.start();
    app.measuring = true;
    while (wall.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    app.measuring = false;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const quint64 frames = server->Sessions().back().framesAcknowledged - acknowledgedBefore;
    const int paints = painted.paints - paintsBefore;

    std::printf("console at 1024x768, every pixel changing, %.1f s:\n", elapsed);
    std::printf("  frames taken by the client   %8.1f per second\n", double(frames) / elapsed);
    std::printf("  frames painted by the widget %8.1f per second\n", double(paints) / elapsed);
    std::printf("  GUI thread busy per painted frame %6.2f ms\n",
                paints > 0 ? double(app.busyNs) / 1e6 / paints : 0.0);
    std::printf("  GUI thread busy share        %8.1f %%\n", 100.0 * double(app.busyNs) / 1e9 / elapsed);
    client.Disconnect();
    if (!QTest::qWaitFor([&] { return client.Connected() == corvana::ConsoleClient::NotConnected; }, 10000))
        std::fprintf(stderr, "bench_console: the console did not disconnect\n");
    corvana::ConsoleRoutes::Clear();
    return 0;
}
