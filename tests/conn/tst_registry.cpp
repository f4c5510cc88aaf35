// The host's registry and remote processes through the simulated hosts' StdRegProv and
// Win32_Process.
#include "support/TestRegistry.h"

#include "core/hosts/HostError.h"

#include "ConnLab.h"

#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"

#include <QJsonDocument>
#include <QTest>

using namespace conntest;
using hostsim::CallKind;
namespace reg = hostsim::reg;

namespace {
// Written without a hive, as the host's registry calls take it. The JSON below names the same path
// in full under HKEY_LOCAL_MACHINE, so the two must be changed together.
const QString kKey = QStringLiteral("Software\\Zendrik\\Corvana\\Pellinor");

// Each case needs something here: a reference that expands, one that names no variable, a plain
// string, two subkeys, and a key with neither values nor subkeys.
const char *kRegistryJson = R"({
  "registry": {
    "HKEY_LOCAL_MACHINE\\Software\\Zendrik\\Corvana\\Pellinor": {
      "Assignment1": { "type": "REG_EXPAND_SZ", "value": "Disk=%SystemRoot%\\disk1.vhd,Mode=1" },
      "Assignment2": { "type": "REG_EXPAND_SZ", "value": "Keep %NOSUCHVAR% as it is" },
      "Plain": "text"
    },
    "HKEY_LOCAL_MACHINE\\Software\\Zendrik\\Corvana\\Pellinor\\Sub1": {},
    "HKEY_LOCAL_MACHINE\\Software\\Zendrik\\Corvana\\Pellinor\\Sub2": {},
    "HKEY_LOCAL_MACHINE\\Software\\Empty": {}
  }
})";
} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so a case may
// delete values or cut the host off without spoiling the next.
class TstRegistry : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    // The simulated machine itself, not the whole lab (that is f->lab). Tests hold its mutex while
    // they look into its registry, files or processes directly.
    std::shared_ptr<hostsim::Host> lab;
    // The console's item for the same machine. Calls go in through this one, and their effect is
    // then checked on the simulated one.
    std::shared_ptr<THyperVServerItem> host;

