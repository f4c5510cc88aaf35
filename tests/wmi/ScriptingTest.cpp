// The client objects against a fake backend: thread rules, handle sharing, coercion,
// method calls, associators and error texts.
#include "FakeBackend.h"
#include "support/TestRegistry.h"

#include "platform/wmi/CimXml.h"
#include "platform/wmi/Scripting.h"
#include "platform/wmi/ThreadScope.h"

#include <QTest>
#include <functional>
#include <thread>

using namespace wmi;
using wmitest::FakeBackend;

namespace {

// Runs f on a fresh thread, optionally inside a ThreadScope, and returns the WMI error
// code it raised (0 when it raised none).
quint32 codeOnOtherThread(const std::function<void()> &f, bool withScope)
{
    // Written by the thread and read here only after join(), so it needs no lock.
    quint32 code = 0;
    std::thread t([&] {
        // Declared outside the if so that the scope, once made, lives through f and the handler,
        // and ends on the same thread that began it.
        std::optional<ThreadScope> scope;
        if (withScope)
            scope.emplace();
        try {
            // Only WmiError is caught. Another exception leaving the thread's function would end
            // the whole test program.
            f();
        } catch (const WmiError &e) {
            code = e.code();
        }
    });
    t.join();
    return code;
}

// The same measure as codeOnOtherThread, but on the calling thread and under whatever scope it has
// at that moment.
quint32 codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const WmiError &e) {
        return e.code();
    }
    return 0;
}

} // namespace

// Runs each test on a thread with an active ThreadScope and a new FakeBackend. Most tests connect,
// act through Services, Object or ObjectSet, and then check both the returned value and what the
// backend's log recorded.
class ScriptingTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeBackend> m_backend;
    // An optional, so that a test can end the scope early to see how calls behave without it.
    std::optional<ThreadScope> m_scope;

    // Connects with the values FakeBackend accepts. The Locator ends with this function, and the
    // returned Services goes on working without it.
    Services connect()
    {
        Locator loc;
        return loc.ConnectServer(QStringLiteral("HOST1"), QStringLiteral("root\\fake"), QStringLiteral("admin"),
                                 QStringLiteral("s3cr3t!"), {}, {}, 128);
    }

