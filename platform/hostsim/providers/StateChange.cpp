// Run-state changes of the machines, in both Hyper-V views: Msvm_ComputerSystem's
// RequestStateChange and the guest shutdown of Msvm_ShutdownComponent.InitiateShutdown.
//
// A change that takes time puts the machine into its transitional state at once, starts a
// job (ReturnValue 4096) and reaches the target state when the job completes, on the
// injectable clock. Choices where the documentation is silent:
// - Either generation takes both numberings of pause and save (9 or 32768, 6 or 32769),
//   since the store keeps one state for both views.
// - A request the machine's state does not allow, or a RequestedState outside the supported
//   set, returns 32775 (Invalid state for this operation) in both generations; the host's
//   own computer system returns 32770 (Not supported).
// - A reset (11), and a reboot (10) of a running or paused machine, shows the machine as
//   starting until it runs again: no EnabledState stands for resetting. A reboot of a
//   machine that is off or saved starts it, as the second generation documents.
// - Turning off a saved machine only discards its saved state: it completes at once
//   (ReturnValue 0, no job).
// - The shutdown component is listed only for an active machine whose guest runs the
//   integration services; its InitiateShutdown refuses with 32780 (The system is not ready)
//   unless the machine runs.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/MethodCodes.h"
#include "platform/runtime/Clock.h"

#include <optional>

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;

namespace {

using namespace codes;

constexpr quint32 kNotReady = 32780;

// Stored (first-generation) states.
enum : quint16 {
    kRunning = 2,
    kOff = 3,
    kPaused = 32768,
    kSaved = 32769,
    kStarting = 32770,
    kSaving = 32773,
    kStopping = 32774,
    kPausing = 32776,
    kResuming = 32777,
};

// What a request asks for, whichever generation's number it uses.
enum class Ask { Start, TurnOff, Save, Pause, Reboot, Reset };

std::optional<Ask> askOf(quint32 requested)
{
    switch (requested) {
    case 2: return Ask::Start;
    case 3: return Ask::TurnOff;
    case 6:
    case 32769: return Ask::Save;
    case 9:
    case 32768: return Ask::Pause;
    case 10: return Ask::Reboot;
    case 11: return Ask::Reset;
    default: return std::nullopt;
    }
}

struct Transition {
    quint16 via = 0;    // shown while the job runs
    quint16 target = 0; // reached when it completes
    const char *caption = "";
    quint16 jobType = 0; // the second generation's JobType
    bool restarts = false; // the uptime counts anew from the end
    bool immediate = false; // no job: the target at once
};

std::optional<Transition> transitionOf(quint16 from, Ask ask)
{
    const Transition start{kStarting, kRunning, "Starting Virtual Machine", 12, true, false};
    const Transition reset{kStarting, kRunning, "Resetting Virtual Machine", 28, true, false};
    const Transition turnOff{kStopping, kOff, "Turning Off Virtual Machine", 13, false, false};
    const Transition save{kSaving, kSaved, "Saving Virtual Machine", 14, false, false};
    switch (from) {
    case kOff:
        if (ask == Ask::Start || ask == Ask::Reboot)
            return start;
        return std::nullopt;
    case kRunning:
        switch (ask) {
        case Ask::TurnOff: return turnOff;
        case Ask::Save: return save;
        case Ask::Pause: return Transition{kPausing, kPaused, "Pausing Virtual Machine", 26, false, false};
        case Ask::Reboot:
        case Ask::Reset: return reset;
        case Ask::Start: return std::nullopt;
        }
        return std::nullopt;
    case kPaused:
        switch (ask) {
        case Ask::Start: return Transition{kResuming, kRunning, "Resuming Virtual Machine", 27, false, false};
        case Ask::TurnOff: return turnOff;
        case Ask::Save: return save;
        case Ask::Reboot:
        case Ask::Reset: return reset;
        case Ask::Pause: return std::nullopt;
        }
        return std::nullopt;
    case kSaved:
        if (ask == Ask::Start || ask == Ask::Reboot)
            return Transition{kStarting, kRunning, "Restoring Virtual Machine", 15, true, false};
        if (ask == Ask::TurnOff)
            return Transition{kOff, kOff, "", 0, false, true};
        return std::nullopt;
    default:
        // On the way between two states (or being deleted): nothing more until it gets there.
        return std::nullopt;
    }
}

QDateTime now() { return corvana::Clock::instance()->wallUtc(); }

// Reaches the target when the job completes, unless the machine left the transitional
// state (or the store) meanwhile.
std::function<void(Host &)> arrive(const QString &name, quint16 via, quint16 target, bool restarts)
{
    return [name, via, target, restarts](Host &host) {
        const auto m = host.hyperV().machine(name);
        if (!m || m->enabledState != via)
            return;
        const QDateTime t = now();
        m->enabledState = target;
        m->requestedState = 12;
        m->timeOfLastStateChangeUtc = t;
        if (restarts)
            m->startedUtc = t;
    };
}

void enter(VirtualMachine &m, quint16 state, quint16 requested)
{
    m.enabledState = state;
    m.requestedState = requested;
    m.timeOfLastStateChangeUtc = now();
}

} // namespace