private slots:
    void init()
    {
        // The fixture comes first because it holds the lab that HV1 is added to; HV1 has its
        // registry before the console's item for it is made.
        f = std::make_unique<Fixture>();
        lab = f->lab->addHost(hostConfig("HV1", "6.1.7601"));
        hostsim::loadHostModel(*lab, QJsonDocument::fromJson(kRegistryJson).object());
        host = f->host("HV1");
    }
    void cleanup()
    {
        // Released in the reverse order of init(), so neither pointer outlives the fixture it came
        // from.
        host.reset();
        lab.reset();
        f.reset();
    }

    void lists_data()
    {
        QTest::addColumn<bool>("values");
        QTest::addColumn<QString>("key");
        // What the call is expected to add to a list that already holds an entry, not the whole
        // list afterwards.
        QTest::addColumn<QStringList>("appended");
        QTest::newRow("values") << true << kKey << QStringList{"Assignment1", "Assignment2", "Plain"};
        // Subkeys come back as bare names directly under the key, not as full paths.
        QTest::newRow("subkeys") << false << kKey << QStringList{"Sub1", "Sub2"};
        QTest::newRow("key without values") << true << "Software\\Empty" << QStringList{};
        QTest::newRow("key without subkeys") << false << "Software\\Empty" << QStringList{};
        // A missing key gives the same result as an empty one: nothing is added.
        QTest::newRow("missing key, values") << true << "Software\\Missing" << QStringList{};
        QTest::newRow("missing key, subkeys") << false << "Software\\Missing" << QStringList{};
        // Key paths are matched without regard to case, while the value names come back as they
        // were stored.
        QTest::newRow("key in other case") << true << "SOFTWARE\\zendrik\\CORVANA\\pellinor"
                                           << QStringList{"Assignment1", "Assignment2", "Plain"};
    }
    void lists()
    {
        QFETCH(bool, values);
        QFETCH(QString, key);
        QFETCH(QStringList, appended);
        // The entry put in beforehand shows that both calls append and never clear the caller's
        // list, even when the key is missing.
        QStringList keys{"kept"};
        if (values)
            host->GetRegValueNames(key, keys);
        else
            host->GetRegSubKeys(key, keys);
        QCOMPARE(keys, QStringList{"kept"} + appended);
    }

    void readValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // The host expands the stored text on reading: %SystemRoot% becomes C:\Windows, and the
        // rest of the value stays as it was.
        QTest::newRow("expanded") << kKey << "Assignment1" << "Disk=C:\\Windows\\disk1.vhd,Mode=1";
        QTest::newRow("undefined reference kept") << kKey << "Assignment2" << "Keep %NOSUCHVAR% as it is";
        // A missing value, like a missing key in the next row, reads as an empty string and does
        // not throw.
        QTest::newRow("missing value") << kKey << "Assignment9" << "";
        QTest::newRow("missing key") << "Software\\Missing" << "Assignment1" << "";
    }
    void readValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(host->GetRegStr(key, name), text);
    }

    void writeCreatesTheKey()
    {
        const QString key = QStringLiteral("Software\\Zendrik\\New\\Deeper");
        // Neither New nor Deeper exists yet, so the write has to make the key before it can set
        // the value.
        QVERIFY(host->SetRegStr(key, "Value", "%SystemDrive%\\x"));
        QCOMPARE(host->GetRegStr(key, "Value"), QStringLiteral("C:\\x"));
        // Written as an expandable string: the reference is stored, not its expansion.
        std::lock_guard lock(lab->mutex());
        const hostsim::RegistryKey *k = lab->registry().find(reg::LocalMachine, key);
        QVERIFY(k);
        QCOMPARE(k->value("Value")->type, reg::ExpandSz);
        QCOMPARE(k->value("Value")->text, QStringLiteral("%SystemDrive%\\x"));
    }

    void writeReplacesAValue()
    {
        QVERIFY(host->SetRegStr(kKey, "Assignment1", "Disk=D:\\d.vhdx"));
        QCOMPARE(host->GetRegStr(kKey, "Assignment1"), QStringLiteral("Disk=D:\\d.vhdx"));
        QStringList names;
        host->GetRegValueNames(kKey, names);
        // The name must be listed once: a second write replaces the value and adds no duplicate.
        QCOMPARE(names.count("Assignment1"), 1);
    }

    void deleteTellsWhetherItDid()
    {
        QVERIFY(host->DelRegValue(kKey, "Assignment2"));
        QCOMPARE(host->GetRegStr(kKey, "Assignment2"), QString());
        // The same delete again now fails, since the value went with the first one.
        QVERIFY(!host->DelRegValue(kKey, "Assignment2"));
        QVERIFY(!host->DelRegValue("Software\\Missing", "Assignment1"));
    }

    void unreachableHostFailsQuietly()
    {
        // From here the registry calls report failure by an untouched list, an empty string or
        // false; an exception would fail the test.
        lab->setReachable(false);
        QStringList keys;
        host->GetRegValueNames(kKey, keys);
        host->GetRegSubKeys(kKey, keys);
        QVERIFY(keys.isEmpty());
        QCOMPARE(host->GetRegStr(kKey, "Assignment1"), QString());
        QVERIFY(!host->SetRegStr(kKey, "X", "y"));
        QVERIFY(!host->DelRegValue(kKey, "Assignment1"));
    }

    void callsGoToStdRegProvInCimv2WithoutFlags()
    {
        // Emptied so that the counts below cover this one read alone: one connection and one
        // method call.
        f->lab->log().clear();
        QStringList keys;
        host->GetRegValueNames(kKey, keys);
        const auto connects = f->lab->log().of(CallKind::Connect, "HV1");
        QCOMPARE(connects.size(), 1);
        QCOMPARE(connects.front().nameSpace, QStringLiteral("root\\CIMV2"));
        QCOMPARE(connects.front().user, kUser);
        const auto calls = f->lab->log().of(CallKind::Method, "HV1");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.front().method, QStringLiteral("EnumValues"));
        QVERIFY(calls.front().params.contains("sSubKeyName=" + kKey));
    }

    void commandLineReachesCreateWhole()
    {
        // The inner quotes and the spaces in both paths must arrive unchanged, since the line is
        // compared as a whole.
        const QString line = QStringLiteral(R"(cmd /C "dir "C:\Program Files\My App" > "C:\out put.txt"")");
        QCOMPARE(host->CreateRemoteProcess(line), 0);
        std::lock_guard lock(lab->mutex());
        const auto &started = lab->processes().started;
        QCOMPARE(int(started.size()), 1);
        QCOMPARE(started.front().commandLine, line);
        QVERIFY(started.front().currentDirectory.isEmpty());
        QCOMPARE(started.front().showWindow, std::optional<quint16>(0)); // hidden
    }

    // The folder command makes the folder (and the one above it, as MD does) in the host's
    // file store; any other command line changes nothing there.
    void folderCommandMakesTheFolder()
    {
        // Copies the paths out under the lock, so the lists can be compared later without holding
        // it.
        auto paths = [this] {
            std::lock_guard lock(lab->mutex());
            QStringList r;
            for (const hostsim::StoredFile *file : lab->files().all())
                r << file->path;
            return r;
        };
        // The store may hold entries already; taking these away leaves just what the two commands
        // made.
        const QStringList before = paths();
        // The ampersand stands inside the quoted path, so it belongs to the folder's name and does
        // not split the command: one folder "New & Odd" is expected.
        QCOMPARE(host->CreateRemoteProcess(QStringLiteral(R"(cmd /C "MD """C:\Data\New & Odd"""")")), 0);
        QCOMPARE(host->CreateRemoteProcess(QStringLiteral(R"(cmd /C "dir C:\")")), 0);
        QStringList made = paths();
        for (const QString &p : before)
            made.removeOne(p);
        QCOMPARE(made, (QStringList{R"(C:\Data)", R"(C:\Data\New & Odd)"}));
        std::lock_guard lock(lab->mutex());
        // Found by a lower-case path too, and marked as a folder rather than a file.
        QVERIFY(lab->files().find(QStringLiteral(R"(c:\data\new & odd)"))->folder);
    }

    void remoteProcessFailureReachesTheCaller()
    {
        lab->setReachable(false);
        // Unlike the registry calls, starting a process on an unreachable host throws, so callers
        // must be ready to catch it.
        QVERIFY_THROWS_EXCEPTION(wmi::WmiError, host->CreateRemoteProcess(QStringLiteral("cmd /C \"dir\"")));
    }

    // A command line the host refuses gives Create's own result, and the caller hears the
    // host's code with its text.
    void emptyCommandLineIsRefused()
    {
        // Opened before the call so that the error raised during it can be read from here
        // afterwards.
        HostErrorScope errors;
        QCOMPARE(host->CreateRemoteProcess(QString()), 21);
        QCOMPARE(errors.Error().Message(), QStringLiteral("Win32_Process.Create: Invalid parameter (code 21)"));
        std::lock_guard lock(lab->mutex());
        QVERIFY(lab->processes().started.empty());
    }

    // The host answers the code it is set to give: the caller gets it with its text, and
    // nothing is started or made.
    void refusedStartGivesTheHostsCode_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("access denied") << 2u << "Win32_Process.Create: Access denied (code 2)";
        QTest::newRow("insufficient privilege") << 3u << "Win32_Process.Create: Insufficient privilege (code 3)";
        QTest::newRow("unknown failure") << 8u << "Win32_Process.Create: Unknown failure (code 8)";
        QTest::newRow("path not found") << 9u << "Win32_Process.Create: Path not found (code 9)";
    }
    void refusedStartGivesTheHostsCode()
    {
        QFETCH(quint32, code);
        QFETCH(QString, message);
        {
            // The inner block gives the lock back before the process call is made.
            std::lock_guard lock(lab->mutex());
            lab->processes().createReturnValue = code;
        }
        HostErrorScope errors;
        // Without the set code this command would make C:\Refused, so the missing folder below
        // shows that it was never carried out.
        QCOMPARE(host->CreateRemoteProcess(QStringLiteral(R"(cmd /C "MD """C:\Refused"""")")), int(code));
        QCOMPARE(errors.Error().Message(), message);
        std::lock_guard lock(lab->mutex());
        QVERIFY(lab->processes().started.empty());
        QVERIFY(!lab->files().find(QStringLiteral(R"(c:\refused)")));
        lab->processes().createReturnValue.reset();
    }
};

CORVANA_TEST(TstRegistry)
#include "tst_registry.moc"
