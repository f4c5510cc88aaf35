// The GUI's door to the model: snapshots found by host and Name, copies that do not change
// afterwards, changes under the lock, and the events as signals that any number of
// listeners hear on the GUI thread.
#include "support/TestRegistry.h"
#include "support/UnpolledCorvana.h"

#include "core/Corvana.h"
#include "core/devices/HyperVDeviceItem.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/snapshots/VirtualSystemSettingDataItem.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"
#include "eventlog/zkWMIEventLogList.h"
#include "platform/runtime/GuiSync.h"

#include <QTest>
#include <thread>

namespace {

// Two hosts that both hold a machine "VM-1" (a replica holds its original's Name), and a
// second machine on the first.
struct Lab {
    // Declared first and so destroyed last: the host and machine references below are released
    // before the core goes.
    UnpolledCorvana core;
    std::shared_ptr<THyperVServerItem> a, b;
    std::shared_ptr<TVirtualMachineItem> a1, a2, b1;

    // The hosts are added before the lock is taken; addHost returns the key by which hostByKey
    // finds the live item.
    Lab()
    {
        a = core.hostByKey(core.addHost([](THyperVServerItem &h) { h.ServerNameOrIP = QStringLiteral("HVA"); }));
        b = core.hostByKey(core.addHost([](THyperVServerItem &h) { h.ServerNameOrIP = QStringLiteral("HVB"); }));
        // Held to the end of the constructor, because machine() changes the collection without
        // locking.
        TModelGuard g(core.ModelLock);
        // The order matters: host A's two machines stand first and third with B's between them, so
        // the tests can tell collection order from grouping by host.
        a1 = machine(a, "VM-1", "Web (original)");
        b1 = machine(b, "VM-1", "Web (replica)");
        a2 = machine(a, "VM-2", "Db");
    }
    // The caller must hold ModelLock. Add(host) ties the new machine to its host, which is half of
    // its key; Name, set next, is the other half.
    std::shared_ptr<TVirtualMachineItem> machine(const std::shared_ptr<THyperVServerItem> &host, const char *name,
                                                 const char *element)
    {
        auto m = core.VirtualMachineCollection->Add(host);
        m->Name = QString::fromLatin1(name);
        m->ElementName = QString::fromLatin1(element);
        return m;
    }
    // Hosts are keyed by InstanceGUID, not by the server name. The pointer must not be null.
    QString key(const std::shared_ptr<THyperVServerItem> &h) const { return h->InstanceGUID; }
};

// Keeps the order of the list. It uses ElementName because Name cannot tell the original from the
// replica: both are "VM-1".
QStringList elementNames(const std::vector<MachineSnapshot> &list)
{
    QStringList out;
    for (const MachineSnapshot &m : list)
        out << m.ElementName;
    return out;
}

} // namespace

