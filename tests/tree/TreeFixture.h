#pragma once
// The main content form on its own, against simulated hosts: a manual clock, instant pauses,
// a core whose hosts have no polling thread of their own (the tests run the polls), and
// helpers to register hosts, put machines on them and find rows.
#include "console/dialogs/MessageDlg.h"
#include "console/main/CorvanaMainF.h"
#include "console/main/MainTree.h"
#include "console/main/MachineCommands.h"
#include "console/main/pages/EventLogPage.h"
#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/ServerDisksPage.h"
#include "console/main/pages/ServerInfoPage.h"
#include "console/main/pages/ServerSummaryPage.h"
#include "console/main/pages/SnapshotsPage.h"
#include "console/main/pages/VirtualNetworksPage.h"
#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "console/widgets/PageControl.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/threads/ServerThread.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/Backend.h"
#include "platform/wmi/ThreadScope.h"
#include "support/TeardownBound.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <optional>

namespace treetest {

inline const QString kUser = QStringLiteral("LAB\\admin");
inline const QString kPassword = QStringLiteral("pw");

class TreeCore : public TCorvana {
public:
    ~TreeCore() override
    {
        WaitForSelfFreeingWorkers();
        StopAllPolling();
    }
    std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override { return nullptr; }

    // Stands for the device reader: records the read and marks the devices read.
    bool GetVirtualMachineRecourcesInt(const wmi::Services &, const QString &MachineName,
                                       const std::shared_ptr<THyperVServerItem> &AServer, StoppableThread *) override
    {
        deviceReads << MachineName;
        if (duringDeviceRead)
            duringDeviceRead();
        TModelGuard g(ModelLock);
        if (auto m = VirtualMachineCollection->ItemByName(AServer, MachineName))
            m->GotDevices = true;
        return true;
    }
    QStringList deviceReads; // GUI thread only
    std::function<void()> duringDeviceRead;
};

// Host passwords kept for the test only.
class MemorySecretStore final : public TSecretStore {
public:
    Status Read(const QString &Key, QString &Secret) override
    {
        if (!m_secrets.contains(Key))
            return Status::NotFound;
        Secret = m_secrets.value(Key);
        return Status::Ok;
    }
    Status Write(const QString &Key, const QString &Secret) override
    {
        m_secrets.insert(Key, Secret);
        return Status::Ok;
    }
    Status Remove(const QString &Key) override { return m_secrets.remove(Key) ? Status::Ok : Status::NotFound; }

private:
    QHash<QString, QString> m_secrets;
};

struct Fixture {
    testsupport::TeardownBound teardown; // first, so it goes last
    QTemporaryDir settings; // the form's settings file lives here
    QStringList messages;
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    Waits::InstantPauses instant;
    wmi::ThreadScope scope;
    std::unique_ptr<TCorvanaMainF> form;
    // Each host's polling thread, never started: a poll is one call of its Cycle().
    std::map<const THyperVServerItem *, std::unique_ptr<TServerThread>> pollers;

    Fixture()
    {
        corvana::Clock::setInstance(clock);
        SetSettingsFolder(settings.path());
        TSecretStore::setInstance(std::make_shared<MemorySecretStore>());
        SetMessageDlgHook([this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });
        // The computer the console runs on: it pings the hosts. Without Hyper-V of its own
        // it is not registered, so a test starts with an empty tree.
        hostsim::HostConfig local;
        local.local = true;
        local.hyperV = false;
        lab->addHost(local);
        wmi::setBackend(lab);
        TCorvanaMainF::SetCorvanaFactory([] { return std::make_unique<TreeCore>(); });
        form = std::make_unique<TCorvanaMainF>();
        TCorvanaMainF::SetCorvanaFactory({});
        form->resize(1100, 760);
        form->show();
    }
    ~Fixture()
    {
        teardown.begin("the tree fixture");
        lab->faults().clear();
        pollers.clear();
        form.reset();
        wmi::setBackend(nullptr);
        SetMessageDlgHook({});
        TSecretStore::setInstance(nullptr);
        SetSettingsFolder(QString());
        corvana::Clock::setInstance(nullptr);
    }

    TCorvana &core() const { return *form->Corvana1; }
    TreeCore &treeCore() const { return static_cast<TreeCore &>(*form->Corvana1); }
    TMainTree &tree() const { return *form->MainTree; }

