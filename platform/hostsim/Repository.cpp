/*
 * Answers WMI operations on one namespace of a host by finding the class in the schema and handing
 * the work to that class's provider. Paths are parsed first, and one that names another namespace
 * is passed to a Repository for that namespace, made on the spot. Reads cover a class and its
 * family, while method calls and deletes first find the instance and then go to the provider of
 * its actual class. Failures surface as WmiError, except that a provider's MethodRefusal becomes a
 * ReturnValue. No lock is taken here, although providers rely on the host's lock, so the caller
 * must hold it.
 */
#include "platform/hostsim/Repository.h"

#include "platform/hostsim/Lab.h"
#include "platform/hostsim/Logging.h"
#include "platform/wmi/CimXml.h"
#include "platform/wmi/WmiError.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::ObjectPath;
using wmi::WmiError;
using wmi::WmiValue;
namespace wbem = wmi::wbem;

Repository::Repository(Lab &lab, Host &host, std::shared_ptr<const Schema> schema)
    : m_lab(lab), m_host(host), m_schema(std::move(schema))
{
}

// Also called just for its throw, to refuse an unknown class name before any work is done.
const ClassDef &Repository::classOf(const QString &name) const
{
    const ClassDef *c = m_schema->find(name);
    if (!c)
        throw WmiError(wbem::InvalidClass, name);
    return *c;
}

void Repository::finish(ObjectData &row) const
{
    row.isClass = false;
    row.server = m_host.name();
    row.nameSpace = m_schema->nameSpace();
}

// Resolves the server and namespace part of a path. A path without a namespace stays in this one,
// and a server name must be one the host answers to. The namespace must be both a known kind and
// present on this host. The result is a value: a copy of this repository, or a new one with the
// schema for the host's version.
Repository Repository::forPath(const ObjectPath &path) const
{
    if (!path.server.isEmpty() && !m_host.answersTo(path.server))
        throw WmiError(wbem::InvalidObjectPath, path.server);
    if (path.nameSpace.isEmpty())
        return *this;
    auto kind = namespaceKind(path.nameSpace);
    if (!kind || !m_host.hasNamespace(*kind))
        throw WmiError(wbem::InvalidNamespace, path.nameSpace);
    if (*kind == m_schema->kind())
        return *this;
    return Repository(m_lab, m_host, m_lab.schema(*kind, m_host.version()));
}

Rows Repository::enumerate(const ClassDef &cls, const QString &queryText) const
{
    Rows rows;
    for (const ClassDef *c : m_schema->family(cls.name)) {
        // Marks where this provider's rows begin, so finish() stamps the new rows and does not go
        // over those of earlier classes again.
        const qsizetype first = rows.size();
        ProviderContext ctx(m_lab, m_host, *m_schema, *c, queryText);
        c->provider->enumerate(ctx, rows);
        for (qsizetype i = first; i < rows.size(); ++i)
            finish(rows[i]);
    }
    return rows;
}

Rows Repository::select(const wql::SelectQuery &q, const QString &queryText) const
{
    const ClassDef &cls = classOf(q.className);
    // Checked against the class itself, so a query naming a property the class lacks is
    // refused even when there are no rows.
    wql::validate(q, *cls.object);
    Rows all = enumerate(cls, queryText);
    Rows r;
    r.reserve(all.size());
    for (ObjectData &row : all) {
        // Conditions are tested on the full row before projection, so a query may filter on a
        // property it does not select.
        if (q.where && !q.where->matches(row))
            continue;
        r.push_back(q.properties.isEmpty() ? std::move(row) : wql::project(row, q.properties));
    }
    return r;
}

