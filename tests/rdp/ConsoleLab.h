#pragma once
// A small lab whose host serves its machines' consoles, and console clients that connect to
// it over the loopback. HV1 (credentials LAB\admin / pw) holds Web01 (running), Build02
// (off) and Sql03 (running). The clock is a manual one: the screens the server paints are
// the ones the tests paint themselves for comparison.
#include "console/consoleclient/ConsoleClient.h"
#include "console/consoleclient/ConsoleReasons.h"
#include "platform/consoleroutes/ConsoleRoutes.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/hostsim/console/LabConsoles.h"
#include "platform/runtime/Clock.h"
#include "support/TeardownBound.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace rdptest {

inline const QString kWeb01 = QStringLiteral("6A1E2C0B-3F4D-4E5A-9B8C-7D6E5F4A3B21");
inline const QString kBuild02 = QStringLiteral("B2C3D4E5-F607-4819-A2B3-C4D5E6F70819");
inline const QString kSql03 = QStringLiteral("3C4D5E6F-7081-4923-A4B5-C6D7E8F90A12");

// FreeRDP keeps the hosts' certificates the user accepted under $XDG_CONFIG_HOME/freerdp.
// The tests give it a folder of their own, set once before the first connection of the run
// (FreeRDP reads the variable on its threads).
inline QString privateFreeRdpConfig()
{
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        return true;
    }();
    Q_UNUSED(set);
    return dir.path();
}

struct ConsoleLab {
    testsupport::TeardownBound teardown; // first, so it goes last
    QTemporaryDir folder;
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<hostsim::Host> hv;
    std::unique_ptr<hostsim::LabConsoles> consoles;

    // stateFolder: where the lab keeps its certificate (empty: a folder of this lab).
    explicit ConsoleLab(const QString &stateFolder = {}, hostsim::ConsoleServer::Painter painter = {})
    {
        privateFreeRdpConfig();
        corvana::Clock::setInstance(clock);
        hostsim::HostConfig c;
        c.name = QStringLiteral("HV1");
        c.aliases = {QStringLiteral("hv1.lab.test")};
        c.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw")}};
        hv = lab->addHost(c);
        const char *machines = R"([
            {"name": "6A1E2C0B-3F4D-4E5A-9B8C-7D6E5F4A3B21", "elementName": "Web01", "enabledState": 2},
            {"name": "B2C3D4E5-F607-4819-A2B3-C4D5E6F70819", "elementName": "Build02", "enabledState": 3},
            {"name": "3C4D5E6F-7081-4923-A4B5-C6D7E8F90A12", "elementName": "Sql03", "enabledState": 2}
        ])";
        hostsim::loadHostModel(*hv, QJsonObject{{QStringLiteral("machines"), QJsonDocument::fromJson(machines).array()}});
        hostsim::ConsoleServer::Options options;
        options.tickMs = 20;
        options.painter = std::move(painter);
        consoles = std::make_unique<hostsim::LabConsoles>(lab, stateFolder.isEmpty() ? folder.filePath(QStringLiteral("lab")) : stateFolder,
                                                          options);
        consoles->Route();
    }
    ~ConsoleLab()
    {
        teardown.begin("the console lab");
        consoles.reset();
        corvana::ConsoleRoutes::Clear();
        corvana::Clock::setInstance(nullptr);
    }

    hostsim::ConsoleServer &server() { return *consoles->Server(QStringLiteral("HV1")); }
    // The newest session's facts (empty before the first connection).
    hostsim::ConsoleSessionFacts lastSession()
    {
        const auto s = server().Sessions();
        return s.isEmpty() ? hostsim::ConsoleSessionFacts{} : s.back();
    }
    hostsim::VirtualMachine machine(const QString &name)
    {
        std::lock_guard lock(hv->mutex());
        return *hv->hyperV().machine(name);
    }
    void setState(const QString &name, quint16 state)
    {
        std::lock_guard lock(hv->mutex());
        hv->hyperV().machine(name)->enabledState = state;
    }
    // What the machine's console shows now, painted here.
    QImage expectedScreen(const QString &name, const hostsim::ConsoleInputState &input = {})
    {
        QImage image;
        hostsim::PaintConsoleScreen(image, machine(name), input, clock->wallUtc());
        return image;
    }
};

// A console client as the console tab sets it up, accepting the host's certificate for the
// connection only (unless the test gives its own asker).
inline std::unique_ptr<corvana::ConsoleClient> newClient(const QString &machine, const QString &password = QStringLiteral("pw"),
                                                         const QString &server = QStringLiteral("HV1"))
{
    auto c = std::make_unique<corvana::ConsoleClient>();
    c->SetServer(server);
    c->SetUserName(QStringLiteral("LAB\\admin"));
    c->SetClearTextPassword(password);
    c->SetPCB(machine);
    c->SetCertificateAsker([](const corvana::CertificateQuestion &) { return corvana::CertificateAnswer::AcceptOnce; });
    c->resize(1024, 768);
    c->show();
    return c;
}

// The first pixel where two screens differ, as text; empty when they are the same.
inline QString firstDifference(const QImage &got, const QImage &want)
{
    if (got.size() != want.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(got.width()).arg(got.height()).arg(want.width()).arg(want.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF))
                return QStringLiteral("pixel (%1, %2) is #%3, expected #%4")
                    .arg(x).arg(y)
                    .arg(got.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                    .arg(want.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    return {};
}

} // namespace rdptest
