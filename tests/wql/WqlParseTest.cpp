// The shape of parsed queries, and the queries the platform refuses.
#include "support/TestRegistry.h"

#include "platform/hostsim/wql/Wql.h"
#include "platform/wmi/WmiError.h"

#include <QTest>

using namespace hostsim::wql;

class WqlParseTest : public QObject {
    Q_OBJECT
private slots:
    void select_data();
    void select();
    void associators_data();
    void associators();
    void invalid_data();
    void invalid();
    void referenced();
};

void WqlParseTest::select_data()
{
    // Each row below streams its values in the order of these columns, and QFETCH in select()
    // looks them up by the same name and type. A new column therefore needs a value in every row.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("properties");
    QTest::addColumn<bool>("hasWhere");

    // A star is expected as an empty property list, not as a list holding "*".
    QTest::newRow("star") << "SELECT * FROM Msvm_ComputerSystem" << "Msvm_ComputerSystem" << QStringList{} << false;
    // Keywords are matched in any case, but the class name comes back as it was typed, not in a
    // normalised spelling.
    QTest::newRow("lower case") << "select * from win32_pingStatus where statuscode = 0 and address = \"h\""
                                << "win32_pingStatus" << QStringList{} << true;
    QTest::newRow("list without blanks")
        << "SELECT Caption,Version,LastBootUpTime FROM Win32_OperatingSystem" << "Win32_OperatingSystem"
        << QStringList{"Caption", "Version", "LastBootUpTime"} << false;
    QTest::newRow("list with blanks") << "SELECT  Name , FileSize,CreationDate FROM CIM_DataFile Where Drive=\"c:\""
                                      << "CIM_DataFile" << QStringList{"Name", "FileSize", "CreationDate"} << true;
    // The C++ literal 'Sys\\'tem' reaches the parser as 'Sys\'tem'. The escaped quote belongs to
    // the text, which ends at the quote after "tem"; ending it earlier would leave stray words and
    // fail the parse.
    QTest::newRow("blanks and line breaks")
        << "  SELECT\t*\r\nFROM  Win32_NTLogEvent Where Logfile = 'Sys\\'tem' AND (Recordnumber > 5)  "
        << "Win32_NTLogEvent" << QStringList{} << true;
    QTest::newRow("two blanks before WHERE") << "SELECT * FROM Msvm_MemorySettingData  WHERE InstanceID LIKE \"%a%\" "
                                             << "Msvm_MemorySettingData" << QStringList{} << true;
    QTest::newRow("no blank after =") << "SELECT * FROM MSVM_Processor WHERE Name =\"x\""
                                      << "MSVM_Processor" << QStringList{} << true;
    QTest::newRow("system property") << "SELECT __PATH FROM __Namespace" << "__Namespace" << QStringList{"__PATH"}
                                     << false;
}

void WqlParseTest::select()
{
    QFETCH(QString, text);
    QFETCH(QString, className);
    QFETCH(QStringList, properties);
    QFETCH(bool, hasWhere);
    const Query q = parse(text);
    // get_if gives null when the variant holds the other kind of query, and the QVERIFY that
    // follows leaves the test before the pointer is used.
    const auto *s = std::get_if<SelectQuery>(&q);
    QVERIFY(s);
    QCOMPARE(s->className, className);
    QCOMPARE(s->properties, properties);
    // Only the presence of a condition is compared here, not its tree.
    QCOMPARE(bool(s->where), hasWhere);
}

