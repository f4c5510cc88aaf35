// The machine inventory call: computer systems, heartbeats and global settings, settings
// data (the snapshot tree), and the summary read of every machine row, with the removal of
// what the host no longer reports.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WmiVariantArrays.h"
#include "core/Logging.h"
#include "core/machines/InventoryRead.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/DateTimeText.h"

#include <QSet>

namespace inventory {

QStringList SplitList(const QString &Text)
{
    QStringList out;
    if (Text.trimmed().isEmpty())
        return out;
    for (const QString &entry : Text.split(QLatin1Char(',')))
        out << entry.trimmed();
    return out;
}

QStringList NormalizedIndexList(const QString &ReqInfo)
{
    QStringList list = SplitList(ReqInfo);
    if (!list.contains(QStringLiteral("0")))
        list << QStringLiteral("0");
    if (!list.contains(QStringLiteral("1")))
        list << QStringLiteral("1");
    return list;
}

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
    return Wql.mid(from + 6).section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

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
        r.complete = false;
        HostError::Report(HostError::FromException(e, QueryOperation(Wql)));
    }
    return r;
}

} // namespace inventory

namespace {

using MachinePtr = std::shared_ptr<TVirtualMachineItem>;
using SettingPtr = std::shared_ptr<TVirtualSystemSettingDataItem>;

template <class F>
void guarded(F &&f)
{
    try {
        f();
    } catch (const std::exception &) {
        // one field keeps its former value; the row goes on
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading a machine's field"), TraceHost::Current());
    }
}

// Text and integer fields filled from a row by name, each read on its own.
struct TextField {
    const char *name;
    QString TVirtualMachineItem::*field;
};
struct IntField {
    const char *name;
    int TVirtualMachineItem::*field;
};

void fillTexts(TVirtualMachineItem &m, const wmi::Object &row, std::initializer_list<TextField> fields)
{
    for (const TextField &f : fields)
        guarded([&] { m.*f.field = corewmi::Text(row, QString::fromLatin1(f.name)); });
}

void fillInts(TVirtualMachineItem &m, const wmi::Object &row, std::initializer_list<IntField> fields)
{
    for (const IntField &f : fields)
        guarded([&] { m.*f.field = corewmi::Int(row, QString::fromLatin1(f.name)); });
}

using M = TVirtualMachineItem;

void fillComputerSystem(M &m, const wmi::Object &row, corvana::Clock::TimePoint start, bool v2)
{
    m.MachineWmiPath = row.Path_().path();
    TVirtualMachineCollection::StampItem(m, start);
    fillTexts(m, row, {{"Caption", &M::Caption}, {"CreationClassName", &M::CreationClassName},
                       {"Dedicated", &M::Dedicated}, {"Description", &M::Description}});
    guarded([&] { m.ElementName = corewmi::Text(row, QStringLiteral("ElementName")); });
    fillTexts(m, row, {{"IdentifyingDescriptions", &M::IdentifyingDescriptions}, {"InstallDate", &M::InstallDate}});
    guarded([&] { m.Name = corewmi::Text(row, QStringLiteral("Name")); });
    fillTexts(m, row,
              {{"NameFormat", &M::NameFormat},
               {"OtherDedicatedDescriptions", &M::OtherDedicatedDescriptions},
               {"OperationalStatus", &M::OperationalStatus},
               {"OtherEnabledState", &M::OtherEnabledState},
               {"OtherIdentifyingInfo", &M::OtherIdentifyingInfo},
               {"PowerManagementCapabilities", &M::PowerManagementCapabilities},
               {"PrimaryOwnerName", &M::PrimaryOwnerName},
               {"PrimaryOwnerContact", &M::PrimaryOwnerContact},
               {"Roles", &M::Roles},
               {"StatusDescriptions", &M::StatusDescriptions},
               {"TimeOfLastConfigurationChange", &M::TimeOfLastConfigurationChange},
               {"TimeOfLastStateChange", &M::TimeOfLastStateChange}});
    fillInts(m, row, {{"EnabledDefault", &M::EnabledDefault}});
    guarded([&] { m.SetEnabledState(corewmi::Int(row, QStringLiteral("EnabledState"))); });
    fillInts(m, row, {{"HealthState", &M::HealthState},
                      {"ProcessID", &M::ProcessID},
                      {"RequestedState", &M::RequestedState},
                      {"ResetCapability", &M::ResetCapability}});
    // Milliseconds since the start: 64 bits, a machine may run for years.
    guarded([&] { m.Uptime = wmi::toInt64(corewmi::Text(row, QStringLiteral("OnTimeInMilliseconds"))); });
    if (v2)
        fillInts(m, row, {{"ReplicationHealth", &M::ReplicationHealth},
                          {"ReplicationMode", &M::ReplicationMode},
                          {"ReplicationState", &M::ReplicationState},
                          {"FailedOverReplicationType", &M::FailedOverReplicationType}});
}

void fillGlobalSettings(M &m, const wmi::Object &row)
{
    m.VMSettingsWMIPath = row.Path_().path();
    fillTexts(m, row, {{"AdditionalRecoveryInformation", &M::AdditionalRecoveryInformation},
                       {"AllowFullSCSICommandSet", &M::AllowFullSCSICommandSet},
                       {"DebugChannelId", &M::DebugChannelId},
                       {"AutomaticStartupActionDelay", &M::AutomaticStartupActionDelay},
                       {"ExternalDataRoot", &M::ExternalDataRoot},
                       {"ScopeOfResidence", &M::ScopeOfResidence},
                       {"SnapshotDataRoot", &M::SnapshotDataRoot},
                       {"Version", &M::Version}});
    fillInts(m, row, {{"AutomaticRecoveryAction", &M::AutomaticRecoveryAction},
                      {"AutomaticShutdownAction", &M::AutomaticShutdownAction},
                      {"AutomaticStartupAction", &M::AutomaticStartupAction}});
}

using S = TVirtualSystemSettingDataItem;

void fillSettingText(S &s, const wmi::Object &row, const char *name, QString S::*field)
{
    guarded([&] { s.*field = corewmi::Text(row, QString::fromLatin1(name)); });
}

// One settings-data row into its item. The second-generation type decides SettingType and
// is read unguarded, as the key reads are.
void fillSettingData(S &s, const wmi::Object &row, corvana::Clock::TimePoint start, bool v2)
{
    TVirtualSystemSettingDataCollection::StampItem(s, start);
    fillSettingText(s, row, v2 ? "VirtualSystemIdentifier" : "SystemName", &S::SystemName);
    if (v2)
        s.SettingType = corewmi::Text(row, QStringLiteral("VirtualSystemType")).contains(QLatin1String("Snapshot"))
                            ? 5
                            : 3;
    else
        guarded([&] { s.SettingType = corewmi::Int(row, QStringLiteral("SettingType")); });
    fillSettingText(s, row, "Caption", &S::Caption);
    fillSettingText(s, row, "Description", &S::Description);
    fillSettingText(s, row, "ElementName", &S::ElementName);
    guarded([&] { s.InstanceID = corewmi::Text(row, QStringLiteral("InstanceID")); });
    fillSettingText(s, row, "VirtualSystemType", &S::VirtualSystemType);
    guarded([&] { s.CreationTime = CimDateTimeToStr(corewmi::DateTime(row, QStringLiteral("CreationTime"))); });
    fillSettingText(s, row, "Notes", &S::Notes);
    fillSettingText(s, row, "BIOSGUID", &S::BIOSGUID);
    fillSettingText(s, row, "BIOSSerialNumber", &S::BIOSSerialNumber);
    fillSettingText(s, row, "BaseBoardSerialNumber", &S::BaseBoardSerialNumber);
    fillSettingText(s, row, "ChassisSerialNumber", &S::ChassisSerialNumber);
    fillSettingText(s, row, "ChassisAssetTag", &S::ChassisAssetTag);
    fillSettingText(s, row, "BIOSNumLock", &S::BIOSNumLock);
    fillSettingText(s, row, "BootOrder", &S::BootOrder);
    fillSettingText(s, row, "Parent", &S::Parent);
}

void fillOwnSettings(M &m, const wmi::Object &row, bool v2)
{
    m.VMSettingsWMIPath = row.Path_().path();
    fillTexts(m, row, {{"BaseBoardSerialNumber", &M::BaseBoardSerialNumber},
                       {"BIOSGUID", &M::BIOSGUID},
                       {"BIOSNumLock", &M::BIOSNumLock},
                       {"BIOSSerialNumber", &M::BIOSSerialNumber},
                       {"BootOrder", &M::BootOrder},
                       {"ChassisAssetTag", &M::ChassisAssetTag},
                       {"ChassisSerialNumber", &M::ChassisSerialNumber},
                       {"CreationTime", &M::CreationTime},
                       {"InstanceID", &M::InstanceID},
                       {"Notes", &M::Notes},
                       {"Parent", &M::Parent}});
    guarded([&] {
        m.SystemName = corewmi::Text(row, QString::fromLatin1(v2 ? "VirtualSystemIdentifier" : "SystemName"));
    });
    if (!v2)
        fillInts(m, row, {{"SettingType", &M::SettingType}});
    if (v2) {
        fillTexts(m, row, {{"AdditionalRecoveryInformation", &M::AdditionalRecoveryInformation},
                           {"AllowFullSCSICommandSet", &M::AllowFullSCSICommandSet},
                           {"DebugChannelId", &M::DebugChannelId},
                           {"AutomaticStartupActionDelay", &M::AutomaticStartupActionDelay},
                           {"SnapshotDataRoot", &M::SnapshotDataRoot},
                           {"Version", &M::Version},
                           {"ConfigurationDataRoot", &M::ExternalDataRoot}});
        fillInts(m, row, {{"AutomaticRecoveryAction", &M::AutomaticRecoveryAction},
                          {"AutomaticShutdownAction", &M::AutomaticShutdownAction},
                          {"AutomaticStartupAction", &M::AutomaticStartupAction}});
    }
    fillInts(m, row, {{"VirtualSystemType", &M::VirtualSystemType}});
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
    ctx.Requested = IntArrayToVarArray(inventory::RequestedIntegers(ctx.IndexList));
    ctx.Start = start;
    ctx.FromThread = FromThread;

    // Once an enumeration was cut short the host may be going away: nothing is pruned,
    // removed or stamped on what such a read did not see.
    bool haveService = false;
    const auto throttled = [&](const TPollStamp &stamp) {
        return allMachines && !IntervalPassed(stamp.load(), 60000);
    };
    const auto stampHost = [&](TPollStamp &stamp) { stamp.store(std::max(stamp.load(), SteadyNow())); };
    const auto fetchService = [&] {
        inventory::FetchedRows r =
            inventory::Fetch(svc, QStringLiteral("SELECT * FROM Msvm_VirtualSystemManagementService"));
        complete = complete && r.complete;
        ctx.ManagementService = r.rows.empty() ? wmi::Object() : r.rows.back();
        haveService = true;
    };

    if (sections.contains(QStringLiteral("0"))) {
        fetchService();
        if (!throttled(AServer->LastGot_Msvm_ComputerSystem)) {
            const QString wql =
                allMachines
                    ? QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Caption <> \"Hosting Computer System\"")
                    : QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = ") + corewmi::Quoted(MachineName);
            const inventory::FetchedRows r = inventory::Fetch(svc, wql);
            complete = complete && r.complete;
            for (const wmi::Object &row : r.rows) {
                const QString name = corewmi::Text(row, QStringLiteral("Name"));
                TModelGuard guard(ModelLock);
                MachinePtr m = VirtualMachineCollection->ItemByName(AServer, name);
                if (!m) {
                    m = VirtualMachineCollection->Add(AServer);
                    m->Name = name;
                }
                fillComputerSystem(*m, row, start, v2);
            }
            if (allMachines && r.complete)
                stampHost(AServer->LastGot_Msvm_ComputerSystem);
        }
    }