private slots:
    // Qt Test calls this before every test function and every data row, so each starts with an
    // empty log. Tests that expect no query at all depend on that.
    void init()
    {
        m_backend = std::make_shared<FakeBackend>();
        setBackend(m_backend);
        m_scope.emplace();
    }
    // Runs even after a failed test. Resetting the scope again does no harm when the test has
    // already done so, and clearing the backend keeps the fake from reaching other tests in the
    // program.
    void cleanup()
    {
        m_scope.reset();
        setBackend(nullptr);
    }

    void locatorNeedsThreadScope()
    {
        // init() gave a scope to the test's own thread only, so a new thread has none until it
        // makes one.
        QCOMPARE(codeOnOtherThread([] { Locator loc; }, false), quint32(wbem::NotInitialized));
        QCOMPARE(codeOnOtherThread([] { Locator loc; }, true), quint32(0));
        // scopes nest: the outer one still holds after an inner one ends
        { ThreadScope inner; }
        QVERIFY(ThreadScope::active());
        QCOMPARE(codeOf([] { Locator loc; }), quint32(0));
    }

    // The scope from init() is still active, so the error can only come from the absent backend
    // and not from the thread check.
    void connectWithoutBackendIsAnError()
    {
        setBackend(nullptr);
        QCOMPARE(codeOf([this] { connect(); }), quint32(wbem::NotAvailable));
    }

    // The numbers pick the case in the switch of servicesAreBoundToTheirThread(). A new row needs
    // a case of its own, or f stays empty and calling it throws std::bad_function_call.
    void servicesAreBoundToTheirThread_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("ExecQuery") << 0;
        QTest::newRow("Get") << 1;
        QTest::newRow("ExecMethod") << 2;
        QTest::newRow("ObjectSet.Next") << 3;
        QTest::newRow("Object.ExecMethod_") << 4;
        QTest::newRow("Object.Put_") << 5;
        QTest::newRow("Object.Refresh_") << 6;
        QTest::newRow("Object.Delete_") << 7;
        QTest::newRow("Object.Associators_") << 8;
        QTest::newRow("Locator.ConnectServer") << 9;
    }
    // Makes all the objects on this thread, then runs one chosen call four times: on another
    // thread with and without a scope, here, and here after the scope has ended.
    void servicesAreBoundToTheirThread()
    {
        QFETCH(int, call);
        Locator loc;
        Services svc = connect();
        ObjectSet set = svc.ExecQuery(QStringLiteral("SELECT * FROM Fake_Thing"));
        Object obj = svc.Get(QStringLiteral("Fake_Thing.Name=\"a\""));
        // The lambdas capture the locals by reference. That holds because codeOnOtherThread()
        // joins its thread before it returns.
        std::function<void()> f;
        switch (call) {
        case 0: f = [&] { svc.ExecQuery(QStringLiteral("SELECT * FROM Fake_Thing")); }; break;
        case 1: f = [&] { svc.Get(QStringLiteral("Fake_Thing")); }; break;
        case 2: f = [&] { svc.ExecMethod(QStringLiteral("Fake_Thing.Name=\"a\""), QStringLiteral("Rename")); }; break;
        case 3: f = [&] { Object o; set.Next(o); }; break;
        case 4: f = [&] { obj.ExecMethod_(QStringLiteral("Rename")); }; break;
        case 5: f = [&] { obj.Put_(); }; break;
        case 6: f = [&] { obj.Refresh_(); }; break;
        case 7: f = [&] { obj.Delete_(); }; break;
        case 8: f = [&] { obj.Associators_(QStringLiteral("Fake_Assoc")); }; break;
        case 9:
            f = [&] {
                loc.ConnectServer(QStringLiteral("HOST1"), QStringLiteral("root\\fake"), QStringLiteral("admin"),
                                  QStringLiteral("s3cr3t!"));
            };
            break;
        }
        // Counted after the set-up calls above, which leave entries in the log themselves.
        const int callsBefore = m_backend->log->queries.size() + m_backend->log->methodCalls.size() +
                                m_backend->log->gets.size() + m_backend->log->deletes.size() + m_backend->log->puts;
        // The other thread has a valid scope of its own, so the refusal is about the connection
        // belonging to this thread.
        QCOMPARE(codeOnOtherThread(f, true), quint32(wbem::WrongThread));
        // Both rules are broken here, and the missing scope is the one reported.
        QCOMPARE(codeOnOtherThread(f, false), quint32(wbem::NotInitialized));
        const int callsAfter = m_backend->log->queries.size() + m_backend->log->methodCalls.size() +
                               m_backend->log->gets.size() + m_backend->log->deletes.size() + m_backend->log->puts;
        QCOMPARE(callsAfter, callsBefore); // refused before it reached the host
        // and it works on the thread that connected
        QCOMPARE(codeOf(f), quint32(0));
        // a thread that lost its scope is refused too
        m_scope.reset();
        // The objects are on their own thread again, so only the lost scope can be the reason.
        QCOMPARE(codeOf(f), quint32(wbem::NotInitialized));
    }

    // Each row fails at a different check in FakeBackend::connect. In the first two the refusal
    // text contains the password; in the last the password is the accepted one and the namespace
    // is wrong.
    void connectionErrorsNeverCarryThePassword_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("startsWith");
        QTest::newRow("unreachable") << "NOHOST" << "root\\fake" << "admin" << "Pa$$w0rd-1" << quint32(wbem::RpcServerUnavailable)
                                     << "The RPC server is unavailable.";
        QTest::newRow("bad password") << "HOST1" << "root\\fake" << "admin" << "wr0ng&Secret" << quint32(wbem::AccessDenied)
                                      << "Access denied";
        QTest::newRow("missing namespace") << "HOST1" << "root\\virtualization" << "admin" << "s3cr3t!"
                                           << quint32(wbem::InvalidNamespace) << "Invalid namespace";
    }
    // FakeBackend puts the password into some of its refusal texts, so this passes only if the
    // client side removes it before the error reaches the caller.
    void connectionErrorsNeverCarryThePassword()
    {
        QFETCH(QString, server);
        QFETCH(QString, nameSpace);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(quint32, code);
        QFETCH(QString, startsWith);
        Locator loc;
        try {
            loc.ConnectServer(server, nameSpace, user, password);
            QFAIL("connected");
        } catch (const WmiError &e) {
            QCOMPARE(e.code(), code);
            // The message must still open with the text for its code, so dropping the whole
            // message would not pass.
            QVERIFY2(e.message().startsWith(startsWith), qPrintable(e.message()));
            // message(), detail() and what() are separate ways for the text to get out, so each
            // one is searched.
            QVERIFY2(!e.message().contains(password), qPrintable(e.message()));
            QVERIFY(!e.detail().contains(password));
            QVERIFY(!QString::fromUtf8(e.what()).contains(password));
        }
    }

    // The end of the rows is a false return and a broken stream is an exception, so a caller's
    // loop cannot take half a result for a whole one.
    void objectSetReadsForwardAndTellsFailureFromEnd()
    {
        Services svc = connect();
        ObjectSet set = svc.ExecQuery(QStringLiteral("SELECT * FROM Fake_Thing"), QStringLiteral("WQL"), 48);
        Object o;
        QVERIFY(set.Next(o));
        QCOMPARE(o.Get(QStringLiteral("name")).toString(), QStringLiteral("a"));
        QVERIFY(set.Next(o));
        QCOMPARE(o.Get(QStringLiteral("Name")).toString(), QStringLiteral("b"));
        QVERIFY(!set.Next(o));
        // Asking again after the end stays false and does not start over.
        QVERIFY(!set.Next(o));

        // FAIL in the text makes the fake break after one row: the first Next gives "a", and the
        // second throws although a row "b" was due.
        ObjectSet failing = svc.ExecQuery(QStringLiteral("SELECT * FROM Fake_Thing WHERE Name = \"FAIL\""));
        QVERIFY(failing.Next(o));
        QCOMPARE(codeOf([&] { failing.Next(o); }), quint32(wbem::RpcServerUnavailable));
    }

    // Copying an Object copies the handle, so a and b see the same data, while Clone_ makes
    // separate data. After Count is set to 7 through b, a reads 7 and c still reads 42.
    void handlesShareTheirObjectAndCloneCopies()
    {
        Services svc = connect();
        Object a = svc.Get(QStringLiteral("Fake_Thing.Name=\"a\""));
        Object b = a;
        Object c = a.Clone_();
        b.Set(QStringLiteral("Count"), 7);
        QCOMPARE(a.Get(QStringLiteral("Count")).toInt64(), 7);
        QCOMPARE(c.Get(QStringLiteral("Count")).toInt64(), 42);
        // a property handle taken before a refresh still reads the refreshed object
        Property count = a.Properties_().Item(QStringLiteral("COUNT"));
        // Fetches the object again and drops the unsaved 7. Both b and the property handle taken
        // earlier must then show 42, so the refresh has to replace the shared data and not just
        // a's own.
        a.Refresh_();
        QCOMPARE(b.Get(QStringLiteral("Count")).toInt64(), 42);
        QCOMPARE(count.Value().toInt64(), 42);
        // The object was fetched by a relative path, but the refresh asks with the full one,
        // including server and namespace.
        QCOMPARE(m_backend->log->gets.last(), QStringLiteral("\\\\HOST1\\root\\fake:Fake_Thing.Name=\"a\""));
    }

    // An error of 0 means the value is accepted and must then equal the stored column; in the
    // refused rows that column is not used.
    void setValueCoercesToTheDeclaredType_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<WmiValue>("given");
        QTest::addColumn<quint32>("error");
        QTest::addColumn<WmiValue>("stored");
        QTest::newRow("int32 into uint16") << "Count" << WmiValue(qint32(5)) << quint32(0)
                                           << WmiValue::integer(CimType::UInt16, 5);
        // 65535 is the largest value a uint16 holds, and the next row's 65536 is the first that
        // must be refused instead of wrapping to 0.
        QTest::newRow("quoted number into uint16") << "Count" << WmiValue("65535") << quint32(0)
                                                   << WmiValue::integer(CimType::UInt16, 65535);
        QTest::newRow("uint16 overflow") << "Count" << WmiValue(qint32(65536)) << quint32(wbem::TypeMismatch) << WmiValue();
        QTest::newRow("negative into uint16") << "Count" << WmiValue(qint32(-1)) << quint32(wbem::TypeMismatch) << WmiValue();
        QTest::newRow("text into uint16") << "Count" << WmiValue("five") << quint32(wbem::TypeMismatch) << WmiValue();
        QTest::newRow("number into string") << "Name" << WmiValue(qint32(12)) << quint32(0) << WmiValue("12");
        QTest::newRow("scalar into array") << "Tags" << WmiValue("x") << quint32(wbem::TypeMismatch) << WmiValue();
        // The given array has no element type of its own, so its elements are converted one by
        // one: the number 3 becomes the text "3".
        QTest::newRow("variant array into string array")
            << "Tags" << WmiValue::array(CimType::Empty, {WmiValue("x"), WmiValue(qint32(3))}) << quint32(0)
            << WmiValue::array(CimType::String, {WmiValue("x"), WmiValue("3")});
        // The given null is untyped. What is stored is a null of the declared type, so the
        // property does not lose its type when cleared.
        QTest::newRow("null keeps the type") << "Count" << WmiValue() << quint32(0) << WmiValue::null(CimType::UInt16);
    }
    // Works on an object built on the client, so the conversion is tested with no connection
    // involved.
    void setValueCoercesToTheDeclaredType()
    {
        QFETCH(QString, property);
        QFETCH(WmiValue, given);
        QFETCH(quint32, error);
        QFETCH(WmiValue, stored);
        Object inst = Object::fromData(wmitest::thing(QStringLiteral("a"), 1));
        const WmiValue before = inst.Get(property);
        QCOMPARE(codeOf([&] { inst.Properties_().Item(property).SetValue(given); }), error);
        if (error)
            QVERIFY(inst.Get(property) == before); // a refused value leaves the old one
        else
            QVERIFY(inst.Get(property) == stored);
    }

    // Each kind of miss has its own code: an unknown property, an unknown method, and a handle
    // that holds no object.
    void unknownPropertyAndMethodAreErrors()
    {
        Object inst = Object::fromData(wmitest::thing(QStringLiteral("a"), 1));
        QCOMPARE(codeOf([&] { inst.Get(QStringLiteral("Nope")); }), quint32(wbem::NotFound));
        QCOMPARE(codeOf([&] { inst.Methods_(QStringLiteral("Nope")); }), quint32(wbem::InvalidMethod));
        QCOMPARE(codeOf([&] { Object().Properties_(); }), quint32(wbem::InvalidObject));
        // an object made on the client has no host to call
        QCOMPARE(codeOf([&] { inst.ExecMethod_(QStringLiteral("Rename")); }), quint32(wbem::Failed));
    }

    // Follows the whole path of a call: find the method, spawn an instance of its in-parameter
    // class, fill it, call, and read the out parameters. The log then shows what arrived at the
    // connection.
    void methodCallWithSpawnedInParameters()
    {
        Services svc = connect();
        // The path text holds a\\b, so the key's value is a\b. It must be escaped again when the
        // object's path is printed for the call.
        Object target = svc.Get(QStringLiteral("Fake_Thing.Name=\"a\\\\b\""));
        Method m = target.Methods_(QStringLiteral("rename"));
        // The lookup ignores case, but the name comes back as the class declares it.
        QCOMPARE(m.Name(), QStringLiteral("Rename"));
        Object inClass = m.InParameters();
        QVERIFY(!inClass.isNull());
        Object in = inClass.SpawnInstance_(0);
        // Parameter values travel as they are; the quote needs no escaping because it is not part
        // of a path.
        in.Set(QStringLiteral("NewName"), "x\"y");
        in.Set(QStringLiteral("Times"), qint32(3)); // an int32 given for a uint32
        Object out = target.ExecMethod_(QStringLiteral("Rename"), in, 0);
        QCOMPARE(m_backend->log->methodCalls.last(),
                 QStringLiteral("\\\\HOST1\\root\\fake:Fake_Thing.Name=\"a\\\\b\"|Rename"));
        // Must come before the lines below, which dereference the optional; a failed QVERIFY
        // leaves the test first.
        QVERIFY(m_backend->log->lastInParams);
        // The comparison is with a UInt32 value, which shows that the int32 was converted when it
        // was set.
        QCOMPARE(m_backend->log->lastInParams->value(QStringLiteral("Times")), WmiValue::integer(CimType::UInt32, 3));
        QCOMPARE(m_backend->log->lastInParams->value(QStringLiteral("NewName")).toString(), QStringLiteral("x\"y"));
        QCOMPARE(out.Get(QStringLiteral("ReturnValue")).toInt64(), 4096);
        // The job path must stay a reference and not turn into a plain string on its way through
        // the client.
        QCOMPARE(out.Get(QStringLiteral("Job")).type(), CimType::Reference);
        // the class object itself stays untouched by the spawned instance
        QVERIFY(inClass.Get(QStringLiteral("Times")).isNull());
    }

    // The arguments stand in the order association class, result class, result role, role. An
    // empty one leaves its keyword out, and with none given the WHERE goes too. An empty expected
    // query marks a row that must be refused.
    void associatorsQueryNamesOnlyTheGivenKeywords_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("query");
        const QString base = QStringLiteral("ASSOCIATORS OF {Fake_Thing.Name=\"a\"}");
        QTest::newRow("none") << QStringList{{}, {}, {}, {}} << base;
        QTest::newRow("assoc class") << QStringList{"Fake_Assoc", {}, {}, {}}
                                     << base + " WHERE AssocClass = Fake_Assoc";
        QTest::newRow("assoc and result class") << QStringList{"Fake_Assoc", "Fake_Other", {}, {}}
                                                << base + " WHERE AssocClass = Fake_Assoc ResultClass = Fake_Other";
        QTest::newRow("all") << QStringList{"A", "B", "Dependent", "Antecedent"}
                             << base + " WHERE AssocClass = A ResultClass = B ResultRole = Dependent Role = Antecedent";
        // With the first argument left out, WHERE is followed directly by the next keyword that
        // has a value.
        QTest::newRow("result class only") << QStringList{{}, "B", {}, {}} << base + " WHERE ResultClass = B";
        // a name that would add a keyword of its own is refused before any query is sent
        QTest::newRow("injected keyword") << QStringList{"A ClassDefsOnly", {}, {}, {}} << QString();
        QTest::newRow("injected braces") << QStringList{{}, "B}", {}, {}} << QString();
    }
    // For a refused row the error code alone is not enough; the log must also show that no query
    // was sent. The Get above does not disturb this, since it is logged under gets.
    void associatorsQueryNamesOnlyTheGivenKeywords()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, query);
        Services svc = connect();
        Object obj = svc.Get(QStringLiteral("Fake_Thing.Name=\"a\""));
        if (query.isEmpty()) {
            QCOMPARE(codeOf([&] { obj.Associators_(args[0], args[1], args[2], args[3]); }), quint32(wbem::InvalidParameter));
            QVERIFY(m_backend->log->queries.isEmpty());
            return;
        }
        ObjectSet set = obj.Associators_(args[0], args[1], args[2], args[3]);
        // The object came from the host with a full path, yet the query names it by its relative
        // path within the braces.
        QCOMPARE(m_backend->log->queries.last(), query);
        Object row;
        // The fake answers every query with rows, so this shows that the returned set is connected
        // to a live stream.
        QVERIFY(set.Next(row));
    }

    // The name holds the characters that XML must escape. Writing the instance as text and parsing
    // it back must return them unchanged and keep Count a uint16.
    void getTextFormats()
    {
        Object inst = Object::fromData(wmitest::thing(QStringLiteral("<&\">"), 9));
        const QString text = inst.GetText_(1);
        ObjectData back = cimxml::parseInstance(text);
        QCOMPARE(back.value(QStringLiteral("Name")).toString(), QStringLiteral("<&\">"));
        QCOMPARE(back.value(QStringLiteral("Count")), WmiValue::integer(CimType::UInt16, 9));
        // 1 is the format this test reads back; its neighbours 2 and 0 must be refused and not
        // quietly treated as 1.
        QCOMPARE(codeOf([&] { inst.GetText_(2); }), quint32(wbem::InvalidParameter));
        QCOMPARE(codeOf([&] { inst.GetText_(0); }), quint32(wbem::InvalidParameter));
    }
};

CORVANA_TEST(ScriptingTest)
#include "ScriptingTest.moc"