void WqlParseTest::associators_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    // select() style columns would need six strings here, so one list carries them; its order has
    // to match the list built as "got" in associators(), and an absent keyword is an empty string.
    QTest::addColumn<QStringList>("values"); // assoc, result, resultRole, role, reqQ, reqAssocQ
    QTest::addColumn<bool>("classDefsOnly");

    QTest::newRow("no WHERE") << R"(ASSOCIATORS OF {Win32_LogicalDisk.DeviceID="C:"})"
                              << R"(Win32_LogicalDisk.DeviceID="C:")" << QStringList{"", "", "", "", "", ""} << false;
    QTest::newRow("assoc and result")
        << R"(ASSOCIATORS OF {Msvm_ComputerSystem.CreationClassName="Msvm_ComputerSystem",Name="A"} WHERE AssocClass = Msvm_SettingsDefineState ResultClass = Msvm_VirtualSystemSettingData)"
        << R"(Msvm_ComputerSystem.CreationClassName="Msvm_ComputerSystem",Name="A")"
        << QStringList{"Msvm_SettingsDefineState", "Msvm_VirtualSystemSettingData", "", "", "", ""} << false;
    // A brace inside quoted text does not close the path: both the one after the escaped quote and
    // the one in 'c}' are skipped, and the path ends at the brace after the last single quote. Its
    // backslashes are kept as written, since the path is expected back unprocessed.
    QTest::newRow("braces and quotes inside the path")
        << R"(associators of {\\HOST\root\cimv2:X.Name="a\"}b{",Id='c}'} where resultclass=Y)"
        << R"(\\HOST\root\cimv2:X.Name="a\"}b{",Id='c}')" << QStringList{"", "Y", "", "", "", ""} << false;
    // The query names the keywords in a different order from the expected list, so a parser that
    // filled the fields by position would fail here.
    QTest::newRow("every keyword, any order")
        << "ASSOCIATORS OF {X=@} WHERE RequiredAssocQualifier = Association Role = Antecedent "
           "requiredQualifier = Dynamic ResultRole = Dependent ResultClass = Win32_Directory AssocClass = Win32_A"
        << "X=@" << QStringList{"Win32_A", "Win32_Directory", "Dependent", "Antecedent", "Dynamic", "Association"}
        << false;
    // Blanks next to the braces are dropped from the path. ClassDefsOnly is a bare flag without
    // "=", and AssocClass may follow it, whereas ResultClass may not, as invalid_data() checks.
    QTest::newRow("ClassDefsOnly") << "ASSOCIATORS OF {  X.Id=1  } WHERE ClassDefsOnly AssocClass = A" << "X.Id=1"
                                   << QStringList{"A", "", "", "", "", ""} << true;
}

void WqlParseTest::associators()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    QFETCH(QStringList, values);
    QFETCH(bool, classDefsOnly);
    const Query q = parse(text);
    const auto *a = std::get_if<AssociatorsQuery>(&q);
    QVERIFY(a);
    QCOMPARE(a->objectPath, path);
    const QStringList got{a->assocClass,        a->resultClass, a->resultRole, a->role, a->requiredQualifier,
                          a->requiredAssocQualifier};
    QCOMPARE(got, values);
    QCOMPARE(a->classDefsOnly, classDefsOnly);
    // An associators query names no properties to look up, so the function has to return an empty
    // list for this alternative too.
    QVERIFY(referencedProperties(q).isEmpty());
}

