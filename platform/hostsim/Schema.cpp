#include "Schema.h"

#include "Provider.h"
#include "platform/wmi/WmiError.h"

#include <algorithm>
#include <stdexcept>

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::PropertyData;
using wmi::WmiValue;

namespace {
PropertyData makeProp(const QString &name, CimType type, bool isArray, bool isKey, const WmiValue &def)
{
    PropertyData p;
    p.name = name;
    p.type = type;
    p.isArray = isArray;
    p.isKey = isKey;
    p.value = def.isNull() ? WmiValue::null(type, isArray) : def.coercedTo(type, isArray);
    return p;
}

std::shared_ptr<const ObjectData> paramsObject(const QVector<ParamDef> &params)
{
    if (params.isEmpty())
        return nullptr;
    auto o = std::make_shared<ObjectData>();
    o->className = QStringLiteral("__PARAMETERS");
    o->isClass = true;
    for (const ParamDef &p : params)
        o->properties.push_back(makeProp(p.name, p.type, p.isArray, false, {}));
    return o;
}
} // namespace

const ParamDef *MethodDef::inParam(const QString &n) const
{
    for (const ParamDef &p : in)
        if (p.name.compare(n, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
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

// --- MethodBuilder ---

MethodBuilder::MethodBuilder(QString name, CimType returnType)
{
    m_def.name = std::move(name);
    m_def.out.push_back({QStringLiteral("ReturnValue"), returnType, false, false, {}});
}

MethodBuilder &MethodBuilder::in(const QString &name, CimType type)
{
    m_def.in.push_back({name, type, false, false, {}});
    return *this;
}

MethodBuilder &MethodBuilder::inArray(const QString &name, CimType type)
{
    m_def.in.push_back({name, type, true, false, {}});
    return *this;
}

MethodBuilder &MethodBuilder::inRef(const QString &name, const QString &refClass, bool isArray)
{
    m_def.in.push_back({name, CimType::Reference, isArray, false, refClass});
    return *this;
}

MethodBuilder &MethodBuilder::embedded(const QString &name, bool isArray)
{
    m_def.in.push_back({name, CimType::String, isArray, true, {}});
    return *this;
}

MethodBuilder &MethodBuilder::out(const QString &name, CimType type)
{
    m_def.out.push_back({name, type, false, false, {}});
    return *this;
}

MethodBuilder &MethodBuilder::outArray(const QString &name, CimType type)
{
    m_def.out.push_back({name, type, true, false, {}});
    return *this;
}

MethodBuilder &MethodBuilder::outRef(const QString &name, const QString &refClass, bool isArray)
{
    m_def.out.push_back({name, CimType::Reference, isArray, false, refClass});
    return *this;
}

MethodBuilder &MethodBuilder::invalidParameterCode(quint32 code)
{
    m_def.invalidParameterCode = code;
    return *this;
}

// --- ClassBuilder ---

ClassBuilder::ClassBuilder(QString name, QString superclass) : m_name(std::move(name)), m_super(std::move(superclass)) {}

ClassBuilder &ClassBuilder::abstract()
{
    m_abstract = true;
    return *this;
}

ClassBuilder &ClassBuilder::association()
{
    m_association = true;
    return *this;
}

ClassBuilder &ClassBuilder::singleton()
{
    m_singleton = true;
    return *this;
}

ClassBuilder &ClassBuilder::prop(const QString &name, CimType type, const WmiValue &def)
{
    m_props.push_back({makeProp(name, type, false, false, def), {}});
    return *this;
}

ClassBuilder &ClassBuilder::array(const QString &name, CimType type, const WmiValue &def)
{
    m_props.push_back({makeProp(name, type, true, false, def), {}});
    return *this;
}

ClassBuilder &ClassBuilder::key(const QString &name, CimType type, const WmiValue &def)
{
    m_props.push_back({makeProp(name, type, false, true, def), {}});
    return *this;
}

ClassBuilder &ClassBuilder::ref(const QString &name, const QString &refClass, bool isKey)
{
    m_props.push_back({makeProp(name, CimType::Reference, false, isKey, {}), refClass});
    return *this;
}

ClassBuilder &ClassBuilder::method(const MethodBuilder &m)
{
    m_methods.push_back(m.def());
    return *this;
}

ClassBuilder &ClassBuilder::provider(std::shared_ptr<Provider> p)
{
    m_provider = std::move(p);
    return *this;
}

LambdaProvider &ClassBuilder::lambdas()
{
    if (!m_lambdas)
        m_lambdas = std::make_shared<LambdaProvider>();
    return *m_lambdas;
}

ClassBuilder &ClassBuilder::enumerate(EnumerateFn fn)
{
    lambdas().enumerateFn = std::move(fn);
    return *this;
}

ClassBuilder &ClassBuilder::onGet(GetFn fn)
{
    lambdas().getFn = std::move(fn);
    return *this;
}

ClassBuilder &ClassBuilder::onMethod(const QString &method, MethodFn fn)
{
    lambdas().methods.insert(method.toLower(), std::move(fn));
    return *this;
}

ClassBuilder &ClassBuilder::onPut(PutFn fn)
{
    lambdas().putFn = std::move(fn);
    return *this;
}

ClassBuilder &ClassBuilder::onDelete(DeleteFn fn)
{
    lambdas().deleteFn = std::move(fn);
    return *this;
}

// --- Schema ---

Schema::Schema(NamespaceKind kind, OsVersion version) : m_kind(kind), m_version(version) {}

const ClassDef &Schema::add(const ClassBuilder &b)
{
    if (find(b.m_name))
        throw std::logic_error("duplicate class " + b.m_name.toStdString());
    const ClassDef *super = nullptr;
    if (!b.m_super.isEmpty() && !(super = find(b.m_super)))
        throw std::logic_error("unknown superclass " + b.m_super.toStdString() + " of " + b.m_name.toStdString());

    auto def = std::make_shared<ClassDef>();
    def->name = b.m_name;
    def->isAbstract = b.m_abstract;
    QVector<PropertyData> props;
    if (super) {
        def->superclass = super->name;
        def->derivation = QStringList{super->name} + super->derivation;
        def->isAssociation = super->isAssociation;
        def->isSingleton = super->isSingleton;
        def->refClasses = super->refClasses;
        def->methods = super->methods;
        props = super->object->properties;
    }
    def->isAssociation = def->isAssociation || b.m_association;
    def->isSingleton = def->isSingleton || b.m_singleton;
    for (const ClassBuilder::Prop &p : b.m_props) {
        auto it = std::find_if(props.begin(), props.end(), [&](const PropertyData &q) {
            return q.name.compare(p.data.name, Qt::CaseInsensitive) == 0;
        });
        if (it != props.end())
            *it = p.data;
        else
            props.push_back(p.data);
        if (!p.refClass.isEmpty())
            def->refClasses.insert(p.data.name.toLower(), p.refClass);
    }
    std::stable_sort(props.begin(), props.end(), [](const PropertyData &a, const PropertyData &c) {
        return a.name.compare(c.name, Qt::CaseInsensitive) < 0;
    });
    for (MethodDef m : b.m_methods) {
        m.declaredBy = def->name;
        auto it = std::find_if(def->methods.begin(), def->methods.end(),
                               [&](const MethodDef &q) { return q.name.compare(m.name, Qt::CaseInsensitive) == 0; });
        if (it != def->methods.end())
            *it = m;
        else
            def->methods.push_back(m);
    }

    auto obj = std::make_shared<ObjectData>();
    obj->className = def->name;
    obj->derivation = def->derivation;
    obj->nameSpace = nameSpace();
    obj->isClass = true;
    obj->properties = props;
    auto methods = std::make_shared<wmi::MethodList>();
    for (const MethodDef &m : def->methods)
        methods->push_back({m.name, paramsObject(m.in), paramsObject(m.out)});
    obj->methods = methods;
    def->object = obj;

    if (b.m_provider)
        def->provider = b.m_provider;
    else if (b.m_lambdas)
        def->provider = b.m_lambdas;
    else
        def->provider = std::make_shared<Provider>();

    m_index.insert(def->name.toLower(), int(m_classes.size()));
    m_classes.push_back(def);
    return *def;
}

const ClassDef *Schema::find(const QString &name) const
{
    auto it = m_index.constFind(name.toLower());
    return it == m_index.constEnd() ? nullptr : m_classes[*it].get();
}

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
    p->value = value.isNull() ? WmiValue::null(p->type, p->isArray) : value.coercedTo(p->type, p->isArray);
}

} // namespace hostsim
