/*
 * Narrows a result row to the requested properties, matching names in any case and always keeping
 * keys; an empty list leaves only the keys.
 */
#include "platform/hostsim/wql/Wql.h"

namespace hostsim::wql {

wmi::ObjectData project(const wmi::ObjectData &row, const QStringList &properties)
{
    wmi::ObjectData out = row;
    out.properties.clear();
    out.properties.reserve(row.properties.size());
    for (const wmi::PropertyData &p : row.properties)
        if (p.isKey || properties.contains(p.name, Qt::CaseInsensitive))
            out.properties.push_back(p);
    return out;
}

} // namespace hostsim::wql
