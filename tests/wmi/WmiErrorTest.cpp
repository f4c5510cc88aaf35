// Error codes as the platform numbers them, and the texts callers test for.
#include "support/TestRegistry.h"

#include "platform/wmi/WmiError.h"

#include <QTest>

using namespace wmi;

// Holds the error codes to the numbers the platform uses, and the messages to the beginnings that
// callers compare. Each row gives a constant, its number written out and the start of its message.
// The slot then builds the error with and without a detail, and the detailed message must be the
// plain one, a space and the detail.
class WmiErrorTest : public QObject {
    Q_OBJECT

private slots:
    void codesAndTexts_data()
    {
        QTest::addColumn<quint32>("code");
        // The number is written out again so that a changed constant cannot pass by being compared
        // with itself.
        QTest::addColumn<quint32>("platformValue");
        // Only the beginning of the message is fixed, so the rest of a long system text may
        // differ.
        QTest::addColumn<QString>("startsWith");
        QTest::newRow("failed") << quint32(wbem::Failed) << 0x80041001u << "Generic failure";
        QTest::newRow("not found") << quint32(wbem::NotFound) << 0x80041002u << "Not found";
        QTest::newRow("access denied") << quint32(wbem::AccessDenied) << 0x80041003u << "Access denied";
        QTest::newRow("type mismatch") << quint32(wbem::TypeMismatch) << 0x80041005u << "Type mismatch";
        QTest::newRow("invalid parameter") << quint32(wbem::InvalidParameter) << 0x80041008u << "Invalid parameter";
        QTest::newRow("invalid namespace") << quint32(wbem::InvalidNamespace) << 0x8004100Eu << "Invalid namespace";
        QTest::newRow("invalid class") << quint32(wbem::InvalidClass) << 0x80041010u << "Invalid class";
        QTest::newRow("invalid query") << quint32(wbem::InvalidQuery) << 0x80041017u << "Invalid query";
        QTest::newRow("invalid method") << quint32(wbem::InvalidMethod) << 0x8004102Eu << "Invalid method";
        QTest::newRow("invalid object path") << quint32(wbem::InvalidObjectPath) << 0x8004103Au << "Invalid object path";
        QTest::newRow("timed out") << quint32(wbem::TimedOut) << 0x80043001u << "Timed out";
        QTest::newRow("RPC server unavailable") << quint32(wbem::RpcServerUnavailable) << 0x800706BAu
                                                << "The RPC server is unavailable.";
        QTest::newRow("DCOM access denied") << quint32(wbem::DcomAccessDenied) << 0x80070005u << "Access is denied.";
        QTest::newRow("no thread scope") << quint32(wbem::NotInitialized) << 0x800401F0u << "CoInitialize has not been called.";
        QTest::newRow("wrong thread") << quint32(wbem::WrongThread) << 0x8001010Eu << "The application called an interface";
        // A code without a text of its own puts its number in hexadecimal into the message, so it
        // can still be looked up.
        QTest::newRow("unknown code") << 0x80049999u << 0x80049999u << "Unexpected error 0x80049999";
    }
    void codesAndTexts()
    {
        QFETCH(quint32, code);
        QFETCH(quint32, platformValue);
        QFETCH(QString, startsWith);
        QCOMPARE(code, platformValue);
        const WmiError plain(code);
        QVERIFY2(plain.message().startsWith(startsWith), qPrintable(plain.message()));
        QCOMPARE(plain.code(), code);
        const WmiError detailed(code, QStringLiteral("root\\virtualization"));
        QCOMPARE(detailed.message(), plain.message() + QStringLiteral(" root\\virtualization"));
        // what() carries the same message as UTF-8 bytes, so it must be decoded as such to keep
        // characters outside ASCII.
        QCOMPARE(QString::fromUtf8(detailed.what()), detailed.message());
    }

    void missingNamespaceMatchesTheCallersTest()
    {
        // the connect step tells "no Hyper-V" from "offline" by this prefix
        QVERIFY(WmiError(wbem::InvalidNamespace, QStringLiteral("root\\virtualization\\v2")).message().startsWith(
            QLatin1String("Invalid name")));
        // An unreachable host and a refused login must not start with the prefix, or the connect
        // step would take them for a missing Hyper-V.
        QVERIFY(!WmiError(wbem::RpcServerUnavailable).message().startsWith(QLatin1String("Invalid name")));
        QVERIFY(!WmiError(wbem::AccessDenied).message().startsWith(QLatin1String("Invalid name")));
    }
};

CORVANA_TEST(WmiErrorTest)
#include "WmiErrorTest.moc"
