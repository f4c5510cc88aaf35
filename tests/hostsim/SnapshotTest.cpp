// Snapshots of simulated machines, driven through the scripting objects as the core calls
// them: the four methods of the first-generation management service, their jobs, the
// snapshot rows and their resources, what applying brings back, and the platform's refusals.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/LabFile.h"

#include <QJsonDocument>
#include <QTest>
#include <algorithm>
#include <optional>

using namespace hostsim;
using namespace hosttest;
using wmi::WmiValue;

namespace {

const QString kChain = QStringLiteral("A1000000-0000-4000-8000-000000000001");
const QString kRunner = QStringLiteral("A1000000-0000-4000-8000-000000000002");
const QString kOther = QStringLiteral("A1000000-0000-4000-8000-000000000003");
const QString kS1 = QStringLiteral("B1000000-0000-4000-8000-000000000001");
const QString kS2 = QStringLiteral("B1000000-0000-4000-8000-000000000002");
const QString kS3 = QStringLiteral("B1000000-0000-4000-8000-000000000003");
const QString kS4 = QStringLiteral("B1000000-0000-4000-8000-000000000004");
const QString kO1 = QStringLiteral("B1000000-0000-4000-8000-000000000005");

// HV1 (6.2, both generations). Chain is off with the snapshots S1 <- S2 <- S3 (current) and
// S1 <- S4; S1 was taken with 512 MB and another disk. Runner runs and takes 5 s to turn off.
const char *kLab = R"({ "hosts": [
  { "name": "HV1", "version": "6.2.9200", "credentials": [ { "user": "LAB\\admin", "password": "pw" } ],
    "machines": [
      { "name": "A1000000-0000-4000-8000-000000000001", "elementName": "Chain", "enabledState": 3,
        "memoryMb": 1024, "disks": ["C:\\VMs\\Chain.vhdx"],
        "snapshots": [
          { "id": "B1000000-0000-4000-8000-000000000001", "elementName": "S1", "memoryMb": 512,
            "disks": ["C:\\VMs\\Chain-S1.vhdx"] },
          { "id": "B1000000-0000-4000-8000-000000000002", "elementName": "S2",
            "parent": "B1000000-0000-4000-8000-000000000001" },
          { "id": "B1000000-0000-4000-8000-000000000003", "elementName": "S3",
            "parent": "B1000000-0000-4000-8000-000000000002" },
          { "id": "B1000000-0000-4000-8000-000000000004", "elementName": "S4",
            "parent": "B1000000-0000-4000-8000-000000000001" } ],
        "currentSnapshot": "B1000000-0000-4000-8000-000000000003" },
      { "name": "A1000000-0000-4000-8000-000000000002", "elementName": "Runner", "enabledState": 2,
        "turnOffMs": 5000, "disks": ["C:\\VMs\\Runner.vhdx"],
        "snapshots": [ { "id": "B1000000-0000-4000-8000-000000000006", "elementName": "R1" } ] },
      { "name": "A1000000-0000-4000-8000-000000000003", "elementName": "Other", "enabledState": 3,
        "snapshots": [ { "id": "B1000000-0000-4000-8000-000000000005", "elementName": "O1" } ] } ] } ] })";

const QString kV1 = QStringLiteral("root\\virtualization");

struct SnapLab {
    LabScope scope{true};
    wmi::Services svc;

    SnapLab()
    {
        addHostsFromJson(*scope.lab, QJsonDocument::fromJson(kLab).object());
        svc = connect(kV1);
    }
    static wmi::Services connect(const QString &ns)
    {
        wmi::Locator locator;
        return locator.ConnectServer(QStringLiteral("HV1"), ns, QStringLiteral("LAB\\admin"), QStringLiteral("pw"));
    }
    std::shared_ptr<Host> host() { return scope.lab->host(QStringLiteral("HV1")); }
    // The snapshot's configuration file in the machine's snapshot folder, null when none.
    std::optional<QByteArray> configurationFile(const QString &machine, const QString &snapshot)
    {
        std::lock_guard l(host()->mutex());
        const QString file = host()->hyperV().machine(machine)->externalDataRoot + QStringLiteral("\\Snapshots\\") +
                             snapshot + QStringLiteral(".xml");
        const StoredFile *f = host()->files().find(file);
        return f ? std::optional<QByteArray>(f->content) : std::nullopt;
    }
    void advance(qint64 ms)
    {
        scope.clock->advanceMs(ms);
        host()->advance();
    }

