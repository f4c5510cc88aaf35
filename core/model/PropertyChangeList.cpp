/*
 * Appends, finds and deletes entries in a vector; a name added twice stays as two entries.
 */
#include "core/model/PropertyChangeList.h"

int PropertyChangeList::AddObject(const QString &Name, const wmi::WmiValue &Value)
{
    m_entries.push_back(Entry{Name, TVariantObj(Value)});
    return Count() - 1;
}

int PropertyChangeList::IndexOf(const QString &Name) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].Name == Name)
            return int(i);
    return -1;
}

void PropertyChangeList::Delete(int Index)
{
    // An index out of range deletes nothing. Later entries move down by one, so indexes taken
    // before are stale.
    if (Index >= 0 && Index < Count())
        m_entries.erase(m_entries.begin() + Index);
}
