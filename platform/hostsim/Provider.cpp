/*
 * Supplies what providers share: building rows and paths for a class, the state of one method
 * call, default behaviour over a host's static instances, and the table of hooks by class name.
 * ClassHooks sends each operation to its hook if there is one and otherwise to the Provider
 * default. Those defaults work on the list staticInstances() returns by reference, so a put or
 * remove there changes the host itself. Contexts and method calls hold references to the lab,
 * host, schema and class, which must outlive them.
 */
#include "platform/hostsim/Provider.h"

#include "platform/hostsim/Host.h"
#include "platform/wmi/WmiError.h"

#include <stdexcept>

namespace hostsim {

using wmi::ObjectData;
using wmi::ObjectPath;
using wmi::WmiError;
namespace wbem = wmi::wbem;

ObjectData ProviderContext::newInstance() const
{
    // A copy of the class's own object, so properties a provider leaves alone keep the defaults of
    // the class.
    ObjectData r = *m_cls.object;
    r.isClass = false;
    r.server = m_host.name();
    r.nameSpace = m_schema.nameSpace();
    return r;
}

ObjectData ProviderContext::newInstance(const QString &className) const
{
    return forClass(className).newInstance();
}

QString ProviderContext::pathText(const ObjectData &row) const
{
    // Fills in just the missing parts, so a row that already carries a server or namespace keeps
    // it.
    ObjectPath p = row.path();
    if (p.server.isEmpty())
        p.server = m_host.name();
    if (p.nameSpace.isEmpty())
        p.nameSpace = m_schema.nameSpace();
    return p.path();
}

// Keeps the query text, so a provider that works through another class's context still sees what
// was asked.
ProviderContext ProviderContext::forClass(const QString &className) const
{
    const ClassDef *c = m_schema.find(className);
    if (!c)
        throw WmiError(wbem::InvalidClass, className);
    return ProviderContext(m_lab, m_host, m_schema, *c, m_queryText);
}

Rows &ProviderContext::staticInstances() const
{
    return m_host.staticInstances(m_schema.kind(), m_cls.name);
}

// --- MethodCall ---

MethodCall::MethodCall(const ProviderContext &ctx, const MethodDef &def, ObjectPath target,
                       std::optional<ObjectData> instance, ObjectData in,
                       QHash<QString, QVector<ObjectData>> embedded, ObjectData out)
    : m_ctx(ctx), m_def(def), m_target(std::move(target)), m_instance(std::move(instance)), m_in(std::move(in)),
      m_embedded(std::move(embedded)), m_out(std::move(out))
{
}

wmi::WmiValue MethodCall::in(const QString &name) const
{
    return m_in.value(name);
}

QVector<ObjectData> MethodCall::embedded(const QString &name) const
{
    // The table is keyed by lower-case parameter names, as Repository::invoke fills it; an unknown
    // name gives an empty list.
    return m_embedded.value(name.toLower());
}

void MethodCall::out(const QString &name, const wmi::WmiValue &v)
{
    set(m_out, name, v);
}

void MethodCall::returns(quint32 code)
{
    set(m_out, QStringLiteral("ReturnValue"), wmi::WmiValue(code));
}

// Sets the return code to 4096 whether or not the method has a Job out-parameter, so the method's
// description must declare 4096 or Repository::invoke reports a provider failure.
std::shared_ptr<const Job> MethodCall::startJob(JobSpec spec)
{
    auto job = m_ctx.host().jobs().start(m_ctx.host(), std::move(spec));
    returns(4096);
    if (m_out.property(QStringLiteral("Job"))) {
        ObjectPath p;
        p.server = m_ctx.host().name();
        p.nameSpace = m_ctx.nameSpace();
        p.className = QStringLiteral("Msvm_ConcreteJob");
        p.keys.push_back({QStringLiteral("InstanceID"), wmi::WmiValue(job->instanceId)});
        out(QStringLiteral("Job"), wmi::WmiValue::reference(p.path()));
    }
    return job;
}

// --- Provider defaults ---

bool keysMatch(const ObjectData &row, const ObjectPath &path)
{
    // Counting the row's keys catches what the loop cannot: a path with extra keys, and an unnamed
    // key used on a row with several. For a row with two equal key values, Class="v" passes both
    // comparisons but fails here, as 2 is not 1. A row without keys matches nothing.
    int rowKeys = 0;
    for (const wmi::PropertyData &p : row.properties) {
        if (!p.isKey)
            continue;
        ++rowKeys;
        const wmi::WmiValue v = pathKey(path, p.name);
        if (v.isNull() || p.value.isNull())
            return false;
        if (p.value.toString().compare(v.toString(), Qt::CaseInsensitive) != 0)
            return false;
    }
    return rowKeys > 0 && rowKeys == path.keys.size();
}

wmi::WmiValue pathKey(const ObjectPath &path, const QString &name)
{
    if (path.keys.size() == 1 && path.keys.front().first.isEmpty())
        return path.keys.front().second;
    return path.key(name);
}

void Provider::enumerate(const ProviderContext &ctx, Rows &rows)
{
    rows += ctx.staticInstances();
}

std::optional<ObjectData> Provider::get(const ProviderContext &ctx, const ObjectPath &path)
{
    Rows rows;
    // A virtual call, so rows made by an enumerate hook are found here too; the cost is building
    // all rows for one lookup.
    enumerate(ctx, rows);
    for (ObjectData &r : rows)
        if (keysMatch(r, path))
            return std::move(r);
    return std::nullopt;
}

void Provider::invoke(MethodCall &call)
{
    throw WmiError(wbem::NotSupported, call.method());
}

// Stores the instance whole. With neither flag it creates or replaces; createOnly refuses an
// existing row and updateOnly a missing one. The checks come before the store is changed, so a
// refused put leaves it as it was.
ObjectPath Provider::put(const ProviderContext &ctx, const ObjectData &instance, int flags)
{
    constexpr int updateOnly = 1;
    constexpr int createOnly = 2;
    constexpr quint32 alreadyExists = 0x80041019;
    // Starts from the class defaults, not from the stored row: a property the caller leaves out
    // goes back to its default on an update. Properties the class lacks are dropped without an
    // error.
    ObjectData row = ctx.newInstance();
    for (const wmi::PropertyData &p : instance.properties)
        if (row.property(p.name))
            set(row, p.name, p.value);
    const ObjectPath path = row.path();
    for (const wmi::PropertyData &p : row.properties)
        if (p.isKey && p.value.isNull())
            throw WmiError(wbem::InvalidObject, QStringLiteral("key %1 is not set").arg(p.name));
    Rows &store = ctx.staticInstances();
    for (ObjectData &r : store) {
        if (keysMatch(r, path)) {
            if (flags & createOnly)
                throw WmiError(alreadyExists);
            r = row;
            return path;
        }
    }
    if (flags & updateOnly)
        throw WmiError(wbem::NotFound);
    store.push_back(row);
    return path;
}

void Provider::remove(const ProviderContext &ctx, const ObjectPath &path)
{
    Rows &store = ctx.staticInstances();
    for (auto it = store.begin(); it != store.end(); ++it)
        if (keysMatch(*it, path)) {
            store.erase(it);
            return;
        }
    throw WmiError(wbem::NotFound);
}

// --- ClassHooks ---

void ClassHooks::given(const char *hook) const
{
    // A logic_error rather than a WmiError, since two hooks for one operation are a mistake in the
    // program and not an answer to a client.
    throw std::logic_error(QStringLiteral("%1: the %2 hook is given twice").arg(m_className, QLatin1String(hook)).toStdString());
}

ClassHooks &ClassHooks::enumerate(EnumerateFn fn)
{
    if (m_enumerate)
        given("enumerate");
    m_enumerate = std::move(fn);
    return *this;
}

ClassHooks &ClassHooks::onGet(GetFn fn)
{
    if (m_get)
        given("get");
    m_get = std::move(fn);
    return *this;
}

ClassHooks &ClassHooks::onMethod(const QString &method, MethodFn fn)
{
    if (m_methods.contains(method.toLower()))
        given(qPrintable(method));
    // The lower-case key makes lookup ignore case; the name as given is kept beside it for
    // methodNames().
    m_methods.insert(method.toLower(), {method, std::move(fn)});
    return *this;
}

ClassHooks &ClassHooks::onPut(PutFn fn)
{
    if (m_put)
        given("put");
    m_put = std::move(fn);
    return *this;
}

ClassHooks &ClassHooks::onDelete(DeleteFn fn)
{
    if (m_delete)
        given("delete");
    m_delete = std::move(fn);
    return *this;
}

QStringList ClassHooks::methodNames() const
{
    // The order is that of the hash, so callers must not rely on it.
    QStringList r;
    for (const auto &m : m_methods)
        r << m.first;
    return r;
}

void ClassHooks::enumerate(const ProviderContext &ctx, Rows &rows)
{
    if (m_enumerate)
        m_enumerate(ctx, rows);
    else
        Provider::enumerate(ctx, rows);
}

std::optional<ObjectData> ClassHooks::get(const ProviderContext &ctx, const ObjectPath &path)
{
    return m_get ? m_get(ctx, path) : Provider::get(ctx, path);
}

void ClassHooks::invoke(MethodCall &call)
{
    auto it = m_methods.constFind(call.method().toLower());
    if (it == m_methods.constEnd())
        Provider::invoke(call);
    else
        it->second(call);
}

ObjectPath ClassHooks::put(const ProviderContext &ctx, const ObjectData &instance, int flags)
{
    if (m_put)
        return m_put(ctx, instance, flags);
    // Reached without a put hook. Rows from an enumerate hook do not come from the static list, so
    // a row stored there would not show up in a later enumeration.
    if (m_enumerate)
        throw WmiError(wbem::NotSupported);
    return Provider::put(ctx, instance, flags);
}

void ClassHooks::remove(const ProviderContext &ctx, const ObjectPath &path)
{
    if (m_delete)
        return m_delete(ctx, path);
    if (m_enumerate)
        throw WmiError(wbem::NotSupported);
    Provider::remove(ctx, path);
}

// --- Bindings ---

ClassHooks &Bindings::bind(const QString &className)
{
    // The reference to the hash entry is used just within this call. The returned ClassHooks lives
    // behind a shared pointer and stays in place when later binds make the hash grow.
    auto &h = m_hooks[className.toLower()];
    if (!h) {
        h = std::make_shared<ClassHooks>(className);
        m_order.push_back(h);
    }
    return *h;
}

std::shared_ptr<ClassHooks> Bindings::find(const QString &className) const
{
    return m_hooks.value(className.toLower());
}

} // namespace hostsim
