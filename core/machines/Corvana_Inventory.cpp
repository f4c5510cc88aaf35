// The machine inventory call: computer systems, heartbeats and global settings, settings
// data (the snapshot tree), and the summary read of every machine row, with the removal of
// what the host no longer reports.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/hosts/WmiVariantArrays.h"
#include "core/Logging.h"
#include "core/machines/InventoryRead.h"
#include "core/machines/MachineFieldMaps.h"
#include "core/machines/VirtualMachineItem.h"

#include <QSet>

namespace inventory {

// Blank text gives an empty list, not a list with one empty entry. Empty entries between commas
// are kept: "0, 2" gives "0" and "2", while "1,,2" gives "1", an empty text and "2".
QStringList SplitList(const QString &Text)
{
    QStringList out;
    if (Text.trimmed().isEmpty())
        return out;
    for (const QString &entry : Text.split(QLatin1Char(',')))
        out << entry.trimmed();
    return out;
}

// Makes sure "0" and "1" are among the requested values. Missing ones go to the end, so the
// caller's entries keep their positions: "100,4" becomes 100, 4, 0, 1, and blank text becomes 0,
// 1. The comparison is by text, so "00" does not count as "0".
QStringList NormalizedIndexList(const QString &ReqInfo)
{
    QStringList list = SplitList(ReqInfo);
    if (!list.contains(QStringLiteral("0")))
        list << QStringLiteral("0");
    if (!list.contains(QStringLiteral("1")))
        list << QStringLiteral("1");
    return list;
}

// Converts entry by entry, so the result has the same length and order as IndexList. One entry
// that is not a decimal integer, an empty one included, throws and no partial list is returned.
QVector<int> RequestedIntegers(const QStringList &IndexList)
{
    QVector<int> out;
    out.reserve(IndexList.size());
    for (const QString &entry : IndexList) {
        bool ok = false;
        const int v = entry.toInt(&ok, 10);
        if (!ok)
            throw corvana::Exception(QStringLiteral("'%1' is not a valid integer value").arg(entry));
        out << v;
    }
    return out;
}

QString QueryOperation(const QString &Wql)
{
    // The class a query reads names what failed: "SELECT ... FROM Class ..." gives "Class".
    const int from = Wql.indexOf(QLatin1String(" FROM "), 0, Qt::CaseInsensitive);
    if (from < 0)
        return Wql;
    // The 6 is the length of " FROM " with both blanks. Empty sections are skipped, so extra
    // blanks around the class do no harm: "SELECT * FROM Msvm_ProcessorSettingData  WHERE ..."
    // gives Msvm_ProcessorSettingData.
    return Wql.mid(from + 6).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

// Reads a whole result before the caller touches the model, so no model lock is needed while the
// host delivers rows. A query that fails to start is reported and thrown on. An enumeration that
// breaks off with a corvana::Exception is reported too, but returns the rows read so far with
// complete set to false.
FetchedRows Fetch(wmi::Services &Services, const QString &Wql)
{
    FetchedRows r;
    wmi::ObjectSet set;
    try {
        set = corewmi::Query(Services, Wql);
    } catch (const std::exception &e) {
        // Named by its class for whoever hears of it; the call still ends here.
        HostError::Report(HostError::FromException(e, QueryOperation(Wql)));
        throw;
    }
    wmi::Object row;
    try {
        while (set.Next(row))
            r.rows.push_back(row);
    } catch (const corvana::Exception &e) {
        // Callers must look at this flag before they remove or stamp anything: a row missing from
        // a broken read does not mean that its object is gone from the host.
        r.complete = false;
        HostError::Report(HostError::FromException(e, QueryOperation(Wql)));
    }
    return r;
}

} // namespace inventory

namespace {

using MachinePtr = std::shared_ptr<TVirtualMachineItem>;
using SettingPtr = std::shared_ptr<TVirtualSystemSettingDataItem>;

using M = TVirtualMachineItem;
using S = TVirtualSystemSettingDataItem;

// A field the host cannot give keeps its value; the trace says which, of what, on which host.
wmi::SkipTrace fieldTrace(const char *what)
{
    return {&lcCorePoll(), QStringLiteral("reading ") + QLatin1String(what), TraceHost::Current()};
}

// The stamp carries the start time of the whole call, not the time of this row. Pruning later
// compares against that same start, so a machine seen in this read is not taken for an old one.
void fillComputerSystem(M &m, const wmi::Object &row, corvana::Clock::TimePoint start, bool v2)
{
    m.MachineWmiPath = row.Path_().path();
    TVirtualMachineCollection::StampItem(m, start);
    machinefields::ComputerSystem().FillEach(m, row, v2, fieldTrace("a machine's computer system"));
}

void fillGlobalSettings(M &m, const wmi::Object &row)
{
    m.VMSettingsWMIPath = row.Path_().path();
    machinefields::GlobalSettings().FillEach(m, row, false, fieldTrace("a machine's global settings"));
}

// One settings-data row into its item.
void fillSettingData(S &s, const wmi::Object &row, corvana::Clock::TimePoint start, bool v2)
{
    TVirtualSystemSettingDataCollection::StampItem(s, start);
    machinefields::SettingData().FillEach(s, row, v2, fieldTrace("a machine's settings data"));
}

// Writes into the same VMSettingsWMIPath as fillGlobalSettings. On the second generation, where no
// global settings are read, this row is where the path comes from within these sections.
void fillOwnSettings(M &m, const wmi::Object &row, bool v2)
{
    m.VMSettingsWMIPath = row.Path_().path();
    machinefields::OwnSettings().FillEach(m, row, v2, fieldTrace("a machine's own settings"));
}

} // namespace

namespace {

// The inventory call proper (a member's body, kept apart so the call can take its failures
// on the host). complete tells whether every read ran through; only then is anything
// removed.
void readInventory(TCorvana &core, const wmi::Services &wmiServices, const QString &MachineName,
                   const std::shared_ptr<THyperVServerItem> &AServer, const QString &ResInfo, const QString &ReqInfo,
                   TServerThread *FromThread, corvana::Clock::TimePoint start, bool &complete)
{
    TModelLock &ModelLock = core.ModelLock;
    TVirtualMachineCollection *VirtualMachineCollection = core.VirtualMachineCollection.get();
    const bool v2 = AServer->ServerVersion.load() == wmi2012;
    // An empty name means every machine of the host. Only such a read is throttled, stamps the
    // host or removes machines, because a read of one machine says nothing about the others.
    const bool allMachines = MachineName.isEmpty();
    // A connection the call opens is released with this handle at the end, also on failure.
    wmi::Services svc = corewmi::ServicesOrConnectOwn(wmiServices, *AServer);

    const QStringList sections = inventory::SplitList(ResInfo);
    inventory::SummaryContext ctx;
    ctx.Core = &core;
    ctx.Services = svc;
    ctx.Server = AServer;
    ctx.Version = AServer->ServerVersion.load();
    ctx.IndexList = inventory::NormalizedIndexList(ReqInfo);
    // Built from the completed IndexList rather than from ReqInfo, so the numbers sent to the host
    // and the texts kept in ctx match position by position. A malformed entry throws here, before
    // the first inventory query.
    ctx.Requested = IntArrayToVarArray(inventory::RequestedIntegers(ctx.IndexList));
    ctx.Start = start;
    ctx.FromThread = FromThread;

    // Once an enumeration was cut short the host may be going away: nothing is pruned,
    // removed or stamped on what such a read did not see.
    bool haveService = false;
    // A read of one named machine is not held back, so a caller asking about it gets fresh values
    // even just after a full poll.
    const auto throttled = [&](const TPollStamp &stamp) {
        return allMachines && !IntervalPassed(stamp.load(), 60000);
    };
    // Taking the larger value keeps the stamp from moving backwards when it already holds a later
    // time.
    const auto stampHost = [&](TPollStamp &stamp) { stamp.store(std::max(stamp.load(), SteadyNow())); };
    const auto fetchService = [&] {
        inventory::FetchedRows r =
            inventory::Fetch(svc, wql::managementService());
        complete = complete && r.complete;
        // The last row is used when there are several, and a null object when there is none.
        // haveService is set in both cases, so section "3" does not ask a second time.
        ctx.ManagementService = r.rows.empty() ? wmi::Object() : r.rows.back();
        haveService = true;
    };

    if (sections.contains(QStringLiteral("0"))) {
        fetchService();
        // The throttle covers only the computer system query; the service object above is fetched
        // regardless.
        if (!throttled(AServer->LastGot_Msvm_ComputerSystem)) {
            const inventory::FetchedRows r =
                inventory::Fetch(svc, allMachines ? wql::computerSystems() : wql::computerSystemByName(MachineName));
            complete = complete && r.complete;
            for (const wmi::Object &row : r.rows) {
                const QString name = corewmi::Text(row, QStringLiteral("Name"));
                // The lock is taken anew for each row, so other threads get their turn during a
                // long list. Lookup and Add must stay under the same guard, or two threads could
                // both miss a name and add it twice.
                TModelGuard guard(ModelLock);
                MachinePtr m = VirtualMachineCollection->ItemByName(AServer, name);
                if (!m) {
                    m = VirtualMachineCollection->Add(AServer);
                    m->Name = name;
                }
                fillComputerSystem(*m, row, start, v2);
            }
            // Stamped only after a full read of all machines. A read that broke off leaves the old
            // stamp, so the next poll is not held back by it.
            if (allMachines && r.complete)
                stampHost(AServer->LastGot_Msvm_ComputerSystem);
        }
    }

    if (sections.contains(QStringLiteral("1")) && !throttled(AServer->LastGot_Msvm_HeartbeatComponent)) {
        const inventory::FetchedRows beats =
            inventory::Fetch(svc, allMachines ? wql::heartbeats() : wql::heartbeatsOf(MachineName));
        for (const wmi::Object &row : beats.rows) {
            const QString name = corewmi::Text(row, QStringLiteral("SystemName"));
            // Heartbeats only update machines already in the collection; a name not found there is
            // passed over, not added.
            TModelGuard guard(ModelLock);
            if (const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, name))
                machinefields::Heartbeat().FillEach(*m, row, false, fieldTrace("a machine's heartbeat"));
        }
        // The global settings are a first-generation class. A second-generation namespace has
        // none (the query raises invalid class); there these values are the machine's own
        // settings row, which section "2" reads.
        const inventory::FetchedRows globals =
            v2 ? inventory::FetchedRows()
               : inventory::Fetch(svc, allMachines ? wql::globalSettings() : wql::globalSettingsOf(MachineName));
        for (const wmi::Object &row : globals.rows) {
            const QString name = corewmi::Text(row, QStringLiteral("SystemName"));
            TModelGuard guard(ModelLock);
            if (const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, name))
                fillGlobalSettings(*m, row);
        }
        // On the second generation globals is a default FetchedRows, which counts as complete, so
        // only the heartbeat read decides there.
        complete = complete && beats.complete && globals.complete;
        if (allMachines && beats.complete && globals.complete)
            stampHost(AServer->LastGot_Msvm_HeartbeatComponent);
    }

