/*
 * Copies a job into a free-standing snapshot and maintains the collection of a host's jobs. The
 * constructor sets up an index for each of the two keys, which the lookups at the end search, so
 * it must run before either is used. The two hooks keep NewJob in step as items come and go.
 */
#include "core/hosts/ConcreteJobItem.h"

using Item = TConcreteJobItem;

JobSnapshot JobSnapshot::Of(const TConcreteJobItem &Item)
{
    JobSnapshot s;
    // Assigning through the JobFields base copies the shared fields in one go; the keys and
    // Handled lie outside that base and follow singly.
    static_cast<JobFields &>(s) = Item;
    s.InstanceID = Item.InstanceID;
    s.ComputerSystemName = Item.ComputerSystemName;
    s.Handled = Item.Handled;
    return s;
}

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
