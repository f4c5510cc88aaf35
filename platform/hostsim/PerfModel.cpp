/*
 * Derives the simulated load figures from the host's running machines, its memory facts and the
 * clock, keeping nothing between calls. For an unchanged host the figures stay the same within one
 * second, because wave and jitter depend on nothing but the second, the host name and the
 * processor index. Pinned values bypass the calculation; loadPerfFromJson fills them from the lab
 * entry.
 */
#include "platform/hostsim/PerfModel.h"

#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/runtime/Clock.h"

#include <QJsonArray>
#include <QtMath>
#include <algorithm>

namespace hostsim {

namespace {
// The counters' second: the values change once a second.
qint64 nowSecond()
{
    return corvana::Clock::instance()->steady().time_since_epoch().count() / 1000;
}

// A small repeatable jitter of 0..6 for a host, a processor and a second.
quint32 jitter(const QString &host, int cpu, qint64 second)
{
    return quint32(qHash(host, size_t(cpu * 7919 + second)) % 7);
}

quint32 clampPercent(double v) { return quint32(std::clamp(qRound(v), 0, 100)); }
} // namespace

QVector<quint32> PerfModel::loads(Host &host) const
{
    const int count = int(std::max<quint32>(1, host.os().logicalProcessors));
    QVector<quint32> out;
    out.reserve(count);
    if (processorLoads && !processorLoads->isEmpty()) {
        for (int i = 0; i < count; ++i)
            out << std::min<quint32>(100, (*processorLoads)[std::min<qsizetype>(i, processorLoads->size() - 1)]);
        return out;
    }
    // What the running machines ask of the host, spread over its processors.
    double demand = 0;
    // One running machine with loadPercent 50 on 2 processors asks for 100; over 4 host processors
    // that is 25 each, so base is 28 before wave and jitter.
    for (const auto &m : host.hyperV().machines)
        if (isRunning(*m))
            demand += double(m->loadPercent) * m->processors;
    const double base = 3 + demand / count;
    const qint64 s = nowSecond();
    for (int i = 0; i < count; ++i) {
        // Repeats after 60 seconds; the shift of 11 seconds per processor keeps their curves from
        // rising together.
        const double wave = 8 * std::sin(2 * M_PI * double(s + 11 * i) / 60.0);
        out << clampPercent(base + wave + jitter(host.name(), i, s));
    }
    return out;
}

quint32 PerfModel::total(const QVector<quint32> &loads)
{
    // Adding half the count before dividing rounds halves up: loads 1 and 2 give (3 + 1) / 2 = 2.
    if (loads.isEmpty())
        return 0;
    quint64 sum = 0;
    for (quint32 v : loads)
        sum += v;
    return quint32((sum + quint64(loads.size()) / 2) / quint64(loads.size()));
}

quint32 PerfModel::committed(Host &host) const
{
    if (committedPercent)
        return std::min<quint32>(100, *committedPercent);
    const OsFacts &os = host.os();
    // At least 1, so that the division below is never by zero; free memory is capped at the total
    // so that the use cannot go negative.
    const double total = double(std::max<quint64>(1, os.totalVisibleMemoryKb));
    const double used = total - double(std::min<quint64>(os.freePhysicalMemoryKb, os.totalVisibleMemoryKb));
    const qint64 s = nowSecond();
    // The commit limit is memory plus page file; the charge moves a little around the use.
    const double percent = 100.0 * used / (total * 1.125) + 3 * std::sin(2 * M_PI * double(s) / 300.0) +
                           double(jitter(host.name(), -1, s)) / 3.0;
    return std::clamp<quint32>(clampPercent(percent), 1, 99);
}

void loadPerfFromJson(PerfModel &perf, const QJsonObject &hostEntry)
{
    const QJsonObject o = hostEntry.value(QLatin1String("perf")).toObject();
    if (o.contains(QLatin1String("processorLoads"))) {
        QVector<quint32> loads;
        // An entry that is not a whole number reads as 0. An empty list is stored too, but loads()
        // treats it as not pinned.
        for (const QJsonValue &v : o.value(QLatin1String("processorLoads")).toArray())
            loads << quint32(std::clamp(v.toInt(), 0, 100));
        perf.processorLoads = loads;
    }
    if (o.contains(QLatin1String("committedPercent")))
        perf.committedPercent = quint32(std::clamp(o.value(QLatin1String("committedPercent")).toInt(), 0, 100));
}

} // namespace hostsim
