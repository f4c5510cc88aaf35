// The host-wide polls of a host item: virtual switches with the kind of host interface each
// has, switch ports, WMI jobs (announcing each job that finishes), the count of recent jobs,
// and the processor and memory load with their histories.
//
// Every read fetches its rows first and applies them under the model lock afterwards. A
// read that did not get through all its rows keeps what it read and prunes nothing, so a
// failure never empties a collection (and never makes finished jobs new again).
#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HostFieldMaps.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/Logging.h"
#include "core/model/CommaText.h"
#include "platform/wmi/FieldMap.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"
#include "core/switches/SwitchGraph.h"
#include "core/threads/ServerThread.h"

#include <algorithm>

using corewmi::Int;
using corewmi::Text;
using wmi::FieldMap;

namespace {


// A job has finished once it is Completed (7) or beyond (Terminated, Killed, Exception, ...).
constexpr int kFirstFinishedJobState = 7;
// State 4 gives false, 7 and 10 give true. A fresh item's JobState of 0 therefore counts as
// unfinished.
bool jobFinished(int state) { return state >= kFirstFinishedJobState; }

// The caller owns the returned lock: the model stays locked for as long as the caller's variable
// lives, so it must be kept in a named variable.
std::unique_lock<TModelLock> modelLock(const THyperVServerItem &host) { return LockModelOf(host.MyCorvana); }


// ---- switches ----


struct SwitchRow {
    QStringList texts;
    bool internal = false;
    bool external = false;
    // Empty when the walk met no external adapter; with several, the name of the last one met.
    QString extCardName;
};

// The host interfaces of a switch (SwitchGraph.h). Failures end the walk; what was found so
// far counts.
void walkSwitchInterfaces(const THyperVServerItem &host, const wmi::Object &sw, SwitchRow &out)
{
    // Exceptions are caught here rather than in the caller's loop, so a failed walk costs this
    // switch its remaining interfaces but the other switches are still read.
    try {
        switchgraph::ForEachHostAdapter(sw, [&](const wmi::Object &nic, bool external) {
            if (!external) {
                out.internal = true;
                return;
            }
            out.external = true;
            out.extCardName = Text(nic, QStringLiteral("ElementName"));
        });
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading a virtual switch's host interfaces"),
                              HostLabel(host));
    }
}

void applySwitch(THyperVNWSwitchItem &s, const SwitchRow &r)
{
    // The interface values are written on every read, also when false or empty, so a switch that
    // lost its external adapter loses the old card name too.
    hostfields::Switches().Apply(s, r.texts);
    s.HasInternalInterface = r.internal;
    s.HasExternalInterFace = r.external;
    s.ExtNWCardName = r.extCardName;
}

// ---- ports ----


struct PortRow {
    QStringList texts;
    // The row's WMI object path, which is not among the mapped texts and so travels beside them.
    QString path;
};

// ---- jobs ----


struct JobRow {
    // Kept because the row is asked for its associated machine later, once the query's rows have
    // all been fetched.
    wmi::Object obj;
    QStringList texts;
    // Decided under the model lock and acted on after its release, so that the slow question to
    // the host is put without holding the lock.
    bool needsSystem = false;
    // Stays empty when the machine was not asked for, was not found or could not be read.
    QString systemName;
    QString instanceId() const { return hostfields::Jobs().Value(texts, QStringLiteral("InstanceID")); }
    int jobState() const { return wmi::toInt32(hostfields::Jobs().Value(texts, QStringLiteral("JobState"))); }
};

} // namespace

// ---- THyperVServerItem ----

void THyperVServerItem::UpdateNWSwitches(const wmi::Services &wmiServices)
{
    if (Status != ssConnected)
        return;
    // Taken before the query. Each item found gets this same stamp, so after a full read an older
    // stamp marks a switch the host no longer lists.
    const TPollTime stamp = THyperVNWSwitchCollection::PollStart();
    std::vector<SwitchRow> rows;
    bool complete = false;
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(wmiServices, *this, corewmi::virtualization());
        wmi::ObjectSet set = corewmi::Query(svc, wql::switches());
        wmi::Object row;
        while (set.Next(row)) {
            SwitchRow r;
            r.texts = hostfields::Switches().Read(row);
            walkSwitchInterfaces(*this, row, r);
            rows.push_back(std::move(r));
        }
        // Reached only when the loop ran to its end without an exception; this is what permits the
        // pruning below.
        complete = true;
    } catch (const std::exception &e) {
        // the console's re-read after a change shows it; a poll has no one to tell
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the virtual switches"), HostLabel(*this));
        HostError::Report(HostError::FromException(e, QStringLiteral("Msvm_VirtualSwitch")));
    }
    auto lock = modelLock(*this);
    auto &switches = *HyperVNWSwitchCollection;
    for (const SwitchRow &r : rows) {
        auto item = switches.ItemByName(hostfields::Switches().Value(r.texts, QStringLiteral("Name")));
        if (!item)
            item = switches.Add();
        switches.StampItem(*item, stamp);
        applySwitch(*item, r);
    }
    // A partial read leaves the flag as it was, so it turns true only after the collection has
    // once matched a full listing.
    if (complete) {
        switches.PruneOlderThan(stamp);
        GotNWSwitches = true;
    }
}