    if (sections.contains(QStringLiteral("2")) && !throttled(AServer->LastGot_Msvm_VirtualSystemsettingData)) {
        const inventory::FetchedRows r =
            inventory::Fetch(svc, allMachines ? wql::settingData() : wql::settingDataOf(MachineName, v2));
        complete = complete && r.complete;
        // The vector holds shared pointers and keeps the machines alive until pruning, after the
        // per-row locks have been released. The set beside it only answers whether a machine is
        // already in the vector, since a machine with snapshots has several rows.
        std::vector<MachinePtr> withRows;
        QSet<const TVirtualMachineItem *> seen;
        const QString keyColumn = v2 ? QStringLiteral("VirtualSystemIdentifier") : QStringLiteral("SystemName");
        for (const wmi::Object &row : r.rows) {
            const QString key = corewmi::Text(row, keyColumn);
            TModelGuard guard(ModelLock);
            const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, key);
            if (!m)
                continue;
            const QString instanceId = corewmi::Text(row, QStringLiteral("InstanceID"));
            TVirtualSystemSettingDataCollection &settings = *m->VirtualSystemSettingDataCollection;
            int at = 0;
            // The item is looked up by InstanceID first, so a row read in an earlier poll
            // refreshes its existing item instead of adding a second one.
            SettingPtr s = settings.ItemByInstanceID(instanceId, at);
            if (!s) {
                s = settings.Add();
                s->InstanceID = instanceId;
            }
            fillSettingData(*s, row, start, v2);
            // This test reads fields of s, so it has to come after fillSettingData. On the second
            // generation a kind containing "System" marks the machine's own row, otherwise a
            // SettingType of 3; snapshot rows must not overwrite the machine's settings.
            if ((v2 && s->VirtualSystemType.contains(QLatin1String("System"))) || s->SettingType == 3)
                fillOwnSettings(*m, row, v2);
            if (!seen.contains(m.get())) {
                seen.insert(m.get());
                withRows.push_back(m);
            }
        }
        // Items that this read did not stamp with start are dropped, which is how deleted
        // snapshots disappear. Only machines that had at least one row are pruned here, and after
        // a broken read none are.
        if (r.complete) {
            TModelGuard guard(ModelLock);
            for (const MachinePtr &m : withRows)
                m->VirtualSystemSettingDataCollection->PruneOlderThan(start);
            if (allMachines)
                stampHost(AServer->LastGot_Msvm_VirtualSystemsettingData);
        }
    }

    if (sections.contains(QStringLiteral("3"))) {
        if (!haveService)
            fetchService();
        const QString keyColumn = v2 ? QStringLiteral("ConfigurationID") : QStringLiteral("SystemName");
        const QString typeColumn = v2 ? QStringLiteral("VirtualSystemType") : QStringLiteral("SettingType");
        const inventory::FetchedRows r =
            inventory::Fetch(svc, allMachines ? wql::settingRows(v2) : wql::settingRowsOf(MachineName, v2));
        complete = complete && r.complete;
        std::vector<inventory::SummaryTarget> targets;
        targets.reserve(r.rows.size());
        for (const wmi::Object &row : r.rows) {
            // A missing SettingType reads as 0 and therefore counts as a machine, not as a
            // snapshot.
            const bool snapshot = v2 ? corewmi::Text(row, typeColumn).contains(QLatin1String("Snapshot"))
                                     : corewmi::Int(row, typeColumn) == 5;
            if (snapshot)
                continue;
            const QString name = corewmi::Text(row, keyColumn);
            MachinePtr m;
            {
                // The guard ends with this block, before ReadSummaries is called, so the summary
                // read does not start under a lock held here.
                TModelGuard guard(ModelLock);
                m = VirtualMachineCollection->ItemByName(AServer, name);
                if (!m) {
                    m = VirtualMachineCollection->Add(AServer);
                    // Named at once, so its job lines are its own from the first read.
                    m->Name = name;
                }
            }
            targets.push_back({std::move(m), row.Path_().path()});
        }
        // A summary the host refused says nothing of its machine: the read is incomplete.
        if (!inventory::ReadSummaries(ctx, targets))
            complete = false;
    }

    // The memory settings the summaries asked for: in one query on this connection after a
    // read of all machines. Their failure is swallowed.
    if (!ctx.MemoryWanted.empty()) {
        try {
            if (allMachines) {
                core.GetVirtualMachinesMemoryInt(svc, AServer, ctx.MemoryWanted);
            } else {
                // The name is copied under the lock and used after its release, so the memory
                // query does not hold up other threads.
                QString name;
                {
                    TModelGuard guard(ModelLock);
                    name = ctx.MemoryWanted.front()->Name;
                }
                core.GetVirtualMachineMemoryInt(svc, name, AServer);
            }
        } catch (const std::exception &) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the machines' memory settings"),
                                  TraceHost::Current());
        }
    }

    // One incomplete section is enough to skip the removal. Otherwise a host that drops the
    // connection halfway would empty its part of the tree.
    if (allMachines && complete) {
        TModelGuard guard(ModelLock);
        // The selection is cleared before the prune and under the same guard, so no other thread
        // taking the lock finds a current machine that has already left the collection. With start
        // at 100, a machine last updated at 60 goes and one stamped 100 stays.
        const MachinePtr current = core.CurrentMachine.load();
        if (current && current->Host == AServer && current->LastUpdate < start)
            core.CurrentMachine.clear();
        VirtualMachineCollection->PruneMachinesOfHost(AServer.get(), start);
    }
}

} // namespace

