// The hosts the program's default lab offers for connecting: one per version, the slow one,
// the one without Hyper-V and the unreachable one.
#include "support/TestRegistry.h"

#include "ConnLab.h"

#include "platform/hostsim/DefaultLab.h"

#include <QTest>
#include <thread>

using namespace conntest;

// Connects by name to each host of the program's default lab and checks the resulting status and
// version. The Fixture is built first, then its lab is exchanged for the default one, and a helper
// thread keeps the manual clock moving during each connection.
Q_DECLARE_METATYPE(TServerStatusType)

class TstDefaultLabHosts : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;

    // Does the work of Fixture::host with the default lab's account, since each host here has its
    // own password.
    std::shared_ptr<THyperVServerItem> labHost(const QString &name, const QString &password)
    {
        auto h = f->core->HyperVServerCollection->Add();
        TModelGuard guard(f->core->ModelLock);
        h->ServerNameOrIP = name;
        h->UserName = QStringLiteral("CORVANA\\Administrator");
        h->Password = password;
        return h;
    }

private slots:
    void init()
    {
        f = std::make_unique<Fixture>();
        f->lab = hostsim::loadDefaultLab();
        // The Fixture has already installed its own lab as the backend, so replacing f->lab alone
        // would leave the core talking to the old one.
        wmi::setBackend(f->lab);
    }
    void cleanup() { f.reset(); }

    void hosts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<TServerStatusType>("status");
        QTest::addColumn<QString>("version");
        QTest::newRow("6.0") << "HV2008" << "Lab-2008!" << ssConnected << "6.0.6002";
        QTest::newRow("6.1") << "HV2008R2" << "Lab-2008R2!" << ssConnected << "6.1.7601";
        QTest::newRow("6.2") << "HV2012" << "Lab-2012!" << ssConnected << "6.2.9200";
        QTest::newRow("6.3") << "HV2012R2" << "Lab-2012R2!" << ssConnected << "6.3.9600";
        QTest::newRow("10.0") << "HV2016" << "Lab-2016!" << ssNoHyperV << "10.0.14393";
        QTest::newRow("slow") << "HVSLOW" << "Lab-Slow!" << ssConnected << "6.1.7601";
        QTest::newRow("no Hyper-V") << "FILESRV01" << "Lab-Files!" << ssNoHyperV << "6.3.9600";
        // A connection that ends at the ping or at the login never reads the version, so it stays
        // empty.
        QTest::newRow("unreachable") << "OFFLINE01" << "Lab-Offline!" << ssOffline << "";
        QTest::newRow("wrong password") << "HV2012R2" << "nope" << ssOffline << "";
    }
    void hosts()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(TServerStatusType, status);
        QFETCH(QString, version);
        auto h = labHost(name, password);
        // The slow host waits on the clock for every connection: let time run.
        std::atomic<bool> done{false};
        auto clock = f->clock;
        std::thread time([clock, &done] {
            while (!done) {
                // Each pause of about 1 ms moves the clock by 50 ms, so 15 simulated seconds take
                // some 300 steps.
                clock->advanceMs(50);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto start = clock->steady();
        const TServerStatusType result = h->Connect();
        // The thread is stopped and joined before any check, since a failed check returns at once
        // and would destroy it while joinable.
        done = true;
        time.join();
        QCOMPARE(result, status);
        TModelGuard guard(f->core->ModelLock);
        QCOMPARE(h->OperatingSystemVersion, version);
        if (name == QLatin1String("HVSLOW"))
            QVERIFY(corvana::msBetween(start, clock->steady()) >= 5 * 3000);
        // The name alone is not enough, because the wrong-password row uses the same host and
        // reads none of this.
        if (name == QLatin1String("HV2012R2") && status == ssConnected) {
            QVERIFY(h->PellinorInstalled);
            QCOMPARE(h->DefaultVMPath, QStringLiteral("D:\\Hyper-V"));
        }
    }
};

CORVANA_TEST(TstDefaultLabHosts)
#include "tst_defaultlab.moc"
