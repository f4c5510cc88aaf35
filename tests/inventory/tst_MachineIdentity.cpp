// A machine is known by its host and its Name: a replica host holds machines of the same
// Names as the original's, and the reads, removals, readers and wrappers of one host never
// touch the other's.
#include "InventoryFixture.h"
#include "support/TestRegistry.h"

#include "core/threads/ExecThread.h"

using namespace invtest;

namespace {
const QString kWeb = QStringLiteral("C1000000-0000-0000-0000-000000000001");
const QString kDb = QStringLiteral("C1000000-0000-0000-0000-000000000002");

const char *const kOriginal = R"json([
  { "name": "C1000000-0000-0000-0000-000000000001", "elementName": "Web01", "enabledState": 2,
    "processors": 2, "memoryMb": 2048 },
  { "name": "C1000000-0000-0000-0000-000000000002", "elementName": "Db02", "enabledState": 2,
    "snapshots": [ { "id": "5C000000-0000-0000-0000-00000000000A", "elementName": "Before" } ] }
])json";
// The replica keeps the original's machine IDs; its machines are off.
const char *const kReplica = R"json([
  { "name": "C1000000-0000-0000-0000-000000000001", "elementName": "Web01 (replica)", "enabledState": 3 },
  { "name": "C1000000-0000-0000-0000-000000000002", "elementName": "Db02 (replica)", "enabledState": 3 }
])json";

// The lab's host "HV" holds the original; "HVR" the replica, of the same generation.
struct ReplicaLab : Lab {
    std::shared_ptr<hostsim::Host> replicaSim;
    std::shared_ptr<THyperVServerItem> replica;

    explicit ReplicaLab(bool v2) : Lab(v2)
    {
        addMachines(kOriginal);
        hostsim::HostConfig c;
        c.name = QStringLiteral("HVR");
        c.version = v2 ? QStringLiteral("6.3.9600") : QStringLiteral("6.1.7601");
        c.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw")}};
        replicaSim = lab->addHost(c);
        const QJsonArray machines = QJsonDocument::fromJson(QByteArray(kReplica)).array();
        hostsim::loadHostModel(*replicaSim, QJsonObject{{QStringLiteral("machines"), machines}});
        replica = addHost(QStringLiteral("HVR"), v2 ? wmi2012 : wmi2008R2);
    }
    ~ReplicaLab() { replica.reset(); }

    std::shared_ptr<TVirtualMachineItem> of(const std::shared_ptr<THyperVServerItem> &h, const QString &name)
    {
        TModelGuard g(core->ModelLock);
        return core->VirtualMachineCollection->ItemByName(h, name);
    }
    void readAll(const std::shared_ptr<THyperVServerItem> &h, const QString &sections = QStringLiteral("3"))
    {
        core->GetVMSummaryInformationInt(wmi::Services(), QString(), h, sections, QString::fromLatin1(kAll), nullptr);
    }
    // Host and element name of every machine item, in collection order.
    QStringList rows()
    {
        TModelGuard g(core->ModelLock);
        QStringList out;
        for (const auto &m : *core->VirtualMachineCollection)
            out << (m->Host ? m->Host->ServerNameOrIP : QStringLiteral("?")) + QLatin1Char('/') + m->ElementName.text();
        return out;
    }
    int simState(hostsim::Host &h, const QString &name)
    {
        std::lock_guard l(h.mutex());
        return h.hyperV().machine(name)->enabledState;
    }
};

} // namespace

