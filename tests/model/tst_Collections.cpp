/*
 * Checks the item collections for ports, switches, jobs, snapshot settings and disks, mostly
 * through their lookups by key, their positions and their pruning by age. Items come from Add or
 * Insert, get their key fields written afterwards, and must then be found under the current text,
 * with the lowest position winning among duplicates. Lookups with a start position take it by
 * reference and write the hit's position back. Time comes from a manual clock installed around
 * each test, so stamps change only when a test advances it. Polling ties these together: take a
 * start time, look up or add items, stamp them, then prune whatever is older.
 */
#include "support/TestRegistry.h"

#include "core/hosts/ConcreteJobItem.h"
#include "core/snapshots/VirtualSystemSettingDataItem.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"

#include <QRandomGenerator>
#include <QTest>

using corvana::Clock;
using corvana::ManualClock;

namespace {

// A made-up non-null address that is only compared as a pointer. It must not be dereferenced,
// since no object lives there.
TCorvana *fakeCore() { return reinterpret_cast<TCorvana *>(quintptr(0x1000)); }

struct PortRow {
    const char *name;
    const char *systemName;
    const char *elementName;
};

// Positions 0..4: duplicates, an empty key, and names differing only in case.
void fillPorts(THyperVNWSwitchPortCollection &c)
{
    // The expected positions in lookups_data() and the walk test depend on this order. System sw1
    // sits at 0, 2 and 3, and the empty system name at 4.
    const PortRow rows[] = {
        {"p-A", "sw1", "Port A"}, {"p-B", "sw2", ""}, {"", "sw1", "Port C"}, {"p-a", "sw1", "Port A"}, {"p-B", "", "x"},
    };
    for (const auto &r : rows) {
        auto p = c.Add();
        p->Name = r.name;
        p->SystemName = r.systemName;
        p->ElementName = r.elementName;
        // The path embeds the name, so the paths at positions 0 and 3 also differ only in case.
        p->Path = QStringLiteral("\\\\H\\root\\virtualization:Msvm_SwitchPort.Name=\"%1\"").arg(r.name);
    }
}

// Parents: 0 root, 1 child of root, 2 second root, 3 none, 4 child of snap1.
void fillSettings(TVirtualSystemSettingDataCollection &c)
{
    // A parent is stored as a whole object path with the parent's id inside the quotes, not as the
    // bare id. For snap2 it ends in InstanceID="Microsoft:snap1", which is why the lookup by
    // parent has to match part of the text.
    const char *parentOf = "\\\\H\\root\\virtualization:Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:%1\"";
    const QString rows[][2] = {
        {"Microsoft:root", "NULL"},
        {"Microsoft:snap1", QString::fromLatin1(parentOf).arg("root")},
        {"Microsoft:root2", "NULL"},
        {"Microsoft:odd", ""},
        {"Microsoft:snap2", QString::fromLatin1(parentOf).arg("snap1")},
    };
    for (const auto &r : rows) {
        auto s = c.Add();
        s->InstanceID = r[0];
        s->Parent = r[1];
    }
}

} // namespace

// Qt Test runs the private slots as tests, apart from init(), cleanup() and the _data function,
// which it calls itself.
class CollectionsTest : public QObject {
    Q_OBJECT
private:
    // Kept under its concrete type so that tests can move time forward with advanceMs().
    std::shared_ptr<ManualClock> m_clock;

private slots:
    // Runs before each test function and each data row, so every one starts with a fresh clock and
    // no time advanced by an earlier test.
    void init()
    {
        m_clock = std::make_shared<ManualClock>();
        Clock::setInstance(m_clock);
    }
    // Qt Test calls this after a failed check as well, so a test's clock does not stay installed
    // for the next one.
    void cleanup() { Clock::setInstance(nullptr); }

