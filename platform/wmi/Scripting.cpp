/*
 * Implements the scripting objects as handles over shared state: an ObjectData holds one object's
 * data, and a ServicesState holds the connection and the thread that made it.
 * Locator::ConnectServer creates the ServicesState; calls on Services and Object fetch the
 * Connection from it through connectionFor and pass the same state on to the objects and rows they
 * return. Getting and setting properties works on the local ObjectData alone, and a changed object
 * reaches the host through Put_. A ThreadScope must be active before a Locator is made and
 * whenever a host is called.
 */
#include "platform/wmi/Scripting.h"

#include "platform/wmi/CimXml.h"
#include "platform/wmi/ThreadScope.h"

namespace wmi {

namespace {

[[noreturn]] void notConnected() { throw WmiError(wbem::Failed, QStringLiteral("The object is not bound to a connection.")); }

[[noreturn]] void nullObject() { throw WmiError(wbem::InvalidObject, QStringLiteral("The object is empty.")); }

void checkScope()
{
    if (!ThreadScope::active())
        throw WmiError(wbem::NotInitialized);
}

// Every call that reaches a host goes through here.
Connection &connectionFor(const std::shared_ptr<detail::ServicesState> &svc)
{
    // An object built by fromData without a state stops here: its properties can be read and set,
    // but it has no host to call.
    if (!svc || !svc->conn)
        notConnected();
    svc->checkThread();
    return *svc->conn;
}

// A backend's message must not carry the password it was given.
QString withoutSecret(QString text, const QString &secret)
{
    // Replacing an empty string would insert the mask around every character, so a missing
    // password leaves the text alone.
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("********"));
    return text;
}

} // namespace

void detail::ServicesState::checkThread() const
{
    // The scope is tested first, so a thread without one gets NotInitialized even when it is also
    // the wrong thread.
    checkScope();
    if (std::this_thread::get_id() != owner)
        throw WmiError(wbem::WrongThread);
}

// ---- Property / Properties

Property::Property(std::shared_ptr<ObjectData> obj, int index)
    : m_obj(std::move(obj)), m_index(index), m_name(m_obj->properties.at(index).name)
{
}

PropertyData &Property::data() const
{
    // The index is only a shortcut, confirmed by name, because Refresh_ replaces the whole
    // ObjectData and may move or drop properties. When it no longer fits, the name is looked up
    // again. The reference returned points into the shared object, so use it before anything can
    // refresh that object.
    if (m_index >= 0 && m_index < m_obj->properties.size() &&
        m_obj->properties[m_index].name.compare(m_name, Qt::CaseInsensitive) == 0)
        return m_obj->properties[m_index];
    PropertyData *p = m_obj->property(m_name);
    if (!p)
        throw WmiError(wbem::NotFound, m_name);
    return *p;
}

QString Property::Name() const { return data().name; }
CimType Property::CIMType() const { return data().type; }
bool Property::IsArray() const { return data().isArray; }
WmiValue Property::Value() const { return data().value; }

void Property::SetValue(const WmiValue &v)
{
    PropertyData &p = data();
    // Coercion comes before the assignment, so a throw leaves the old value. On a UInt16 property
    // the text "12" is stored as the number 12, while "70000" throws TypeMismatch.
    p.value = v.coercedTo(p.type, p.isArray);
}

Property Properties::Item(const QString &name) const
{
    int i = m_obj->indexOf(name);
    if (i < 0)
        throw WmiError(wbem::NotFound, name);
    return Property(m_obj, i);
}

bool Properties::Has(const QString &name) const { return m_obj->indexOf(name) >= 0; }

int Properties::Count() const { return int(m_obj->properties.size()); }

Property Properties::At(int i) const
{
    if (i < 0 || i >= m_obj->properties.size())
        throw WmiError(wbem::InvalidParameter, QStringLiteral("property index %1").arg(i));
    return Property(m_obj, i);
}

QStringList Properties::Names() const
{
    QStringList r;
    r.reserve(m_obj->properties.size());
    for (const PropertyData &p : m_obj->properties)
        r << p.name;
    return r;
}

// ---- Method