    wmi::Object last(const QString &wql)
    {
        wmi::Object r;
        for (const wmi::Object &o : queryRows(svc, wql))
            r = o;
        return r;
    }
    QString machinePath(const QString &name)
    {
        return last(QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = \"%1\"").arg(name)).Path_().path();
    }
    // As the core asks for a snapshot: the class name in its own spelling.
    QString snapshotPath(const QString &id)
    {
        const wmi::Object o =
            last(QStringLiteral("SELECT * FROM Msvm_VirtualSystemsettingData WHERE InstanceID = \"Microsoft:%1\"").arg(id));
        return o.isNull() ? QStringLiteral("\\\\HV1\\root\\virtualization:Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:%1\"").arg(id)
                          : o.Path_().path();
    }
    wmi::Object call(const QString &method, const QVector<QPair<QString, QString>> &refs)
    {
        const wmi::Object service = last(QStringLiteral("SELECT * FROM Msvm_VirtualSystemManagementService"));
        wmi::Object in = service.Methods_(method).InParameters().SpawnInstance_(0);
        for (const auto &r : refs)
            in.Set(r.first, WmiValue(r.second));
        return service.ExecMethod_(method, in);
    }
    static quint64 code(const wmi::Object &out) { return out.Get(QStringLiteral("ReturnValue")).toUInt64(); }

    // The machine's settings rows: InstanceID's GUID -> the GUID its Parent names ("" for none).
    QMap<QString, QString> tree(const QString &machine)
    {
        QMap<QString, QString> r;
        for (const wmi::Object &o :
             queryRows(svc, QStringLiteral("SELECT * FROM Msvm_VirtualSystemSettingData WHERE SystemName = \"%1\"").arg(machine))) {
            const QString id = o.Get(QStringLiteral("InstanceID")).toString().mid(10);
            const WmiValue parent = o.Get(QStringLiteral("Parent"));
            QString p;
            if (!parent.isNull()) {
                const QString text = parent.toString();
                const qsizetype at = text.indexOf(QLatin1String("Microsoft:"));
                p = text.mid(at + 10, 36);
            }
            r.insert(id, p);
        }
        return r;
    }
    // The hard disks' paths of one settings GUID (a machine's or a snapshot's), as a scan of
    // every disk of the host finds them.
    QStringList disksOf(const QString &settingsId)
    {
        QStringList r;
        for (const wmi::Object &o :
             queryRows(svc, QStringLiteral("SELECT * FROM Msvm_ResourceAllocationSettingData WHERE ResourceType = 21"))) {
            if (!o.Get(QStringLiteral("InstanceID")).toString().startsWith(QStringLiteral("Microsoft:") + settingsId + QLatin1Char('\\')))
                continue;
            if (o.Get(QStringLiteral("ResourceSubType")).toString() != QLatin1String("Microsoft Virtual Hard Disk"))
                continue;
            for (const WmiValue &v : o.Get(QStringLiteral("Connection")).elements())
                r << v.toString();
        }
        return r;
    }
    quint64 memoryOf(const QString &settingsId)
    {
        return last(QStringLiteral("SELECT * FROM Msvm_MemorySettingData WHERE InstanceID LIKE \"Microsoft:%1\\\\%\"").arg(settingsId))
            .Get(QStringLiteral("VirtualQuantity"))
            .toUInt64();
    }
    quint16 state(const QString &machine)
    {
        std::lock_guard lock(host()->mutex());
        return host()->hyperV().machine(machine)->enabledState;
    }
    void setState(const QString &machine, quint16 s)
    {
        std::lock_guard lock(host()->mutex());
        host()->hyperV().machine(machine)->enabledState = s;
    }
};

} // namespace