    // The lookup column picks the branch taken in lookups(). Lookups by name, element name and
    // path take no start position, so their rows keep 0 in both start columns.
    void lookups_data()
    {
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("found"); // position, -1 for none
        QTest::addColumn<int>("startAfter");

        QTest::newRow("name exact") << "port.name" << "p-A" << 0 << 0 << 0;
        QTest::newRow("name is case-sensitive") << "port.name" << "P-A" << 0 << -1 << 0;
        QTest::newRow("name lower case is another") << "port.name" << "p-a" << 0 << 3 << 0;
        QTest::newRow("name first of duplicates") << "port.name" << "p-B" << 0 << 1 << 0;
        // "p" begins several of the names, yet a part of a key is not a hit.
        QTest::newRow("name is whole text") << "port.name" << "p" << 0 << -1 << 0;
        QTest::newRow("name empty matches empty") << "port.name" << "" << 0 << 2 << 0;
        QTest::newRow("element name") << "port.element" << "Port A" << 0 << 0 << 0;
        QTest::newRow("path") << "port.path" << "\\\\H\\root\\virtualization:Msvm_SwitchPort.Name=\"p-a\"" << 0 << 3 << 0;

        QTest::newRow("switch from 0") << "port.switch" << "sw1" << 0 << 0 << 0;
        // Position 1 belongs to sw2, so the search goes on to 2 and writes 2 back.
        QTest::newRow("switch from 1") << "port.switch" << "sw1" << 1 << 2 << 2;
        QTest::newRow("switch from hit") << "port.switch" << "sw1" << 3 << 3 << 3;
        // A miss leaves the start as it was passed, here 4, rather than moving it to the end.
        QTest::newRow("switch past last hit") << "port.switch" << "sw1" << 4 << -1 << 4;
        QTest::newRow("switch start = Count") << "port.switch" << "sw1" << 5 << -1 << 5;
        QTest::newRow("switch start beyond") << "port.switch" << "sw1" << 99 << -1 << 99;
        // The hit at 0 is written back, so the caller's -3 becomes 0.
        QTest::newRow("switch negative start is 0") << "port.switch" << "sw1" << -3 << 0 << 0;
        QTest::newRow("switch miss keeps start") << "port.switch" << "SW1" << 1 << -1 << 1;
        QTest::newRow("switch empty matches empty") << "port.switch" << "" << 0 << 4 << 4;

        QTest::newRow("parent NULL finds root") << "vssd.parent" << "NULL" << 0 << 0 << 0;
        QTest::newRow("parent NULL next root") << "vssd.parent" << "NULL" << 1 << 2 << 2;
        QTest::newRow("parent NULL no more") << "vssd.parent" << "NULL" << 3 << -1 << 3;
        QTest::newRow("parent children of snap1") << "vssd.parent" << "Microsoft:snap1" << 0 << 4 << 4;
        // The namespace part of the path also contains "root", so a short argument like this
        // matches position 4 too; position 1 is merely the first. Pass a full id to find real
        // children.
        QTest::newRow("parent contains part") << "vssd.parent" << "root" << 0 << 1 << 1;
        // Position 3 has an empty parent, and an empty text is contained in every other text, so
        // this case needs its own rule in the lookup.
        QTest::newRow("parent empty never matches") << "vssd.parent" << "" << 0 << -1 << 0;
        QTest::newRow("parent case-sensitive") << "vssd.parent" << "null" << 0 << -1 << 0;
        QTest::newRow("parent start = Count") << "vssd.parent" << "NULL" << 5 << -1 << 5;
        QTest::newRow("vssd id exact") << "vssd.id" << "Microsoft:root2" << 0 << 2 << 2;
        // Starting at 1 skips the real Microsoft:root at 0. Microsoft:root2 at 2 contains the
        // argument but must not count, unlike in the lookup by parent.
        QTest::newRow("vssd id not a part") << "vssd.id" << "Microsoft:root" << 1 << -1 << 1;
        QTest::newRow("vssd id start = Count") << "vssd.id" << "Microsoft:snap2" << 5 << -1 << 5;
    }
    void lookups()
    {
        QFETCH(QString, lookup);
        QFETCH(QString, arg);
        QFETCH(int, start);
        QFETCH(int, found);
        QFETCH(int, startAfter);

        THyperVNWSwitchPortCollection ports;
        fillPorts(ports);
        TVirtualSystemSettingDataCollection settings;
        fillSettings(settings);

        int s = start;
        // Neither a hit nor a miss gives -2, so a row with a misspelt lookup name fails instead of
        // passing as "not found".
        int at = -2;
        auto pos = [](const auto &p) { return p ? p->Index() : -1; };
        if (lookup == "port.name")
            at = pos(ports.ItemByName(arg));
        else if (lookup == "port.element")
            at = pos(ports.ItemByElementName(arg));
        else if (lookup == "port.path")
            at = pos(ports.ItemByPath(arg));
        else if (lookup == "port.switch")
            at = pos(ports.ItemBySwitch(arg, s));
        else if (lookup == "vssd.parent")
            at = pos(settings.ItemByParent(arg, s));
        else if (lookup == "vssd.id")
            at = pos(settings.ItemByInstanceID(arg, s));
        QCOMPARE(at, found);
        // Checked on misses too, because a caller's start must survive a search that finds
        // nothing.
        QCOMPARE(s, startAfter);
    }

