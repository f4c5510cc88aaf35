// The host-wide polls of a host item: virtual switches with the kind of host interface each
// has, switch ports, WMI jobs (announcing each job that finishes), the count of recent jobs,
// and the processor and memory load with their histories.
//
// Every read fetches its rows first and applies them under the model lock afterwards. A
// read that did not get through all its rows keeps what it read and prunes nothing, so a
// failure never empties a collection (and never makes finished jobs new again).
#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/WmiConventions.h"
#include "core/Logging.h"
#include "core/model/CommaText.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/HyperVNWSwitchPortItem.h"
#include "core/threads/ServerThread.h"

#include <QLocale>
#include <algorithm>

using corewmi::Int;
using corewmi::Text;

namespace {

constexpr const char *kSwitchQuery = "SELECT * FROM Msvm_VirtualSwitch";
constexpr const char *kPortQuery = "SELECT * FROM Msvm_SwitchPort";
constexpr const char *kJobQuery = "SELECT * FROM Msvm_ConcreteJob";
constexpr const char *kCpuQuery = "SELECT PercentProcessorTime FROM Win32_PerfFormattedData_Counters_ProcessorInformation";
constexpr const char *kMemQuery = "SELECT PercentCommittedBytesInUse FROM Win32_PerfFormattedData_PerfOS_Memory";

// A job has finished once it is Completed (7) or beyond (Terminated, Killed, Exception, ...).
constexpr int kFirstFinishedJobState = 7;
bool jobFinished(int state) { return state >= kFirstFinishedJobState; }

std::unique_lock<TModelLock> modelLock(const THyperVServerItem &host) { return LockModelOf(host.MyCorvana); }

// Property values of one row, read before the model lock is taken.
struct RowValues {
    QStringList texts;
    QVector<int> ints;
    QString path;
};

RowValues readRow(const wmi::Object &row, std::initializer_list<const char *> texts,
                  std::initializer_list<const char *> ints)
{
    RowValues v;
    for (const char *name : texts)
        v.texts << Text(row, QLatin1String(name));
    for (const char *name : ints)
        v.ints << Int(row, QLatin1String(name));
    return v;
}

// The user's standard date-and-time text of a CIM date-time as written (date 0 for a text
// of the wrong shape, -1 for a date that does not exist; the time left out at midnight).
QString localDateTimeText(const QString &cimText)
{
    const wmi::CimDateTime c = wmi::parseCimDateTime(cimText);
    QDateTime dt;
    switch (c.kind) {
    case wmi::CimDateTime::Zero: dt = QDateTime(QDate(1899, 12, 30), QTime(0, 0)); break;
    case wmi::CimDateTime::Impossible: dt = QDateTime(QDate(1899, 12, 29), QTime(0, 0)); break;
    default: dt = c.localDateTime(); break;
    }
    const QLocale locale;
    QString text = locale.toString(dt.date(), QLocale::ShortFormat);
    if (dt.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(dt.time(), QStringLiteral("HH:mm:ss"));
    return text;
}

// ---- switches ----

const std::initializer_list<const char *> kSwitchTexts = {
    "Caption", "CreationClassName", "Dedicated", "Description", "ElementName", "Roles", "IdentifyingDescriptions",
    "InstallDate", "PrimaryOwnerContact", "PrimaryOwnerName", "Status", "StatusDescriptions", "TimeOfLastStateChange",
    "Name", "NameFormat", "OtherDedicatedDescriptions", "OtherIdentifyingInfo", "PowerManagementCapabilities"};
const std::initializer_list<const char *> kSwitchInts = {"EnabledDefault", "EnabledState", "HealthState",
                                                         "MaxVMQOffloads", "OperationalStatus", "OtherEnabledState",
                                                         "RequestedState", "ResetCapability"};

struct SwitchRow {
    RowValues v;
    bool internal = false;
    bool external = false;
    QString extCardName;
};

// The host interfaces of a switch: its ports, their LAN endpoints and the Ethernet ports
// behind those. Failures end the walk; what was found so far counts.
void walkSwitchInterfaces(const THyperVServerItem &host, const wmi::Object &sw, SwitchRow &out)
{
    try {
        wmi::ObjectSet ports = sw.Associators_(QStringLiteral("CIM_HostedAccessPoint"), QStringLiteral("CIM_SwitchPort"));
        wmi::Object port;
        while (ports.Next(port)) {
            wmi::ObjectSet endpoints =
                port.Associators_(QStringLiteral("Msvm_ActiveConnection"), QStringLiteral("Msvm_SwitchLANEndpoint"));
            wmi::Object endpoint;
            while (endpoints.Next(endpoint)) {
                wmi::ObjectSet nics = endpoint.Associators_(QStringLiteral("CIM_DeviceSAPImplementation"),
                                                            QStringLiteral("CIM_EthernetPort"));
                wmi::Object nic;
                while (nics.Next(nic)) {
                    const QString cls = nic.Path_().className;
                    if (cls.compare(QLatin1String("Msvm_InternalEthernetPort"), Qt::CaseInsensitive) == 0) {
                        out.internal = true;
                    } else if (cls.compare(QLatin1String("Msvm_ExternalEthernetPort"), Qt::CaseInsensitive) == 0) {
                        out.external = true;
                        out.extCardName = Text(nic, QStringLiteral("ElementName"));
                    }
                }
            }
        }
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading a virtual switch's host interfaces"),
                              HostLabel(host));
    }
}

void applySwitch(THyperVNWSwitchItem &s, const SwitchRow &r)
{
    const QStringList &t = r.v.texts;
    s.Caption = t[0];
    s.CreationClassName = t[1];
    s.Dedicated = t[2];
    s.Description = t[3];
    s.ElementName = t[4];
    s.Roles = t[5];
    s.IdentifyingDescriptions = t[6];
    s.InstallDate = t[7];
    s.PrimaryOwnerContact = t[8];
    s.PrimaryOwnerName = t[9];
    s.Status = t[10];
    s.StatusDescriptions = t[11];
    s.TimeOfLastStateChange = t[12];
    s.Name = t[13];
    s.NameFormat = t[14];
    s.OtherDedicatedDescriptions = t[15];
    s.OtherIdentifyingInfo = t[16];
    s.PowerManagementCapabilities = t[17];
    const QVector<int> &n = r.v.ints;
    s.EnabledDefault = n[0];
    s.EnabledState = n[1];
    s.HealthState = n[2];
    s.MaxVMQOffloads = n[3];
    s.OperationalStatus = n[4];
    s.OtherEnabledState = n[5];
    s.RequestedState = n[6];
    s.ResetCapability = n[7];
    s.HasInternalInterface = r.internal;
    s.HasExternalInterFace = r.external;
    s.ExtNWCardName = r.extCardName;
}

// ---- ports ----

const std::initializer_list<const char *> kPortTexts = {
    "AllowMacSpoofing", "BroadcastResetSupported", "Caption", "CreationClassName", "Description", "ElementName",
    "InstallDate", "Name", "NameFormat", "OtherTypeDescription", "ScopeOfResidence", "StatusDescriptions",
    "SystemCreationClassName", "SystemName", "TimeOfLastStateChange"};
const std::initializer_list<const char *> kPortInts = {
    "ChimneyOffloadLimit", "ChimneyOffloadUsage", "ChimneyOffloadWeight", "EnabledDefault", "EnabledState",
    "HealthState", "OperationalStatus", "OtherEnabledState", "PortNumber", "ProtocolIFType", "ProtocolType",
    "RequestedState", "Status", "VMQOffloadLimit", "VMQOffloadUsage", "VMQOffloadWeight"};

void applyPort(THyperVNWSwitchPortItem &p, const RowValues &r)
{
    const QStringList &t = r.texts;
    p.Path = r.path;
    p.AllowMacSpoofing = t[0];
    p.BroadcastResetSupported = t[1];
    p.Caption = t[2];
    p.CreationClassName = t[3];
    p.Description = t[4];
    p.ElementName = t[5];
    p.InstallDate = t[6];
    p.Name = t[7];
    p.NameFormat = t[8];
    p.OtherTypeDescription = t[9];
    p.ScopeOfResidence = t[10];
    p.StatusDescriptions = t[11];
    p.SystemCreationClassName = t[12];
    p.SystemName = t[13];
    p.TimeOfLastStateChange = t[14];
    const QVector<int> &n = r.ints;
    p.ChimneyOffloadLimit = n[0];
    p.ChimneyOffloadUsage = n[1];
    p.ChimneyOffloadWeight = n[2];
    p.EnabledDefault = n[3];
    p.EnabledState = n[4];
    p.HealthState = n[5];
    p.OperationalStatus = n[6];
    p.OtherEnabledState = n[7];
    p.PortNumber = n[8];
    p.ProtocolIFType = n[9];
    p.ProtocolType = n[10];
    p.RequestedState = n[11];
    p.Status = n[12];
    p.VMQOffloadLimit = n[13];
    p.VMQOffloadUsage = n[14];
    p.VMQOffloadWeight = n[15];
}

// ---- jobs ----

const std::initializer_list<const char *> kJobTexts = {
    "Caption", "Description", "ElementName", "InstanceID", "OperationalStatus", "StatusDescriptions", "Status",
    "JobStatus", "ScheduledStartTime", "ElapsedTime", "RunStartInterval", "UntilTime", "Notify", "Owner",
    "ErrorDescription", "ErrorSummaryDescription", "OtherRecoveryAction", "Name",
    // date-times, turned into the user's date-and-time text
    "TimeSubmitted", "StartTime", "TimeOfLastStateChange"};
const std::initializer_list<const char *> kJobInts = {
    "HealthState", "JobRunTimes", "RunMonth", "RunDay", "RunDayOfWeek", "LocalOrUtcTime", "Priority",
    "PercentComplete", "DeleteOnCompletion", "ErrorCode", "RecoveryAction", "JobState", "Cancellable"};
constexpr int kJobStateIndex = 11;

struct JobRow {
    wmi::Object obj;
    RowValues v;
    bool needsSystem = false;
    QString systemName;
    const QString &instanceId() const { return v.texts[3]; }
};

void applyJob(TConcreteJobItem &j, const JobRow &r)
{
    const QStringList &t = r.v.texts;
    j.Caption = t[0];
    j.Description = t[1];
    j.ElementName = t[2];
    j.InstanceID = t[3];
    j.OperationalStatus = t[4];
    j.StatusDescriptions = t[5];
    j.Status = t[6];
    j.JobStatus = t[7];
    j.ScheduledStartTime = t[8];
    j.ElapsedTime = t[9];
    j.RunStartInterval = t[10];
    j.UntilTime = t[11];
    j.Notify = t[12];
    j.Owner = t[13];
    j.ErrorDescription = t[14];
    j.ErrorSummaryDescription = t[15];
    j.OtherRecoveryAction = t[16];
    j.Name = t[17];
    j.TimeSubmitted = t[18];
    j.StartTime = t[19];
    j.TimeOfLastStateChange = t[20];
    const QVector<int> &n = r.v.ints;
    j.HealthState = n[0];
    j.JobRunTimes = n[1];
    j.RunMonth = n[2];
    j.RunDay = n[3];
    j.RunDayOfWeek = n[4];
    j.LocalOrUtcTime = n[5];
    j.Priority = n[6];
    j.PercentComplete = n[7];
    j.DeleteOnCompletion = n[8];
    j.ErrorCode = n[9];
    j.RecoveryAction = n[10];
    j.JobState = n[11];
    j.Cancellable = n[12];
}

} // namespace

