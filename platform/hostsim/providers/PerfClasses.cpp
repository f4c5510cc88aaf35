// root\CIMV2: the host's processors (Win32_Processor) and the formatted performance counters
// of processor and memory load (PerfModel.h).
//
// The processor information counters' instances are named "node,processor", one
// "node,_Total" per node and "_Total" for the host, listed in that order (classes/cimv2.mof
// says why the class is there from 6.1 on).
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {


// Logical processors per socket, the first sockets taking what does not divide evenly.
QVector<int> perSocket(const OsFacts &os)
{
    // A host set up with 0 logical processors counts as having one, which also keeps the upper
    // bound of the clamp below from falling under its lower bound.
    const int logical = int(std::max<quint32>(1, os.logicalProcessors));
    // There are never more sockets than logical processors, so no socket ends up empty: 4 sockets
    // with 2 logical processors become 2 sockets.
    const int sockets = std::clamp(int(std::max<quint32>(1, os.processors)), 1, logical);
    QVector<int> out(sockets, logical / sockets);
    // Hands out the remainder one by one, so the parts add up to the logical count. For 10
    // processors on 4 sockets each starts with 2, and the first two get one more: 3, 3, 2, 2.
    for (int i = 0; i < logical % sockets; ++i)
        ++out[i];
    return out;
}

// The counter classes' own time stamps: ticks of 100 ns since the host booted.
void stampCounters(ObjectData &r, Host &host)
{
    const QDateTime now = corvana::Clock::instance()->wallUtc();
    // A boot time later than the clock gives 0; a negative difference would turn into a huge
    // number in the unsigned conversion below.
    const qint64 ms = std::max<qint64>(0, host.os().lastBootUpTimeUtc.msecsTo(now));
    // One millisecond is 10000 ticks of 100 ns, so one second gives 10000000, matching the two
    // frequencies set below.
    const quint64 ticks = quint64(ms) * 10000;
    set(r, "Frequency_Object", u64(0));
    set(r, "Frequency_PerfTime", u64(10000000));
    set(r, "Frequency_Sys100NS", u64(10000000));
    set(r, "Timestamp_Object", u64(0));
    set(r, "Timestamp_PerfTime", u64(ticks));
    set(r, "Timestamp_Sys100NS", u64(ticks));
}

// The load must lie between 0 and 100, since 100 - load is unsigned and would wrap. Kernel time is
// what is left after user time is rounded down, so the two add up to the load: 50 gives 33 user,
// 17 privileged and 50 idle.
ObjectData processorInformationRow(const ProviderContext &ctx, const QString &name, quint32 load)
{
    ObjectData r = ctx.newInstance();
    set(r, "Name", name);
    set(r, "PercentProcessorTime", u64(load));
    set(r, "PercentIdleTime", u64(100 - load));
    set(r, "PercentUserTime", u64(load * 2 / 3));
    set(r, "PercentPrivilegedTime", u64(load - load * 2 / 3));
    set(r, "PercentInterruptTime", u64(0));
    set(r, "PercentofMaximumFrequency", u32(100));
    set(r, "ProcessorFrequency", u32(2200));
    stampCounters(r, ctx.host());
    return r;
}

void enumerateProcessorInformation(const ProviderContext &ctx, Rows &rows)
{
    Host &h = ctx.host();
    // The loads are read once, so the processor rows, node totals and host total all describe the
    // same sample.
    const QVector<quint32> loads = h.perf().loads(h);
    const QVector<int> sockets = perSocket(h.os());
    int next = 0;
    for (int node = 0; node < sockets.size(); ++node) {
        // Takes this node's slice of the flat load list. With sockets of 3 and 2, node 1 starts at
        // index 3, so instance "1,0" shows the fourth load.
        const QVector<quint32> mine = loads.mid(next, sockets[node]);
        for (int i = 0; i < mine.size(); ++i)
            rows.push_back(processorInformationRow(ctx, QStringLiteral("%1,%2").arg(node).arg(i), mine[i]));
        rows.push_back(processorInformationRow(ctx, QStringLiteral("%1,_Total").arg(node), PerfModel::total(mine)));
        next += sockets[node];
    }
    // Taken over all the loads and not from the node totals, which would give processors on a
    // smaller node more weight when the split is uneven.
    rows.push_back(processorInformationRow(ctx, QStringLiteral("_Total"), PerfModel::total(loads)));
}

void enumerateMemory(const ProviderContext &ctx, Rows &rows)
{
    Host &h = ctx.host();
    const OsFacts &os = h.os();
    const quint32 percent = h.perf().committed(h);
    // The commit limit is physical memory plus an eighth, converted from KB to bytes: 8388608 KB
    // becomes 9437184 KB, or 9663676416 bytes. CommittedBytes divides this by 100 before
    // multiplying, so it can fall slightly below the exact percentage.
    const quint64 limit = (os.totalVisibleMemoryKb + os.totalVisibleMemoryKb / 8) * 1024;
    ObjectData r = ctx.newInstance();
    set(r, "AvailableBytes", u64(os.freePhysicalMemoryKb * 1024));
    set(r, "AvailableKBytes", u64(os.freePhysicalMemoryKb));
    set(r, "AvailableMBytes", u64(os.freePhysicalMemoryKb / 1024));
    set(r, "CommitLimit", u64(limit));
    set(r, "CommittedBytes", u64(limit / 100 * percent));
    set(r, "PercentCommittedBytesInUse", u32(percent));
    set(r, "PagesPersec", u32(0));
    stampCounters(r, h);
    rows.push_back(std::move(r));
}

// Gives one row per socket, using the same split as the counters, so CPU0 covers the processors of
// node 0 and its LoadPercentage is computed like that of "0,_Total". Cores are half the logical
// processors, rounded down but at least 1: 3 logical processors give 1 core.
void enumerateProcessors(const ProviderContext &ctx, Rows &rows)
{
    Host &h = ctx.host();
    const QVector<quint32> loads = h.perf().loads(h);
    const QVector<int> sockets = perSocket(h.os());
    int next = 0;
    for (int i = 0; i < sockets.size(); ++i) {
        const int logical = sockets[i];
        ObjectData r = ctx.newInstance();
        set(r, "DeviceID", QStringLiteral("CPU%1").arg(i));
        set(r, "CreationClassName", "Win32_Processor");
        set(r, "SystemCreationClassName", "Win32_ComputerSystem");
        set(r, "SystemName", h.name());
        set(r, "Caption", "Intel64 Family 6 Model 45 Stepping 7");
        set(r, "Description", "Intel64 Family 6 Model 45 Stepping 7");
        set(r, "Name", "Intel(R) Xeon(R) CPU E5-2660 0 @ 2.20GHz");
        set(r, "Manufacturer", "GenuineIntel");
        set(r, "SocketDesignation", QStringLiteral("CPU %1").arg(i + 1));
        set(r, "Architecture", u16(9)); // x64
        set(r, "ProcessorType", u16(3)); // central processor
        set(r, "Family", u16(179));
        set(r, "AddressWidth", u16(64));
        set(r, "DataWidth", u16(64));
        set(r, "MaxClockSpeed", u32(2200));
        set(r, "CurrentClockSpeed", u32(2200));
        set(r, "NumberOfLogicalProcessors", u32(quint32(logical)));
        set(r, "NumberOfCores", u32(quint32(std::max(1, logical / 2))));
        set(r, "LoadPercentage", u16(PerfModel::total(loads.mid(next, logical))));
        set(r, "Status", "OK");
        set(r, "CpuStatus", u16(1));
        set(r, "Availability", u16(3));
        rows.push_back(std::move(r));
        // Moves on only after the row has used its slice of the loads; advancing earlier would
        // give each socket the load of the next one.
        next += logical;
    }
}

} // namespace

// The bound functions create their rows without naming a class, so each row takes the class its
// function is bound to here.
void bindPerfClasses(Bindings &b)
{
    b.bind("Win32_Processor").enumerate(enumerateProcessors);
    b.bind("Win32_PerfFormattedData_Counters_ProcessorInformation").enumerate(enumerateProcessorInformation);
    b.bind("Win32_PerfFormattedData_PerfOS_Memory").enumerate(enumerateMemory);
}

} // namespace hostsim