    void emptyCollectionsFindNothing()
    {
        // One start variable goes through all the misses below and must still be 0 at the end.
        int s = 0;
        THyperVNWSwitchPortCollection ports;
        QVERIFY(!ports.ItemByName("") && !ports.ItemByName("x") && !ports.ItemBySwitch("x", s));
        TConcreteJobCollection jobs;
        QVERIFY(!jobs.ItemByInstanceID("x") && !jobs.ItemByComputerSystemName("x", s));
        TVirtualSystemSettingDataCollection settings;
        QVERIFY(!settings.ItemByParent("NULL", s) && !settings.ItemByInstanceID("x", s));
        TServerPhysicalDisksCollection physical;
        QVERIFY(!physical.ItemByPNPDeviceID("x") && !physical.ItemByDiskIndex(0));
        TServerLogicalDisksCollection logical;
        QVERIFY(!logical.ItemByVolumeSerialNumber("x") && !logical.ItemByDeviceID("C:"));
        QCOMPARE(s, 0);
    }

    // Callers walk every hit by passing 0 and then the written-back position plus 1.
    void walkFindsEveryHitInOrder()
    {
        THyperVNWSwitchPortCollection ports;
        fillPorts(ports);
        QList<int> seen;
        // The lookup sets s to the hit and ++s steps past it; without that step the same port
        // would be found forever. Here s goes 0, hit 0, then 1, hit 2, then 3, hit 3, then 4,
        // where the miss ends the loop.
        for (int s = 0; auto p = ports.ItemBySwitch("sw1", s); ++s)
            seen << p->Index();
        QCOMPARE(seen, (QList<int>{0, 2, 3}));

        TConcreteJobCollection jobs;
        for (const char *m : {"vm1", "vm2", "vm1", "vm1"})
            jobs.Add()->ComputerSystemName = m;
        seen.clear();
        for (int s = 0; auto j = jobs.ItemByComputerSystemName("vm1", s); ++s)
            seen << j->Index();
        QCOMPARE(seen, (QList<int>{0, 2, 3}));
    }

