#include "core/snapshots/VirtualSystemSettingDataItem.h"

using Item = TVirtualSystemSettingDataItem;

TVirtualSystemSettingDataCollection::TVirtualSystemSettingDataCollection() { addKeyIndex(&Item::InstanceID); }

TVirtualSystemSettingDataCollection::~TVirtualSystemSettingDataCollection() = default;

TVirtualSystemSettingDataCollection::ItemPtr
TVirtualSystemSettingDataCollection::ItemByInstanceID(const QString &AInstanceID, int &SIndex) const
{
    return findExactFrom(&Item::InstanceID, AInstanceID, SIndex);
}

TVirtualSystemSettingDataCollection::ItemPtr
TVirtualSystemSettingDataCollection::ItemByParent(const QString &AInstanceID, int &SIndex) const
{
    return findWhereFrom([&](const Item &i) { return textContains(i.Parent, AInstanceID); }, SIndex);
}
