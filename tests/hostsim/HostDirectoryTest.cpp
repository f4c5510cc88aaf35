// The host directory: names and addresses, the local computer, credentials, reachability,
// and the namespaces each Windows version has.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/DefaultLab.h"
#include "platform/hostsim/LabFile.h"

#include <QJsonArray>
#include <QTest>

using namespace hostsim;
using namespace hosttest;
using wmi::WmiError;
namespace wbem = wmi::wbem;

// Checks how the simulated lab finds hosts, signs users in, opens namespaces and loads its
// description from JSON. Qt Test runs each function that has a matching _data function once per
// row of that table. Most tests fill a LabScope with hosts and go in through its connect, while
// the last two work on labs returned by labFromJson and loadDefaultLab. Failures are compared as
// numbers through codeOf, where 0 means that nothing was thrown, or as text through messageOf,
// where an empty string means the same.
class HostDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void namesAndAddresses_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("host"); // empty: no host answers
        // The first five rows are different spellings of the local computer, and all must end at
        // the same host name.
        QTest::newRow("dot") << "." << "LOCALHV";
        QTest::newRow("empty") << "" << "LOCALHV";
        QTest::newRow("localhost") << "LocalHost" << "LOCALHV";
        QTest::newRow("loopback") << "127.0.0.1" << "LOCALHV";
        QTest::newRow("own name, other case") << "localhv" << "LOCALHV";
        QTest::newRow("name") << "hv1" << "HV1";
        QTest::newRow("address") << "10.0.0.1" << "HV1";
        // An alias or address has to come back as the host's own name, not as the text that was
        // asked for.
        QTest::newRow("dns alias") << "HV1.LAB.TEST" << "HV1";
        QTest::newRow("unknown") << "HV9" << "";
        // HV is the beginning of HV1, so this row fails if lookup ever accepts a prefix instead of
        // a whole name.
        QTest::newRow("partial name") << "HV" << "";
    }
    void namesAndAddresses()
    {
        QFETCH(QString, server);
        QFETCH(QString, host);
        LabScope s;
        s.standardHosts();
        auto h = s.lab->host(server);
        // An unknown server gives a null host. It is turned into a null QString, which compares
        // equal to the empty string in the row.
        QCOMPARE(h ? h->name() : QString(), host);
        if (host.isEmpty()) {
            // A computer nobody answers for reads as one that is down.
            QCOMPARE(codeOf([&] { s.connect(server, QStringLiteral("root\\CIMV2")); }), quint32(wbem::RpcServerUnavailable));
        } else if (host == QLatin1String("LOCALHV")) {
            // The connection reports the resolved name even when it was opened as "." or
            // 127.0.0.1. HV1 is left out of this branch because a remote host refuses a connection
            // without credentials, as the credentials test shows.
            QCOMPARE(s.connect(server, QStringLiteral("root\\CIMV2"))->server(), host);
        }
    }

    void credentials_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<quint32>("code");
        // Code 0 stands for a connect that succeeds. Only the local host accepts one without a
        // user.
        QTest::newRow("local, none") << "." << "" << "" << quint32(0);
        QTest::newRow("remote, right") << "HV1" << "LAB\\admin" << "pw-HV1" << quint32(0);
        QTest::newRow("remote, user in other case") << "HV1" << "lab\\ADMIN" << "pw-HV1" << quint32(0);
        // The password differs from the right one only in case, so passwords must compare exactly,
        // while the row above lets the user name vary in case.
        QTest::newRow("remote, wrong password") << "HV1" << "LAB\\admin" << "pw-hv1" << quint32(wbem::DcomAccessDenied);
        QTest::newRow("remote, none") << "HV1" << "" << "" << quint32(wbem::DcomAccessDenied);
        QTest::newRow("remote, other user") << "HV1" << "LAB\\guest" << "pw-HV1" << quint32(wbem::DcomAccessDenied);
        // Being local does not excuse wrong credentials: once a user is given, it is checked here
        // as well.
        QTest::newRow("local, wrong user") << "." << "LAB\\admin" << "x" << quint32(wbem::DcomAccessDenied);
    }
    void credentials()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(quint32, code);
        LabScope s;
        s.standardHosts();
        QCOMPARE(codeOf([&] { s.connect(server, QStringLiteral("root\\CIMV2"), user, password); }), code);
        // Every string contains the empty string, so rows without a password would fail the log
        // check and are skipped. The check applies to accepted and refused sign-ins alike, and it
        // is a plain substring search, so the password "x" requires a dump with no lower-case x at
        // all.
        if (!password.isEmpty())
            QVERIFY(!s.lab->log().dump().contains(password));
    }

    void namespacesPerVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("hyperV");
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<bool>("present");
        const QString v1 = QStringLiteral("root\\virtualization");
        const QString v2 = QStringLiteral("root\\virtualization\\v2");
        // One kind of host and the virtualization namespaces it must offer. The older v1 is there
        // up to 6.3, v2 starts with 6.2, so 6.2 and 6.3 have both. Without Hyper-V neither exists,
        // whatever the version.
        struct Row {
            const char *version;
            bool hyperV, hasV1, hasV2;
        } rows[] = {
            {"6.0.6002", true, true, false},  {"6.1.7601", true, true, false},   {"6.2.9200", true, true, true},
            {"6.3.9600", true, true, true},   {"10.0.14393", true, false, true}, {"6.3.9600", false, false, false},
            {"6.1.7601", false, false, false},
        };
        // Each entry becomes four test rows, so the seven entries give 28, and the five spelling
        // cases after the loop bring the total to 33.
        for (const Row &r : rows) {
            // 6.1.7601 and 6.3.9600 each occur with and without Hyper-V, so the version alone
            // would give two rows the same name.
            const QString tag = QStringLiteral("%1%2 ").arg(QLatin1String(r.version), r.hyperV ? "" : " no Hyper-V");
            // root\CIMV2 and root\default do not depend on Hyper-V and are expected on every host
            // in the table.
            QTest::newRow(qPrintable(tag + "cimv2")) << r.version << r.hyperV << "root\\CIMV2" << true;
            QTest::newRow(qPrintable(tag + "default")) << r.version << r.hyperV << "root\\default" << true;
            QTest::newRow(qPrintable(tag + "v1")) << r.version << r.hyperV << v1 << r.hasV1;
            QTest::newRow(qPrintable(tag + "v2")) << r.version << r.hyperV << v2 << r.hasV2;
        }
        QTest::newRow("names ignore case") << "6.3.9600" << true << "ROOT\\Virtualization\\V2" << true;
        QTest::newRow("forward slashes") << "6.3.9600" << true << "root/virtualization" << true;
        // One leading backslash is tolerated, but the next row shows that two are not, even though
        // the rest of the name is valid.
        QTest::newRow("leading backslash") << "6.1.7601" << true << "\\root\\cimv2" << true;
        QTest::newRow("two leading backslashes") << "6.1.7601" << true << "\\\\root\\cimv2" << false;
        QTest::newRow("no such namespace") << "6.3.9600" << true << "root\\virtualization\\v3" << false;
    }
    void namespacesPerVersion()
    {
        QFETCH(QString, version);
        QFETCH(bool, hyperV);
        QFETCH(QString, nameSpace);
        QFETCH(bool, present);
        LabScope s;
        HostConfig c;
        c.name = QStringLiteral("H");
        c.version = version;
        c.hyperV = hyperV;
        // The same pair is passed to connect below, so a refusal there comes from the namespace
        // and not from the sign-in.
        c.credentials = {{QStringLiteral("u"), QStringLiteral("p")}};
        s.lab->addHost(c);
        const QString msg = messageOf([&] { s.connect(QStringLiteral("H"), nameSpace, QStringLiteral("u"), QStringLiteral("p")); });
        if (present) {
            QCOMPARE(msg, QString());
        } else {
            // An empty message fails here too, so a namespace that opens by mistake is caught
            // before the code is compared.
            QVERIFY2(msg.startsWith(QLatin1String("Invalid namespace")), qPrintable(msg));
            // The connect is repeated because each helper gives only one side of the failure, the
            // text or the code.
            QCOMPARE(codeOf([&] { s.connect(QStringLiteral("H"), nameSpace, QStringLiteral("u"), QStringLiteral("p")); }),
                     quint32(wbem::InvalidNamespace));
        }
    }

    void canonicalNamespaceName()
    {
        LabScope s;
        s.standardHosts();
        // The connection gives back the canonical spelling, with case and slashes put right, so
        // callers can compare namespace names directly.
        QCOMPARE(s.connect(QStringLiteral("."), QStringLiteral("ROOT/VIRTUALIZATION/V2"))->nameSpace(),
                 QStringLiteral("root\\virtualization\\v2"));
        // A null namespace selects the default one.
        QCOMPARE(s.connect(QStringLiteral("."), QString())->nameSpace(), QStringLiteral("root\\CIMV2"));
    }

    void throughTheLocator()
    {
        LabScope s;
        s.standardHosts();
        wmi::Locator loc;
        // ConnectServer is not told which lab to use, yet it has to answer from the hosts of s, so
        // the LabScope must be set up first.
        wmi::Services svc = loc.ConnectServer(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        QCOMPARE(svc.Server(), QStringLiteral("LOCALHV"));
        wmi::ObjectSet set = svc.ExecQuery(QStringLiteral("SELECT * FROM Msvm_ComputerSystem"));
        wmi::Object row;
        // Only the first row is read, so this relies on the host's own row coming first in the
        // enumeration.
        QVERIFY(set.Next(row));
        QCOMPARE(row.Get(QStringLiteral("Caption")).toString(), QStringLiteral("Hosting Computer System"));

        HostConfig noHv;
        noHv.name = QStringLiteral("FILES");
        noHv.hyperV = false;
        noHv.credentials = {{QStringLiteral("u"), QStringLiteral("secret-pw")}};
        s.lab->addHost(noHv);
        const QString msg = messageOf([&] {
            loc.ConnectServer(QStringLiteral("FILES"), QStringLiteral("root\\virtualization"), QStringLiteral("u"),
                              QStringLiteral("secret-pw"));
        });
        // The prefix is shorter than the one in namespacesPerVersion and also fits a text that
        // begins with "Invalid namespace".
        QVERIFY2(msg.startsWith(QLatin1String("Invalid name")), qPrintable(msg));
        // The password was an argument of the failing call and must not find its way into the
        // error text.
        QVERIFY(!msg.contains(QLatin1String("secret-pw")));
    }

    void unreachableHost()
    {
        LabScope s;
        s.standardHosts();
        auto conn = s.hv1(QStringLiteral("root\\CIMV2"));
        QCOMPARE(s.query(*conn, QStringLiteral("SELECT * FROM Win32_ComputerSystem")).size(), 1);
        // Nothing is read from this enumeration yet, so its first next() falls after the host has
        // gone down.
        auto rows = conn->execQuery(QStringLiteral("SELECT * FROM Win32_ComputerSystem"), QStringLiteral("WQL"), 48);

        s.lab->host(QStringLiteral("HV1"))->setReachable(false);
        QCOMPARE(codeOf([&] { s.hv1(QStringLiteral("root\\CIMV2")); }), quint32(wbem::RpcServerUnavailable));
        // Connections made before fail too, also an enumeration already under way.
        QCOMPARE(codeOf([&] { conn->getObject(QStringLiteral("Win32_ComputerSystem.Name=\"HV1\"")); }),
                 quint32(wbem::RpcServerUnavailable));
        wmi::ObjectData row;
        QCOMPARE(codeOf([&] { rows->next(row); }), quint32(wbem::RpcServerUnavailable));

        // Looking up the host object works while the host is unreachable; only connections and
        // calls fail. Otherwise this line would dereference null.
        s.lab->host(QStringLiteral("HV1"))->setReachable(true);
        // The old connection works again without a new connect, so an outage must not leave it
        // permanently broken.
        QCOMPARE(s.query(*conn, QStringLiteral("SELECT * FROM Win32_ComputerSystem")).size(), 1);
    }

    void labFile()
    {
        LabScope s;
        const QByteArray json = R"({"hosts": [
            {"name": "HV08", "aliases": ["10.1.1.8"], "version": "6.0.6002",
             "credentials": [{"user": "admin", "password": "pw"}],
             "os": {"totalVisibleMemoryKb": 8388608, "utcOffsetMinutes": -300, "domain": "lab.test"},
             "machines": [{"name": "11111111-2222-3333-4444-555555555555", "elementName": "VM A", "enabledState": 2}]},
            {"name": "DOWN", "reachable": false, "hyperV": false}]})";
        auto lab = labFromJson(json);
        // Lookup goes through the alias, which proves that aliases from the JSON are registered
        // along with the name.
        auto h = lab->host(QStringLiteral("10.1.1.8"));
        QVERIFY(h);
        QCOMPARE(h->name(), QStringLiteral("HV08"));
        QCOMPARE(h->versionText(), QStringLiteral("6.0.6002"));
        QVERIFY(h->accepts(QStringLiteral("admin"), QStringLiteral("pw")));
        QCOMPARE(h->os().utcOffsetMinutes, -300);
        // The JSON does not give csdVersion, so the lab has to supply it. Build 6.0.6002 is the
        // Service Pack 2 level.
        QCOMPARE(h->os().csdVersion.value(), QStringLiteral("Service Pack 2"));
        QCOMPARE(h->hyperV().machines.size(), size_t(1));
        // The machines are reachable in two ways, as typed objects under hyperV() and as the JSON
        // array kept in data(). Both must hold the one machine.
        QCOMPARE(h->data().value(QLatin1String("machines")).toArray().size(), 1);
        QVERIFY(!lab->host(QStringLiteral("DOWN"))->reachable());

        // The five inputs fail at successive depths: text that is not JSON, a root that is no
        // object, hosts that is no array, a host without a name, and a number given as text.
        for (const QByteArray &broken : {QByteArray("{"), QByteArray("[]"), QByteArray(R"({"hosts": 3})"),
                                         QByteArray(R"({"hosts": [{"version": "6.3.9600"}]})"),
                                         QByteArray(R"({"hosts": [{"name": "X", "os": {"totalVisibleMemoryKb": "lots"}}]})")}) {
            bool threw = false;
            try {
                // Any exception other than corvana::Exception leaves the loop uncaught and fails
                // the test, so the loader has to report all of these as its own type.
                labFromJson(broken);
            } catch (const corvana::Exception &) {
                threw = true;
            }
            // All five inputs share this assertion, so the input itself serves as the message that
            // tells which one was accepted.
            QVERIFY2(threw, broken.constData());
        }
    }

    void defaultLab()
    {
        auto lab = loadDefaultLab();
        auto local = lab->host(QStringLiteral("."));
        // QVERIFY returns from the function when it fails, which keeps the lines below from
        // dereferencing a null host.
        QVERIFY(local && local->isLocal());
        QCOMPARE(local->versionText(), QStringLiteral("6.3.9600"));
        QVERIFY(local->hasNamespace(NamespaceKind::Virtualization));
        QVERIFY(local->hasNamespace(NamespaceKind::VirtualizationV2));
        QStringList versions;
        bool noHyperV = false, unreachable = false;
        // The loop only gathers what occurs somewhere in the lab, so more hosts can be added
        // without changing this test.
        for (const auto &h : lab->hosts()) {
            versions << h->versionText();
            noHyperV = noHyperV || !h->hasHyperV();
            unreachable = unreachable || !h->reachable();
        }
        // These are the five versions of the namespace table above, so the default lab covers each
        // mix of v1 and v2.
        for (const char *v : {"6.0.6002", "6.1.7601", "6.2.9200", "6.3.9600", "10.0.14393"})
            QVERIFY2(versions.contains(QLatin1String(v)), v);
        QVERIFY(noHyperV);
        QVERIFY(unreachable);

        wmi::ConnectParams p;
        p.server = QStringLiteral(".");
        p.nameSpace = QStringLiteral("root\\cimv2");
        // The result of connect is not kept, so the enumeration has to stay readable after this
        // statement without the caller holding the connection.
        auto rows = lab->connect(p)->execQuery(QStringLiteral("SELECT Version FROM Win32_OperatingSystem"),
                                               QStringLiteral("WQL"), 48);
        QCOMPARE(column(drain(*rows), QStringLiteral("Version")), QStringList{QStringLiteral("6.3.9600")});
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc file has to be included
// after it.
CORVANA_TEST(HostDirectoryTest)
#include "HostDirectoryTest.moc"
