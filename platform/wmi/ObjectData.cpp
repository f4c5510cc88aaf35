/*
 * Looks up properties by name without regard to case, and derives paths and new instances from the
 * held state. Both property overloads and value rest on indexOf, a linear scan where the first
 * match wins. Since value gives null for a missing name as well as for a null property, a caller
 * that must tell the two apart uses property.
 */
#include "platform/wmi/ObjectData.h"

namespace wmi {

int ObjectData::indexOf(const QString &name) const
{
    for (int i = 0; i < properties.size(); ++i)
        if (properties[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const PropertyData *ObjectData::property(const QString &name) const
{
    int i = indexOf(name);
    return i < 0 ? nullptr : &properties[i];
}

// The pointer goes into the properties vector, so it must not be kept across adding or removing
// properties.
PropertyData *ObjectData::property(const QString &name)
{
    int i = indexOf(name);
    return i < 0 ? nullptr : &properties[i];
}

WmiValue ObjectData::value(const QString &name) const
{
    const PropertyData *p = property(name);
    return p ? p->value : WmiValue();
}

bool ObjectData::isA(const QString &cls) const
{
    if (className.compare(cls, Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &d : derivation)
        if (d.compare(cls, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

ObjectPath ObjectData::path() const
{
    ObjectPath p;
    p.server = server;
    p.nameSpace = nameSpace;
    p.className = className;
    if (isClass)
        return p;
    for (const PropertyData &prop : properties)
        if (prop.isKey)
            p.keys.push_back({prop.name, prop.value});
    return p;
}

ObjectData ObjectData::spawnInstance() const
{
    ObjectData r = *this;
    // path() leaves out the keys while this flag is set, so an instance must clear it.
    r.isClass = false;
    r.server.clear();
    return r;
}

} // namespace wmi
