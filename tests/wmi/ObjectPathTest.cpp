// Object path text: printing with the platform's escaping, parsing back, refusing bad text.
#include "support/TestRegistry.h"

#include "platform/wmi/ObjectPath.h"
#include "platform/wmi/WmiError.h"

#include <QTest>
#include <limits>

using namespace wmi;

using Keys = QVector<QPair<QString, WmiValue>>;

// Checks ObjectPath in both directions with the same rows, then its lookup and comparison, then
// the texts that parse() must refuse. The texts are C++ literals, so each backslash in a path
// appears here at least twice.
class ObjectPathTest : public QObject {
    Q_OBJECT

private slots:
    // Each row: a path built from parts, its text, and the parts parsed back from the text.
    void printAndParse_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<QString>("className");
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<bool>("singleton");
        QTest::addColumn<QString>("text");

        QTest::newRow("full path, two keys")
            << "HOST1" << "root\\virtualization" << "Msvm_ComputerSystem"
            << Keys{{"CreationClassName", WmiValue("Msvm_ComputerSystem")}, {"Name", WmiValue("9A1B-22")}} << false
            << "\\\\HOST1\\root\\virtualization:Msvm_ComputerSystem.CreationClassName=\"Msvm_ComputerSystem\",Name=\"9A1B-22\"";
        // With no server the text starts at the namespace, without the leading double backslash.
        QTest::newRow("namespace without server")
            << "" << "root\\cimv2" << "Win32_Service" << Keys{{"Name", WmiValue("W32Time")}} << false
            << "root\\cimv2:Win32_Service.Name=\"W32Time\"";
        // The value C:\dir\"q".txt needs two escapes: a backslash is doubled and a quote gets a
        // backslash before it. The \" after dir therefore becomes three backslashes and a quote.
        QTest::newRow("backslashes and quotes escaped")
            << "" << "" << "CIM_DataFile" << Keys{{"Name", WmiValue("C:\\dir\\\"q\".txt")}} << false
            << "CIM_DataFile.Name=\"C:\\\\dir\\\\\\\"q\\\".txt\"";
        QTest::newRow("instance id with backslash")
            << "" << "" << "Msvm_ResourceAllocationSettingData"
            << Keys{{"InstanceID", WmiValue("Microsoft:GUID\\83F8638B\\0\\0\\D")}} << false
            << "Msvm_ResourceAllocationSettingData.InstanceID=\"Microsoft:GUID\\\\83F8638B\\\\0\\\\0\\\\D\"";
        // Inside quotes the comma, equals sign, colon and braces are plain text, so the parser
        // must not split there.
        QTest::newRow("separators inside a value")
            << "" << "" << "C" << Keys{{"K", WmiValue("a,b=c:d@{}")}} << false << "C.K=\"a,b=c:d@{}\"";
        // A quoted empty value is valid, unlike the missing value in malformed_data.
        QTest::newRow("empty string key") << "" << "" << "C" << Keys{{"K", WmiValue("")}} << false << "C.K=\"\"";
        // Numbers stand without quotes. The last key is the largest 64-bit unsigned value, which a
        // parser going through a signed type would lose.
        QTest::newRow("numeric keys")
            << "" << "" << "Win32_NTLogEvent"
            << Keys{{"Logfile", WmiValue("System")}, {"RecordNumber", WmiValue(qint64(-5))},
                    {"Big", WmiValue(std::numeric_limits<quint64>::max())}}
            << false << "Win32_NTLogEvent.Logfile=\"System\",RecordNumber=-5,Big=18446744073709551615";
        QTest::newRow("boolean key") << "" << "" << "C" << Keys{{"Flag", WmiValue(true)}} << false << "C.Flag=TRUE";
        // A key with an empty name is printed straight after the class, with no dot and no name.
        QTest::newRow("unnamed key") << "" << "" << "Win32_LogicalDisk" << Keys{{"", WmiValue("C:")}} << false
                                     << "Win32_LogicalDisk=\"C:\"";
        QTest::newRow("singleton") << "" << "root\\cimv2" << "Win32_WMISetting" << Keys{} << true
                                   << "root\\cimv2:Win32_WMISetting=@";
        // No keys and no singleton mark means the path names the class itself, so nothing follows
        // the class name.
        QTest::newRow("class path") << "HOST1" << "root\\cimv2" << "Win32_Process" << Keys{} << false
                                    << "\\\\HOST1\\root\\cimv2:Win32_Process";
        QTest::newRow("bare class") << "" << "" << "Win32_Process" << Keys{} << false << "Win32_Process";
        QTest::newRow("local server") << "." << "root\\cimv2" << "Win32_OperatingSystem" << Keys{} << true
                                      << "\\\\.\\root\\cimv2:Win32_OperatingSystem=@";
        QTest::newRow("non-ASCII value") << "" << "" << "C" << Keys{{"K", WmiValue(QString::fromUtf8("Größe ✓"))}}
                                         << false << QString::fromUtf8("C.K=\"Größe ✓\"");
        // The server's name stands as it is: a quote in it opens no value.
        QTest::newRow("server with a quote")
            << "HV\"Q" << "root\\virtualization\\v2" << "Msvm_ComputerSystem" << Keys{{"Name", WmiValue("A1")}}
            << false << "\\\\HV\"Q\\root\\virtualization\\v2:Msvm_ComputerSystem.Name=\"A1\"";
        QTest::newRow("non-ASCII server") << QString::fromUtf8("HV-Zürich") << "root\\cimv2" << "Win32_Process"
                                          << Keys{} << false << QString::fromUtf8("\\\\HV-Zürich\\root\\cimv2:Win32_Process");
    }
    // Prints the parts, parses the expected text and prints the result again, so a mistake made
    // the same way in printing and parsing still shows against the fixed text.
    void printAndParse()
    {
        QFETCH(QString, server);
        QFETCH(QString, nameSpace);
        QFETCH(QString, className);
        QFETCH(Keys, keys);
        QFETCH(bool, singleton);
        QFETCH(QString, text);

        ObjectPath p;
        p.server = server;
        p.nameSpace = nameSpace;
        p.className = className;
        p.keys = keys;
        p.singleton = singleton;
        QCOMPARE(p.path(), text);

        const ObjectPath back = ObjectPath::parse(text);
        QCOMPARE(back.server, server);
        QCOMPARE(back.nameSpace, nameSpace);
        QCOMPARE(back.className, className);
        QCOMPARE(back.singleton, singleton);
        // The sizes must agree before the loop, because a failed QCOMPARE leaves the function and
        // so keeps back.keys[i] within range.
        QCOMPARE(back.keys.size(), keys.size());
        for (int i = 0; i < keys.size(); ++i) {
            QCOMPARE(back.keys[i].first, keys[i].first);
            // Values are compared as text, so the test does not fix which numeric type the parser
            // picks for an unquoted number.
            QCOMPARE(back.keys[i].second.toString(), keys[i].second.toString());
        }
        QCOMPARE(back.path(), text);
        QVERIFY(back.sameObject(p));
    }

    // In the path text the value is a\\b. relPath() keeps that escaping, while key() returns the
    // plain a\b. Key names are found whatever their case, and an unknown key gives a null value,
    // not an error.
    void relPathDropsServerAndNamespace()
    {
        const ObjectPath p = ObjectPath::parse(QStringLiteral("\\\\H\\root\\cimv2:Win32_Service.Name=\"a\\\\b\""));
        QCOMPARE(p.relPath(), QStringLiteral("Win32_Service.Name=\"a\\\\b\""));
        QCOMPARE(p.key(QStringLiteral("NAME")).toString(), QStringLiteral("a\\b"));
        QVERIFY(p.key(QStringLiteral("Other")).isNull());
    }

    // Forward slashes are taken as separators, and the namespace comes back in the backslash form.
    void forwardSlashesAreAccepted()
    {
        const ObjectPath p = ObjectPath::parse(QStringLiteral("//H/root/virtualization:Msvm_X.K=\"v\""));
        QCOMPARE(p.server, QStringLiteral("H"));
        QCOMPARE(p.nameSpace, QStringLiteral("root\\virtualization"));
    }

    // Case is ignored in the class, the key name and the key value alike; another letter in the
    // value or another class makes a different object.
    void sameObjectIgnoresCase()
    {
        const ObjectPath a = ObjectPath::parse(QStringLiteral("Msvm_ComputerSystem.Name=\"abc\""));
        QVERIFY(a.sameObject(ObjectPath::parse(QStringLiteral("MSVM_COMPUTERSYSTEM.NAME=\"ABC\""))));
        QVERIFY(!a.sameObject(ObjectPath::parse(QStringLiteral("Msvm_ComputerSystem.Name=\"abd\""))));
        QVERIFY(!a.sameObject(ObjectPath::parse(QStringLiteral("Msvm_Other.Name=\"abc\""))));
    }

    // Each row breaks one rule of the syntax, so a row that starts to parse points at the check
    // that was lost.
    void malformed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("empty namespace") << ":Win32_Process";
        QTest::newRow("server without namespace") << "\\\\HOST:Win32_Process";
        // The only colon stands inside the quoted value. It must not count as the end of a
        // namespace, or the path would seem to have one.
        QTest::newRow("server, then no namespace before a key") << "\\\\HOST\\C.K=\"a:b\"";
        QTest::newRow("empty class after namespace") << "root\\cimv2:";
        QTest::newRow("no class") << ".Name=\"x\"";
        QTest::newRow("dot without key") << "C.";
        QTest::newRow("key without value") << "C.Name";
        QTest::newRow("key with empty value") << "C.Name=";
        QTest::newRow("unterminated quote") << "C.Name=\"abc";
        // The last quote is escaped and belongs to the value, so the value is never closed.
        QTest::newRow("escaped closing quote") << "C.Name=\"abc\\\"";
        QTest::newRow("text after a quoted value") << "C.Name=\"a\"b";
        QTest::newRow("trailing comma") << "C.Name=\"a\",";
        QTest::newRow("empty key name") << "C.=\"a\"";
        // Without quotes a value must be a number, a boolean or the like; a plain word is refused.
        QTest::newRow("unquoted word") << "C.Name=abc";
        QTest::newRow("unquoted empty value") << "C.Name=,K=1";
        // An unnamed key has to be the only key of its path.
        QTest::newRow("unnamed key then more") << "C=\"a\",K=\"b\"";
        QTest::newRow("junk after singleton") << "C=@x";
        QTest::newRow("space in class") << "Win32 Process";
        QTest::newRow("bad separator") << "C;Name=\"a\"";
    }
    // It is not enough that parsing fails: every row must raise WmiError with the one code for a
    // bad path, so callers can tell it from other errors.
    void malformed()
    {
        QFETCH(QString, text);
        try {
            ObjectPath::parse(text);
            QFAIL("parsed");
        } catch (const WmiError &e) {
            QCOMPARE(e.code(), quint32(wbem::InvalidObjectPath));
        }
    }
};

CORVANA_TEST(ObjectPathTest)
#include "ObjectPathTest.moc"