class TstMachineIdentity : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { corvana::Clock::setInstance(nullptr); }

    // Both hosts' reads of all machines, in turns: each keeps its own items, which the
    // other's read neither takes over, overwrites nor removes.
    void allMachineReadsKeepBothHosts_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("sections");
        QTest::newRow("v1, summary") << false << "3";
        QTest::newRow("v2, summary") << true << "3";
        QTest::newRow("v1, all sections") << false << "0,1,2,3";
        QTest::newRow("v2, all sections") << true << "0,1,2,3";
    }
    void allMachineReadsKeepBothHosts()
    {
        QFETCH(bool, v2);
        QFETCH(QString, sections);
        ReplicaLab lab(v2);
        lab.readAll(lab.host, sections);
        const auto web = lab.of(lab.host, kWeb);
        QVERIFY(web);
        lab.clock->advanceMs(61000);
        lab.readAll(lab.replica, sections);
        lab.clock->advanceMs(61000);
        lab.readAll(lab.host, sections);
        QCOMPARE(lab.rows(), (QStringList{"HV/Web01", "HV/Db02", "HVR/Web01 (replica)", "HVR/Db02 (replica)"}));
        QCOMPARE(lab.of(lab.host, kWeb), web);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(web->EnabledState(), 2);
        QCOMPARE(lab.of(lab.replica, kWeb)->EnabledState(), 3);
        if (sections.contains(QLatin1Char('2'))) {
            QCOMPARE(lab.of(lab.host, kDb)->VirtualSystemSettingDataCollection->Count(), 2);
            QCOMPARE(lab.of(lab.replica, kDb)->VirtualSystemSettingDataCollection->Count(), 1);
        }
    }

    // A read of one machine of the replica (as its focused poll makes) fills that host's
    // item only; a machine gone from the replica leaves with the replica's next read alone.
    void oneHostsReadsAndRemovalsStayOnIt_data() { generations(); }
    void oneHostsReadsAndRemovalsStayOnIt()
    {
        QFETCH(bool, v2);
        ReplicaLab lab(v2);
        lab.readAll(lab.host);
        lab.readAll(lab.replica);
        {
            std::lock_guard l(lab.replicaSim->mutex());
            lab.replicaSim->hyperV().machine(kWeb)->elementName = QStringLiteral("Web01 (failed over)");
        }
        lab.core->GetVMSummaryInformationInt(wmi::Services(), kWeb, lab.replica, QStringLiteral("0,1,2,3"),
                                             QString::fromLatin1(kAll), nullptr);
        QCOMPARE(lab.rows(), (QStringList{"HV/Web01", "HV/Db02", "HVR/Web01 (failed over)", "HVR/Db02 (replica)"}));

        {
            std::lock_guard l(lab.replicaSim->mutex());
            auto &ms = lab.replicaSim->hyperV().machines;
            ms.erase(std::remove_if(ms.begin(), ms.end(), [](const auto &m) { return m->name == kDb; }), ms.end());
        }
        lab.clock->advanceMs(1000);
        lab.readAll(lab.replica);
        QCOMPARE(lab.rows(), (QStringList{"HV/Web01", "HV/Db02", "HVR/Web01 (failed over)"}));
        lab.clock->advanceMs(1000);
        lab.readAll(lab.host);
        QCOMPARE(lab.rows(), (QStringList{"HV/Web01", "HV/Db02", "HVR/Web01 (failed over)"}));
    }

    // The readers given a host fill that host's machine of the Name.
    void readersFillTheMachineOfTheirHost()
    {
        ReplicaLab lab(false);
        lab.readAll(lab.host);
        lab.readAll(lab.replica);
        lab.core->GetVirtualMachineMemoryInt(wmi::Services(), kWeb, lab.replica);
        lab.core->GetVirtualMachineCPUInformationInt(wmi::Services(), lab.replica, kWeb);
        TModelGuard g(lab.core->ModelLock);
        QVERIFY(lab.of(lab.replica, kWeb)->GotMemInfo);
        QVERIFY(lab.of(lab.replica, kWeb)->GotProcessorInformation);
        QVERIFY(!lab.of(lab.host, kWeb)->GotMemInfo);
        QVERIFY(!lab.of(lab.host, kWeb)->GotProcessorInformation);
    }

    // A wrapper given the host changes the machine on that host; one that is given only a
    // Name that two hosts hold refuses to guess, and makes no thread.
    void wrappersActOnTheNamedHostOnly()
    {
        ReplicaLab lab(true);
        lab.readAll(lab.host);
        lab.readAll(lab.replica);
        const int made = TExecThread::CreatedCount();
        QVERIFY(!lab.core->SetMachineState(kWeb, 2));
        QVERIFY(!lab.core->ShutdownMachine(kWeb, QStringLiteral("Planned")));
        QVERIFY(!lab.core->SetMachine_SettingData(kWeb, QString(), nullptr, PropertyChangeList(), QString()));
        QCOMPARE(TExecThread::CreatedCount(), made);

        QVERIFY(lab.core->SetMachineState(kWeb, 2, lab.replica));
        QCOMPARE(lab.simState(*lab.replicaSim, kWeb), 32770); // starting
        QCOMPARE(lab.simState(*lab.sim, kWeb), 2);
        QCOMPARE(lab.simState(*lab.sim, kDb), 2);
    }
};

CORVANA_TEST(TstMachineIdentity)
#include "tst_MachineIdentity.moc"
