/*
 * Copies a physical disk's item into a detached snapshot and finds disks by PNPDeviceID, the
 * registered key, or by disk index.
 */
#include "core/storage/ServerPhysicalDisksItem.h"

using Item = TServerPhysicalDisksItem;

PhysicalDiskSnapshot PhysicalDiskSnapshot::Of(const TServerPhysicalDisksItem &Item)
{
    PhysicalDiskSnapshot s;
    static_cast<PhysicalDiskFields &>(s) = Item;
    s.PNPDeviceID = Item.PNPDeviceID;
    return s;
}

TServerPhysicalDisksCollection::TServerPhysicalDisksCollection() { addKeyIndex(&Item::PNPDeviceID); }

TServerPhysicalDisksCollection::~TServerPhysicalDisksCollection() = default;

TServerPhysicalDisksCollection::ItemPtr TServerPhysicalDisksCollection::ItemByPNPDeviceID(const QString &APNPDeviceID) const
{
    return findExact(&Item::PNPDeviceID, APNPDeviceID);
}

TServerPhysicalDisksCollection::ItemPtr TServerPhysicalDisksCollection::ItemByDiskIndex(int ADiskIndex) const
{
    // DIndex is not registered as a key, so the match goes through a predicate instead of
    // findExact.
    return findWhere([ADiskIndex](const Item &i) { return i.DIndex == ADiskIndex; });
}
