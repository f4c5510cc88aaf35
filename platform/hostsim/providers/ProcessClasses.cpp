// Win32_Process: processes started on a host. Create records the
// command line, whole, as the caller sent it, and answers the code the host is set to give
// (ProcessStore::createReturnValue); nothing is ever run on this machine. The
// console's folder command (cmd /C "MD """path"""") is carried out on the host's file store.
#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/HostRegistry.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {

// Win32_Process.Create return values.
constexpr quint32 kCreateDone = 0;
constexpr quint32 kCreateInvalidParameter = 21;

ObjectData processRow(const ProviderContext &ctx, const StartedProcess &p)
{
    const Host &h = ctx.host();
    ObjectData r = ctx.newInstance();
    const QString exe = p.commandLine.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('"'));
    set(r, QStringLiteral("Handle"), QString::number(p.processId));
    set(r, QStringLiteral("ProcessId"), WmiValue(p.processId));
    set(r, QStringLiteral("CommandLine"), p.commandLine);
    set(r, QStringLiteral("Name"), exe.section(QLatin1Char('\\'), -1));
    set(r, QStringLiteral("Caption"), exe.section(QLatin1Char('\\'), -1));
    set(r, QStringLiteral("CSName"), h.name());
    set(r, QStringLiteral("CSCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Win32_Process"));
    set(r, QStringLiteral("OSCreationClassName"), QStringLiteral("Win32_OperatingSystem"));
    set(r, QStringLiteral("CreationDate"),
        WmiValue::dateTime(cimDateTime(p.createdUtc, ctx.host().os().utcOffsetMinutes)));
    return r;
}

void create(MethodCall &call)
{
    const WmiValue line = call.in(QStringLiteral("CommandLine"));
    if (line.isNull() || line.toString().trimmed().isEmpty())
        call.refuse(kCreateInvalidParameter);
    Host &h = call.host();
    // A start the host refuses (as the test or the lab has it) runs nothing and makes nothing.
    if (const auto code = h.processes().createReturnValue; code && *code != kCreateDone)
        call.refuse(*code);
    StartedProcess p;
    p.processId = h.processes().nextProcessId;
    h.processes().nextProcessId += 4;
    p.commandLine = line.toString();
    const WmiValue dir = call.in(QStringLiteral("CurrentDirectory"));
    p.currentDirectory = dir.isNull() ? QString() : dir.toString();
    const WmiValue startup = call.in(QStringLiteral("ProcessStartupInformation"));
    if (!startup.isNull())
        if (const auto obj = startup.toObject()) {
            const WmiValue show = obj->value(QStringLiteral("ShowWindow"));
            if (!show.isNull())
                p.showWindow = quint16(show.toUInt64());
        }
    p.createdUtc = corvana::Clock::instance()->wallUtc();
    // As cmd would: MD makes the folder and those above it, or fails on its own (the
    // process started all the same).
    if (const auto folder = folderOfMdCommand(p.commandLine))
        h.files().makeFolder(*folder);
    h.processes().started.push_back(p);
    call.out(QStringLiteral("ProcessId"), WmiValue(p.processId));
    call.returns(kCreateDone);
}

} // namespace

void bindProcessClasses(Bindings &b)
{
    b.bind(QStringLiteral("Win32_Process"))
        .enumerate([](const ProviderContext &ctx, Rows &rows) {
            for (const StartedProcess &p : ctx.host().processes().started)
                rows.push_back(processRow(ctx, p));
        })
        .onMethod(QStringLiteral("Create"), create);
}

} // namespace hostsim
