// Workers that the worker threads' table names and later work fills in; until then each
// reports failure and reads nothing.
#include "Corvana.h"

#include "HyperVDeviceItem.h"
#include "VirtualMachineItem.h"

#include <QImage>

bool TCorvana::SetVirtualMachineMemoryInt(const wmi::Services &, const QString &,
                                          const std::shared_ptr<THyperVServerItem> &, const PropertyChangeList &)
{
    return false;
}

bool TCorvana::SetVirtualMachineCPUCountInt(const wmi::Services &, const QString &,
                                            const std::shared_ptr<THyperVServerItem> &, const PropertyChangeList &)
{
    return false;
}

bool TCorvana::GetVirtualMachineRecourcesInt(const wmi::Services &, const QString &,
                                             const std::shared_ptr<THyperVServerItem> &, StoppableThread *)
{
    return false;
}

bool TCorvana::SetMachine_SettingDataInt(const wmi::Services &, const QString &, const QString &,
                                         const std::shared_ptr<THyperVServerItem> &, const PropertyChangeList &)
{
    return false;
}

std::shared_ptr<TVirtualMachineItem> TCorvana::CreateVirtualMachineInt(const wmi::Services &,
                                                                       const std::shared_ptr<THyperVServerItem> &,
                                                                       PropertyChangeList &, bool)
{
    return nullptr;
}

bool TCorvana::DestroyVirtualMachineInt(const wmi::Services &, const QString &,
                                        const std::shared_ptr<THyperVServerItem> &)
{
    return false;
}

bool TCorvana::RemoveDeviceInt(const wmi::Services &, const std::shared_ptr<THyperVServerItem> &, const QString &,
                               const std::shared_ptr<THyperVDeviceItem> &, const QString &, const QString &)
{
    return false;
}

bool TCorvana::SetMachineStateInt(const wmi::Services &, const QString &, int,
                                  const std::shared_ptr<THyperVServerItem> &)
{
    return false;
}

bool TCorvana::ShutdownMachineInt(const wmi::Services &, const QString &, const QString &,
                                  const std::shared_ptr<THyperVServerItem> &)
{
    return false;
}