// Wraps readInventory so that a failure is first recorded on the host and only then passed on. An
// exception is held back until MachinesError is set, then raised again unchanged. A null host or
// one that is not connected returns at once and leaves MachinesError as it was.
bool TCorvana::GetVMSummaryInformationInt(const wmi::Services &wmiServices, const QString &MachineName,
                                          const std::shared_ptr<THyperVServerItem> &AServer,
                                          const QString &ResInfo, const QString &ReqInfo,
                                          TServerThread *FromThread)
{
    // Taken before anything is read, because it is the line between old and new: everything this
    // call sees is stamped with it, and what stays older may be pruned.
    const corvana::Clock::TimePoint start = TVirtualMachineCollection::PollStart();
    if (!AServer || AServer->Status.load() != ssConnected)
        return false;
    bool complete = true;
    std::exception_ptr raised;
    HostError failure;
    {
        // Has to live as long as readInventory runs, since the trace lines written there take
        // their host from TraceHost::Current().
        const TraceHost tracing(*AServer);
        HostErrorScope errors;
        try {
            readInventory(*this, wmiServices, MachineName, AServer, ResInfo, ReqInfo, FromThread, start, complete);
        } catch (const std::exception &e) {
            HostError::Report(HostError::FromException(e, QStringLiteral("Reading the machines")));
            // Kept as an exception_ptr so that the original type survives the work done between
            // here and the rethrow.
            raised = std::current_exception();
            complete = false;
        }
        failure = errors.Error();
    }
    // A read can be incomplete without an error in the scope, and the host would then be marked
    // out of date with no reason to show. This general text fills that gap.
    if (!complete && !failure.IsError())
        failure = HostError::Found(QStringLiteral("The host's answer was cut short."),
                                   QStringLiteral("Reading the machines"));
    // A read of all machines tells the tree why the host's machines may be out of date.
    if (MachineName.isEmpty()) {
        TModelGuard guard(ModelLock);
        // A complete read of all machines clears the error left by an earlier one. A read of a
        // single machine does not get here, so it neither sets nor clears the host's state.
        AServer->MachinesError = complete ? HostError() : failure;
    }
    // Reported again now that the call's own error scope has closed, so that the failure is also
    // heard outside this call.
    if (!complete)
        HostError::Report(failure);
    if (raised)
        std::rethrow_exception(raised);
    return false;
}

