// root\virtualization and root\virtualization\v2: Msvm_ComputerSystem and the jobs. Both
// namespaces are views of the host's one Hyper-V store and one job engine; a provider asks
// ctx.isV2() where the generations differ.
#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;

namespace {
// The caption that sets the host's own row apart from the machine rows, which say "Virtual
// Machine".
const char *const kHostCaption = "Hosting Computer System";

// Builds the row for the host itself. Enumeration and Get both call it, so the two ways of reading
// the host give the same values. The states are constants; the name, boot time and UTC offset come
// from the Host.
ObjectData hostRow(const ProviderContext &ctx)
{
    Host &h = ctx.host();
    ObjectData r = ctx.newInstance();
    set(r, "Name", h.name());
    set(r, "ElementName", h.name());
    set(r, "Caption", kHostCaption);
    set(r, "Description", "Microsoft Hosting Computer System");
    set(r, "EnabledState", WmiValue(quint32(2)));
    set(r, "RequestedState", WmiValue(quint32(12)));
    set(r, "HealthState", WmiValue(quint32(5)));
    set(r, "OperationalStatus", WmiValue::array(CimType::UInt16, {WmiValue(quint32(2))}));
    set(r, "TimeOfLastStateChange",
        WmiValue::dateTime(cimDateTime(h.os().lastBootUpTimeUtc, h.os().utcOffsetMinutes)));
    // InstanceID is filled in the v2 view alone, here and in machineRow.
    if (ctx.isV2())
        set(r, "InstanceID", "Microsoft:" + h.name());
    return r;
}

// Builds one machine's row from the shared store. m.name is what Get looks a machine up by, while
// elementName is separate text. The enabled state is stored once and translated by
// enabledStateInView for the namespace being asked.
ObjectData machineRow(const ProviderContext &ctx, const VirtualMachine &m)
{
    Host &h = ctx.host();
    ObjectData r = ctx.newInstance();
    set(r, "Name", m.name);
    set(r, "ElementName", m.elementName);
    set(r, "Caption", "Virtual Machine");
    set(r, "Description", "Microsoft Virtual Computer System");
    set(r, "EnabledState", WmiValue(quint32(enabledStateInView(m.enabledState, ctx.isV2()))));
    set(r, "RequestedState", WmiValue(quint32(m.requestedState)));
    set(r, "HealthState", WmiValue(quint32(m.healthState)));
    set(r, "OperationalStatus", WmiValue::array(CimType::UInt16, {WmiValue(quint32(2))}));
    // A machine with no recorded state change reports the host's boot time instead of an invalid
    // date.
    const QDateTime changed = m.timeOfLastStateChangeUtc.isValid() ? m.timeOfLastStateChangeUtc : h.os().lastBootUpTimeUtc;
    set(r, "TimeOfLastStateChange", WmiValue::dateTime(cimDateTime(changed, h.os().utcOffsetMinutes)));
    if (ctx.isV2())
        set(r, "InstanceID", "Microsoft:" + m.name);
    // Runs after the common properties are set, so it receives a row that already carries the
    // machine's name and states.
    fillMachineSystemRow(ctx, m, r);
    return r;
}
} // namespace

// Registers how Msvm_ComputerSystem is listed, fetched by key and asked to change state. One class
// covers both the host and its machines, so the enumeration and the Get must each handle both
// kinds.
void bindComputerSystemClasses(Bindings &b)
{
    b.bind("Msvm_ComputerSystem")
        .enumerate([](const ProviderContext &ctx, Rows &rows) {
            rows.push_back(hostRow(ctx));
            for (const auto &m : ctx.host().hyperV().machines)
                rows.push_back(machineRow(ctx, *m));
        })
        // By key, so that Get of one machine does not build every row of a large host.
        .onGet([](const ProviderContext &ctx, const wmi::ObjectPath &path) -> std::optional<ObjectData> {
            // A path without a Name key gives a null value, which is read as an empty name.
            const WmiValue key = pathKey(path, "Name");
            const QString name = key.isNull() ? QString() : key.toString();
            std::optional<ObjectData> r;
            // The host is tried first, so a machine bearing the host's name, in whatever case,
            // could not be reached through Get.
            if (name.compare(ctx.host().name(), Qt::CaseInsensitive) == 0)
                r = hostRow(ctx);
            else if (auto m = ctx.host().hyperV().machine(name))
                r = machineRow(ctx, *m);
            // The lookup used Name alone. The finished row is then compared with the path's keys,
            // and a mismatch turns the hit into "not found".
            if (r && !keysMatch(*r, path))
                r.reset();
            return r;
        })
        .onMethod("RequestStateChange", requestStateChange);
}

