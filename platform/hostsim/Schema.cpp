/*
 * Looks up classes, methods and parameters by name, ignoring case, and writes typed property
 * values into rows. Classes are held in a vector that keeps the order of adding, with a hash from
 * lower-case name to position beside it; add keeps the two in step. Pointers given out by find,
 * family and associations are borrowed from the schema.
 */
#include "platform/hostsim/Schema.h"

#include "platform/wmi/WmiError.h"

#include <stdexcept>

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::PropertyData;
using wmi::WmiValue;

const ParamDef *MethodDef::inParam(const QString &n) const
{
    for (const ParamDef &p : in)
        if (p.name.compare(n, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// Both ends of a range count: with the single range 1 to 5, code 5 passes and 6 does not.
bool MethodDef::mayReturn(quint32 code) const
{
    if (returnCodes.isEmpty())
        return true;
    for (const auto &range : returnCodes)
        if (code >= range.first && code <= range.second)
            return true;
    return false;
}

bool ClassDef::isA(const QString &cls) const
{
    return name.compare(cls, Qt::CaseInsensitive) == 0 || derivation.contains(cls, Qt::CaseInsensitive);
}

const MethodDef *ClassDef::method(const QString &n) const
{
    for (const MethodDef &m : methods)
        if (m.name.compare(n, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

QStringList ClassDef::keyNames() const
{
    QStringList r;
    for (const PropertyData &p : object->properties)
        if (p.isKey)
            r << p.name;
    return r;
}

QStringList ClassDef::referenceProperties() const
{
    QStringList r;
    for (const PropertyData &p : object->properties)
        if (p.type == CimType::Reference && !p.isArray)
            r << p.name;
    return r;
}

// --- Schema ---

Schema::Schema(NamespaceKind kind, OsVersion version) : m_kind(kind), m_version(version) {}

void Schema::add(std::shared_ptr<const ClassDef> cls)
{
    // find lowers the name, so a class differing only in case is refused as well.
    if (find(cls->name))
        throw std::logic_error("duplicate class " + cls->name.toStdString());
    // The size before push_back is the position the class is about to take; the name must be read
    // before cls is moved away.
    m_index.insert(cls->name.toLower(), int(m_classes.size()));
    m_classes.push_back(std::move(cls));
}

const ClassDef *Schema::find(const QString &name) const
{
    auto it = m_index.constFind(name.toLower());
    return it == m_index.constEnd() ? nullptr : m_classes[*it].get();
}

// Matching goes through each class's derivation, so a name that was never added still yields the
// added classes derived from it.
QVector<const ClassDef *> Schema::family(const QString &name) const
{
    QVector<const ClassDef *> r;
    for (const auto &c : m_classes)
        if (c->isA(name))
            r.push_back(c.get());
    return r;
}

QVector<const ClassDef *> Schema::associations() const
{
    QVector<const ClassDef *> r;
    for (const auto &c : m_classes)
        if (c->isAssociation)
            r.push_back(c.get());
    return r;
}

void set(ObjectData &row, const QString &name, const WmiValue &value)
{
    PropertyData *p = row.property(name);
    if (!p)
        throw wmi::WmiError(wmi::wbem::ProviderFailure, QStringLiteral("%1 has no property %2").arg(row.className, name));
    // A null takes on the declared type and array form instead of going in untyped.
    p->value = value.isNull() ? WmiValue::null(p->type, p->isArray) : value.coercedTo(p->type, p->isArray);
}

} // namespace hostsim