// Looks up one instance. No match gives nullopt, while a path that cannot name an instance of the
// class throws, so callers can tell a missing object from a malformed path.
std::optional<ObjectData> Repository::find(const ObjectPath &path) const
{
    if (!path.nameSpace.isEmpty() || !path.server.isEmpty()) {
        Repository other = forPath(path);
        // Comparing schema objects shows whether the path leads elsewhere. The server and
        // namespace are cleared for the other repository, which has already been chosen by them
        // and need not resolve them again.
        if (&*other.m_schema != &*m_schema) {
            ObjectPath local = path;
            local.server.clear();
            local.nameSpace.clear();
            return other.find(local);
        }
    }
    const ClassDef &cls = classOf(path.className);
    if (path.isClassPath())
        throw WmiError(wbem::InvalidObjectPath, path.className);
    // A singleton path carries no keys to compare, so the first row of the class or its family is
    // the answer.
    if (path.singleton) {
        Rows rows = enumerate(cls);
        if (rows.isEmpty())
            return std::nullopt;
        return rows.front();
    }
    // Every key of the class must be named, and nothing else.
    const QStringList keys = cls.keyNames();
    // Class="v" leaves the key name out, which is clear only when the class has exactly one key.
    // With two keys, such a path is refused, and so is one that names just one of them.
    const bool unnamed = path.keys.size() == 1 && path.keys.front().first.isEmpty();
    if (unnamed ? keys.size() != 1 : path.keys.size() != keys.size())
        throw WmiError(wbem::InvalidObjectPath, path.path());
    if (!unnamed)
        for (const auto &k : path.keys)
            if (!keys.contains(k.first, Qt::CaseInsensitive))
                throw WmiError(wbem::InvalidObjectPath, path.path());
    // The instance may belong to a subclass, which has its own provider, so the family is asked in
    // turn and the first row found wins.
    for (const ClassDef *c : m_schema->family(cls.name)) {
        ProviderContext ctx(m_lab, m_host, *m_schema, *c);
        if (auto row = c->provider->get(ctx, path)) {
            finish(*row);
            return row;
        }
    }
    return std::nullopt;
}

ObjectData Repository::get(const QString &pathOrClass) const
{
    // An empty path yields a bare class object named __SystemClass rather than an error.
    if (pathOrClass.trimmed().isEmpty()) {
        ObjectData base;
        base.className = QStringLiteral("__SystemClass");
        base.isClass = true;
        base.server = m_host.name();
        base.nameSpace = m_schema->nameSpace();
        return base;
    }
    const ObjectPath path = ObjectPath::parse(pathOrClass);
    // A class path returns the definition, stamped with this host and the namespace the path
    // resolved to; the schema's shared object is copied first and stays unchanged.
    if (path.isClassPath()) {
        Repository repo = forPath(path);
        ObjectData c = *repo.classOf(path.className).object;
        c.server = m_host.name();
        c.nameSpace = repo.m_schema->nameSpace();
        return c;
    }
    auto row = find(path);
    if (!row)
        throw WmiError(wbem::NotFound, path.relPath());
    return *row;
}

// Finds what is linked to an object by enumerating the association classes and comparing their
// references with the object's path. The cost therefore grows with the number of links on the
// host, plus one find() for each endpoint followed.
Rows Repository::associators(const wql::AssociatorsQuery &q) const
{
    // The two options are refused together before any lookup; the next two checks use classOf just
    // to reject unknown class names.
    if (q.classDefsOnly && !q.resultClass.isEmpty())
        throw WmiError(wbem::InvalidQuery, QStringLiteral("ClassDefsOnly with ResultClass"));
    if (!q.assocClass.isEmpty())
        classOf(q.assocClass);
    if (!q.resultClass.isEmpty())
        classOf(q.resultClass);
    const auto source = find(ObjectPath::parse(q.objectPath));
    if (!source)
        throw WmiError(wbem::NotFound, q.objectPath);
    // Taken from the row found rather than from the query text, so the comparison uses the
    // object's own keys even if the query wrote the short Class="v" form.
    const ObjectPath sourcePath = source->path();

    Rows result;
    QStringList classesSeen;
    for (const ClassDef *a : m_schema->associations()) {
        // Naming a base association class lets its derived associations through as well.
        if (!q.assocClass.isEmpty() && !a->isA(q.assocClass))
            continue;
        Rows links;
        ProviderContext ctx(m_lab, m_host, *m_schema, *a);
        a->provider->enumerate(ctx, links);
        const QStringList refs = a->referenceProperties();
        for (const ObjectData &link : links) {
            QVector<ObjectPath> endpoints; // each endpoint once per linking instance
            // Each reference that points at the source, and fits the role if one is given, is a
            // starting side; the inner loop then follows the other references of the same link. A
            // link with references A and B whose A is the source yields the object at B.
            for (const QString &from : refs) {
                if (!q.role.isEmpty() && from.compare(q.role, Qt::CaseInsensitive) != 0)
                    continue;
                const WmiValue fromValue = link.value(from);
                if (fromValue.isNull() || !ObjectPath::parse(fromValue.toString()).sameObject(sourcePath))
                    continue;
                for (const QString &to : refs) {
                    if (to.compare(from, Qt::CaseInsensitive) == 0)
                        continue;
                    if (!q.resultRole.isEmpty() && to.compare(q.resultRole, Qt::CaseInsensitive) != 0)
                        continue;
                    const WmiValue toValue = link.value(to);
                    if (toValue.isNull())
                        continue;
                    ObjectPath target = ObjectPath::parse(toValue.toString());
                    bool dup = false;
                    for (const ObjectPath &e : endpoints)
                        dup = dup || e.sameObject(target);
                    if (dup)
                        continue;
                    // Recorded before the lookup, so a target that fails is not tried again for
                    // this link. The list is made anew per link, so an object reached through two
                    // links appears twice unless class definitions are asked for.
                    endpoints.push_back(target);
                    std::optional<ObjectData> obj;
                    try {
                        obj = find(target);
                    } catch (const WmiError &) {
                        // a dangling reference links nothing
                        corvana::LogSwallowed(lcHostsim(), QStringLiteral("following the reference ") + target.path(),
                                              m_host.name());
                        continue;
                    }
                    if (!obj || (!q.resultClass.isEmpty() && !obj->isA(q.resultClass)))
                        continue;
                    if (q.classDefsOnly) {
                        // Unlike the endpoints, the classes seen are kept for the whole query, so
                        // ten linked objects of one class give one definition.
                        if (classesSeen.contains(obj->className, Qt::CaseInsensitive))
                            continue;
                        classesSeen << obj->className;
                        ObjectData c = *forPath(target).classOf(obj->className).object;
                        c.server = m_host.name();
                        result.push_back(std::move(c));
                    } else {
                        result.push_back(std::move(*obj));
                    }
                }
            }
        }
    }
    return result;
}

