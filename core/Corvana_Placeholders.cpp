// Workers that the worker threads' table names and later work fills in; until then each
// reports failure and reads nothing.
#include "core/Corvana.h"

#include "core/devices/HyperVDeviceItem.h"
#include "core/machines/VirtualMachineItem.h"

#include <QImage>

bool TCorvana::RemoveDeviceInt(const wmi::Services &, const std::shared_ptr<THyperVServerItem> &, const QString &,
                               const std::shared_ptr<THyperVDeviceItem> &, const QString &, const QString &)
{
    return false;
}