    if (sections.contains(QStringLiteral("1")) && !throttled(AServer->LastGot_Msvm_HeartbeatComponent)) {
        const QString where = allMachines ? QString() : QStringLiteral(" WHERE SystemName = ") + corewmi::Quoted(MachineName);
        const inventory::FetchedRows beats = inventory::Fetch(
            svc, QStringLiteral("SELECT SystemName,StatusDescriptions FROM Msvm_HeartbeatComponent") + where);
        for (const wmi::Object &row : beats.rows) {
            const QString name = corewmi::Text(row, QStringLiteral("SystemName"));
            TModelGuard guard(ModelLock);
            if (const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, name))
                guarded([&] { m->StatusDescriptionsHB = corewmi::Text(row, QStringLiteral("StatusDescriptions")); });
        }
        // The global settings are a first-generation class. A second-generation namespace has
        // none (the query raises invalid class); there these values are the machine's own
        // settings row, which section "2" reads.
        const inventory::FetchedRows globals =
            v2 ? inventory::FetchedRows()
               : inventory::Fetch(svc, QStringLiteral("SELECT * FROM Msvm_VirtualSystemGlobalSettingData") + where);
        for (const wmi::Object &row : globals.rows) {
            const QString name = corewmi::Text(row, QStringLiteral("SystemName"));
            TModelGuard guard(ModelLock);
            if (const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, name))
                fillGlobalSettings(*m, row);
        }
        complete = complete && beats.complete && globals.complete;
        if (allMachines && beats.complete && globals.complete)
            stampHost(AServer->LastGot_Msvm_HeartbeatComponent);
    }

    if (sections.contains(QStringLiteral("2")) && !throttled(AServer->LastGot_Msvm_VirtualSystemsettingData)) {
        QString wql = QStringLiteral("SELECT * FROM Msvm_VirtualSystemsettingData");
        if (!allMachines)
            wql += (v2 ? QStringLiteral(" WHERE VirtualSystemIdentifier = ") : QStringLiteral(" WHERE SystemName = ")) +
                   corewmi::Quoted(MachineName);
        const inventory::FetchedRows r = inventory::Fetch(svc, wql);
        complete = complete && r.complete;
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
            SettingPtr s = settings.ItemByInstanceID(instanceId, at);
            if (!s) {
                s = settings.Add();
                s->InstanceID = instanceId;
            }
            fillSettingData(*s, row, start, v2);
            if ((v2 && s->VirtualSystemType.contains(QLatin1String("System"))) || s->SettingType == 3)
                fillOwnSettings(*m, row, v2);
            if (!seen.contains(m.get())) {
                seen.insert(m.get());
                withRows.push_back(m);
            }
        }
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
        QString wql = QStringLiteral("SELECT ") + keyColumn + QLatin1Char(',') + typeColumn +
                      QStringLiteral(" FROM Msvm_VirtualSystemsettingData");
        if (!allMachines)
            wql += QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = ") + corewmi::Quoted(MachineName);
        const inventory::FetchedRows r = inventory::Fetch(svc, wql);
        complete = complete && r.complete;
        for (const wmi::Object &row : r.rows) {
            const bool snapshot = v2 ? corewmi::Text(row, typeColumn).contains(QLatin1String("Snapshot"))
                                     : corewmi::Int(row, typeColumn) == 5;
            if (snapshot)
                continue;
            const QString name = corewmi::Text(row, keyColumn);
            MachinePtr m;
            {
                TModelGuard guard(ModelLock);
                m = VirtualMachineCollection->ItemByName(AServer, name);
                if (!m) {
                    m = VirtualMachineCollection->Add(AServer);
                    // Named at once, so its job lines are its own from the first read.
                    m->Name = name;
                }
            }
            // A summary the host refused says nothing of the machine: the read is incomplete.
            if (inventory::ReadSummary(ctx, m, row.Path_().path()) == inventory::SummaryOutcome::Refused)
                complete = false;
        }
    }

    if (allMachines && complete) {
        TModelGuard guard(ModelLock);
        const MachinePtr current = core.CurrentMachine.load();
        if (current && current->Host == AServer && current->LastUpdate < start)
            core.CurrentMachine.clear();
        VirtualMachineCollection->PruneMachinesOfHost(AServer.get(), start);
    }
}

} // namespace