    void otherExactLookups()
    {
        TServerPhysicalDisksCollection physical;
        // The disk numbers differ from the positions on purpose: number 2 is at positions 0 and 2,
        // and number 0 is at position 1.
        for (int i : {2, 0, 2}) {
            auto d = physical.Add();
            d->DIndex = i;
            d->PNPDeviceID = QStringLiteral("SCSI\\DISK&%1").arg(i);
        }
        QCOMPARE(physical.ItemByDiskIndex(2)->Index(), 0);
        QCOMPARE(physical.ItemByDiskIndex(0)->Index(), 1);
        // A disk does exist at position 1, but none carries the number 1, so a lookup that
        // confused the two would fail here.
        QVERIFY(!physical.ItemByDiskIndex(1));
        QCOMPARE(physical.ItemByPNPDeviceID("SCSI\\DISK&2")->Index(), 0);
        QVERIFY(!physical.ItemByPNPDeviceID("scsi\\disk&2"));

        // The two serial numbers differ only in case, so finding d rather than the earlier c shows
        // that the match is exact.
        TServerLogicalDisksCollection logical;
        auto c = logical.Add();
        c->DeviceID = "C:";
        c->VolumeSerialNumber = "A1B2";
        auto d = logical.Add();
        d->DeviceID = "D:";
        d->VolumeSerialNumber = "a1b2";
        QCOMPARE(logical.ItemByVolumeSerialNumber("a1b2"), d);
        QCOMPARE(logical.ItemByDeviceID("C:"), c);
        QVERIFY(!logical.ItemByDeviceID("c:"));

        THyperVNWSwitchCollection switches;
        auto s1 = switches.Add();
        s1->Name = "G1";
        s1->ElementName = "External";
        QCOMPARE(switches.ItemByName("G1"), s1);
        QCOMPARE(switches.ItemByElementName("External"), s1);
        QVERIFY(!switches.ItemByElementName("external"));

        TConcreteJobCollection jobs;
        auto j = jobs.Add();
        j->InstanceID = "J1";
        QCOMPARE(jobs.ItemByInstanceID("J1"), j);
        QVERIFY(!jobs.ItemByInstanceID("j1"));
    }

    // A key changed after the item was added is found under its new text only, and
    // duplicates keep first-in-order through inserts in front of them.
    void keysFollowChangesAndPositions()
    {
        TConcreteJobCollection jobs;
        auto a = jobs.Add();
        a->InstanceID = "old";
        a->InstanceID = "new";
        QVERIFY(!jobs.ItemByInstanceID("old"));
        QCOMPARE(jobs.ItemByInstanceID("new"), a);

        // The insert moves a to position 1. Although a received the key first, b now wins, because
        // position decides among duplicates and not the order of writing.
        auto b = jobs.Insert(0);
        b->InstanceID = "new";
        QCOMPARE(jobs.ItemByInstanceID("new"), b);
        // "new" is an instance id of both jobs but no job's computer system name, so the two key
        // fields must not share hits.
        int s = 1;
        QVERIFY(!jobs.ItemByComputerSystemName("new", s));
        jobs.Delete(0);
        QCOMPARE(jobs.ItemByInstanceID("new"), a);
        QCOMPARE(a->Index(), 0);
        QCOMPARE(b->Index(), -1);
        b->InstanceID = "gone"; // an item that left its collection may still be written
        QVERIFY(!jobs.ItemByInstanceID("gone"));

        auto c = jobs.Add();
        // The copy must take the text only and stay tied to c. When a's id is then emptied, c has
        // to keep "new", and a has to become findable under the empty key.
        c->InstanceID = a->InstanceID; // copy of a key field
        a->InstanceID = "";
        QCOMPARE(jobs.ItemByInstanceID("new"), c);
        QCOMPARE(jobs.ItemByInstanceID(""), a);
    }

