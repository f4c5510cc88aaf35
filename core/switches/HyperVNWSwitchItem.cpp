/*
 * Looks switches up by Name or ElementName through the key indexes the constructor registers, and
 * copies an item into a snapshot of plain values.
 */
#include "core/switches/HyperVNWSwitchItem.h"

using Item = THyperVNWSwitchItem;

SwitchSnapshot SwitchSnapshot::Of(const THyperVNWSwitchItem &Item)
{
    SwitchSnapshot s;
    // Copies the whole shared base at once, so a field added to SwitchFields follows by itself;
    // the two keys lie outside it and need their own lines.
    static_cast<SwitchFields &>(s) = Item;
    s.ElementName = Item.ElementName;
    s.Name = Item.Name;
    return s;
}

THyperVNWSwitchCollection::THyperVNWSwitchCollection()
{
    addKeyIndex(&Item::Name);
    addKeyIndex(&Item::ElementName);
}

THyperVNWSwitchCollection::~THyperVNWSwitchCollection() = default;

void THyperVNWSwitchCollection::ItemCreated(Item &item) { item.MyCorvana = MyCorvana; }

THyperVNWSwitchCollection::ItemPtr THyperVNWSwitchCollection::ItemByName(const QString &ASWName) const
{
    return findExact(&Item::Name, ASWName);
}

THyperVNWSwitchCollection::ItemPtr THyperVNWSwitchCollection::ItemByElementName(const QString &AElementName) const
{
    return findExact(&Item::ElementName, AElementName);
}
