#include "core/hosts/ConcreteJobItem.h"

using Item = TConcreteJobItem;

TConcreteJobCollection::TConcreteJobCollection()
{
    addKeyIndex(&Item::InstanceID);
    addKeyIndex(&Item::ComputerSystemName);
}

TConcreteJobCollection::~TConcreteJobCollection() = default;

void TConcreteJobCollection::ItemCreated(Item &item)
{
    item.CreatedDateTime = corvana::Clock::instance()->steady();
    NewJob = GetItem(item.Index());
}

void TConcreteJobCollection::ItemRemoving(const ItemPtr &item)
{
    if (NewJob == item)
        NewJob.reset();
}

TConcreteJobCollection::ItemPtr TConcreteJobCollection::ItemByInstanceID(const QString &AInstanceID) const
{
    return findExact(&Item::InstanceID, AInstanceID);
}

TConcreteJobCollection::ItemPtr TConcreteJobCollection::ItemByComputerSystemName(const QString &AComputerSystemName,
                                                                                 int &SIndex) const
{
    return findExactFrom(&Item::ComputerSystemName, AComputerSystemName, SIndex);
}