    // The indexes against a plain scan, over a random mix of everything that changes a
    // collection: add, insert, delete, key writes and prunes.
    void indexAgreesWithScan()
    {
        // The fixed seed repeats the same sequence of steps on each run, so a failure can be
        // reproduced.
        QRandomGenerator rng(20260105);
        THyperVNWSwitchPortCollection ports;
        // So few keys make duplicates frequent, while "a", "A" and "ab" would expose matches that
        // ignore case or accept a part.
        const QStringList keys{"", "a", "b", "c", "A", "ab"};
        // Shares ownership of items taken out of the collection, so they stay alive for the later
        // key writes and position checks.
        std::vector<std::shared_ptr<THyperVNWSwitchPortItem>> removed;
        for (int step = 0; step < 3000; ++step) {
            // The count before the step. It may be larger than Count() after a delete or prune,
            // which the choice of from below makes use of.
            const int n = ports.Count();
            switch (rng.bounded(7)) {
            case 0:
                ports.Add()->Name = keys[rng.bounded(keys.size())];
                break;
            case 1:
                // The bound n + 1 includes position n itself, which inserts at the end.
                ports.Insert(rng.bounded(n + 1))->SystemName = keys[rng.bounded(keys.size())];
                break;
            case 2:
                if (n > 0) {
                    const int at = rng.bounded(n);
                    // The item has to be fetched before the delete, as afterwards this position
                    // holds its successor or nothing.
                    removed.push_back(ports.GetItem(at));
                    ports.Delete(at);
                }
                break;
            // Two of the seven cases rewrite a key in place, choosing the name or the system name
            // evenly.
            case 3:
            case 4:
                if (n > 0) {
                    auto p = ports.GetItem(rng.bounded(n));
                    (rng.bounded(2) ? p->Name : p->SystemName) = keys[rng.bounded(keys.size())];
                }
                break;
            case 5:
                // On a non-empty collection a prune runs in about 1 of 28 steps, so items can pile
                // up in between.
                if (n > 0 && rng.bounded(4) == 0) {
                    // About two thirds of the ports get this stamp. Ports added since the last
                    // clock advance already carry an equal one and survive without it.
                    const auto start = Clock::instance()->steady();
                    for (const auto &p : ports)
                        if (rng.bounded(3))
                            THyperVNWSwitchPortCollection::StampItem(*p, start);
                    // The expected victims must be gathered before the prune, while the collection
                    // still holds them.
                    for (const auto &p : ports)
                        if (THyperVNWSwitchPortCollection::ItemPtr(p)->LastPoll < start)
                            removed.push_back(p);
                    ports.PruneOlderThan(start);
                    // Makes the next prune's start later than the stamps given so far. If time
                    // stood still, no port would ever count as older.
                    m_clock->advanceMs(10);
                }
                break;
            case 6:
                // Writing the key of a removed port must not bring it back into the lookups, which
                // the comparison below would notice.
                if (!removed.empty())
                    removed[rng.bounded(int(removed.size()))]->Name = keys[rng.bounded(keys.size())];
                break;
            }
            for (int i = 0; i < ports.Count(); ++i)
                QCOMPARE(ports.GetItem(i)->Index(), i);
            for (const auto &r : removed)
                QCOMPARE(r->Index(), -1);
            for (const QString &k : keys) {
                // The scan stops at the first match, which is the port the index has to return
                // among duplicates.
                int expectName = -1;
                for (int i = 0; i < ports.Count() && expectName < 0; ++i)
                    if (ports.GetItem(i)->Name.text() == k)
                        expectName = i;
                auto hit = ports.ItemByName(k);
                QCOMPARE(hit ? hit->Index() : -1, expectName);
                // May lie past the end if this step removed ports, so starts beyond Count() are
                // covered as well.
                const int from = n > 0 ? rng.bounded(n + 1) : 0;
                int expectSwitch = -1;
                for (int i = from; i < ports.Count() && expectSwitch < 0; ++i)
                    if (ports.GetItem(i)->SystemName.text() == k)
                        expectSwitch = i;
                int s = from;
                hit = ports.ItemBySwitch(k, s);
                QCOMPARE(hit ? hit->Index() : -1, expectSwitch);
                QCOMPARE(s, hit ? expectSwitch : from);
            }
        }
    }

    void getItemDeleteInsertOutOfRange()
    {
        TConcreteJobCollection jobs;
        auto a = jobs.Add();
        QVERIFY(!jobs.GetItem(-1));
        QVERIFY(!jobs.GetItem(1));
        QCOMPARE(jobs.GetItem(0), a);
        // Deletes outside the range are ignored, which the unchanged count confirms.
        jobs.Delete(-1);
        jobs.Delete(1);
        QCOMPARE(jobs.Count(), 1);
        // Positions outside the range are clamped: -5 becomes the front and 99 the end, giving
        // front, a, back.
        auto front = jobs.Insert(-5);
        auto back = jobs.Insert(99);
        QCOMPARE(jobs.GetItem(0), front);
        QCOMPARE(jobs.GetItem(2), back);
        QCOMPARE(jobs.IndexOf(a), 1);
        QCOMPARE(jobs.IndexOf(nullptr), -1);
        TConcreteJobCollection other;
        auto stranger = other.Add();
        QCOMPARE(jobs.IndexOf(stranger), -1); // same position, other collection
    }

