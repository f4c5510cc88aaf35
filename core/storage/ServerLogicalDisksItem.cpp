/*
 * Copies a volume's item into a detached snapshot and finds volumes by serial number or drive, the
 * two fields the constructor registers as keys.
 */
#include "core/storage/ServerLogicalDisksItem.h"

using Item = TServerLogicalDisksItem;

LogicalDiskSnapshot LogicalDiskSnapshot::Of(const TServerLogicalDisksItem &Item)
{
    LogicalDiskSnapshot s;
    // Copies the shared base in one assignment, so a field added to LogicalDiskFields needs no
    // line here; the keys lie outside it.
    static_cast<LogicalDiskFields &>(s) = Item;
    s.DeviceID = Item.DeviceID;
    s.VolumeSerialNumber = Item.VolumeSerialNumber;
    return s;
}

TServerLogicalDisksCollection::TServerLogicalDisksCollection()
{
    addKeyIndex(&Item::VolumeSerialNumber);
    addKeyIndex(&Item::DeviceID);
}

TServerLogicalDisksCollection::~TServerLogicalDisksCollection() = default;

TServerLogicalDisksCollection::ItemPtr
TServerLogicalDisksCollection::ItemByVolumeSerialNumber(const QString &AVolumeSerialNumber) const
{
    return findExact(&Item::VolumeSerialNumber, AVolumeSerialNumber);
}

TServerLogicalDisksCollection::ItemPtr TServerLogicalDisksCollection::ItemByDeviceID(const QString &ADeviceID) const
{
    return findExact(&Item::DeviceID, ADeviceID);
}