ObjectData Repository::conformed(const ObjectData &parsed) const
{
    // An instance of a class of this namespace takes the class's shape and types (a value
    // that does not convert refuses the call); any other class stays as it was written.
    const ClassDef *c = m_schema->find(parsed.className);
    if (!c)
        return parsed;
    ProviderContext ctx(m_lab, m_host, *m_schema, *c);
    // Properties missing from the text keep the class defaults. One the class does not have
    // throws, which invoke() turns into the method's invalid-parameter code.
    ObjectData r = ctx.newInstance();
    for (const wmi::PropertyData &p : parsed.properties) {
        if (!r.property(p.name))
            throw WmiError(wbem::InvalidParameter, p.name);
        set(r, p.name, p.value);
    }
    return r;
}

// Runs a method in fixed steps: find the target, build typed in- and out-parameters, parse
// embedded instances, call the provider, check the return code. The provider is reached last, so
// an error in an earlier step leaves the host unchanged.
ObjectData Repository::invoke(const QString &objectPath, const QString &method, const ObjectData *inParams) const
{
    const ObjectPath path = ObjectPath::parse(objectPath);
    if (!path.nameSpace.isEmpty() || !path.server.isEmpty()) {
        Repository other = forPath(path);
        // The full path is passed on; the other repository resolves it to its own schema and so
        // does not hand it over again.
        if (&*other.m_schema != &*m_schema)
            return other.invoke(objectPath, method, inParams);
    }
    const ClassDef *cls = &classOf(path.className);
    std::optional<ObjectData> instance;
    if (!path.isClassPath()) {
        instance = find(path);
        if (!instance)
            throw WmiError(wbem::NotFound, path.relPath());
        // Switches to the instance's actual class, so a call through a base class path uses the
        // methods and the provider of the subclass.
        cls = &classOf(instance->className);
    }
    const MethodDef *def = cls->method(method);
    if (!def)
        throw WmiError(wbem::InvalidMethod, method);

    // In-parameters, coerced to their declared types (a type that does not convert is the
    // caller's type mismatch).
    ObjectData in;
    in.className = QStringLiteral("__PARAMETERS");
    // Every declared parameter is present from the start, null until given. A provider can thus
    // tell an omitted one, and a name that is not declared is refused below.
    for (const ParamDef &p : def->in) {
        wmi::PropertyData d;
        d.name = p.name;
        d.type = p.type;
        d.isArray = p.isArray;
        d.value = WmiValue::null(p.type, p.isArray);
        in.properties.push_back(d);
    }
    if (inParams) {
        for (const wmi::PropertyData &given : inParams->properties) {
            wmi::PropertyData *p = in.property(given.name);
            if (!p)
                throw WmiError(wbem::InvalidParameter, given.name);
            p->value = given.value.coercedTo(p->type, p->isArray);
        }
    }

    // Out-parameters start as typed nulls. ReturnValue has to be the first one declared, because
    // its type is read from the front of the list when it is preset to 0 below; a provider that
    // sets no code thus returns 0.
    ObjectData out;
    out.className = QStringLiteral("__PARAMETERS");
    for (const ParamDef &p : def->out) {
        wmi::PropertyData d;
        d.name = p.name;
        d.type = p.type;
        d.isArray = p.isArray;
        d.value = WmiValue::null(p.type, p.isArray);
        out.properties.push_back(d);
    }
    // A code the method does not declare is the provider's mistake, so a test sees it.
    auto declared = [&](ObjectData r) {
        // A null code counts as 0, so 0 must be declared by a method that can end that way.
        const WmiValue v = r.value(QStringLiteral("ReturnValue"));
        const quint32 code = v.isNull() ? 0 : quint32(v.toUInt64());
        if (!def->mayReturn(code))
            throw WmiError(wbem::ProviderFailure,
                           QStringLiteral("%1.%2 returned %3, which it does not declare").arg(cls->name, def->name).arg(code));
        return r;
    };
    auto refused = [&](quint32 code) {
        // Starts from the untouched out-parameters, so whatever the provider had set before
        // refusing is dropped. The refusal code goes through the same check as a normal one.
        ObjectData r = out;
        set(r, QStringLiteral("ReturnValue"), WmiValue(code));
        return declared(std::move(r));
    };

    // Embedded instances are parsed before the provider sees the call, so a malformed text
    // is refused with nothing applied.
    QHash<QString, QVector<ObjectData>> embedded;
    for (const ParamDef &p : def->in) {
        if (!p.embedded)
            continue;
        const WmiValue v = in.value(p.name);
        if (v.isNull())
            continue;
        QVector<ObjectData> objs;
        try {
            // A scalar parameter is treated as a list of one, so providers read both kinds the
            // same way.
            const QVector<WmiValue> texts = p.isArray ? v.elements() : QVector<WmiValue>{v};
            for (const WmiValue &t : texts)
                objs.push_back(conformed(wmi::cimxml::parseInstance(t.toString())));
        } catch (const WmiError &) {
            // Bad embedded text is answered with a return code, not an error. A plain parameter of
            // the wrong type, by contrast, throws out of the coercion above.
            return refused(def->invalidParameterCode);
        }
        embedded.insert(p.name.toLower(), objs);
    }

    set(out, QStringLiteral("ReturnValue"), WmiValue::uinteger(def->out.front().type, 0));
    ProviderContext ctx(m_lab, m_host, *m_schema, *cls);
    // The call gets its own copy of out, which keeps the original unchanged for refused(). It
    // refers to ctx and def, so it must not outlive this function.
    MethodCall call(ctx, *def, path, std::move(instance), std::move(in), std::move(embedded), out);
    try {
        cls->provider->invoke(call);
    } catch (const MethodRefusal &r) {
        // Nothing is rolled back here, which is why a provider has to refuse before it changes
        // anything. A WmiError is not caught and reaches the caller.
        return refused(r.returnValue);
    }
    return declared(call.outParams());
}

ObjectPath Repository::put(const ObjectData &instance, int flags) const
{
    const ClassDef &cls = classOf(instance.className);
    // An abstract class has no instances of its own, so there is nothing to store.
    if (cls.isAbstract)
        throw WmiError(wbem::InvalidClass, cls.name);
    ProviderContext ctx(m_lab, m_host, *m_schema, cls);
    ObjectPath p = cls.provider->put(ctx, instance, flags);
    // The provider's path may lack the server and namespace, as the default put's does; the caller
    // gets a full path back.
    p.server = m_host.name();
    p.nameSpace = m_schema->nameSpace();
    return p;
}

void Repository::remove(const QString &objectPath) const
{
    const ObjectPath path = ObjectPath::parse(objectPath);
    Repository repo = forPath(path);
    // Looking the row up first gives its actual class, so a delete through a base class path goes
    // to the subclass's provider.
    const auto row = repo.find(path);
    if (!row)
        throw WmiError(wbem::NotFound, path.relPath());
    const ClassDef &cls = repo.classOf(row->className);
    ProviderContext ctx(m_lab, m_host, *repo.m_schema, cls);
    // Passes the row's own path with its keys named, whatever short form the caller used.
    cls.provider->remove(ctx, row->path());
}

} // namespace hostsim