Object Method::InParameters() const
{
    if (!m_data.inParams)
        return {};
    // The parameter data is copied, so each call gives a separate object to fill in and the
    // method's own definition stays as it was.
    return Object::fromData(*m_data.inParams, m_svc);
}

Object Method::OutParameters() const
{
    if (!m_data.outParams)
        return {};
    return Object::fromData(*m_data.outParams, m_svc);
}

// ---- Object

const ObjectData &Object::data() const
{
    if (!m_obj)
        nullObject();
    return *m_obj;
}

Object Object::fromData(ObjectData data, std::shared_ptr<detail::ServicesState> svc)
{
    Object o;
    // The new object starts with its own ObjectData; only copies of this handle share it.
    o.m_obj = std::make_shared<ObjectData>(std::move(data));
    o.m_svc = std::move(svc);
    return o;
}

Properties Object::Properties_() const
{
    if (!m_obj)
        nullObject();
    return Properties(m_obj);
}

WmiValue Object::Get(const QString &name) const { return Properties_().Item(name).Value(); }

void Object::Set(const QString &name, const WmiValue &v) { Properties_().Item(name).SetValue(v); }

Method Object::Methods_(const QString &name) const
{
    const ObjectData &d = data();
    // The first match wins, ignoring case. The Method gets its own copy of the entry, so it stays
    // usable after the object is refreshed.
    if (d.methods)
        for (const MethodData &m : *d.methods)
            if (m.name.compare(name, Qt::CaseInsensitive) == 0)
                return Method(m, m_svc);
    throw WmiError(wbem::InvalidMethod, name);
}

Object Object::SpawnInstance_(int) const { return fromData(data().spawnInstance(), m_svc); }

Object Object::ExecMethod_(const QString &method, const Object &inParams, int) const
{
    // Reading the path first makes an empty object fail with InvalidObject before the connection
    // is looked at.
    const QString path = data().path().path();
    Connection &conn = connectionFor(m_svc);
    // No parameters are passed as a null pointer, since data() throws on an empty object.
    ObjectData out = conn.execMethod(path, method, inParams.isNull() ? nullptr : &inParams.data());
    return fromData(std::move(out), m_svc);
}

ObjectPath Object::Path_() const { return data().path(); }

// data() gives a reference, and fromData takes its argument by value, so the clone is a copy and
// later Set calls on it leave this object alone.
Object Object::Clone_() const { return fromData(data(), m_svc); }

ObjectPath Object::Put_(int flags)
{
    const ObjectData &d = data();
    return connectionFor(m_svc).putInstance(d, flags);
}

void Object::Refresh_()
{
    const QString path = data().path().path();
    // The fetch finishes before the shared data is replaced, so a failed refresh keeps the old
    // state.
    ObjectData fresh = connectionFor(m_svc).getObject(path);
    *m_obj = std::move(fresh); // every handle on this object sees the new state
}

void Object::Delete_()
{
    // Only the host is asked to delete; this handle keeps its data.
    const QString path = data().path().path();
    connectionFor(m_svc).deleteInstance(path);
}

ObjectSet Object::Associators_(const QString &assocClass, const QString &resultClass, const QString &resultRole,
                               const QString &role) const
{
    QString where;
    auto add = [&where](const char *keyword, const QString &value) {
        if (value.isEmpty())
            return;
        // Class and role names only: anything else would add to the query.
        for (QChar c : value)
            if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
                throw WmiError(wbem::InvalidParameter, QStringLiteral("%1 \"%2\"").arg(QLatin1String(keyword), value));
        where += QLatin1Char(' ') + QLatin1String(keyword) + QStringLiteral(" = ") + value;
    };
    add("AssocClass", assocClass);
    add("ResultClass", resultClass);
    add("ResultRole", resultRole);
    add("Role", role);
    // Each condition in where brings its own leading space, and none are joined by AND. With
    // assocClass "Win32_LogicalDiskToPartition" and role "Dependent" the query ends in "} WHERE
    // AssocClass = Win32_LogicalDiskToPartition Role = Dependent".
    QString query = QStringLiteral("ASSOCIATORS OF {") + data().path().relPath() + QLatin1Char('}');
    if (!where.isEmpty())
        query += QStringLiteral(" WHERE") + where;
    Connection &conn = connectionFor(m_svc);
    return ObjectSet(conn.execQuery(query, QStringLiteral("WQL"), flags::ReturnImmediately | flags::ForwardOnly),
                     m_svc);
}

