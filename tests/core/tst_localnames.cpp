// The local computer's names: the core's four functions over the platform's facts, and the
// facts as this platform's configuration files give them.
#include "support/TestRegistry.h"

#include "core/Corvana.h"
#include "platform/localnames/LocalComputer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using corvana::LocalComputer;

namespace {
// Tests TCorvana's name functions from two sides. The table test installs a FakeComputer whose
// three answers are set freely per row, so it covers the rules that combine them. The other two
// tests write small resolver or Samba configurations into a temporary directory and let
// SystemLocalComputer parse them. LocalComputer::setInstance is shared state: a test that goes
// through TCorvana sets it before the first call, and cleanup() takes it away again.
class FakeComputer final : public LocalComputer {
public:
    QString name, domain;
    // Empty means the question could not be answered, which is a different case from a Join whose
    // status is Unjoined.
    std::optional<Join> join;
    QString computerName() const override { return name; }
    QString dnsDomain() const override { return domain; }
    std::optional<Join> joinInformation() const override { return join; }
};

// The QFile closes as the function returns, so the reader finds the whole text on disk. The path
// is good as long as the caller's QTemporaryDir lives.
QString write(const QTemporaryDir &dir, const char *name, const QString &text)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    return path;
}
} // namespace

class TstLocalNames : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each data row too, even when a failed QCOMPARE left the test early,
    // so no fake reaches the next row.
    void cleanup() { LocalComputer::setInstance(nullptr); }

    void names_data()
    {
        using S = LocalComputer::JoinStatus;
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("joinStatus"); // -1: the join state cannot be asked
        QTest::addColumn<QString>("joinName");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("joined");
        QTest::newRow("no domain: the bare name") << "HVHOST" << "" << int(S::Workgroup) << "WORKGROUP" << "HVHOST" << "";
        // "HVHOST" has no dot, so "." and the DNS domain are appended. The joined column takes the
        // join name CORP, not the DNS domain.
        QTest::newRow("a domain qualifies it") << "HVHOST" << "corp.example" << int(S::Domain) << "CORP"
                                               << "HVHOST.corp.example" << "CORP";
        QTest::newRow("a dotted name stays") << "hvhost.lab.test" << "corp.example" << int(S::Domain) << "CORP"
                                             << "hvhost.lab.test" << "CORP";
        // The DNS domain and the join are separate facts: the suffix still qualifies the name,
        // while the workgroup's name is not reported as a domain.
        QTest::newRow("a workgroup gives no domain") << "HVHOST" << "corp.example" << int(S::Workgroup) << "WORKGROUP"
                                                     << "HVHOST.corp.example" << "";
        QTest::newRow("not joined") << "HVHOST" << "" << int(S::Unjoined) << "" << "HVHOST" << "";
        QTest::newRow("join state unknown") << "HVHOST" << "" << -1 << "" << "HVHOST" << "";
        // An empty name must not become ".corp.example"; the join name does not depend on it.
        QTest::newRow("no name read: nothing to qualify") << "" << "corp.example" << int(S::Domain) << "CORP" << "" << "CORP";
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, domain);
        QFETCH(int, joinStatus);
        QFETCH(QString, joinName);
        QFETCH(QString, full);
        QFETCH(QString, joined);
        auto fake = std::make_shared<FakeComputer>();
        fake->name = name;
        fake->domain = domain;
        // The status travels as an int so that -1 can stand beside the enumerators; for -1 the
        // optional stays empty.
        if (joinStatus >= 0)
            fake->join = LocalComputer::Join{LocalComputer::JoinStatus(joinStatus), joinName};
        LocalComputer::setInstance(fake);
        QCOMPARE(TCorvana::ComputerName(), name);
        QCOMPARE(TCorvana::GetLocalComputerDomainName(), domain);
        QCOMPARE(TCorvana::GetFullQComputerName(), full);
        QCOMPARE(TCorvana::GetLocalComputerDomainName2(), joined);
    }

    void resolverDomain_data()
    {
        QTest::addColumn<QString>("config"); // empty: no file
        QTest::addColumn<QString>("domain");
        QTest::newRow("no file") << "" << "";
        QTest::newRow("nameservers only") << "nameserver 10.0.0.1\n" << "";
        QTest::newRow("domain") << "nameserver 10.0.0.1\ndomain corp.example\n" << "corp.example";
        QTest::newRow("search list: its first") << "search lab.test corp.example\n" << "lab.test";
        // Position in the file decides, not the keyword: the later search line replaces the
        // earlier domain line.
        QTest::newRow("the last one wins") << "domain corp.example\nsearch lab.test\n" << "lab.test";
        QTest::newRow("the root domain is none") << "domain .\n" << "";
        QTest::newRow("comments") << "# domain old.example\ndomain corp.example ; set by DHCP\n" << "corp.example";
    }
    void resolverDomain()
    {
        QFETCH(QString, config);
        QFETCH(QString, domain);
        QTemporaryDir dir;
        corvana::SystemLocalComputer::Files files;
        // An empty config names a path that was never created in the fresh directory; the expected
        // answer is then an empty domain, not an error.
        files.resolverConfig = config.isEmpty() ? dir.filePath(QStringLiteral("missing")) : write(dir, "resolv.conf", config);
        QCOMPARE(corvana::SystemLocalComputer(files).dnsDomain(), domain);
    }

    void sambaMembership_data()
    {
        QTest::addColumn<QString>("config"); // empty: no file
        QTest::addColumn<QString>("joined");
        QTest::newRow("no Samba") << "" << "";
        QTest::newRow("a workgroup") << "[global]\n   workgroup = LAB\n   security = user\n" << "";
        // The answer is the short name from workgroup, not the realm.
        QTest::newRow("an AD member") << "[global]\n   workgroup = CORP\n   realm = CORP.EXAMPLE\n   security = ADS\n" << "CORP";
        QTest::newRow("an NT4 domain member") << "[global]\nworkgroup = OLDDOM\nsecurity = domain\n" << "OLDDOM";
        // Sections must be kept apart: read without them, "security = ads" would make LAB look
        // like a joined domain.
        QTest::newRow("a share's setting is not the computer's")
            << "[global]\nworkgroup = LAB\n[share]\nsecurity = ads\n" << "";
    }
    void sambaMembership()
    {
        QFETCH(QString, config);
        QFETCH(QString, joined);
        QTemporaryDir dir;
        corvana::SystemLocalComputer::Files files;
        files.sambaConfig = config.isEmpty() ? dir.filePath(QStringLiteral("missing")) : write(dir, "smb.conf", config);
        // Going through TCorvana covers the whole way from the file's text over joinInformation()
        // to the reported name.
        LocalComputer::setInstance(std::make_shared<corvana::SystemLocalComputer>(files));
        QCOMPARE(TCorvana::GetLocalComputerDomainName2(), joined);
    }
};

CORVANA_TEST(TstLocalNames)
#include "tst_localnames.moc"
