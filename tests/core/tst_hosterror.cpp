// A host's refusal or failure as the user reads it, and the scopes that carry it from the
// worker that met it to the caller that listens.
#include "support/TestRegistry.h"

#include "core/hosts/HostError.h"
#include "platform/wmi/WmiError.h"

#include <QTest>
#include <thread>

class TstHostError : public QObject {
    Q_OBJECT
private slots:
    void messages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("platform error") << "wmi" << "RequestStateChange: Access denied (code 0x80041003)";
        QTest::newRow("other exception") << "core"
                                         << "GetSummaryInformation: 'x' is not a valid integer value (code 0x80041001)";
        QTest::newRow("return value") << "rv" << "InitiateShutdown: The system is not ready (code 32780)";
        QTest::newRow("unknown return value") << "rv?" << "RequestStateChange: Unknown return value (code 7)";
        QTest::newRow("found by the core") << "found" << "ShutdownMachine: The host is not connected (Offline).";
    }
    void messages()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        HostError e;
        if (kind == QLatin1String("wmi"))
            e = HostError::FromException(wmi::WmiError(wmi::wbem::AccessDenied), QStringLiteral("RequestStateChange"));
        else if (kind == QLatin1String("core"))
            e = HostError::FromException(corvana::Exception(QStringLiteral("'x' is not a valid integer value")),
                                         QStringLiteral("GetSummaryInformation"));
        else if (kind == QLatin1String("rv"))
            e = HostError::FromReturnValue(32780, QStringLiteral("InitiateShutdown"));
        else if (kind == QLatin1String("rv?"))
            e = HostError::FromReturnValue(7, QStringLiteral("RequestStateChange"));
        else
            e = HostError::Found(QStringLiteral("The host is not connected (Offline)."),
                                 QStringLiteral("ShutdownMachine"));
        QVERIFY(e.IsError());
        QCOMPARE(e.Message(), message);
    }

    // A report goes to the innermost scope of its own thread, which keeps the first it gets
    // (where the work stopped); an outer scope hears nothing of an inner one's, and a report
    // with no scope at all harms nothing.
    void scopes()
    {
        HostError::Report(HostError::Found(QStringLiteral("nobody listens"), QString()));
        HostErrorScope outer;
        QVERIFY(!outer.Failed());
        {
            HostErrorScope inner;
            HostError::Report(HostError::FromReturnValue(32775, QStringLiteral("first")));
            HostError::Report(HostError::FromReturnValue(32769, QStringLiteral("second")));
            QCOMPARE(inner.Error().Operation, QStringLiteral("first"));
        }
        QVERIFY(!outer.Failed());
        std::thread other([] { HostError::Report(HostError::Found(QStringLiteral("elsewhere"), QString())); });
        other.join();
        QVERIFY(!outer.Failed());
        HostError::Report(HostError::Found(QStringLiteral("mine"), QString()));
        QCOMPARE(outer.Error().Text, QStringLiteral("mine"));
        outer.Clear();
        QVERIFY(!outer.Failed());
    }
};

CORVANA_TEST(TstHostError)
#include "tst_hosterror.moc"
