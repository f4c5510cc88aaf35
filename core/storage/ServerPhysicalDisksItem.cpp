#include "core/storage/ServerPhysicalDisksItem.h"

using Item = TServerPhysicalDisksItem;

TServerPhysicalDisksCollection::TServerPhysicalDisksCollection() { addKeyIndex(&Item::PNPDeviceID); }

TServerPhysicalDisksCollection::~TServerPhysicalDisksCollection() = default;

TServerPhysicalDisksCollection::ItemPtr TServerPhysicalDisksCollection::ItemByPNPDeviceID(const QString &APNPDeviceID) const
{
    return findExact(&Item::PNPDeviceID, APNPDeviceID);
}

TServerPhysicalDisksCollection::ItemPtr TServerPhysicalDisksCollection::ItemByDiskIndex(int ADiskIndex) const
{
    return findWhere([ADiskIndex](const Item &i) { return i.DIndex == ADiskIndex; });
}
