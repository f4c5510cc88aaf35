// What the user feels of the polls: the program's main form with its own core and polling
// threads, 10 hosts x 500 machines, every call to a host held 2 ms (a LAN round trip: each
// connection, query, get and method call; the rows of an answer come with it). Timed on the
// GUI thread: every event it dispatches (the core's hand-offs, the tree's updates, timers,
// paints), at the top level of its event loop.
//
// Phases, each reported on its own:
//   listing    the user opens every host's row (the expansion connects the host and lists
//              its machines): an action the user asked for, behind a busy row;
//   selection  the user selects a machine, then another (the selection reads run on the
//              host's polling thread);
//   polling    the form left to the polls for a while (the core's intervals: all machines
//              every 10 s, the focused machine and the current host every 1.5 s, jobs every
//              2.5 s, the host load every 12 s).
// For each: the longest event the GUI thread dispatched, the events over one frame (16 ms),
// the GUI thread's busy time, and the calls to a host made on the GUI thread (the goal: none
// from polling).
//
// Runs on the offscreen platform unless another one is set. Arguments: [seconds of polling]
// [hosts] [machines per host] [ms per call].
#include "console/dialogs/MessageDlg.h"
#include "console/main/CorvanaMainF.h"
#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/wmi/Backend.h"
#include "platform/wmi/ThreadScope.h"
#include "BenchNames.h"
#include "TimedBackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

int g_hosts = 10;
int g_machines = 500;
int g_callMs = 2;

// ---- calls to the hosts: each held for a round trip (the lab's call log counts them) ----

std::shared_ptr<hostsim::Lab> g_lab;
Qt::HANDLE g_guiThread = nullptr;

// Holds a call for its round trip.
struct RoundTrip {
    RoundTrip()
    {
        if (g_callMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(g_callMs));
    }
};
using RoundTripBackend = TimedBackend<RoundTrip, false>;

// ---- the GUI thread's events, timed at the top level of its event loop ----

struct Phase {
    const char *name = "";
    qint64 events = 0, overFrame = 0;
    qint64 longestNs = 0, busyNs = 0;
    qint64 guiCalls = 0, otherCalls = 0;
    double wallMs = 0;
    std::vector<qint64> slowest; // the ten longest, ns
};

Phase *g_phase = nullptr;

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || !g_phase)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        --m_depth;
        Phase &p = *g_phase;
        ++p.events;
        p.busyNs += ns;
        p.longestNs = std::max(p.longestNs, ns);
        if (ns > 16'000'000) {
            ++p.overFrame;
            if (qEnvironmentVariableIsSet("BENCH_SLOW_EVENTS"))
                std::fprintf(stderr, "%s: %.1f ms, event %d to %s\n", p.name, double(ns) / 1e6, int(event->type()),
                             receiver->metaObject()->className());
        }
        if (ns > 1'000'000) {
            p.slowest.push_back(ns);
            std::sort(p.slowest.rbegin(), p.slowest.rend());
            if (p.slowest.size() > 10)
                p.slowest.pop_back();
        }
        return r;
    }

private:
    int m_depth = 0;
};

// Runs fn as one phase: its own wall time, events and calls.
template <class Fn>
Phase runPhase(const char *name, Fn fn)
{
    Phase p;
    p.name = name;
    const qint64 gui0 = g_lab->log().countOnThread(g_guiThread), all0 = g_lab->log().records().size();
    QElapsedTimer wall;
    wall.start();
    g_phase = &p;
    fn();
    g_phase = nullptr;
    p.wallMs = double(wall.nsecsElapsed()) / 1e6;
    p.guiCalls = g_lab->log().countOnThread(g_guiThread) - gui0;
    p.otherCalls = g_lab->log().records().size() - all0 - p.guiCalls;
    return p;
}

// Runs the event loop for ms of real time (the hand-offs, the form's timers, paints).
void runEvents(int ms)
{
    QTimer::singleShot(ms, qApp, [] { QApplication::exit(0); });
    QApplication::exec();
}

double ms(qint64 ns) { return double(ns) / 1e6; }

void report(const Phase &p, double periods, const char *per)
{
    std::printf("%s: %.0f ms wall, %lld events on the GUI thread\n", p.name, p.wallMs, (long long)p.events);
    std::printf("  longest event %.2f ms; events over 16 ms: %lld; GUI thread busy %.1f ms", ms(p.longestNs),
                (long long)p.overFrame, ms(p.busyNs));
    if (periods > 0)
        std::printf(" = %.2f ms per %s", ms(p.busyNs) / periods, per);
    std::printf("\n  calls to a host: %lld on the GUI thread, %lld on other threads\n", (long long)p.guiCalls,
                (long long)p.otherCalls);
    if (!p.slowest.empty()) {
        std::printf("  slowest events (ms):");
        for (qint64 ns : p.slowest)
            std::printf(" %.1f", ms(ns));
        std::printf("\n");
    }
}

QString guid(int host, int i) { return benchMachineName(host, i); }