void THyperVServerItem::UpdateNWSwitchPorts(const wmi::Services &wmiServices)
{
    if (Status != ssConnected)
        return;
    const TPollTime stamp = THyperVNWSwitchPortCollection::PollStart();
    std::vector<PortRow> rows;
    bool complete = false;
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(wmiServices, *this, corewmi::virtualization());
        wmi::ObjectSet set = corewmi::Query(svc, wql::switchPorts());
        wmi::Object row;
        while (set.Next(row)) {
            // The path is taken while the row is at hand; the apply step below works from copied
            // values alone.
            PortRow v{hostfields::SwitchPorts().Read(row), row.Path_().path()};
            rows.push_back(std::move(v));
        }
        complete = true;
    } catch (const std::exception &e) {
        // the console's re-read after a change shows it; a poll has no one to tell
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the switch ports"), HostLabel(*this));
        HostError::Report(HostError::FromException(e, QStringLiteral("Msvm_SwitchPort")));
    }
    auto lock = modelLock(*this);
    auto &ports = *HyperVNWSwitchPortCollection;
    for (const PortRow &r : rows) {
        auto item = ports.ItemByName(hostfields::SwitchPorts().Value(r.texts, QStringLiteral("Name")));
        if (!item)
            item = ports.Add();
        ports.StampItem(*item, stamp);
        item->Path = r.path;
        hostfields::SwitchPorts().Apply(*item, r.texts);
    }
    if (complete) {
        ports.PruneOlderThan(stamp);
        GotNWSwitchPorts = true;
    }
}

void THyperVServerItem::GetConcreteJobs(const wmi::Services &wmiServices, TServerThread *FromThread)
{
    // Unlike the switch and port reads, this one opens no connection of its own: without a given
    // one it does nothing.
    if (Status != ssConnected || wmiServices.isNull())
        return;
    const TPollTime stamp = TConcreteJobCollection::PollStart();
    std::vector<JobRow> rows;
    bool complete = false;
    try {
        wmi::Services svc = wmiServices;
        wmi::ObjectSet set = corewmi::Query(svc, wql::concreteJobs());
        wmi::Object row;
        while (set.Next(row)) {
            JobRow r;
            r.obj = row;
            r.texts = hostfields::Jobs().Read(row);
            rows.push_back(std::move(r));
        }
        complete = true;
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the jobs"), HostLabel(*this));
    }

    // Which jobs do not know their machine yet; those ask the host.
    {
        auto lock = modelLock(*this);
        for (JobRow &r : rows) {
            const auto item = ConcreteJobCollection->ItemByInstanceID(r.instanceId());
            // A job whose machine could not be found keeps an empty name and is asked about again
            // at the next poll; once named, it costs no further query.
            r.needsSystem = !item || item->ComputerSystemName.isEmpty();
        }
    }
    for (JobRow &r : rows) {
        if (!r.needsSystem)
            continue;
        try {
            wmi::ObjectSet systems =
                r.obj.Associators_(QStringLiteral("CIM_AffectedJobElement"), QStringLiteral("CIM_ComputerSystem"));
            wmi::Object system;
            // If several systems are associated, the name of the last one stands.
            while (systems.Next(system))
                r.systemName = Text(system, QStringLiteral("Name"));
        } catch (...) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the machine of job ") + r.instanceId(),
                                  HostLabel(*this));
        }
    }

    // Filled under the lock but announced after its release, so JobCompleted does not run while
    // this function holds the model. The shared pointers keep the items alive even if they are
    // removed in between.
    std::vector<std::shared_ptr<TConcreteJobItem>> finished;
    {
        auto lock = modelLock(*this);
        auto &jobs = *ConcreteJobCollection;
        for (const JobRow &r : rows) {
            auto item = jobs.ItemByInstanceID(r.instanceId());
            if (!item)
                item = jobs.Insert(0); // new jobs come first
            jobs.StampItem(*item, stamp);
            // Must be worked out before Apply overwrites the stored state. Stored 4 and read 7
            // gives true; at the next poll 7 against 7 gives false, so the job is announced once.
            // A job first seen already finished goes from 0 to 7 and counts as well.
            const bool justFinished = !jobFinished(item->JobState) && jobFinished(r.jobState());
            hostfields::Jobs().Apply(*item, r.texts);
            // A name once set is kept; a later read fills only an empty one.
            if (item->ComputerSystemName.isEmpty() && !r.systemName.isEmpty())
                item->ComputerSystemName = r.systemName;
            if (justFinished)
                finished.push_back(item);
        }
        if (complete)
            jobs.PruneOlderThan(stamp);
    }
    // Without a thread nobody is told, and a later poll will not make up for it, since the
    // finished state is already stored.
    if (FromThread)
        for (const auto &job : finished) {
            // A stop request drops the announcements still waiting.
            if (FromThread->stopRequested())
                break;
            FromThread->JobCompleted(job);
        }
}

