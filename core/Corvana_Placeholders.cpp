// Workers that the worker threads' table names and later work fills in; until then each
// reports failure and reads nothing.
#include "core/Corvana.h"

#include "core/devices/HyperVDeviceItem.h"
#include "core/machines/VirtualMachineItem.h"

#include <QImage>