// ---- THyperVServerItem ----

void THyperVServerItem::UpdateNWSwitches(const wmi::Services &wmiServices)
{
    if (Status != ssConnected)
        return;
    const TPollTime stamp = THyperVNWSwitchCollection::PollStart();
    std::vector<SwitchRow> rows;
    bool complete = false;
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(wmiServices, *this, corewmi::virtualization());
        wmi::ObjectSet set = corewmi::Query(svc, QLatin1String(kSwitchQuery));
        wmi::Object row;
        while (set.Next(row)) {
            SwitchRow r;
            r.v = readRow(row, kSwitchTexts, kSwitchInts);
            walkSwitchInterfaces(*this, row, r);
            rows.push_back(std::move(r));
        }
        complete = true;
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the virtual switches"), HostLabel(*this));
    }
    auto lock = modelLock(*this);
    auto &switches = *HyperVNWSwitchCollection;
    for (const SwitchRow &r : rows) {
        auto item = switches.ItemByName(r.v.texts[13]);
        if (!item)
            item = switches.Add();
        switches.StampItem(*item, stamp);
        applySwitch(*item, r);
    }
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
    std::vector<RowValues> rows;
    bool complete = false;
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(wmiServices, *this, corewmi::virtualization());
        wmi::ObjectSet set = corewmi::Query(svc, QLatin1String(kPortQuery));
        wmi::Object row;
        while (set.Next(row)) {
            RowValues v = readRow(row, kPortTexts, kPortInts);
            v.path = row.Path_().path();
            rows.push_back(std::move(v));
        }
        complete = true;
    } catch (...) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the switch ports"), HostLabel(*this));
    }
    auto lock = modelLock(*this);
    auto &ports = *HyperVNWSwitchPortCollection;
    for (const RowValues &r : rows) {
        auto item = ports.ItemByName(r.texts[7]);
        if (!item)
            item = ports.Add();
        ports.StampItem(*item, stamp);
        applyPort(*item, r);
    }
    if (complete) {
        ports.PruneOlderThan(stamp);
        GotNWSwitchPorts = true;
    }
}