void requestStateChange(MethodCall &call)
{
    const ObjectData *self = call.instance();
    if (!self)
        call.refuse(kNotSupported);
    const auto m = call.host().hyperV().machine(self->value(QStringLiteral("Name")).toString());
    if (!m) // the host's own computer system: the method is for machines only
        call.refuse(kNotSupported);
    const quint32 requested = call.given(QStringLiteral("RequestedState"))
                                  ? quint32(call.in(QStringLiteral("RequestedState")).toUInt64())
                                  : 0u;
    const std::optional<Ask> ask = askOf(requested);
    if (!ask)
        call.refuse(kInvalidState);
    const std::optional<Transition> t = transitionOf(m->enabledState, *ask);
    if (!t)
        call.refuse(kInvalidState);
    if (t->immediate) {
        enter(*m, t->target, 12);
        call.returns(kCompleted);
        return;
    }
    enter(*m, t->via, quint16(requested));
    JobSpec job;
    job.caption = QString::fromLatin1(t->caption);
    job.jobType = t->jobType;
    job.affectedSystem = m->name;
    if (t->target == kOff)
        job.runningMs = m->turnOffMs;
    job.onCompleted = arrive(m->name, t->via, t->target, t->restarts);
    call.startJob(std::move(job));
}

namespace {

const char *const kShutdownDevice = "E5F2C3A1-7B9D-4E06-9C1F-3A8D2B6E4F70";

bool hasShutdownComponent(const VirtualMachine &m) { return m.integrationServices && isActive(m); }

ObjectData shutdownRow(const ProviderContext &ctx, const VirtualMachine &m)
{
    ObjectData r = ctx.newInstance();
    const QString id = QStringLiteral("Microsoft:") + m.name + QLatin1Char('\\') + QLatin1String(kShutdownDevice);
    set(r, QStringLiteral("SystemName"), m.name);
    set(r, QStringLiteral("DeviceID"), id);
    set(r, QStringLiteral("EnabledState"), WmiValue::uinteger(CimType::UInt16, ctx.isV2() ? 2 : 5));
    set(r, QStringLiteral("OperationalStatus"),
        WmiValue::array(CimType::UInt16, {WmiValue::uinteger(CimType::UInt16, 2)}));
    if (ctx.isV2()) {
        set(r, QStringLiteral("InstanceID"), id);
        set(r, QStringLiteral("StatusDescriptions"), WmiValue::array(CimType::String, {WmiValue("OK")}));
    }
    return r;
}

void initiateShutdown(MethodCall &call)
{
    const ObjectData *self = call.instance();
    const auto m = self ? call.host().hyperV().machine(self->value(QStringLiteral("SystemName")).toString()) : nullptr;
    if (!m || !hasShutdownComponent(*m))
        call.refuse(kNotReady);
    if (m->enabledState != kRunning)
        call.refuse(kNotReady);
    enter(*m, kStopping, 12);
    JobSpec job;
    job.caption = QStringLiteral("Shutting Down Virtual Machine");
    job.jobType = 16;
    job.affectedSystem = m->name;
    job.onCompleted = arrive(m->name, kStopping, kOff, false);
    call.startJob(std::move(job));
}

} // namespace

void bindShutdownClasses(Bindings &b)
{
    b.bind(QStringLiteral("Msvm_ShutdownComponent"))
        .enumerate([](const ProviderContext &ctx, Rows &rows) {
            for (const auto &m : ctx.host().hyperV().machines)
                if (hasShutdownComponent(*m))
                    rows.push_back(shutdownRow(ctx, *m));
        })
        .onMethod(QStringLiteral("InitiateShutdown"), initiateShutdown);
}

} // namespace hostsim