    // A simulated host of the 2012 R2 generation, with the machines given as the lab file
    // writes them (a JSON array).
    std::shared_ptr<hostsim::Host> simHost(const QString &name, const char *machinesJson = "[]",
                                           const QString &version = QStringLiteral("6.3.9600"))
    {
        hostsim::HostConfig c;
        c.name = name;
        c.version = version;
        c.credentials = {{kUser, kPassword}};
        auto sim = lab->addHost(c);
        addMachines(*sim, machinesJson);
        return sim;
    }
    // A computer of the lab that answers but has no Hyper-V.
    std::shared_ptr<hostsim::Host> hostWithoutHyperV(const QString &name)
    {
        hostsim::HostConfig c;
        c.name = name;
        c.hyperV = false;
        c.credentials = {{kUser, kPassword}};
        return lab->addHost(c);
    }
    static void addMachines(hostsim::Host &sim, const char *json)
    {
        const QJsonArray machines = QJsonDocument::fromJson(QByteArray(json)).array();
        if (!machines.isEmpty())
            hostsim::loadHostModel(sim, QJsonObject{{QStringLiteral("machines"), machines}});
    }
    static void removeMachine(hostsim::Host &sim, const QString &name)
    {
        std::lock_guard l(sim.mutex());
        auto &ms = sim.hyperV().machines;
        ms.erase(std::remove_if(ms.begin(), ms.end(), [&](const auto &m) { return m->name == name; }), ms.end());
    }
    static std::shared_ptr<hostsim::VirtualMachine> simMachine(hostsim::Host &sim, const QString &name)
    {
        std::lock_guard l(sim.mutex());
        return sim.hyperV().machine(name);
    }

    // A registered host, not connected; the tree shows it after the next rebuild.
    std::shared_ptr<THyperVServerItem> registerHost(const QString &name, const QString &description = {})
    {
        auto h = core().HyperVServerCollection->Add();
        {
            TModelGuard g(core().ModelLock);
            h->ServerNameOrIP = name;
            h->UserName = kUser;
            h->Password = kPassword;
            h->Description = description.isEmpty() ? name : description;
        }
        form->RefreshClick();
        return h;
    }

    // One cycle of the host's polling thread after the clock moved on by ms: by default
    // long enough for every machine poll; then the tree's update of what it handed over.
    void poll(const std::shared_ptr<THyperVServerItem> &host, qint64 ms = 11000)
    {
        auto &t = pollers[host.get()];
        if (!t)
            t = std::make_unique<TServerThread>(host.get());
        clock->advanceMs(ms);
        t->Cycle();
        // The form shows what the cycle handed over at its next frame; the tests look now.
        form->RunPendingTreeUpdates();
    }

    // A cycle of the machine's host soon enough for its focused-machine poll only.
    void pollFocused(const std::shared_ptr<TVirtualMachineItem> &machine)
    {
        std::shared_ptr<THyperVServerItem> host;
        {
            TModelGuard g(core().ModelLock);
            host = machine->Host;
        }
        poll(host, 1600);
    }

    // The machine of that Name (the first host's, when several hold it).
    std::shared_ptr<TVirtualMachineItem> machine(const QString &name) const
    {
        TModelGuard g(core().ModelLock);
        return core().VirtualMachineCollection->ItemByName(name);
    }
    std::shared_ptr<TVirtualMachineItem> machine(const std::shared_ptr<THyperVServerItem> &host,
                                                 const QString &name) const
    {
        TModelGuard g(core().ModelLock);
        return core().VirtualMachineCollection->ItemByName(host, name);
    }

    TTreeNode *hostNode(const std::shared_ptr<THyperVServerItem> &host) const
    {
        return form->FindDataInTree(host, false, nullptr);
    }
    TTreeNode *machineNode(const QString &name) const
    {
        const auto m = machine(name);
        return m ? form->FindDataInTree(m, true, nullptr) : nullptr;
    }
    // Expands a host row as the user does; the expansion connects the host.
    void expand(const std::shared_ptr<THyperVServerItem> &host)
    {
        TTreeNode *n = hostNode(host);
        QVERIFY(n);
        tree().SetExpanded(n, true);
    }
    QStringList childTexts(const TTreeNode *n) const
    {
        QStringList out;
        for (int i = 0; n && i < n->Count(); ++i)
            out << n->Child(i)->Texts[TreeCOL];
        return out;
    }
    QStringList visibleTabs() const
    {
        QStringList out;
        for (int i = 0; i < form->Pages->PageCount(); ++i)
            if (TTabSheet *p = form->Pages->Page(i); p->TabVisible())
                out << p->objectName();
        return out;
    }
};

} // namespace treetest