    void itemsOutliveTheirCollection()
    {
        // The collection dies with the inner scope while this pointer keeps the port alive. The
        // port must lose its link to the collection, or the later key write would reach a
        // destroyed index.
        std::shared_ptr<THyperVNWSwitchPortItem> kept;
        {
            THyperVNWSwitchPortCollection ports;
            kept = ports.Add();
            kept->Name = "p";
        }
        QCOMPARE(kept->Index(), -1);
        kept->Name = "q"; // no index left to update
        QCOMPARE(kept->Name.text(), QStringLiteral("q"));
    }

    void addAndInsertStamp()
    {
        // The manual clock stands still, so a stamp taken inside Add() can be compared for
        // equality with this value.
        const auto created = Clock::instance()->steady();
        THyperVNWSwitchPortCollection ports;
        ports.MyCorvana = fakeCore();
        auto p = ports.Add();
        QCOMPARE(p->LastPoll, created);
        QCOMPARE(p->MyCorvana, fakeCore());
        QCOMPARE(ports.Insert(0)->MyCorvana, fakeCore());

        THyperVNWSwitchCollection switches;
        switches.MyCorvana = fakeCore();
        auto s = switches.Insert(0);
        QCOMPARE(s->LastPoll, created);
        QCOMPARE(s->MyCorvana, fakeCore());

        TConcreteJobCollection jobs;
        // A new job records its creation time but keeps a default LastPoll, unlike ports and
        // switches, which are stamped with the current time when added.
        auto older = jobs.Add();
        QCOMPARE(older->CreatedDateTime, created);
        QCOMPARE(older->LastPoll, Clock::TimePoint{});
        QVERIFY(!older->Handled);
        m_clock->advanceMs(1500);
        auto newest = jobs.Insert(0);
        QCOMPARE(jobs.GetItem(0), newest);
        QCOMPARE(older->Index(), 1);
        QCOMPARE(newest->CreatedDateTime, created + Clock::Duration(1500));
        // NewJob follows the latest creation and not the position. Deleting that job clears it,
        // even though the older job is still there.
        QCOMPARE(jobs.NewJob, newest);
        jobs.Delete(0);
        QVERIFY(!jobs.NewJob); // never names a deleted job

        // Disks and snapshot settings also start with a default LastPoll, so a reader has to stamp
        // them before it prunes.
        TServerPhysicalDisksCollection physical;
        QCOMPARE(physical.Add()->LastPoll, Clock::TimePoint{});
        TServerLogicalDisksCollection logical;
        QCOMPARE(logical.Insert(0)->LastPoll, Clock::TimePoint{});
        TVirtualSystemSettingDataCollection settings;
        QCOMPARE(settings.Add()->LastPoll, Clock::TimePoint{});
    }

    void pruneKeepsEqualStampsRemovesOlderFromLast()
    {
        struct Recording : THyperVNWSwitchPortCollection {
            QList<int> removedAt;
            QStringList removedNames;
            // The hook runs while the item is still in place, so its position can be recorded
            // before the base class gets the call.
            void ItemRemoving(const ItemPtr &item) override
            {
                removedAt << item->Index();
                removedNames << item->Name;
                THyperVNWSwitchPortCollection::ItemRemoving(item);
            }
        } ports;
        // Stamps relative to the poll's start: older, equal, newer.
        const auto start = Clock::instance()->steady() + Clock::Duration(1000);
        // Positions 0, 2 and 5 are older than the start, 1 and 4 are equal to it, and 3 is newer.
        const int offsets[] = {-1, 0, -500, 1, 0, -1};
        for (int i = 0; i < 6; ++i) {
            auto p = ports.Add();
            p->Name = QString::number(i);
            // Replaces the stamp from Add(), which lies 1000 ms before the start and would make
            // every port prunable.
            p->LastPoll = start + Clock::Duration(offsets[i]);
        }
        QCOMPARE(ports.PruneOlderThan(start), 3);
        // Going from last to first keeps the positions still to be visited unchanged. Removing
        // from the front would have reported 0, 1, 3 instead.
        QCOMPARE(ports.removedAt, (QList<int>{5, 2, 0}));
        QStringList left;
        for (const auto &p : ports)
            left << p->Name;
        QCOMPARE(left, (QStringList{"1", "3", "4"}));
        // Two ports in front of it were removed, so the one from position 4 is now at 2, and the
        // lookup must know that.
        QCOMPARE(ports.ItemByName("4")->Index(), 2);
        QVERIFY(!ports.ItemByName("5"));
        QCOMPARE(ports.PruneOlderThan(start), 0);
    }

