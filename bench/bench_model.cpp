// The machine collection under a poll of all machines of a host, as the inventory reader
// runs it (look each row up by host and Name, add the new ones, stamp, prune the ones not seen),
// for growing machine counts: the time per poll and per machine, and the collections' steps
// per machine that the model tests count. Each poll drops 1% of the machines and brings as
// many new ones.
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/OwnedCollection.h"
#include "platform/runtime/Clock.h"
#include "support/PollOfAllMachines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <limits>

using Poller = testsupport::PollOfAllMachines;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto clock = std::make_shared<corvana::ManualClock>();
    corvana::Clock::setInstance(clock);
    std::printf("%10s %14s %16s %18s\n", "machines", "ms per poll", "us per machine", "steps per machine");
    double firstPerMachine = 0;
    for (int n : {2500, 5000, 10000, 20000, 40000}) {
        Poller p;
        p.poll(n);
        qint64 best = std::numeric_limits<qint64>::max();
        quint64 steps = 0;
        for (int run = 0; run < 5; ++run) {
            clock->advanceMs(1);
            const quint64 before = CollectionWork::Steps();
            QElapsedTimer t;
            t.start();
            p.poll(n);
            best = std::min(best, t.nsecsElapsed());
            steps = CollectionWork::Steps() - before;
        }
        const double perMachine = double(best) / 1e3 / n;
        if (firstPerMachine == 0)
            firstPerMachine = perMachine;
        std::printf("%10d %14.2f %16.3f %18.2f   (time per machine x%.2f of the smallest)\n", n, best / 1e6,
                    perMachine, double(steps) / n, perMachine / firstPerMachine);
    }
    corvana::Clock::setInstance(nullptr);
    return 0;
}
