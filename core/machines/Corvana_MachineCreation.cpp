// A new machine on a host: defined through the first-generation management service, then
// waited for until the host's machine list, read again into the core, holds it.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/machines/VirtualMachineItem.h"

#include "platform/runtime/PollClock.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/ObjectPath.h"

namespace {

constexpr qint64 kAppearWithinMs = 10000;
constexpr int kReadAgainMs = 1500;

} // namespace

// Returns the core's item for the new machine, or null. NewValues works both ways: it brings in
// the properties to set and, once the host has answered, holds the key names and values of the new
// machine's path instead. A failure before that point leaves the caller's values in it.
std::shared_ptr<TVirtualMachineItem> TCorvana::CreateVirtualMachineInt(const wmi::Services &wmiServices,
                                                                       const std::shared_ptr<THyperVServerItem> &AServer,
                                                                       PropertyChangeList &NewValues, bool)
{
    const QString method = QStringLiteral("DefineVirtualSystem");
    if (!corewmi::Connected(AServer, method))
        return nullptr;
    QString name;
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(wmiServices, *AServer, corewmi::virtualization());
        const wmi::Object service = corewmi::LastRow(svc, wql::managementService());
        if (service.isNull()) {
            HostError::Report(HostError::Found(QStringLiteral("The host has no machine management service."), method));
            return nullptr;
        }
        wmi::Object settings = corewmi::SpawnClassInstance(svc, QStringLiteral("Msvm_VirtualSystemGlobalSettingData"));
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        // The values must be applied before the call, as the list is emptied after it.
        corewmi::ApplyPropertyChanges(settings, NewValues, AServer.get());
        corewmi::SetEmbedded(in, QStringLiteral("SystemSettingData"), settings);
        const wmi::Object out = service.ExecMethod_(method, in, 0);
        // Kept rather than acted on at once: it decides below whether a missing name still has to
        // be reported here.
        const bool accepted = corewmi::Accepted(out, method);
        // The new machine's path, read as a path: its keys become the list's entries.
        NewValues.Clear();
        const QString defined = corewmi::Text(out, QStringLiteral("DefinedSystem"));
        if (!defined.isEmpty() && defined != QLatin1String("NULL")) {
            const wmi::ObjectPath path = wmi::ObjectPath::parse(defined);
            for (const auto &key : path.keys) {
                NewValues.AddObject(key.first, key.second);
                // WMI property names ignore case. From
                // Msvm_ComputerSystem.CreationClassName="Msvm_ComputerSystem",Name="X" the list
                // gets two entries and name becomes X.
                if (key.first.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
                    name = key.second.toString();
            }
        }
        if (name.isEmpty()) {
            if (accepted)
                HostError::Report(HostError::Found(QStringLiteral("The host named no new machine."), method));
            return nullptr;
        }
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, method));
        return nullptr;
    }

    // The lock is held for the lookup alone, so this function does not hold it while it reads the
    // host, pauses or handles GUI events.
    auto listed = [&] {
        TModelGuard g(ModelLock);
        return VirtualMachineCollection->ItemByName(AServer, name);
    };
    const TPollTime deadline = SteadyNow() + corvana::Clock::Duration(kAppearWithinMs);
    // Read at once: a host that lists the machine right away needs no wait.
    std::shared_ptr<TVirtualMachineItem> machine = listed();
    if (!machine) {
        GetVirtualMachinesInt(wmi::Services(), AServer, QString(), false);
        machine = listed();
    }
    // The time is checked before the pause, so the last read can start after the deadline. If
    // reads took no time, pauses would start at 0, 1500 and so on to 9000 ms, giving seven reads,
    // the last at 10500 ms.
    while (!machine && SteadyNow() < deadline) {
        Waits::pause(kReadAgainMs);
        Waits::processGuiEvents();
        GetVirtualMachinesInt(wmi::Services(), AServer, QString(), false);
        machine = listed();
    }
    // Null here means only that the machine was not seen in time; the host may still have defined
    // it.
    if (!machine)
        HostError::Report(HostError::Found(
            QStringLiteral("The new machine %1 was not listed by the host within %2 seconds.").arg(name).arg(kAppearWithinMs / 1000),
            method));
    return machine;
}
