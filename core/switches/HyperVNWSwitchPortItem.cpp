/*
 * Keeps a host's switch ports findable by four indexed keys, gives new items their core pointer,
 * and copies a port into a snapshot. A key needs its addKeyIndex call in the constructor as well
 * as its lookup method.
 */
#include "core/switches/HyperVNWSwitchPortItem.h"

using Item = THyperVNWSwitchPortItem;

SwitchPortSnapshot SwitchPortSnapshot::Of(const THyperVNWSwitchPortItem &Item)
{
    SwitchPortSnapshot s;
    static_cast<SwitchPortFields &>(s) = Item;
    s.ElementName = Item.ElementName;
    s.Name = Item.Name;
    s.SystemName = Item.SystemName;
    s.Path = Item.Path;
    return s;
}

THyperVNWSwitchPortCollection::THyperVNWSwitchPortCollection()
{
    addKeyIndex(&Item::Name);
    addKeyIndex(&Item::ElementName);
    addKeyIndex(&Item::SystemName);
    addKeyIndex(&Item::Path);
}

THyperVNWSwitchPortCollection::~THyperVNWSwitchPortCollection() = default;

// Runs per new item, so MyCorvana has to be set on the collection first: a later change does not
// reach the items already there.
void THyperVNWSwitchPortCollection::ItemCreated(Item &item) { item.MyCorvana = MyCorvana; }

THyperVNWSwitchPortCollection::ItemPtr THyperVNWSwitchPortCollection::ItemByName(const QString &ASWName) const
{
    return findExact(&Item::Name, ASWName);
}

THyperVNWSwitchPortCollection::ItemPtr
THyperVNWSwitchPortCollection::ItemByElementName(const QString &AElementName) const
{
    return findExact(&Item::ElementName, AElementName);
}

THyperVNWSwitchPortCollection::ItemPtr THyperVNWSwitchPortCollection::ItemBySwitch(const QString &ASystemName,
                                                                                   int &StartFomIndex) const
{
    // Several ports can carry the same SystemName, so this search alone takes a start position, by
    // reference.
    return findExactFrom(&Item::SystemName, ASystemName, StartFomIndex);
}

THyperVNWSwitchPortCollection::ItemPtr THyperVNWSwitchPortCollection::ItemByPath(const QString &APath) const
{
    return findExact(&Item::Path, APath);
}