class SnapshotTest : public QObject {
    Q_OBJECT
private slots:
    // A snapshot is taken by a job in the host's list; once it completes the new settings
    // row stands below the one the machine came from, the machine's own row below it, and
    // the snapshot has its own copy of the disks, which a scan of all disks finds.
    void take()
    {
        SnapLab lab;
        const wmi::Object out = lab.call(QStringLiteral("CreateVirtualSystemSnapshot"),
                                          {{QStringLiteral("SourceSystem"), lab.machinePath(kChain)}});
        QCOMPARE(SnapLab::code(out), quint64(4096));
        wmi::Object job = lab.svc.Get(out.Get(QStringLiteral("Job")).toString());
        QVERIFY(job.Get(QStringLiteral("Caption")).toString().contains(QLatin1String("Snapshot")));
        QCOMPARE(job.Get(QStringLiteral("ElementName")).toString(), QStringLiteral("Taking Snapshot"));
        lab.advance(300);
        job.Refresh_();
        QCOMPARE(job.Get(QStringLiteral("JobState")).toUInt64(), quint64(4));
        QCOMPARE(lab.tree(kChain).size(), 5); // its own row and four snapshots: the new one not yet
        lab.advance(5000);
        job.Refresh_();
        QCOMPARE(job.Get(QStringLiteral("JobState")).toUInt64(), quint64(7));

        const QString path = out.Get(QStringLiteral("SnapshotSettingData")).toString();
        const wmi::Object snap = lab.svc.Get(path);
        const QString id = snap.Get(QStringLiteral("InstanceID")).toString().mid(10);
        QCOMPARE(snap.Get(QStringLiteral("SettingType")).toUInt64(), quint64(5));
        QCOMPARE(snap.Get(QStringLiteral("SystemName")).toString(), kChain);
        QVERIFY(snap.Get(QStringLiteral("ElementName")).toString().startsWith(QLatin1String("Chain - (")));
        const QMap<QString, QString> tree = lab.tree(kChain);
        QCOMPARE(tree.value(id), kS3);
        QCOMPARE(tree.value(kChain), id);
        QCOMPARE(lab.disksOf(id), QStringList{QStringLiteral("C:\\VMs\\Chain.vhdx")});
        QCOMPARE(lab.disksOf(kS1), QStringList{QStringLiteral("C:\\VMs\\Chain-S1.vhdx")});
        QCOMPARE(lab.disksOf(kChain), QStringList{QStringLiteral("C:\\VMs\\Chain.vhdx")});
        // Its configuration file names the disks it was taken with.
        const auto config = lab.configurationFile(kChain, id);
        QVERIFY(config);
        QVERIFY(config->contains("<pathname type=\"string\">C:\\VMs\\Chain.vhdx</pathname>"));

        // The second generation shows the same row as a snapshot by its type.
        wmi::Services v2 = SnapLab::connect(QStringLiteral("root\\virtualization\\v2"));
        const QVector<wmi::Object> rows =
            queryRows(v2, QStringLiteral("SELECT * FROM Msvm_VirtualSystemSettingData WHERE InstanceID = \"Microsoft:%1\"").arg(id));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].Get(QStringLiteral("VirtualSystemType")).toString(),
                 QStringLiteral("Microsoft:Hyper-V:Snapshot:Realized"));
    }

    // Applying brings back the settings and devices the snapshot was taken with, and the
    // machine's own settings then descend from it.
    void applyRestores()
    {
        SnapLab lab;
        {
            std::lock_guard lock(lab.host()->mutex());
            lab.host()->hyperV().machine(kChain)->memoryMb = 4096;
        }
        QCOMPARE(lab.memoryOf(kChain), quint64(4096));
        const wmi::Object out = lab.call(QStringLiteral("ApplyVirtualSystemSnapshot"),
                                          {{QStringLiteral("ComputerSystem"), lab.machinePath(kChain)},
                                           {QStringLiteral("SnapshotSettingData"), lab.snapshotPath(kS1)}});
        QCOMPARE(SnapLab::code(out), quint64(0));
        const QVector<wmi::Object> jobs = queryRows(lab.svc, QStringLiteral("SELECT * FROM Msvm_ConcreteJob"));
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs[0].Get(QStringLiteral("ElementName")).toString(), QStringLiteral("Restoring"));
        QVERIFY(jobs[0].Get(QStringLiteral("Caption")).toString().contains(QLatin1String("Snapshot")));
        lab.advance(5000);
        QCOMPARE(queryRows(lab.svc, QStringLiteral("SELECT * FROM Msvm_ConcreteJob"))[0].Get(QStringLiteral("JobState")).toUInt64(),
                 quint64(7));
        QCOMPARE(lab.memoryOf(kChain), quint64(512));
        QCOMPARE(lab.disksOf(kChain), QStringList{QStringLiteral("C:\\VMs\\Chain-S1.vhdx")});
        QCOMPARE(lab.tree(kChain).value(kChain), kS1);
        QCOMPARE(lab.state(kChain), quint16(3));
        // The snapshot itself is as it was.
        QCOMPARE(lab.memoryOf(kS1), quint64(512));
        QCOMPARE(lab.tree(kChain).size(), 5);
    }

    // Apply needs the machine off or saved, and a snapshot of that machine.
    void applyRefused_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<quint64>("code");
        QTest::newRow("off") << kChain << 3 << kS2 << quint64(0);
        QTest::newRow("saved") << kChain << 32769 << kS2 << quint64(0);
        QTest::newRow("running") << kChain << 2 << kS2 << quint64(32775);
        QTest::newRow("paused") << kChain << 32768 << kS2 << quint64(32775);
        QTest::newRow("stopping") << kChain << 32774 << kS2 << quint64(32775);
        QTest::newRow("another machine's snapshot") << kChain << 3 << kO1 << quint64(32773);
        QTest::newRow("the machine's own settings") << kChain << 3 << kChain << quint64(32773);
        QTest::newRow("no such snapshot") << kChain << 3 << QStringLiteral("B1000000-0000-4000-8000-0000000000FF")
                                          << quint64(32773);
    }
    void applyRefused()
    {
        QFETCH(QString, machine);
        QFETCH(int, state);
        QFETCH(QString, snapshot);
        QFETCH(quint64, code);
        SnapLab lab;
        lab.setState(machine, quint16(state));
        const wmi::Object out = lab.call(QStringLiteral("ApplyVirtualSystemSnapshot"),
                                          {{QStringLiteral("ComputerSystem"), lab.machinePath(machine)},
                                           {QStringLiteral("SnapshotSettingData"), lab.snapshotPath(snapshot)}});
        QCOMPARE(SnapLab::code(out), code);
        lab.advance(5000);
        QCOMPARE(lab.tree(kChain).value(kChain), code == 0 ? snapshot : kS3);
        QCOMPARE(queryRows(lab.svc, QStringLiteral("SELECT * FROM Msvm_ConcreteJob")).isEmpty(), code != 0);
    }

    // A snapshot takes a new name through the machine's modification, found by its InstanceID
    // whatever the case; a snapshot of another machine, or an InstanceID without the
    // provider's prefix, is refused and renames nothing.
    void renamed_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<QString>("instanceId");
        QTest::addColumn<quint64>("code");
        QTest::newRow("own snapshot") << kChain << kS2 << QStringLiteral("Microsoft:") + kS2 << quint64(0);
        QTest::newRow("own snapshot, lower case")
            << kChain << kS2 << QStringLiteral("microsoft:") + kS2.toLower() << quint64(0);
        QTest::newRow("another machine's snapshot") << kOther << kO1 << QStringLiteral("Microsoft:") + kO1
                                                    << quint64(32773);
        QTest::newRow("no prefix") << kChain << kS2 << kS2 << quint64(32773);
    }
    void renamed()
    {
        QFETCH(QString, owner);
        QFETCH(QString, snapshot);
        QFETCH(QString, instanceId);
        QFETCH(quint64, code);
        SnapLab lab;
        wmi::Object settings = lab.svc.Get(lab.snapshotPath(snapshot));
        QVERIFY(!settings.isNull());
        settings.Set(QStringLiteral("InstanceID"), WmiValue(instanceId));
        settings.Set(QStringLiteral("ElementName"), WmiValue(QStringLiteral("Renamed")));
        const wmi::Object out = lab.call(QStringLiteral("ModifyVirtualSystem"),
                                         {{QStringLiteral("ComputerSystem"), lab.machinePath(kChain)},
                                          {QStringLiteral("SystemSettingData"), settings.GetText_(1)}});
        QCOMPARE(SnapLab::code(out), code);
        std::lock_guard lock(lab.host()->mutex());
        const auto m = lab.host()->hyperV().machine(owner);
        const auto it = std::find_if(m->snapshots.begin(), m->snapshots.end(),
                                     [&](const MachineSnapshot &s) { return s.id == snapshot; });
        QVERIFY(it != m->snapshots.end());
        QCOMPARE(it->elementName == QLatin1String("Renamed"), code == 0);
        QCOMPARE(m->elementName == QLatin1String("Renamed"), false);
    }

    // Removing one snapshot hangs its children on its parent; removing a tree takes the
    // snapshot and everything below it, and nothing else. The machine's own settings follow
    // when the snapshot they descend from goes.
    void removals_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("left"); // "snapshot<parent" ("" for none); the machine last
        const QString one = QStringLiteral("RemoveVirtualSystemSnapshot");
        const QString tree = QStringLiteral("RemoveVirtualSystemSnapshotTree");
        auto e = [](const QString &a, const QString &b) { return a + QLatin1Char('<') + b; };
        QTest::newRow("middle") << one << kS2 << QStringList{e(kS1, {}), e(kS3, kS1), e(kS4, kS1), e(kChain, kS3)};
        QTest::newRow("current leaf") << one << kS3
                                      << QStringList{e(kS1, {}), e(kS2, kS1), e(kS4, kS1), e(kChain, kS2)};
        QTest::newRow("root with two children") << one << kS1
                                                << QStringList{e(kS2, {}), e(kS3, kS2), e(kS4, {}), e(kChain, kS3)};
        QTest::newRow("tree of the middle") << tree << kS2 << QStringList{e(kS1, {}), e(kS4, kS1), e(kChain, kS1)};
        QTest::newRow("tree of a side leaf") << tree << kS4
                                             << QStringList{e(kS1, {}), e(kS2, kS1), e(kS3, kS2), e(kChain, kS3)};
        QTest::newRow("tree of the root") << tree << kS1 << QStringList{e(kChain, {})};
    }
    void removals()
    {
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QStringList, left);
        SnapLab lab;
        const wmi::Object out = lab.call(method, {{QStringLiteral("SnapshotSettingData"), lab.snapshotPath(target)}});
        QCOMPARE(SnapLab::code(out), quint64(4096));
        const wmi::Object job = lab.svc.Get(out.Get(QStringLiteral("Job")).toString());
        QVERIFY(job.Get(QStringLiteral("Caption")).toString().contains(QLatin1String("Snapshot")));
        lab.advance(5000);
        QStringList got;
        const QMap<QString, QString> tree = lab.tree(kChain);
        for (auto it = tree.begin(); it != tree.end(); ++it)
            if (it.key() != kChain)
                got << it.key() + QLatin1Char('<') + it.value();
        got << kChain + QLatin1Char('<') + tree.value(kChain);
        QCOMPARE(got, left);
        // The removed snapshots' resources are gone with them; the other machines keep theirs.
        QVERIFY(lab.disksOf(target).isEmpty());
        QCOMPARE(lab.tree(kOther).size(), 2);
        // Their configuration files go with them; those of the snapshots left stay.
        for (const QString &id : {kS1, kS2, kS3, kS4}) {
            const bool kept = std::any_of(left.begin(), left.end(), [&](const QString &l) { return l.startsWith(id); });
            QCOMPARE(lab.configurationFile(kChain, id).has_value(), kept);
        }
    }

    // A removal names a snapshot of the host; a failed job changes nothing.
    void removalRefusedOrFailed()
    {
        SnapLab lab;
        for (const QString &id : {kChain, QStringLiteral("B1000000-0000-4000-8000-0000000000FF")})
            QCOMPARE(SnapLab::code(lab.call(QStringLiteral("RemoveVirtualSystemSnapshot"),
                                            {{QStringLiteral("SnapshotSettingData"), lab.snapshotPath(id)}})),
                     quint64(32773));
        {
            std::lock_guard lock(lab.host()->mutex());
            lab.host()->jobs().failJobs(QStringLiteral("snapshot"), 32768, QStringLiteral("The snapshot is in use."));
        }
        const wmi::Object out = lab.call(QStringLiteral("RemoveVirtualSystemSnapshotTree"),
                                          {{QStringLiteral("SnapshotSettingData"), lab.snapshotPath(kS1)}});
        QCOMPARE(SnapLab::code(out), quint64(4096));
        lab.advance(5000);
        QCOMPARE(lab.svc.Get(out.Get(QStringLiteral("Job")).toString()).Get(QStringLiteral("JobState")).toUInt64(),
                 quint64(10));
        QCOMPARE(lab.tree(kChain).size(), 5);
    }

    // A machine that takes longer to turn off than a caller waits is still stopping then,
    // and a snapshot cannot be applied to it until it is off.
    void slowTurnOff()
    {
        SnapLab lab;
        const wmi::Object machine = lab.last(QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = \"%1\"").arg(kRunner));
        wmi::Object in = machine.Methods_(QStringLiteral("RequestStateChange")).InParameters().SpawnInstance_(0);
        in.Set(QStringLiteral("RequestedState"), WmiValue(qint32(3)));
        QCOMPARE(SnapLab::code(machine.ExecMethod_(QStringLiteral("RequestStateChange"), in)), quint64(4096));
        const QString r1 = QStringLiteral("B1000000-0000-4000-8000-000000000006");
        auto apply = [&] {
            return SnapLab::code(lab.call(QStringLiteral("ApplyVirtualSystemSnapshot"),
                                          {{QStringLiteral("ComputerSystem"), lab.machinePath(kRunner)},
                                           {QStringLiteral("SnapshotSettingData"), lab.snapshotPath(r1)}}));
        };
        lab.advance(2000);
        QCOMPARE(lab.state(kRunner), quint16(32774));
        QCOMPARE(apply(), quint64(32775));
        lab.advance(4000);
        QCOMPARE(lab.state(kRunner), quint16(3));
        QCOMPARE(apply(), quint64(0));
    }
};

CORVANA_TEST(SnapshotTest)
#include "SnapshotTest.moc"
