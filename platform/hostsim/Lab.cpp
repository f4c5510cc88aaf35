/*
 * Keeps a lock-guarded directory of hosts and turns a connection request into a session on one of
 * them. A request is matched to a host by name, passes the fault rules and the host's own checks,
 * and then gets the class schema that fits the host's version. Schemas are built on first use and
 * cached until further classes are registered.
 */
#include "platform/hostsim/Lab.h"

#include "platform/hostsim/SimConnection.h"
#include "platform/wmi/WmiError.h"

namespace hostsim {

using wmi::WmiError;
namespace wbem = wmi::wbem;

// The constructor is private, so make_shared cannot reach it. The lab must be owned by a
// shared_ptr because addHost and connect call weak_from_this and shared_from_this.
std::shared_ptr<Lab> Lab::create()
{
    return std::shared_ptr<Lab>(new Lab());
}

Lab::~Lab()
{
    m_faults.clear();
}

std::shared_ptr<Host> Lab::addHost(HostConfig config)
{
    auto h = std::make_shared<Host>(std::move(config));
    h->setLab(weak_from_this());
    std::lock_guard lock(m_mutex);
    m_hosts.push_back(h);
    return h;
}

std::shared_ptr<Host> Lab::host(const QString &nameOrAddress) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &h : m_hosts)
        if (h->answersTo(nameOrAddress))
            return h;
    return nullptr;
}

std::shared_ptr<Host> Lab::localHost() const
{
    std::lock_guard lock(m_mutex);
    for (const auto &h : m_hosts)
        if (h->isLocal())
            return h;
    return nullptr;
}

QVector<std::shared_ptr<Host>> Lab::hosts() const
{
    std::lock_guard lock(m_mutex);
    return m_hosts;
}

void Lab::addClasses(NamespaceKind kind, const QString &description, Binder bind)
{
    // Parsed before the lock is taken. The binder below runs with the lock held, so it must not
    // call back into this lab's locking methods.
    QVector<ClassDecl> decls = parseClassDescriptions(description, QStringLiteral("the lab's classes"), kind);
    std::lock_guard lock(m_mutex);
    m_classes += decls;
    if (bind) {
        if (!m_hooks)
            m_hooks = std::make_shared<Bindings>();
        bind(*m_hooks);
    }
    // Cached schemas lack the new classes, so they are dropped and rebuilt on demand; connections
    // made earlier keep the schema they were given.
    m_schemas.clear();
}

std::shared_ptr<const Schema> Lab::schema(NamespaceKind kind, const OsVersion &version)
{
    std::lock_guard lock(m_mutex);
    if (m_classes.isEmpty())
        return standardSchema(kind, version);
    const auto key = std::make_tuple(int(kind), version.major, version.minor);
    auto it = m_schemas.find(key);
    if (it != m_schemas.end())
        return it->second;
    const QVector<ClassDecl> decls = standardDescriptions() + m_classes;
    if (m_hooks)
        checkBindings(decls, *m_hooks);
    QVector<const Bindings *> hooks{&standardBindings()};
    if (m_hooks)
        hooks.push_back(m_hooks.get());
    auto s = buildSchema(kind, version, decls, hooks);
    m_schemas.emplace(key, s);
    return s;
}

std::shared_ptr<wmi::Connection> Lab::connect(const wmi::ConnectParams &params)
{
    const QString server = params.server.trimmed().isEmpty() ? QStringLiteral(".") : params.server.trimmed();
    auto h = host(server);
    CallRecord rec;
    rec.kind = CallKind::Connect;
    rec.server = server;
    rec.host = h ? h->name() : QString();
    rec.nameSpace = params.nameSpace;
    rec.user = params.user;
    rec.text = params.nameSpace;
    // Logged before any check can throw, so refused attempts are recorded too.
    m_log.add(rec);

    // Faults run before the lookup result is judged, so a rule can also match a server that no
    // host answers to.
    m_faults.before(CallKind::Connect, h ? h->names() : QStringList{server}, params.nameSpace);
    // An unknown name reads as a computer that does not answer, as DCOM reports it.
    if (!h)
        throw WmiError(wbem::RpcServerUnavailable);
    // Both delays are served in one wait: 200 and 50 give 250 ms. An unreachable host also waits
    // before it fails.
    if (const qint64 wait = h->latencyMs() + h->callDelayMs(); wait > 0)
        m_faults.sleep(wait, Timing::Clock);
    if (!h->reachable())
        throw WmiError(wbem::RpcServerUnavailable);
    if (!h->accepts(params.user, params.password))
        throw WmiError(wbem::DcomAccessDenied);
    const QString ns = params.nameSpace.trimmed().isEmpty() ? QStringLiteral("root\\CIMV2") : params.nameSpace;
    auto kind = namespaceKind(ns);
    if (!kind || !h->hasNamespace(*kind))
        throw WmiError(wbem::InvalidNamespace, ns);
    return std::make_shared<SimConnection>(shared_from_this(), h, schema(*kind, h->version()), server, ns);
}

} // namespace hostsim