bool TCorvana::GetVMSummaryInformationInt(const wmi::Services &wmiServices, const QString &MachineName,
                                          const std::shared_ptr<THyperVServerItem> &AServer,
                                          const QString &ResInfo, const QString &ReqInfo,
                                          TServerThread *FromThread)
{
    const corvana::Clock::TimePoint start = TVirtualMachineCollection::PollStart();
    if (!AServer || AServer->Status.load() != ssConnected)
        return false;
    bool complete = true;
    std::exception_ptr raised;
    HostError failure;
    {
        const TraceHost tracing(*AServer);
        HostErrorScope errors;
        try {
            readInventory(*this, wmiServices, MachineName, AServer, ResInfo, ReqInfo, FromThread, start, complete);
        } catch (const std::exception &e) {
            HostError::Report(HostError::FromException(e, QStringLiteral("Reading the machines")));
            raised = std::current_exception();
            complete = false;
        }
        failure = errors.Error();
    }
    if (!complete && !failure.IsError())
        failure = HostError::Found(QStringLiteral("The host's answer was cut short."),
                                   QStringLiteral("Reading the machines"));
    // A read of all machines tells the tree why the host's machines may be out of date.
    if (MachineName.isEmpty()) {
        TModelGuard guard(ModelLock);
        AServer->MachinesError = complete ? HostError() : failure;
    }
    if (!complete)
        HostError::Report(failure);
    if (raised)
        std::rethrow_exception(raised);
    return false;
}

bool TCorvana::GetVirtualMachinesInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                     const QString &AMachineName, bool ClearOld)
{
    Q_UNUSED(AMachineName);
    Q_UNUSED(ClearOld);
    GetVMSummaryInformationInt(wmiServices, QString(), AServer, QStringLiteral("3"), QString::fromLatin1(AllMachinesRequestedInfo),
                               nullptr);
    return false;
}