// Each test builds a Lab of its own, so what one changes does not reach the next.
class TstModelDoor : public QObject {
    Q_OBJECT

private slots:
    // A machine is found by its host and its Name; another host's machine of the same Name
    // is a machine of its own, and a key that names nothing finds nothing.
    void machinesByHostAndName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("found"); // ElementName, empty for none
        QTest::newRow("original") << "a" << "VM-1" << "Web (original)";
        QTest::newRow("replica") << "b" << "VM-1" << "Web (replica)";
        QTest::newRow("only on the first host") << "a" << "VM-2" << "Db";
        // VM-2 exists, but on host A, so a search by Name alone would wrongly find "Db" here.
        QTest::newRow("not on that host") << "b" << "VM-2" << "";
        QTest::newRow("no such host") << "x" << "VM-1" << "";
        QTest::newRow("no name") << "a" << "" << "";
    }
    void machinesByHostAndName()
    {
        QFETCH(QString, host);
        QFETCH(QString, name);
        QFETCH(QString, found);
        Lab lab;
        // The rows carry letters because the real keys exist only once the Lab is built. "x" is
        // used as it stands and matches no host.
        const QString hostKey = host == "a" ? lab.key(lab.a) : host == "b" ? lab.key(lab.b) : QStringLiteral("x");
        const auto m = lab.core.machineSnapshot(hostKey, name);
        // A miss gives a null QString, which compares equal to the row's empty one.
        QCOMPARE(m ? m->ElementName : QString(), found);
        if (m) {
            QCOMPARE(m->Key(), (MachineKey{hostKey, name}));
            // Unlike the snapshot, machineByKey hands out the live item, so this compares
            // pointers: A with VM-1 is a1, A with VM-2 is a2, and the one row found on B is b1.
            QCOMPARE(lab.core.machineByKey(m->Key()), host == "a" ? (name == "VM-1" ? lab.a1 : lab.a2) : lab.b1);
        }
    }

    // The machines of a host, in the collection's order, and those of several in one pass.
    void machinesOfHosts()
    {
        Lab lab;
        QCOMPARE(elementNames(lab.core.machinesOfHost(lab.key(lab.a))), (QStringList{"Web (original)", "Db"}));
        QCOMPARE(elementNames(lab.core.machinesOfHost(lab.key(lab.b))), QStringList{"Web (replica)"});
        // The result follows the collection, not the list of keys: walking host by host would give
        // "Web (original)", "Db", "Web (replica)".
        QCOMPARE(elementNames(lab.core.machinesOfHosts({lab.key(lab.a), lab.key(lab.b)})),
                 (QStringList{"Web (original)", "Web (replica)", "Db"}));
        // An empty key matches no host; it does not stand for all of them.
        QVERIFY(lab.core.machinesOfHost(QString()).empty());
        const std::vector<MachineKey> keys = lab.core.machineKeys();
        QCOMPARE(keys.size(), size_t(3));
        // B's VM-1 was added second, so it has index 1.
        QCOMPARE(keys[1], (MachineKey{lab.key(lab.b), QStringLiteral("VM-1")}));
        QCOMPARE(lab.core.hosts().size(), size_t(2));
        QCOMPARE(lab.core.hosts()[1].ServerNameOrIP, QStringLiteral("HVB"));
    }

    // A snapshot is a copy: what changes afterwards does not reach it, and the next one shows
    // it. A change runs under the model lock, on the item of its key only.
    void snapshotsAreCopiesAndChangesTakeTheLock()
    {
        Lab lab;
        {
            // The block gives the lock back before the door is used. Otherwise
            // heldByCurrentThread() below would be true without updateMachine having locked
            // anything.
            TModelGuard g(lab.core.ModelLock);
            lab.a1->FThumb = QImage(80, 60, TVirtualMachineItem::ThumbFormat);
            lab.a1->FThumb.fill(Qt::green);
            lab.a1->SetEnabledState(2);
        }
        const MachineKey key{lab.key(lab.a), QStringLiteral("VM-1")};
        // Copied out of the result, so it stands on its own while the live machine is changed
        // below.
        const MachineSnapshot before = *lab.core.machineSnapshot(key);
        bool locked = false;
        // The change runs before updateMachine returns, so the local flag can be captured by
        // reference and checked right after.
        QVERIFY(lab.core.updateMachine(key, [&](TVirtualMachineItem &m) {
            locked = lab.core.ModelLock.heldByCurrentThread();
            m.Notes = QStringLiteral("moved");
            // QImage shares its pixels between copies until one is written. This fill must detach
            // the live image, or the snapshot taken before would turn red as well.
            m.FThumb.fill(Qt::red);
            // Going from 2 to 3 through the setter also keeps the old value: PreviousEnabledState
            // is 2 in the next snapshot.
            m.SetEnabledState(3);
        }));
        QVERIFY(locked);
        QCOMPARE(before.Notes, QString());
        QCOMPARE(before.FThumb.pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(before.EnabledState, 2);
        QCOMPARE(before.EnabledStateAsString(), QStringLiteral("Host offline")); // its host is not connected
        const MachineSnapshot after = *lab.core.machineSnapshot(key);
        QCOMPARE(after.Notes, QStringLiteral("moved"));
        QCOMPARE(after.FThumb.pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(after.PreviousEnabledState, 2);
        // The machine of the same Name on host B must not have received the note.
        QCOMPARE(lab.core.machineSnapshot(lab.key(lab.b), QStringLiteral("VM-1"))->Notes, QString());

        bool ran = false;
        // Both halves of this key exist, but not together. The call returns false and leaves the
        // change unrun, as it does for the unknown host in the next line.
        QVERIFY(!lab.core.updateMachine({lab.key(lab.b), QStringLiteral("VM-2")}, [&](TVirtualMachineItem &) { ran = true; }));
        QVERIFY(!lab.core.updateHost(QStringLiteral("x"), [&](THyperVServerItem &) { ran = true; }));
        QVERIFY(!ran);
    }

    // A host's snapshot carries what the tree and the pages show of it.
    void hostSnapshot()
    {
        Lab lab;
        QVERIFY(lab.core.updateHost(lab.key(lab.a), [](THyperVServerItem &h) {
            h.Description = QStringLiteral("Lab host");
            h.Status = ssConnected;
            h.NotAnswering = true;
            h.PollFailure = THostFailure::OfTimeOut(30);
            h.MachinesError = HostError::Found(QStringLiteral("cut short"), QStringLiteral("Reading the machines"));
            h.CPUHistory.Add(QStringLiteral("42"));
            // The page size lives in the host's EventLogList; the snapshot carries it as a plain
            // value, EventLogPageSize.
            h.EventLogList->PageSize = 75;
        }));
        const auto s = lab.core.hostSnapshot(lab.key(lab.a));
        QVERIFY(s);
        QCOMPARE(s->Key, lab.key(lab.a));
        QCOMPARE(s->Description, QStringLiteral("Lab host"));
        QCOMPARE(s->Status, ssConnected);
        QVERIFY(s->NotAnswering);
        QCOMPARE(s->PollFailure, THostFailure::OfTimeOut(30));
        // Compared with the live item's message rather than a literal, so the test does not depend
        // on the wording.
        QCOMPARE(s->MachinesError.Message(), lab.a->MachinesError.Message());
        QCOMPARE(s->CPUHistory, QStringList{QStringLiteral("42")});
        QCOMPARE(s->EventLogPageSize, 75.0);
        QVERIFY(!lab.core.hostSnapshot(QStringLiteral("x")));

        // The key is copied first, since lab.b is null after the reset and key() would dereference
        // it.
        const QString gone = lab.key(lab.b);
        // The machines of the host go first, then the Lab's own reference to it, and then the host
        // itself. Its key finds nothing afterwards, and a second removal returns false.
        lab.core.ClearMachines(lab.b);
        lab.b.reset();
        QVERIFY(lab.core.removeHost(gone));
        QVERIFY(!lab.core.hostSnapshot(gone));
        QVERIFY(!lab.core.removeHost(gone));
        QCOMPARE(lab.core.hosts().size(), size_t(1));
    }

    // The collections of a host and of a machine come as snapshots with their keys.
    void collectionSnapshots()
    {
        Lab lab;
        {
            // The collections are filled directly, so the test takes the lock itself; the block
            // ends before they are read through the door.
            TModelGuard g(lab.core.ModelLock);
            // Devices and settings go to A's VM-1 only. B's machine of the same Name must stay
            // empty, which shows that the lookup uses the host as well.
            auto d = lab.a1->HyperVDeviceCollection->Add();
            d->InstanceID = QStringLiteral("Microsoft:VM-1\\disk");
            d->ResourceSubType = QStringLiteral("Microsoft Virtual Hard Disk");
            auto s = lab.a1->VirtualSystemSettingDataCollection->Add();
            s->InstanceID = QStringLiteral("Microsoft:snap-1");
            s->ElementName = QStringLiteral("Before update");
            auto sw = lab.a->HyperVNWSwitchCollection->Add();
            sw->Name = QStringLiteral("SW-1");
            sw->HasInternalInterface = true;
            auto p = lab.a->HyperVNWSwitchPortCollection->Add();
            p->Name = QStringLiteral("P-1");
            // A port refers to its switch by the switch's Name, here SW-1.
            p->SystemName = QStringLiteral("SW-1");
            auto j = lab.a->ConcreteJobCollection->Add();
            j->InstanceID = QStringLiteral("J-1");
            j->PercentComplete = 40;
            auto pd = lab.a->ServerPhysicalDisksCollection->Add();
            pd->PNPDeviceID = QStringLiteral("PNP-0");
            pd->Size = 931;
            auto ld = lab.a->ServerLogicalDisksCollection->Add();
            ld->DeviceID = QStringLiteral("C:");
            // The same text as the physical disk's PNPDeviceID above; this is the link from a
            // volume to its disk.
            ld->PhysicalDiskPNPDeviceID = QStringLiteral("PNP-0");
        }
        const MachineKey a1{lab.key(lab.a), QStringLiteral("VM-1")};
        const MachineKey b1{lab.key(lab.b), QStringLiteral("VM-1")};
        // The size is checked first, so that index 0 is valid in the next lines.
        QCOMPARE(lab.core.devicesOf(a1).size(), size_t(1));
        QCOMPARE(lab.core.devicesOf(a1)[0].InstanceID, QStringLiteral("Microsoft:VM-1\\disk"));
        QCOMPARE(lab.core.devicesOf(a1)[0].ResourceSubType, QStringLiteral("Microsoft Virtual Hard Disk"));
        QVERIFY(lab.core.devicesOf(b1).empty());
        QCOMPARE(lab.core.settingDataOf(a1)[0].ElementName, QStringLiteral("Before update"));
        QVERIFY(lab.core.settingDataOf(b1).empty());
        const QString a = lab.key(lab.a);
        QCOMPARE(lab.core.switchesOf(a)[0].Name, QStringLiteral("SW-1"));
        QVERIFY(lab.core.switchesOf(a)[0].HasInternalInterface);
        QCOMPARE(lab.core.portsOf(a)[0].SystemName, QStringLiteral("SW-1"));
        QCOMPARE(lab.core.jobsOf(a)[0].InstanceID, QStringLiteral("J-1"));
        QCOMPARE(lab.core.jobsOf(a)[0].PercentComplete, 40);
        QCOMPARE(lab.core.physicalDisksOf(a)[0].Size, 931.0);
        QCOMPARE(lab.core.logicalDisksOf(a)[0].DeviceID, QStringLiteral("C:"));
        const QString b = lab.key(lab.b);
        QVERIFY(lab.core.switchesOf(b).empty() && lab.core.portsOf(b).empty() && lab.core.jobsOf(b).empty());
        QVERIFY(lab.core.physicalDisksOf(b).empty() && lab.core.logicalDisksOf(b).empty());
    }

    // An event emitted on another thread reaches every listener on the GUI thread, queued,
    // with its key; a listener that went before hears nothing and is not touched.
    void eventsReachEveryLiveListenerOnTheGuiThread()
    {
        Lab lab;
        QStringList heard;
        // Atomic because a listener that ran on the wrong thread would write it from the poller.
        std::atomic<bool> offGui{false};
        auto listener = [&](const char *who) {
            // The name is captured by value, since the outer lambda's parameter is gone once it
            // returns; heard and offGui are captured by reference and live to the end of the test.
            return [&, who](const QString &host) {
                if (!GuiSync::isGuiThread())
                    offGui = true;
                heard << QString::fromLatin1(who) + QLatin1Char(':') + host;
            };
        };
        // These are the context objects of the connections. They belong to the thread running the
        // test, so an emit from another thread is queued for that thread instead of calling the
        // lambda directly.
        QObject first, second;
        auto *gone = new QObject;
        QObject::connect(&lab.core, &TCorvana::OnMachinesUpdated, &first, listener("first"));
        QObject::connect(&lab.core, &TCorvana::OnMachinesUpdated, gone, listener("gone"));
        QObject::connect(&lab.core, &TCorvana::OnMachinesUpdated, &second, listener("second"));
        // Destroying the context object drops its connection, so two calls are expected below, not
        // three.
        delete gone;
        const QString key = lab.key(lab.a);
        std::thread poller([&] { emit lab.core.OnMachinesUpdated(key); });
        // Joining first makes sure that the emit is over; an empty list then means queued calls,
        // not a poller that has not started.
        poller.join();
        QVERIFY(heard.isEmpty()); // queued for the GUI thread
        // Runs the event loop while it waits, which is what delivers the queued calls. They arrive
        // in the order of connecting: first, then second.
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 10000);
        QCOMPARE(heard, (QStringList{QStringLiteral("first:") + key, QStringLiteral("second:") + key}));
        QVERIFY(!offGui);
    }
};

CORVANA_TEST(TstModelDoor)
#include "tst_modeldoor.moc"
