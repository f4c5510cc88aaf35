/*
 * Copies a settings-data item into a plain value for the GUI, and looks items up by exact key or
 * by parent text, resuming from the caller's SIndex.
 */
#include "core/snapshots/VirtualSystemSettingDataItem.h"

using Item = TVirtualSystemSettingDataItem;

SettingDataSnapshot SettingDataSnapshot::Of(const TVirtualSystemSettingDataItem &Item)
{
    SettingDataSnapshot s;
    // Slices the item to the shared base, so a field added to SettingDataFields is copied without
    // a change here; only the key needs its own line.
    static_cast<SettingDataFields &>(s) = Item;
    s.InstanceID = Item.InstanceID;
    return s;
}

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