namespace {
// Builds the row for one job. It is a snapshot: state, percentage and elapsed time are read from
// the job at the moment of the call.
ObjectData jobRow(const ProviderContext &ctx, const Job &j)
{
    const int offset = ctx.host().os().utcOffsetMinutes;
    ObjectData r = ctx.newInstance();
    set(r, "InstanceID", j.instanceId);
    set(r, "Caption", j.spec.caption);
    set(r, "ElementName", j.spec.elementName);
    set(r, "Description", j.spec.description);
    set(r, "Name", j.spec.caption);
    set(r, "JobState", WmiValue(quint32(j.state)));
    set(r, "JobStatus", j.statusText());
    set(r, "PercentComplete", WmiValue(quint32(j.percent)));
    set(r, "TimeSubmitted", WmiValue::dateTime(cimDateTime(j.submittedUtc, offset)));
    // A job that has not started gets no StartTime or ElapsedTime. TimeOfLastStateChange is the
    // start plus the elapsed time: a start at 10:00:00 with 90000 ms elapsed gives 10:01:30.
    // Before the start nothing is added.
    if (j.started()) {
        set(r, "StartTime", WmiValue::dateTime(cimDateTime(j.startUtc(), offset)));
        set(r, "ElapsedTime", WmiValue::dateTime(cimInterval(j.elapsedMs)));
    }
    set(r, "TimeOfLastStateChange",
        WmiValue::dateTime(cimDateTime(j.startUtc().addMSecs(j.started() ? j.elapsedMs : 0), offset)));
    set(r, "TimeBeforeRemoval", WmiValue::dateTime(cimInterval(ctx.host().jobs().retentionMs)));
    set(r, "JobRunTimes", WmiValue(quint32(1)));
    set(r, "HealthState", WmiValue(quint32(5)));
    set(r, "Cancellable", false);
    set(r, "DeleteOnCompletion", true);
    set(r, "Priority", WmiValue(quint32(0)));
    set(r, "LocalOrUtcTime", WmiValue(quint32(2)));
    // State 10 is the one reported as an error. Its summary falls back to the full description
    // when the spec has none. Every other state, finished or not, reports error code 0 and "OK".
    if (j.state == 10) {
        set(r, "ErrorCode", WmiValue(quint32(j.spec.errorCode)));
        set(r, "ErrorDescription", j.spec.errorDescription);
        set(r, "ErrorSummaryDescription",
            j.spec.errorSummaryDescription.isEmpty() ? j.spec.errorDescription : j.spec.errorSummaryDescription);
        set(r, "OperationalStatus", WmiValue::array(CimType::UInt16, {WmiValue(quint32(6))}));
        set(r, "StatusDescriptions", WmiValue::array(CimType::String, {WmiValue("Error")}));
    } else {
        set(r, "ErrorCode", WmiValue(quint32(0)));
        set(r, "OperationalStatus", WmiValue::array(CimType::UInt16, {WmiValue(quint32(2))}));
        set(r, "StatusDescriptions", WmiValue::array(CimType::String, {WmiValue("OK")}));
    }
    if (ctx.isV2())
        set(r, "JobType", WmiValue(quint32(j.spec.jobType)));
    return r;
}

// The path of the Msvm_ComputerSystem row named `name` in this view.
QString systemPath(const ProviderContext &ctx, const QString &name)
{
    wmi::ObjectPath p;
    p.server = ctx.host().name();
    p.nameSpace = ctx.nameSpace();
    // The class is spelled out because the caller's context belongs to Msvm_AffectedJobElement,
    // not to the system class.
    p.className = "Msvm_ComputerSystem";
    p.keys = {{"CreationClassName", WmiValue("Msvm_ComputerSystem")}, {"Name", WmiValue(name)}};
    return p.path();
}
} // namespace

// Registers the job class and the association that links each job to the system it works on.
void bindJobClasses(Bindings &b)
{
    b.bind("Msvm_ConcreteJob")
        .enumerate([](const ProviderContext &ctx, Rows &rows) {
            for (const auto &j : ctx.host().jobs().jobs())
                rows.push_back(jobRow(ctx, *j));
        })
        .onGet([](const ProviderContext &ctx, const wmi::ObjectPath &path) -> std::optional<ObjectData> {
            const WmiValue id = pathKey(path, "InstanceID");
            // A path without an InstanceID skips the search and ends as not found.
            const auto j = id.isNull() ? nullptr : ctx.host().jobs().find(id.toString());
            if (!j)
                return std::nullopt;
            return jobRow(ctx, *j);
        })
        .onMethod("GetError", [](MethodCall &call) {
            // The job is looked up afresh by its InstanceID. If it is gone or not in state 10,
            // Error stays unset and the method still returns 0.
            const auto j = call.host().jobs().find(call.instance()->value("InstanceID").toString());
            if (j && j->state == 10)
                call.out("Error", j->spec.errorDescription);
            call.returns(0);
        });

    b.bind("Msvm_AffectedJobElement").enumerate([](const ProviderContext &ctx, Rows &rows) {
        // A second context for the job class, so that the instance and path made from it name
        // Msvm_ConcreteJob.
        const ProviderContext jobs = ctx.forClass("Msvm_ConcreteJob");
        for (const auto &j : ctx.host().jobs().jobs()) {
            // A job that affects no system has nothing to link, so it yields no row.
            if (j->spec.affectedSystem.isEmpty())
                continue;
            ObjectData r = ctx.newInstance();
            // Only InstanceID is set before the path is taken, which spares building the whole
            // jobRow.
            ObjectData jr = jobs.newInstance();
            set(jr, "InstanceID", j->instanceId);
            set(r, "AffectedElement", WmiValue::reference(systemPath(ctx, j->spec.affectedSystem)));
            set(r, "AffectingElement", WmiValue::reference(jobs.pathText(jr)));
            set(r, "ElementEffects", WmiValue::array(CimType::UInt16, {WmiValue(quint32(2))}));
            rows.push_back(std::move(r));
        }
    });
}

} // namespace hostsim
