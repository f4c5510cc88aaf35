// The current machine: selection, the summary read on selecting, and clearing machines.
#include "core/Corvana.h"
#include "core/Logging.h"
#include "core/machines/VirtualMachineItem.h"

void TCorvana::SelectMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    TModelGuard guard(ModelLock);
    std::shared_ptr<TVirtualMachineItem> focused;
    for (const auto &item : *VirtualMachineCollection) {
        const bool hit = AMachine && item == AMachine;
        item->IsFocused = hit;
        if (hit)
            focused = item;
    }
    CurrentMachine = focused;
}

namespace {
// Makes the machine current; true when it is a machine that was not current before.
bool becameCurrent(TCorvana &core, const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    if (core.CurrentMachine.load() == AMachine)
        return false;
    core.SelectMachine(AMachine);
    return AMachine != nullptr;
}
} // namespace

void TCorvana::DOSelectMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    if (!becameCurrent(*this, AMachine))
        return;
    QString name;
    std::shared_ptr<THyperVServerItem> host;
    {
        TModelGuard guard(ModelLock);
        name = AMachine->Name;
        host = AMachine->Host;
    }
    // Read at once on the calling thread; its failures reach the caller.
    GetVMSummaryInformationInt(wmi::Services(), name, host, QString::fromLatin1(SelectSections),
                               QString::fromLatin1(SelectRequestedInfo), nullptr);
}

void TCorvana::SelectMachineForPolling(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    if (!becameCurrent(*this, AMachine))
        return;
    TModelGuard guard(ModelLock);
    // Owed even when the selection moves on before the thread gets to it (the console makes
    // a machine of another host current and then clears the core's selection), as the read
    // on selecting always ran.
    if (AMachine->Host)
        AMachine->Host->SelectionRead = AMachine;
}

void TCorvana::DeSelectAll()
{
    DOSelectMachine(nullptr);
    TModelGuard guard(ModelLock);
    for (const auto &item : *VirtualMachineCollection)
        item->IsFocused = false;
}

void TCorvana::ClearMachines(const std::shared_ptr<THyperVServerItem> &AServer)
{
    // Items leave the lock held here; they are released after it, since releasing the last
    // reference to a host joins that host's polling thread.
    std::vector<std::shared_ptr<TVirtualMachineItem>> gone;
    TModelGuard guard(ModelLock);
    auto &machines = *VirtualMachineCollection;
    for (int i = machines.Count() - 1; i >= 0; --i) {
        auto item = machines.GetItem(i);
        if (AServer && item->Host != AServer)
            continue;
        if (CurrentMachine.is(item.get()))
            SelectMachine(nullptr);
        if (item->Host) {
            try {
                item->Host->ResetPolls();
            } catch (...) {
                corvana::LogSwallowed(lcCore(), QStringLiteral("resetting the polls"), HostLabel(*item->Host));
            }
        }
        machines.Delete(i);
        gone.push_back(std::move(item));
    }
    // The guard, declared after gone, unlocks before gone releases the items.
}