// Counts the jobs that pass three tests: age, state and element name. An empty state or name list
// switches its test off. With states "7,10" and no names, jobs in state 7 or 10 count whatever
// they are called.
int THyperVServerItem::CountNewJobs(TPollTime NewerThan, const QString &WithJobState,
                                    const QString &WithElementName) const
{
    QVector<int> states;
    for (const QString &s : splitCommaText(WithJobState))
        states << wmi::toInt32(s, -1);
    const QStringList names = splitCommaText(WithElementName);
    int count = 0;
    auto lock = modelLock(*this);
    for (const auto &job : *ConcreteJobCollection) {
        // CreatedDateTime is when the item was added to this model, not the host's own start time.
        // A job created exactly at NewerThan still counts.
        if (job->CreatedDateTime < NewerThan)
            continue;
        if (!states.isEmpty() && !states.contains(job->JobState))
            continue;
        // Names must match in full and in case.
        if (!names.isEmpty() && !names.contains(job->ElementName))
            continue;
        ++count;
    }
    return count;
}

// Reads processor and memory load over a connection the caller may hold between calls through
// Kept. Unlike the other polls it lets exceptions out, so the caller must handle them.
void THyperVServerItem::GetPerfData(wmi::Locator &wmiLocator, wmi::Services *Kept)
{
    if (Status != ssConnected)
        return;
    wmi::Services svc = Kept ? *Kept : wmi::Services();
    if (svc.isNull()) {
        QString server, user, password;
        {
            // The logon data is copied under the lock, which ends with this block, so the model is
            // not held during a connection attempt that may take long.
            auto lock = modelLock(*this);
            server = ServerNameOrIP;
            user = UserName;
            password = Password;
        }
        // A failure here leaves directly, outside the try below; Kept is then still null and the
        // next call connects again.
        svc = wmiLocator.ConnectServer(server, corewmi::cimv2(), user, password, {}, {}, corewmi::ConnectFlags);
        if (Kept)
            *Kept = svc;
    }
    try {
        // The host's load is the "_Total" instance; the first row is a single processor.
        std::optional<int> cpu;
        {
            wmi::ObjectSet set = corewmi::Query(svc, wql::processorLoad());
            wmi::Object row;
            std::optional<int> first;
            while (set.Next(row)) {
                const int value = wmi::valueToInt32(row.Get(QStringLiteral("PercentProcessorTime")));
                // The first value is held back as a substitute. Rows of 12, 30 and "_Total" 21
                // give 21; without "_Total" the result is 12.
                if (!first)
                    first = value;
                // The name is read only if the row has such a property; a row without one can
                // serve only as the first value.
                const wmi::Properties props = row.Properties_();
                if (props.Has(QStringLiteral("Name")) &&
                    Text(row, QStringLiteral("Name")).compare(QLatin1String("_Total"), Qt::CaseInsensitive) == 0)
                    cpu = value;
            }
            if (!cpu)
                cpu = first;
        }
        // With no rows at all there is no value, and the usage and its history stay unchanged
        // rather than gaining a false zero.
        if (cpu) {
            ServerCPUUsage = *cpu;
            auto lock = modelLock(*this);
            // The newest reading stands first in the history.
            CPUHistory.Insert(0, QString::number(*cpu));
        }

        wmi::ObjectSet memRows = corewmi::Query(svc, wql::memoryLoad());
        wmi::Object mem;
        // Only the first memory row is used; when there is none, the last known usage stays.
        if (memRows.Next(mem)) {
            const int value = wmi::valueToInt32(mem.Get(QStringLiteral("PercentCommittedBytesInUse")));
            ServerMemUsage = value;
            auto lock = modelLock(*this);
            MemHistory.Insert(0, QString::number(value));
        }
    } catch (...) {
        // Whatever failed, the next read logs on anew.
        if (Kept)
            *Kept = wmi::Services();
        // Passed on after the kept connection is dropped. A processor value stored before a
        // failing memory query remains.
        throw;
    }
}
