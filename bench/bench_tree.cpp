// The tree rebuild (RefreshClick) of the main content form with 10 hosts of 100 machines
// each (or as the arguments say: [hosts] [machines per host]): the first build, which adds
// every row, and the in-place update that follows a poll, with every machine's load, memory
// and uptime changed and every host row expanded. Also the view's own layout and paint after
// each, and a rebuild that finds nothing changed. Then the updates the polls' hand-offs make:
// one host's report (its machines changed as above), all hosts reporting together, and the
// selected machine's report.
//
// Runs on the offscreen platform unless another one is set.
#include "console/dialogs/MessageDlg.h"
#include "console/main/CorvanaMainF.h"
#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/Waits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class QuietCore : public TCorvana {
public:
    ~QuietCore() override { StopAllPolling(); }
    std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override { return nullptr; }
};

int kHosts = 10;
int kMachinesPerHost = 100;

void fillModel(TCorvana &core)
{
    for (int h = 0; h < kHosts; ++h) {
        auto host = core.HyperVServerCollection->Add();
        TModelGuard g(core.ModelLock);
        host->ServerNameOrIP = QStringLiteral("HV%1").arg(h, 2, 10, QLatin1Char('0'));
        host->Description = QStringLiteral("Rack %1").arg(h);
        host->OperatingSystem = QStringLiteral("Microsoft Windows Server 2012 R2 Datacenter");
        host->ServerMemory = 262144;
        host->ServerCPUUsage = 12;
        host->LastBootTime = QDateTime::currentDateTime().addDays(-40);
        host->Status = ssConnected;
        host->Active = true;
        for (int m = 0; m < kMachinesPerHost; ++m) {
            auto vm = core.VirtualMachineCollection->Add(host);
            vm->Name = QStringLiteral("E%1-0000-0000-0000-%2").arg(h, 7, 10, QLatin1Char('0')).arg(m, 12, 10, QLatin1Char('0'));
            vm->ElementName = QStringLiteral("Vm-%1-%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 3, 10, QLatin1Char('0'));
            vm->SetEnabledState(m % 4 == 3 ? 3 : 2);
            vm->SetMemoryVirtualQuantity(2048);
            vm->Memory = 1500;
            vm->CPULoad = m % 100;
            vm->Uptime = qint64(m) * 3600000;
            vm->GuestOperatingSystem = QStringLiteral("Windows Server 2012 R2 Standard");
            vm->StatusDescriptions = QStringLiteral("Operating normally");
            vm->StatusDescriptionsHB = QStringLiteral("OK");
            vm->DynamicMemoryEnabled = QStringLiteral("False");
        }
    }
}

// What a poll changes: every machine's load, memory in use and uptime (of one host, or all).
void pollChanges(TCorvana &core, int round, const THyperVServerItem *only = nullptr)
{
    TModelGuard g(core.ModelLock);
    for (const auto &vm : *core.VirtualMachineCollection) {
        if (only && vm->Host.get() != only)
            continue;
        vm->CPULoad = (vm->Index() * 7 + round * 13) % 100;
        vm->Memory = 1024 + (vm->Index() + round) % 512;
        vm->Uptime += 10000;
    }
}

double ms(qint64 ns) { return double(ns) / 1e6; }

struct Stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median()
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        kHosts = std::max(1, QByteArray(argv[1]).toInt());
    if (argc > 2)
        kMachinesPerHost = std::max(1, QByteArray(argv[2]).toInt());
    QTemporaryDir settings;
    SetSettingsFolder(settings.path());
    TSecretStore::setInstance(std::make_shared<TNoSecretStore>());
    SetMessageDlgHook([](const QString &, QMessageBox::Icon, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    Waits::InstantPauses instant;

    TCorvanaMainF::SetCorvanaFactory([] { return std::make_unique<QuietCore>(); });
    auto form = std::make_unique<TCorvanaMainF>();
    TCorvanaMainF::SetCorvanaFactory({});
    form->resize(1200, 800);
    form->show();
    QCoreApplication::processEvents();
    fillModel(*form->Corvana1);

    QElapsedTimer t;
    t.start();
    form->RefreshClick();
    const qint64 firstNs = t.nsecsElapsed();
    t.restart();
    QCoreApplication::processEvents();
    form->MainTree->viewport()->repaint();
    const qint64 firstPaintNs = t.nsecsElapsed();

    int rows = 0;
    for (int i = 0; i < form->MainTree->TopCount(); ++i)
        rows += 1 + form->MainTree->Root()->Child(i)->Count();
    // Every host row expanded, as a user who looks at all machines has them.
    for (int i = 0; i < form->MainTree->TopCount(); ++i)
        form->MainTree->SetExpanded(form->MainTree->Root()->Child(i), true);
    QCoreApplication::processEvents();

    Stats update, updatePaint, unchanged, events;
    constexpr int kRounds = 40;
    for (int round = 1; round <= kRounds; ++round) {
        pollChanges(*form->Corvana1, round);
        t.restart();
        form->RefreshClick();
        update.add(ms(t.nsecsElapsed()));
        t.restart();
        QCoreApplication::processEvents();
        events.add(ms(t.nsecsElapsed()));
        t.restart();
        form->MainTree->viewport()->repaint();
        updatePaint.add(ms(t.nsecsElapsed()));
        t.restart();
        form->RefreshClick();
        unchanged.add(ms(t.nsecsElapsed()));
    }

    // The hand-offs' updates, each with the repaint that follows it.
    std::vector<QString> hostKeys;
    for (const HostSnapshot &h : form->Corvana1->hosts())
        hostKeys.push_back(h.Key);
    Stats oneHost, oneHostPaint, allHosts, allHostsPaint, selected, selectedPaint;
    // As the form's frame timer runs them: each update within the frame's budget, the hosts
    // left over in the next (each counted on its own).
    int frames = 0, reports = 0;
    const auto timedUpdate = [&](Stats &update, Stats &paint) {
        ++reports;
        for (;;) {
            t.restart();
            const bool ran = form->RunPendingTreeUpdates(true);
            const qint64 ns = t.nsecsElapsed();
            if (!ran)
                break;
            ++frames;
            update.add(ms(ns));
            t.restart();
            QCoreApplication::processEvents();
            paint.add(ms(t.nsecsElapsed()));
        }
    };
    for (int round = 1; round <= kRounds; ++round) {
        const QString &key = hostKeys[size_t(round) % hostKeys.size()];
        pollChanges(*form->Corvana1, kRounds + round, form->Corvana1->hostByKey(key).get());
        emit form->Corvana1->OnMachinesUpdated(key);
        timedUpdate(oneHost, oneHostPaint);

        pollChanges(*form->Corvana1, 2 * kRounds + round);
        for (const QString &k : hostKeys)
            emit form->Corvana1->OnMachinesUpdated(k);
        timedUpdate(allHosts, allHostsPaint);

        const auto keys = form->Corvana1->machineKeys();
        const MachineKey machine = keys[size_t(round * 37) % keys.size()];
        form->Corvana1->updateMachine(machine, [round](TVirtualMachineItem &m) { m.CPULoad = round % 100; });
        emit form->Corvana1->OnSelectedMachineUpdated(machine);
        timedUpdate(selected, selectedPaint);
    }

    std::printf("tree rebuild, %d hosts x %d machines (%d rows)\n", kHosts, kMachinesPerHost, rows);
    std::printf("  first build:             %8.2f ms   (layout and paint after it %.2f ms)\n", ms(firstNs),
                ms(firstPaintNs));
    std::printf("  in-place update:         %8.2f ms median, %.2f ms max over %d polls (the tree's repaint after it %.2f ms median)\n",
                update.median(), update.max(), kRounds, updatePaint.median());
    std::printf("  pending events after an update (the offscreen window's own repaint): %.2f ms median\n",
                events.median());
    std::printf("  rebuild with no change:  %8.2f ms median\n", unchanged.median());
    std::printf("hand-offs of the polls (each update within a frame, then the events after it: the repaint;\n"
                "  %d updates for %d reports):\n", frames, reports);
    std::printf("  one host reports:        %8.2f ms median, %.2f ms max (then %.2f ms median)\n", oneHost.median(),
                oneHost.max(), oneHostPaint.median());
    std::printf("  every host together:     %8.2f ms median, %.2f ms max (then %.2f ms median), in %.2f frames\n",
                allHosts.median(), allHosts.max(), allHostsPaint.median(), double(allHosts.v.size()) / kRounds);
    std::printf("  the selected machine:    %8.2f ms median, %.2f ms max (then %.2f ms median)\n", selected.median(),
                selected.max(), selectedPaint.median());

    form.reset();
    SetMessageDlgHook({});
    TSecretStore::setInstance(nullptr);
    SetSettingsFolder(QString());
    return rows == kHosts * (kMachinesPerHost + 1) ? 0 : 1;
}
