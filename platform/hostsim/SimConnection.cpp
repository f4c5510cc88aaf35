/*
 * Turns each query, get, method call, put and delete into a log record, a pass through the lab's
 * faults and a request to a Repository built for that call. enter does the logging, waiting and
 * reachability test before the host's mutex is taken. Under the mutex, advance() runs first and
 * the repository works next. Query rows are gathered whole under the lock and handed out later by
 * SimRows, where faults can strike again.
 */
#include "platform/hostsim/SimConnection.h"

#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Logging.h"
#include "platform/hostsim/Repository.h"
#include "platform/wmi/WmiError.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiError;
namespace wbem = wmi::wbem;

namespace {
// Hands out rows that are already computed, so no lock is held between reads; the shared pointer
// keeps the host alive even when the connection is gone.
class SimRows : public wmi::RowStream {
public:
    SimRows(Rows rows, std::optional<RowFault> fault, std::shared_ptr<Host> host)
        : m_rows(std::move(rows)), m_fault(fault), m_host(std::move(host))
    {
    }

    bool next(ObjectData &row) override
    {
        if (!m_host->reachable())
            throw WmiError(wbem::RpcServerUnavailable);
        // Tested before the end of the rows: with a fault at 2, two rows arrive and the third call
        // throws, even if there were only two. With 3 rows and a fault at 5 the stream ends
        // normally.
        if (m_fault && m_next >= m_fault->rows)
            throw WmiError(m_fault->code);
        if (m_next >= m_rows.size())
            return false;
        row = std::move(m_rows[m_next++]);
        return true;
    }

private:
    Rows m_rows;
    qsizetype m_next = 0;
    std::optional<RowFault> m_fault;
    std::shared_ptr<Host> m_host;
};

QStringList paramTexts(const ObjectData *obj)
{
    QStringList r;
    if (obj)
        for (const wmi::PropertyData &p : obj->properties)
            r << p.name + QLatin1Char('=') + valueText(p.value);
    return r;
}
} // namespace

SimConnection::SimConnection(std::shared_ptr<Lab> lab, std::shared_ptr<Host> host, std::shared_ptr<const Schema> schema,
                             QString requestedServer, QString requestedNamespace)
    : m_lab(std::move(lab)), m_host(std::move(host)), m_schema(std::move(schema)),
      m_requestedServer(std::move(requestedServer)), m_requestedNamespace(std::move(requestedNamespace))
{
}

QString SimConnection::server() const { return m_host->name(); }

QString SimConnection::nameSpace() const { return m_schema->nameSpace(); }

CallRecord SimConnection::record(CallKind kind, const QString &text) const
{
    CallRecord r;
    r.kind = kind;
    // Server and namespace are logged as the caller requested them; the host field carries the
    // host's own name.
    r.server = m_requestedServer;
    r.host = m_host->name();
    r.nameSpace = m_requestedNamespace;
    r.text = text;
    return r;
}

void SimConnection::enter(CallRecord rec, const QString &faultSubject)
{
    // Read before rec is moved into the log.
    const CallKind kind = rec.kind;
    m_lab->log().add(std::move(rec));
    m_lab->faults().before(kind, m_host->names(), faultSubject);
    // The wait happens without the host's lock, so it does not hold up other calls, and the test
    // after it catches a host lost meanwhile.
    if (const qint64 wait = m_host->callDelayMs(); wait > 0)
        m_lab->faults().sleep(wait, Timing::Clock);
    if (!m_host->reachable())
        throw WmiError(wbem::RpcServerUnavailable);
}

std::unique_ptr<wmi::RowStream> SimConnection::execQuery(const QString &query, const QString &language, int)
{
    enter(record(CallKind::Query, query), query);
    // Checked after enter, so a call with a wrong language is logged and meets the faults too.
    if (language.compare(QLatin1String("WQL"), Qt::CaseInsensitive) != 0)
        throw WmiError(wbem::InvalidQueryType, language);
    const wql::Query q = wql::parse(query);
    Rows rows;
    {
        std::lock_guard lock(m_host->mutex());
        m_host->advance();
        Repository repo(*m_lab, *m_host, m_schema);
        if (const auto *s = std::get_if<wql::SelectQuery>(&q))
            rows = repo.select(*s, query);
        else
            rows = repo.associators(std::get<wql::AssociatorsQuery>(q));
    }
    return std::make_unique<SimRows>(std::move(rows), m_lab->faults().rowFault(m_host->names(), query), m_host);
}

ObjectData SimConnection::getObject(const QString &pathOrClass)
{
    enter(record(CallKind::Get, pathOrClass), pathOrClass);
    // Held until the returned object is built, since locals are destroyed after the return value.
    std::lock_guard lock(m_host->mutex());
    m_host->advance();
    return Repository(*m_lab, *m_host, m_schema).get(pathOrClass);
}

ObjectData SimConnection::execMethod(const QString &objectPath, const QString &method, const ObjectData *inParams)
{
    CallRecord rec = record(CallKind::Method, objectPath);
    rec.method = method;
    rec.params = paramTexts(inParams);
    // A path that does not parse is not refused here: its whole text stands in for the class, the
    // call is still logged, and invoke gets the path as given. With class A and method B the fault
    // subject is A.B.
    QString className = objectPath;
    try {
        className = wmi::ObjectPath::parse(objectPath).className;
    } catch (const WmiError &) {
        // the call log names the call by the text it was given
        corvana::LogSwallowed(lcHostsim(), QStringLiteral("reading the class of ") + objectPath, m_host->name());
    }
    enter(std::move(rec), className + QLatin1Char('.') + method);
    std::lock_guard lock(m_host->mutex());
    m_host->advance();
    return Repository(*m_lab, *m_host, m_schema).invoke(objectPath, method, inParams);
}

wmi::ObjectPath SimConnection::putInstance(const ObjectData &instance, int flags)
{
    CallRecord rec = record(CallKind::Put, instance.className);
    rec.params = paramTexts(&instance);
    enter(std::move(rec), instance.className);
    std::lock_guard lock(m_host->mutex());
    m_host->advance();
    return Repository(*m_lab, *m_host, m_schema).put(instance, flags);
}

void SimConnection::deleteInstance(const QString &objectPath)
{
    // The fault subject is the whole path, not just the class as for methods and puts.
    enter(record(CallKind::Delete, objectPath), objectPath);
    std::lock_guard lock(m_host->mutex());
    m_host->advance();
    Repository(*m_lab, *m_host, m_schema).remove(objectPath);
}

} // namespace hostsim
