#include "support/TestRegistry.h"

#include "core/HyperVServerItem.h"
#include "core/VirtualMachineItem.h"

#include <QElapsedTimer>
#include <QTest>

using corvana::Clock;
using corvana::ManualClock;

namespace {

QString machineName(int i) { return QStringLiteral("%1-5C1E-4F0B-9A77-0000DEADBEEF").arg(i, 8, 16, QLatin1Char('0')); }

// One inventory poll of all machines of a host as the reader runs it: look each row up by
// Name, add the ones not known, stamp, then prune the host's machines not seen. Each poll
// drops the first 1% of names it saw before and brings as many new ones.
struct Poller {
    TVirtualMachineCollection machines;
    std::shared_ptr<THyperVServerItem> host = std::make_shared<THyperVServerItem>();
    int first = 0;

    void poll(int n)
    {
        const auto start = TVirtualMachineCollection::PollStart();
        for (int i = first; i < first + n; ++i) {
            const QString name = machineName(i);
            auto m = machines.ItemByName(name);
            if (!m) {
                m = machines.Add(host);
                m->Name = name;
            }
            TVirtualMachineCollection::StampItem(*m, start);
        }
        machines.PruneMachinesOfHost(host.get(), start);
        first += n / 100;
    }
};

// Best of a few runs of polls over n machines, in nanoseconds.
qint64 pollTime(int n, const std::shared_ptr<ManualClock> &clock)
{
    Poller p;
    p.poll(n); // fill
    qint64 best = std::numeric_limits<qint64>::max();
    for (int run = 0; run < 5; ++run) {
        clock->advanceMs(10000);
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < 3; ++k) {
            clock->advanceMs(1);
            p.poll(n);
        }
        best = std::min(best, t.nsecsElapsed());
        if (p.machines.Count() != n)
            return -1;
    }
    return std::max<qint64>(best, 1);
}

} // namespace

class ModelScaleTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Clock::setInstance(nullptr); }

    // Three doublings of the machine count: a linear poll takes about eight times as long, a
    // quadratic one sixty-four. The bound lies well between, so the load of a busy machine
    // (and caches that a larger collection outgrows) does not decide.
    void pollIsLinearInMachines()
    {
        auto clock = std::make_shared<ManualClock>();
        Clock::setInstance(clock);
        const qint64 t1 = pollTime(2500, clock);
        const qint64 t8 = pollTime(20000, clock);
        QVERIFY(t1 > 0 && t8 > 0);
        const double ratio = double(t8) / double(t1);
        qInfo("2500 machines: %.2f ms, 20000: %.2f ms, ratio %.2f", t1 / 1e6, t8 / 1e6, ratio);
        QVERIFY2(ratio < 32.0, qPrintable(QStringLiteral("ratio %1").arg(ratio)));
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
