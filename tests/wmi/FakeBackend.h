/*
 * Answers WMI calls from canned data so that client code can run without a host.
 * FakeBackend::connect checks its parameters and hands out a FakeConnection, which builds its
 * answers afresh from thingClass() and thing() and streams query rows through FakeRows. Nothing is
 * stored: a put or a delete leaves a trace in the FakeLog but does not change what a later get
 * returns. The backend and its connections share one FakeLog through a shared_ptr, so a test reads
 * from the backend what the connections wrote.
 */
#pragma once
// A tiny backend for the client object tests: one namespace with a few rows, recording
// what reaches it.
#include "platform/wmi/Backend.h"
#include "platform/wmi/WmiError.h"

#include <QStringList>
#include <mutex>

namespace wmitest {

// FakeConnection holds the mutex around its writes to these fields, since calls may come from more
// than one thread.
struct FakeLog {
    std::mutex mutex;
    QStringList queries;
    QStringList methodCalls; // "path|method"
    // Holds a copy of the latest call's parameters, or nothing when that call passed none.
    std::optional<wmi::ObjectData> lastInParams;
    QStringList gets;
    QStringList deletes;
    int puts = 0;
};

// Class Fake_Thing with key Name (string), Count (uint16), Tags (string array) and a
// method Rename(NewName string, Times uint32) -> ReturnValue uint32, Job reference.
inline wmi::ObjectData thingClass()
{
    using namespace wmi;
    ObjectData c;
    c.className = QStringLiteral("Fake_Thing");
    c.nameSpace = QStringLiteral("root\\fake");
    c.server = QStringLiteral("HOST1");
    c.isClass = true;
    c.properties = {
        {QStringLiteral("Name"), CimType::String, false, true, WmiValue::null(CimType::String)},
        {QStringLiteral("Count"), CimType::UInt16, false, false, WmiValue::null(CimType::UInt16)},
        {QStringLiteral("Tags"), CimType::String, true, false, WmiValue::null(CimType::String, true)},
    };
    auto in = std::make_shared<ObjectData>();
    in->className = QStringLiteral("__PARAMETERS");
    in->isClass = true;
    in->properties = {
        {QStringLiteral("NewName"), CimType::String, false, false, WmiValue::null(CimType::String)},
        {QStringLiteral("Times"), CimType::UInt32, false, false, WmiValue::null(CimType::UInt32)},
    };
    auto out = std::make_shared<ObjectData>();
    out->className = QStringLiteral("__PARAMETERS");
    out->isClass = true;
    out->properties = {
        {QStringLiteral("ReturnValue"), CimType::UInt32, false, false, WmiValue::null(CimType::UInt32)},
        {QStringLiteral("Job"), CimType::Reference, false, false, WmiValue::null(CimType::Reference)},
    };
    auto methods = std::make_shared<MethodList>();
    methods->push_back({QStringLiteral("Rename"), in, out});
    c.methods = methods;
    return c;
}

// Starts from a spawned instance so that the property types match the class. The pointers from
// property() are used unchecked, so the two names must stay in step with thingClass().
inline wmi::ObjectData thing(const QString &name, int count)
{
    wmi::ObjectData o = thingClass().spawnInstance();
    o.server = QStringLiteral("HOST1");
    o.property(QStringLiteral("Name"))->value = wmi::WmiValue(name);
    o.property(QStringLiteral("Count"))->value = wmi::WmiValue::integer(wmi::CimType::UInt16, count);
    return o;
}

// Hands out copies of the rows in order, then keeps returning false. With failAfter 1 the first
// next() gives a row and the second throws; the position no longer moves, so later calls throw
// too.
class FakeRows : public wmi::RowStream {
public:
    FakeRows(QVector<wmi::ObjectData> rows, int failAfter) : m_rows(std::move(rows)), m_failAfter(failAfter) {}
    bool next(wmi::ObjectData &row) override
    {
        // Tested before the end of the rows, so a failAfter equal to the row count gives an error
        // and not a normal end. A negative value turns failure off.
        if (m_failAfter >= 0 && m_pos == m_failAfter)
            throw wmi::WmiError(wmi::wbem::RpcServerUnavailable);
        if (m_pos >= m_rows.size())
            return false;
        row = m_rows[m_pos++];
        return true;
    }

private:
    QVector<wmi::ObjectData> m_rows;
    int m_failAfter;
    int m_pos = 0;
};

class FakeConnection : public wmi::Connection {
public:
    explicit FakeConnection(std::shared_ptr<FakeLog> log) : m_log(std::move(log)) {}
    QString server() const override { return QStringLiteral("HOST1"); }
    QString nameSpace() const override { return QStringLiteral("root\\fake"); }
    std::unique_ptr<wmi::RowStream> execQuery(const QString &query, const QString &, int) override
    {
        {
            // The inner block releases the lock once the query is noted, before the rows are
            // built.
            std::lock_guard lock(m_log->mutex);
            m_log->queries << query;
        }
        // The query text is not evaluated: a query gets the same two rows whatever its WHERE says,
        // and the word FAIL, in capitals, makes the stream break after the first.
        int failAfter = query.contains(QLatin1String("FAIL")) ? 1 : -1;
        return std::make_unique<FakeRows>(QVector<wmi::ObjectData>{thing("a", 1), thing("b", 2)}, failAfter);
    }
    wmi::ObjectData getObject(const QString &pathOrClass) override
    {
        {
            std::lock_guard lock(m_log->mutex);
            m_log->gets << pathOrClass;
        }
        // Only the bare class name yields the class object. Other text is parsed as a path, so
        // malformed text raises the parser's own error.
        if (pathOrClass.compare(QLatin1String("Fake_Thing"), Qt::CaseInsensitive) == 0)
            return thingClass();
        wmi::ObjectPath p = wmi::ObjectPath::parse(pathOrClass);
        if (p.className.compare(QLatin1String("Fake_Thing"), Qt::CaseInsensitive) != 0)
            throw wmi::WmiError(wmi::wbem::InvalidClass, p.className);
        // Whatever name the path asks for exists, with Count 42, which tests use to recognise
        // freshly fetched data.
        return thing(p.key(QStringLiteral("Name")).toString(), 42);
    }
    wmi::ObjectData execMethod(const QString &objectPath, const QString &method, const wmi::ObjectData *in) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->methodCalls << objectPath + QLatin1Char('|') + method;
        // Cleared first, so a call without parameters does not leave those of an earlier call
        // behind.
        m_log->lastInParams.reset();
        if (in)
            m_log->lastInParams = *in;
        // The method name is logged but not checked; the answer has the shape of Rename's out
        // parameters whatever was called.
        wmi::ObjectData out = thingClass().methods->front().outParams->spawnInstance();
        out.property(QStringLiteral("ReturnValue"))->value = wmi::WmiValue::integer(wmi::CimType::UInt32, 4096);
        out.property(QStringLiteral("Job"))->value =
            wmi::WmiValue::reference(QStringLiteral("\\\\HOST1\\root\\fake:Fake_Job.InstanceID=\"J1\""));
        return out;
    }
    wmi::ObjectPath putInstance(const wmi::ObjectData &instance, int) override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->puts;
        return instance.path();
    }
    void deleteInstance(const QString &objectPath) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->deletes << objectPath;
    }

