#include "support/TestRegistry.h"

#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/OwnedCollection.h"
#include "support/PollOfAllMachines.h"

#include <QTest>

using corvana::Clock;
using corvana::ManualClock;

namespace {

using Poller = testsupport::PollOfAllMachines;
QString machineName(int i) { return testsupport::pollMachineName(i); }

// The collections' steps per machine in three polls over n machines, after the first
// poll filled them; -1 when a poll lost machines.
double stepsPerMachine(int n, const std::shared_ptr<ManualClock> &clock)
{
    Poller p;
    p.poll(n); // fill
    const quint64 before = CollectionWork::Steps();
    for (int k = 0; k < 3; ++k) {
        clock->advanceMs(1);
        p.poll(n);
    }
    const quint64 steps = CollectionWork::Steps() - before;
    if (p.machines.Count() != n)
        return -1;
    return double(steps) / (3.0 * n);
}

} // namespace

class ModelScaleTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Clock::setInstance(nullptr); }

    // Three doublings of the machine count: a linear poll does the same work per machine
    // at any count; a scan per lookup or a renumbering per removal does eight times as much.
    // The work is counted, not timed (the time is measured in bench/).
    void pollIsLinearInMachines()
    {
        auto clock = std::make_shared<ManualClock>();
        Clock::setInstance(clock);
        const double small = stepsPerMachine(2500, clock);
        const double large = stepsPerMachine(20000, clock);
        QVERIFY(small > 0 && large > 0);
        qInfo("steps per machine and poll: %.2f for 2500 machines, %.2f for 20000", small, large);
        QVERIFY2(large < 1.5 * small, qPrintable(QStringLiteral("%1 against %2").arg(large).arg(small)));
    }

    // Half the machines of a host vanish at once: one pass, order and lookups kept.
    void pruneOfManyKeepsOrderAndIndex()
    {
        auto clock = std::make_shared<ManualClock>();
        Clock::setInstance(clock);
        Poller p;
        p.poll(5000);
        clock->advanceMs(1);
        const auto start = TVirtualMachineCollection::PollStart();
        for (int i = 0; i < 5000; i += 2)
            TVirtualMachineCollection::StampItem(*p.machines.ItemByName(machineName(i)), start);
        QCOMPARE(p.machines.PruneMachinesOfHost(p.host.get(), start), 2500);
        QCOMPARE(p.machines.Count(), 2500);
        for (int i = 0; i < 2500; ++i) {
            QCOMPARE(p.machines.GetItem(i)->Name.text(), machineName(2 * i));
            QCOMPARE(p.machines.ItemByName(machineName(2 * i))->Index(), i);
        }
        QVERIFY(!p.machines.ItemByName(machineName(1)));
    }
};

CORVANA_TEST(ModelScaleTest)
#include "tst_ModelScale.moc"