QString Object::GetText_(int format) const
{
    if (format != 1)
        throw WmiError(wbem::InvalidParameter, QStringLiteral("text format %1").arg(format));
    return cimxml::writeInstance(data());
}

// ---- ObjectSet

ObjectSet::ObjectSet(std::unique_ptr<RowStream> rows, std::shared_ptr<detail::ServicesState> svc)
    : m_rows(std::move(rows)), m_svc(std::move(svc))
{
}

bool ObjectSet::Next(Object &out)
{
    // Copies of a set share one stream, so a row read through one copy is not seen by the others.
    // At the end, out is left unchanged.
    if (!m_rows)
        return false;
    // Called only for its checks: fetching a row may reach the host, so the thread rule holds here
    // too.
    connectionFor(m_svc);
    ObjectData row;
    if (!m_rows->next(row)) {
        m_rows.reset(); // forward-only: the end stays the end
        return false;
    }
    out = Object::fromData(std::move(row), m_svc);
    return true;
}

// ---- Services

ObjectSet Services::ExecQuery(const QString &query, const QString &language, int flags)
{
    Connection &conn = connectionFor(m_svc);
    return ObjectSet(conn.execQuery(query, language, flags), m_svc);
}

Object Services::Get(const QString &pathOrClass)
{
    Connection &conn = connectionFor(m_svc);
    return Object::fromData(conn.getObject(pathOrClass), m_svc);
}

Object Services::ExecMethod(const QString &objectPath, const QString &method, const Object &inParams)
{
    Connection &conn = connectionFor(m_svc);
    ObjectData out = conn.execMethod(objectPath, method, inParams.isNull() ? nullptr : &inParams.data());
    return Object::fromData(std::move(out), m_svc);
}

void Services::Delete(const QString &objectPath) { connectionFor(m_svc).deleteInstance(objectPath); }

QString Services::Server() const
{
    // This tests only that a connection exists. Unlike connectionFor it does not check the thread,
    // so asking from another one does not throw WrongThread.
    if (!m_svc || !m_svc->conn)
        notConnected();
    return m_svc->conn->server();
}

QString Services::NameSpace() const
{
    if (!m_svc || !m_svc->conn)
        notConnected();
    return m_svc->conn->nameSpace();
}

// ---- Locator

Locator::Locator() : m_owner(std::this_thread::get_id()) { checkScope(); }

Services Locator::ConnectServer(const QString &server, const QString &nameSpace, const QString &user,
                                const QString &password, const QString &locale, const QString &authority,
                                int securityFlags)
{
    // The scope may have ended since the constructor checked it.
    checkScope();
    if (std::this_thread::get_id() != m_owner)
        throw WmiError(wbem::WrongThread);
    // The local shared_ptr keeps the backend alive until connect has returned.
    std::shared_ptr<Backend> be = backend();
    if (!be)
        throw WmiError(wbem::NotAvailable, QStringLiteral("No WMI backend has been installed."));

    ConnectParams params;
    params.server = server;
    params.nameSpace = nameSpace.isEmpty() ? QStringLiteral("root\\cimv2") : nameSpace;
    params.user = user;
    params.password = password;
    params.locale = locale;
    params.authority = authority;
    params.securityFlags = securityFlags;

    std::shared_ptr<Connection> conn;
    try {
        conn = be->connect(params);
    } catch (const WmiError &e) {
        // An error that does not show the password is rethrown untouched. Otherwise a new one is
        // built from the detail, not the message, because the WmiError constructor puts the code's
        // text in front again.
        if (password.isEmpty() || !e.message().contains(password))
            throw;
        throw WmiError(e.code(), withoutSecret(e.detail(), password));
    }
    if (!conn)
        throw WmiError(wbem::Failed, QStringLiteral("The connection could not be made."));

    Services s;
    s.m_svc = std::make_shared<detail::ServicesState>();
    s.m_svc->conn = std::move(conn);
    // From here on, connectionFor accepts calls from this thread only.
    s.m_svc->owner = std::this_thread::get_id();
    return s;
}

} // namespace wmi