void THyperVServerItem::GetConcreteJobs(const wmi::Services &wmiServices, TServerThread *FromThread)
{
    if (Status != ssConnected || wmiServices.isNull())
        return;
    const TPollTime stamp = TConcreteJobCollection::PollStart();
    std::vector<JobRow> rows;
    bool complete = false;
    try {
        wmi::Services svc = wmiServices;
        wmi::ObjectSet set = corewmi::Query(svc, QLatin1String(kJobQuery));
        wmi::Object row;
        while (set.Next(row)) {
            JobRow r;
            r.obj = row;
            r.v = readRow(row, kJobTexts, kJobInts);
            for (int i = 18; i <= 20; ++i)
                r.v.texts[i] = localDateTimeText(r.v.texts[i]);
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
            while (systems.Next(system))
                r.systemName = Text(system, QStringLiteral("Name"));
        } catch (...) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the machine of job ") + r.instanceId(),
                                  HostLabel(*this));
        }
    }

    std::vector<std::shared_ptr<TConcreteJobItem>> finished;
    {
        auto lock = modelLock(*this);
        auto &jobs = *ConcreteJobCollection;
        for (const JobRow &r : rows) {
            auto item = jobs.ItemByInstanceID(r.instanceId());
            if (!item)
                item = jobs.Insert(0); // new jobs come first
            jobs.StampItem(*item, stamp);
            const bool justFinished = !jobFinished(item->JobState) && jobFinished(r.v.ints[kJobStateIndex]);
            applyJob(*item, r);
            if (item->ComputerSystemName.isEmpty() && !r.systemName.isEmpty())
                item->ComputerSystemName = r.systemName;
            if (justFinished)
                finished.push_back(item);
        }
        if (complete)
            jobs.PruneOlderThan(stamp);
    }
    if (FromThread)
        for (const auto &job : finished) {
            if (FromThread->stopRequested())
                break;
            FromThread->JobCompleted(job);
        }
}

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
        if (job->CreatedDateTime < NewerThan)
            continue;
        if (!states.isEmpty() && !states.contains(job->JobState))
            continue;
        if (!names.isEmpty() && !names.contains(job->ElementName))
            continue;
        ++count;
    }
    return count;
}

