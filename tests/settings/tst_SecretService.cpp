// Host passwords in a real Secret Service: the private one of the test run (never the
// user's), reached through the same store the program uses.
#include "SettingsFixture.h"
#include "support/PrivateSecretService.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>

using namespace settingstest;

// The tests share one store, made in initTestCase and also handed to the fixture, so what the
// program writes can be read back directly.
class SecretServiceTest : public QObject {
    Q_OBJECT
    std::shared_ptr<TKeychainSecretStore> m_store;
    // The names of all entries the tests may create, gathered by key() and removed in
    // cleanupTestCase.
    QStringList m_keys;

    // Turns a host name into the key of its entry and notes it for the cleanup. A name asked for
    // twice is listed twice, which only means a second removal.
    QString key(const QString &name)
    {
        const QString k = HostSecretKey(name);
        m_keys << k;
        return k;
    }

private slots:
    void initTestCase()
    {
        QString why;
        // A skip in initTestCase skips the test functions of the whole class, so a machine without
        // the service reports no failures.
        if (!testsupport::EnsurePrivateSecretService(&why))
            QSKIP(qPrintable(QStringLiteral("no Secret Service could be started here: ") + why));
        // Entries of this run only, under a service name of its own.
        m_store = std::make_shared<TKeychainSecretStore>(
            QStringLiteral("corvana-tests-%1").arg(QCoreApplication::applicationPid()), 20000);
        // Starting the service does not prove that it answers, so one entry is written before the
        // tests rely on it.
        if (m_store->Write(key(QStringLiteral("probe")), QStringLiteral("probe")) != TSecretStore::Status::Ok)
            QSKIP("the private Secret Service does not answer");
    }
    void cleanupTestCase()
    {
        // The store is still null when initTestCase skipped before making it.
        if (m_store)
            for (const QString &k : m_keys)
                m_store->Remove(k);
    }

    void passwordsRoundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("pw");
        QTest::newRow("non-ASCII") << QStringLiteral("p\u00E4ss \u20AC \U0001F511");
        QTest::newRow("long") << QString(4000, QLatin1Char('x'));
    }
    void passwordsRoundTrip()
    {
        QFETCH(QString, password);
        // The rows share one key. Each removes the entry at its end, so the next row begins with a
        // first write and then tests the replacement.
        const QString k = key(QStringLiteral("round-trip"));
        QCOMPARE(m_store->Write(k, password), TSecretStore::Status::Ok);
        QString read;
        QCOMPARE(m_store->Read(k, read), TSecretStore::Status::Ok);
        QCOMPARE(read, password);
        QCOMPARE(m_store->Write(k, QStringLiteral("replaced")), TSecretStore::Status::Ok);
        QCOMPARE(m_store->Read(k, read), TSecretStore::Status::Ok);
        QCOMPARE(read, QStringLiteral("replaced"));
        QCOMPARE(m_store->Remove(k), TSecretStore::Status::Ok);
        QCOMPARE(m_store->Read(k, read), TSecretStore::Status::NotFound);
        // Removing what is gone is no failure (the service may not say it was gone).
        QVERIFY(m_store->Remove(k) != TSecretStore::Status::Unavailable);
    }

    void legacyPasswordsMoveToTheSecretService()
    {
        Fixture fx(m_store);
        // Called only to note the keys for the cleanup, because here the program and not the test
        // writes the entries.
        key(QStringLiteral("hv-legacy-1"));
        key(QStringLiteral("hv-legacy-2"));
        fx.writeLegacyFile({{QStringLiteral("hv-legacy-1"), QStringLiteral("LAB\\admin"), QStringLiteral("first pw"), {}},
                            {QStringLiteral("hv-legacy-2"), QStringLiteral("LAB\\admin"), QStringLiteral("second pw"), {}}});
        {
            // The form reads the old file and moves the passwords. Its block ends before the file
            // is looked at, so whatever it writes on closing is included.
            TCorvanaMainF form;
            QCOMPARE(form.Corvana1->HyperVServerCollection->GetItem(1)->Password, QStringLiteral("second pw"));
        }
        const TSettingsStore s = fx.stored();
        // The default tells an absent value from an empty one: the Password element must still be
        // there, with no text.
        QCOMPARE(s.ReadString(QStringLiteral("RegisteredServers\\Server0\\Password"), QStringLiteral("missing")), QString());
        QCOMPARE(s.ReadString(QStringLiteral("RegisteredServers\\Server1\\Password"), QStringLiteral("missing")), QString());
        QString kept;
        QCOMPARE(m_store->Read(HostSecretKey(QStringLiteral("hv-legacy-1")), kept), TSecretStore::Status::Ok);
        QCOMPARE(kept, QStringLiteral("first pw"));

        // The file holds no passwords any more, so a second form can get them only from the store.
        TCorvanaMainF again;
        QCOMPARE(again.Corvana1->HyperVServerCollection->GetItem(0)->Password, QStringLiteral("first pw"));
        QCOMPARE(again.Corvana1->HyperVServerCollection->GetItem(1)->Password, QStringLiteral("second pw"));
        // The move and the second start must both pass without a message to the user.
        QVERIFY(fx.messages.isEmpty());
    }
};
CORVANA_TEST(SecretServiceTest)

#include "tst_SecretService.moc"
