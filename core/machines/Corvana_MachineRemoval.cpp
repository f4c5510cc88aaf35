// Removal of a machine from its host. The machine's item stays in the core: the console
// removes it once this returns, and the next read of all machines drops what the host no
// longer has.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/machines/VirtualMachineItem.h"

bool TCorvana::DestroyVirtualMachineInt(const wmi::Services &wmiServices, const QString &MachineName,
                                        const std::shared_ptr<THyperVServerItem> &AServer)
{
    const QString method = QStringLiteral("DestroyVirtualSystem");
    if (!corewmi::Connected(AServer, method))
        return false;
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(wmiServices, *AServer, corewmi::virtualization());
        const wmi::Object service = corewmi::LastRow(svc, wql::managementService());
        const wmi::Object machine = corewmi::LastRow(svc, wql::computerSystemByName(MachineName));
        if (service.isNull() || machine.isNull()) {
            HostError::Report(HostError::Found(QStringLiteral("The host has no machine of that name."), method));
            return false;
        }
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        corewmi::SetParam(in, QStringLiteral("ComputerSystem"), wmi::WmiValue(machine.Path_().path()));
        // True when the host took the removal (done, or its job started).
        return corewmi::Accepted(service.ExecMethod_(method, in, 0), method);
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, method));
        return false;
    }
}

bool TCorvana::RemoveMachineItem(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    if (!AMachine)
        return false;
    TModelGuard guard(ModelLock);
    const int at = VirtualMachineCollection->IndexOf(AMachine);
    if (at < 0)
        return false;
    if (CurrentMachine.is(AMachine.get()))
        SelectMachine(nullptr);
    AMachine->IsFocused = false;
    // The caller's reference outlives the lock, so the item is never freed under it.
    VirtualMachineCollection->Delete(at);
    return true;
}