QJsonObject hostEntry(int host)
{
    QJsonArray machines;
    for (int i = 0; i < g_machines; ++i) {
        const int states[] = {2, 2, 2, 3};
        machines.append(QJsonObject{{"name", guid(host, i)},
                                    {"elementName", QStringLiteral("VM%1-%2").arg(host).arg(i, 4, 10, QLatin1Char('0'))},
                                    {"enabledState", states[i % 4]},
                                    {"processors", 1 + i % 4},
                                    {"uptimeSeconds", 3600 + i},
                                    {"guestOs", "Windows Server 2012 R2"},
                                    {"memoryMb", 2048}});
    }
    return QJsonObject{{"machines", machines}};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int pollSeconds = args.size() > 1 ? args.at(1).toInt() : 32;
    if (args.size() > 2)
        g_hosts = args.at(2).toInt();
    if (args.size() > 3)
        g_machines = args.at(3).toInt();
    if (args.size() > 4)
        g_callMs = args.at(4).toInt();
    g_guiThread = QThread::currentThreadId();

    QTemporaryDir settings;
    SetSettingsFolder(settings.path());
    TSecretStore::setInstance(std::make_shared<TNoSecretStore>());
    SetMessageDlgHook([](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return QMessageBox::Ok;
    });

    auto lab = hostsim::Lab::create();
    g_lab = lab;
    {
        hostsim::HostConfig local; // the computer the console runs on: it pings the hosts
        local.local = true;
        local.hyperV = false;
        lab->addHost(local);
    }
    for (int h = 0; h < g_hosts; ++h) {
        hostsim::HostConfig c;
        c.name = QStringLiteral("HV%1").arg(h);
        c.version = QStringLiteral("6.3.9600");
        c.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw")}};
        c.os.logicalProcessors = 32;
        c.os.processors = 2;
        auto sim = lab->addHost(c);
        hostsim::loadHostModel(*sim, hostEntry(h));
    }
    wmi::setBackend(std::make_shared<RoundTripBackend>(lab));
    wmi::ThreadScope scope;

    auto form = std::make_unique<TCorvanaMainF>();
    form->resize(1400, 900);
    form->show();
    QCoreApplication::processEvents();
    TCorvana &core = *form->Corvana1;
    core.PollServerDisksActive = false; // the disk reader has no body yet
    std::vector<QString> keys;
    for (int h = 0; h < g_hosts; ++h)
        keys.push_back(core.addHost([h](THyperVServerItem &host) {
            host.ServerNameOrIP = QStringLiteral("HV%1").arg(h);
            host.Description = QStringLiteral("Rack %1").arg(h);
            host.UserName = QStringLiteral("LAB\\admin");
            host.Password = QStringLiteral("pw");
        }));
    form->RefreshClick();

    std::printf("The main form with %d hosts x %d machines, %d ms per call to a host\n", g_hosts, g_machines, g_callMs);

    // Every host's row opened by the user, one after the other; the events that follow
    // (the first polls' hand-offs) belong to the listing too, for a second.
    // BENCH_FAST_LISTING: no round trips while listing (to look at the polls sooner).
    const int callMs = g_callMs;
    if (qEnvironmentVariableIsSet("BENCH_FAST_LISTING"))
        g_callMs = 0;
    const Phase listing = runPhase("listing (the user opens every host's row)", [&] {
        for (const QString &key : keys)
            if (TTreeNode *row = form->FindDataInTree(TNodeData{key, QString()}, false, nullptr))
                form->MainTree->SetExpanded(row, true);
        runEvents(1000);
    });
    g_callMs = callMs;
    int rows = 0;
    for (int i = 0; i < form->MainTree->TopCount(); ++i)
        rows += form->MainTree->Root()->Child(i)->Count();

    const auto selectMachine = [&](int host, int i) {
        const MachineKey key{keys[size_t(host)], guid(host, i)};
        if (TTreeNode *row = form->FindDataInTree(TNodeData{key.HostKey, key.Name}, true, nullptr))
            form->MainTree->Select(row);
    };
    const Phase selection = runPhase("selection (the user selects a machine, then one of another host)", [&] {
        selectMachine(0, 1);
        runEvents(2000);
        selectMachine(1, 5);
        runEvents(2000);
    });

    const Phase polling = runPhase("polling (the form left to the polls)", [&] { runEvents(pollSeconds * 1000); });

    std::printf("%d machine rows listed\n\n", rows);
    report(listing, 0, "");
    report(selection, 0, "");
    report(polling, double(pollSeconds) / 10.0, "all-machines poll period (10 s)");
    std::printf("\ngoals: no GUI-thread event over 16 ms from polling (%s: %lld over, longest %.2f ms); "
                "no call to a host on the GUI thread from polling (%s: %lld)\n",
                polling.overFrame == 0 ? "met" : "missed", (long long)polling.overFrame, ms(polling.longestNs),
                polling.guiCalls == 0 ? "met" : "missed", (long long)polling.guiCalls);

    form.reset();
    wmi::setBackend(nullptr);
    g_lab.reset();
    SetMessageDlgHook({});
    TSecretStore::setInstance(nullptr);
    SetSettingsFolder(QString());
    return rows == g_hosts * g_machines ? 0 : 1;
}