// Picks this host's machines with EnabledState 2 whose stored memory quantity is below 1, and asks
// for their memory settings together.
void TCorvana::ReadUnknownStartupMemory(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer)
{
    // The shared pointers keep the chosen machines alive once the lock is released; the host is
    // asked only after that, and not at all when the list is empty.
    std::vector<std::shared_ptr<TVirtualMachineItem>> wanted;
    {
        TModelGuard guard(ModelLock);
        for (const auto &m : *VirtualMachineCollection)
            if (m->Host == AServer && m->EnabledState() == 2 && m->StoredMemoryVirtualQuantity() < 1)
                wanted.push_back(m);
    }
    if (!wanted.empty())
        GetVirtualMachinesMemoryInt(wmiServices, AServer, wanted);
}

bool TCorvana::GetVirtualMachinesInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                     const QString &AMachineName, bool ClearOld)
{
    Q_UNUSED(AMachineName);
    Q_UNUSED(ClearOld);
    // The empty name makes this a read of all machines, and section "3" alone means settings rows
    // and summaries, without the three throttled sections. Failures arrive as in
    // GetVMSummaryInformationInt, by report and exception.
    GetVMSummaryInformationInt(wmiServices, QString(), AServer, QStringLiteral("3"), QString::fromLatin1(AllMachinesRequestedInfo),
                               nullptr);
    return false;
}