void WqlParseTest::invalid_data()
{
    QTest::addColumn<QString>("text");
    // These rows need no column for the outcome, because invalid() expects the same error code and
    // message prefix for each of them.
    auto row = [](const char *tag, const QString &text) { QTest::newRow(tag) << text; };
    // The prefix is correct up to and including WHERE, so a row built on it is refused for what
    // follows. Used alone, it is the case of a missing condition.
    const QString s = QStringLiteral("SELECT * FROM X WHERE ");

    row("empty", "");
    row("blank", "   \t ");
    row("SELECT alone", "SELECT");
    row("no FROM", "SELECT * X");
    row("FROM without class", "SELECT * FROM");
    row("no select list", "SELECT FROM X");
    row("star and a name", "SELECT *, Name FROM X");
    row("dangling comma", "SELECT Name, FROM X");
    row("missing comma", "SELECT Name Caption FROM X");
    row("keyword as class", "SELECT * FROM Where");
    row("trailing garbage", "SELECT * FROM X garbage");
    row("other statement", "DELETE FROM X");
    row("REFERENCES OF", "REFERENCES OF {X.Id=1}");
    row("WHERE without condition", s);
    row("unbalanced open", s + "(A = 1");
    row("unbalanced close", s + "A = 1)");
    row("empty parentheses", s + "()");
    row("garbage after condition", s + "A = 1 B = 2");
    row("semicolon", s + "A = 1;");
    row("unterminated double", s + "A = \"abc");
    // A double quote does not close a text opened by a single one, so this text runs to the end of
    // the query.
    row("unterminated single", s + "A = 'abc\"");
    // The parser sees 'abc\' here: the backslash takes the last quote into the text and nothing is
    // left to close it.
    row("escaped closing quote", s + "A = 'abc\\'");
    // After C++ unescaping the text is "C:\Windows", and \W is not an accepted escape. The parser
    // refuses it instead of keeping the backslash.
    row("unknown escape", s + "A = \"C:\\Windows\"");
    row("double equals", s + "A == 1");
    row("bang alone", s + "A ! 1");
    row("no right side", s + "A =");
    row("no left side", s + "= 1");
    row("two constants", s + "1 = 1");
    row("no operator", s + "A 1");
    row("IS with a number", s + "DriveType IS 5");
    row("IS NOT with a text", s + "FileSystem IS NOT \"NTFS\"");
    row("IS on a constant", s + "5 IS NULL");
    // A test for null has to be written with IS. The rows above show the reverse rule, that IS
    // takes no number or text.
    row("compare with NULL", s + "A = NULL");
    row("LIKE a number", s + "A LIKE 5");
    row("LIKE on a constant", s + "'a' LIKE A");
    row("NOT LIKE order", s + "A NOT LIKE 'b'");
    row("AND at the end", s + "A = 1 AND");
    row("OR OR", s + "A = 1 OR OR B = 2");
    row("NOT alone", s + "NOT");
    row("number with letters", s + "A = 12abc");
    // This is 2^64, one above the largest unsigned 64-bit value; the validation test accepts
    // 18446744073709551615. The next row is one below -2^63, the smallest signed value, so numbers
    // must be refused rather than wrapped or rounded.
    row("number out of range", s + "A = 18446744073709551616");
    row("negative out of range", s + "A = -9223372036854775809");
    row("stray character", s + "A = 1 # x");
    row("ASSOCIATORS without OF", R"(ASSOCIATORS {X.Name="a"})");
    row("path without braces", R"(ASSOCIATORS OF X.Name="a")");
    row("unterminated path", R"(ASSOCIATORS OF {X.Name="a"})" + QStringLiteral("{"));
    // The quote is never closed, so the brace counts as part of the text and the path has no end.
    row("unclosed brace", R"(ASSOCIATORS OF {X.Name="a})");
    row("empty path", "ASSOCIATORS OF {  }");
    row("associators WHERE alone", "ASSOCIATORS OF {X=@} WHERE");
    row("keyword without =", "ASSOCIATORS OF {X=@} WHERE AssocClass Y");
    row("AND between keywords", "ASSOCIATORS OF {X=@} WHERE AssocClass = Y AND ResultClass = Z");
    row("comma between keywords", "ASSOCIATORS OF {X=@} WHERE AssocClass = Y, ResultClass = Z");
    row("other operator", "ASSOCIATORS OF {X=@} WHERE AssocClass <> Y");
    row("quoted class", "ASSOCIATORS OF {X=@} WHERE AssocClass = \"Y\"");
    row("keyword twice", "ASSOCIATORS OF {X=@} WHERE AssocClass = Y AssocClass = Z");
    row("unknown keyword", "ASSOCIATORS OF {X=@} WHERE Foo = Y");
    // The two keywords exclude each other, and both orders are listed so that the check cannot
    // depend on which one is read first.
    row("ClassDefsOnly with ResultClass", "ASSOCIATORS OF {X=@} WHERE ClassDefsOnly ResultClass = Z");
    row("ResultClass with ClassDefsOnly", "ASSOCIATORS OF {X=@} WHERE ResultClass = Z ClassDefsOnly");
    row("garbage after path", "ASSOCIATORS OF {X=@} junk");
}

void WqlParseTest::invalid()
{
    QFETCH(QString, text);
    try {
        // The result is dropped because only the exception matters. QFAIL is reached when parse()
        // returns normally, and an exception of another type is not caught here, so it cannot pass
        // for a refusal.
        parse(text);
        QFAIL("the query was accepted");
    } catch (const wmi::WmiError &e) {
        // QCOMPARE needs both sides to have one type, hence the cast of the constant.
        QCOMPARE(e.code(), quint32(wmi::wbem::InvalidQuery));
        QVERIFY2(e.message().startsWith(QLatin1String("Invalid query")), qPrintable(e.message()));
    }
}

void WqlParseTest::referenced()
{
    // Names are listed in order of first use and compared without regard to case: NAME in the
    // condition adds nothing after Name in the select list, and caption keeps its spelling. The
    // condition reaches into parentheses and NOT (Temp, Note), to the right side of a comparison
    // (5 < Count) and to both sides of Left = Right, while constants such as 'a' and 5 are left
    // out.
    const Query q = parse(QStringLiteral(
        "SELECT Name, caption FROM X WHERE NAME = 'a' AND (Temp > 1 OR NOT Note IS NULL) AND 5 < Count "
        "AND Tags LIKE 'a%' AND Left = Right"));
    QCOMPARE(referencedProperties(q),
             (QStringList{"Name", "caption", "Temp", "Note", "Count", "Tags", "Left", "Right"}));
    // A star contributes no names, so callers get an empty list for it, not the properties of the
    // class.
    QCOMPARE(referencedProperties(parse(QStringLiteral("SELECT * FROM X"))), QStringList{});
}

CORVANA_TEST(WqlParseTest)
#include "WqlParseTest.moc"