void THyperVServerItem::GetPerfData(wmi::Locator &wmiLocator)
{
    if (Status != ssConnected)
        return;
    QString server, user, password;
    {
        auto lock = modelLock(*this);
        server = ServerNameOrIP;
        user = UserName;
        password = Password;
    }
    wmi::Services svc =
        wmiLocator.ConnectServer(server, corewmi::cimv2(), user, password, {}, {}, corewmi::ConnectFlags);

    // The host's load is the "_Total" instance; the first row is a single processor.
    std::optional<int> cpu;
    {
        wmi::ObjectSet set = corewmi::Query(svc, QLatin1String(kCpuQuery));
        wmi::Object row;
        std::optional<int> first;
        while (set.Next(row)) {
            const int value = Int(row, QStringLiteral("PercentProcessorTime"));
            if (!first)
                first = value;
            const wmi::Properties props = row.Properties_();
            if (props.Has(QStringLiteral("Name")) &&
                Text(row, QStringLiteral("Name")).compare(QLatin1String("_Total"), Qt::CaseInsensitive) == 0)
                cpu = value;
        }
        if (!cpu)
            cpu = first;
    }
    if (cpu) {
        ServerCPUUsage = *cpu;
        auto lock = modelLock(*this);
        CPUHistory.Insert(0, QString::number(*cpu));
    }

    wmi::ObjectSet memRows = corewmi::Query(svc, QLatin1String(kMemQuery));
    wmi::Object mem;
    if (memRows.Next(mem)) {
        const int value = Int(mem, QStringLiteral("PercentCommittedBytesInUse"));
        ServerMemUsage = value;
        auto lock = modelLock(*this);
        MemHistory.Insert(0, QString::number(value));
    }
}