    void pruneWithFilterTouchesOnlyThose()
    {
        TConcreteJobCollection jobs;
        // The extra 10 ms puts the start after the jobs' default stamp even if the clock reads
        // zero.
        const auto start = TConcreteJobCollection::PollStart() + Clock::Duration(10);
        for (const char *m : {"keep", "drop", "keep", "drop"})
            jobs.Add()->ComputerSystemName = m; // all stamped 0
        // A job goes only if it is older than the start and the filter accepts it. The "keep" jobs
        // are just as old but stay.
        QCOMPARE(jobs.PruneOlderThan(start, [](const TConcreteJobItem &j) { return j.ComputerSystemName == "drop"; }),
                 2);
        QCOMPARE(jobs.Count(), 2);
        int s = 0;
        QCOMPARE(jobs.ItemByComputerSystemName("keep", s)->Index(), 0);
        QVERIFY(!jobs.ItemByComputerSystemName("drop", s));
    }

    // Two reads overlap and the one that started first stamps last: the item keeps the later
    // stamp, so the later read's prune keeps what it has just seen.
    void stampNeverGoesBack()
    {
        THyperVNWSwitchCollection switches;
        auto s = switches.Add();
        s->Name = "a";
        const auto early = THyperVNWSwitchCollection::PollStart();
        m_clock->advanceMs(100);
        const auto late = THyperVNWSwitchCollection::PollStart();
        THyperVNWSwitchCollection::StampItem(*s, late);
        // Overwriting the stamp would leave it 100 ms below late, and the prune below would then
        // remove a switch that the later read had just seen.
        THyperVNWSwitchCollection::StampItem(*s, early);
        QCOMPARE(s->LastPoll, late);
        QCOMPARE(switches.PruneOlderThan(late), 0);
        QCOMPARE(switches.Count(), 1);
    }

    // One poll as the readers run it: look up by key, add when new, stamp, then prune.
    void pollCycleStampsAndPrunes()
    {
        THyperVNWSwitchCollection switches;
        auto poll = [&](const QStringList &rows) {
            // Taken once, before the first lookup, so the stamps and the prune of this poll share
            // a single time.
            const auto start = THyperVNWSwitchCollection::PollStart();
            for (const QString &name : rows) {
                auto s = switches.ItemByName(name);
                if (!s) {
                    s = switches.Add();
                    // The name has to be set before the next row is handled, as the switch cannot
                    // be found by name until then.
                    s->Name = name;
                }
                THyperVNWSwitchCollection::StampItem(*s, start);
            }
            // Pruning must wait until the loop has stamped each row; done earlier, it would delete
            // switches that had not been reached yet.
            switches.PruneOlderThan(start);
        };
        poll({"a", "b", "c"});
        auto b = switches.ItemByName("b");
        m_clock->advanceMs(2500);
        // Here "a" still has a stamp 2500 ms old and is pruned. Existing switches keep their
        // places and "d" is appended, so the order is b, c, d and not that of the rows.
        poll({"c", "b", "d"});
        QStringList names;
        for (const auto &s : switches)
            names << s->Name;
        QCOMPARE(names, (QStringList{"b", "c", "d"}));
        QCOMPARE(switches.ItemByName("b"), b); // the same item, kept
        // A poll in the same clock tick keeps what it saw: an equal stamp is not older.
        poll({"b", "c", "d"});
        QCOMPARE(switches.Count(), 3);
    }
};

// Because the class with Q_OBJECT is declared in a source file, the moc output has to be included
// here, after the class.
CORVANA_TEST(CollectionsTest)
#include "tst_Collections.moc"