private:
    std::shared_ptr<FakeLog> m_log;
};

// Accepts user "admin" with password "s3cr3t!" on HOST1, namespace root\fake; its refusal
// texts deliberately repeat what it was given, as a careless provider might.
class FakeBackend : public wmi::Backend {
public:
    std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
    // Checks server, then namespace, then credentials, and the first mismatch decides the error.
    // Server and namespace ignore case, while user and password must match exactly.
    std::shared_ptr<wmi::Connection> connect(const wmi::ConnectParams &p) override
    {
        if (p.server.compare(QLatin1String("HOST1"), Qt::CaseInsensitive) != 0)
            throw wmi::WmiError(wmi::wbem::RpcServerUnavailable,
                                QStringLiteral("(%1 with password %2)").arg(p.server, p.password));
        if (p.nameSpace.compare(QLatin1String("root\\fake"), Qt::CaseInsensitive) != 0)
            throw wmi::WmiError(wmi::wbem::InvalidNamespace, p.nameSpace);
        if (p.user != QLatin1String("admin") || p.password != QLatin1String("s3cr3t!"))
            throw wmi::WmiError(wmi::wbem::AccessDenied,
                                QStringLiteral("user %1 password %2").arg(p.user, p.password));
        return std::make_shared<FakeConnection>(log);
    }
};

} // namespace wmitest
