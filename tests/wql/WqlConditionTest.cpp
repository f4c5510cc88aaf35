// WHERE conditions evaluated over one row that holds a property of every CIM type.
#include "support/TestRegistry.h"
#include "WqlFixture.h"

#include "platform/hostsim/wql/Wql.h"

#include <QTest>
#include <thread>

using namespace hostsim::wql;

namespace {
// Evaluates WQL conditions against one fixed row from wqltest::item() and compares the outcome
// with true or false. The function below completes a condition to a SELECT statement, parses it
// and hands out the condition tree; std::get throws if the result is another kind of query. The
// table covers operators, conversions and null, one condition per row. The last two slots evaluate
// one parsed condition over rows with different layouts, first in turn and then from several
// threads, so nothing remembered from one row may spoil the next.
std::shared_ptr<const Condition> where(const QString &condition)
{
    const Query q = parse(QStringLiteral("SELECT * FROM Test_Item WHERE ") + condition);
    return std::get<SelectQuery>(q).where;
}
} // namespace

class WqlConditionTest : public QObject {
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void rowsWithOtherLayouts();
    void sharedAcrossThreads();
};

void WqlConditionTest::matches_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("expected");
    // The condition is part of the row name because the tags repeat. It is passed as an argument
    // and not as the format, so the percent signs of LIKE patterns are not read as format codes.
    auto row = [](const char *tag, const QString &condition, bool expected) {
        QTest::addRow("%s: %s", tag, qPrintable(condition)) << condition << expected;
    };

    // NOT binds tighter than AND, AND tighter than OR; a left-to-right reading gives the
    // opposite result in each of these.
    row("precedence", "EventType = 1 OR Name = 'x' AND RecordNumber = 0", true);
    row("precedence", "Name = 'x' AND RecordNumber = 0 OR EventType = 1", true);
    // EventType is 1 and RecordNumber is 150, so this is false AND false. If NOT covered the whole
    // expression, it would be true.
    row("precedence", "NOT EventType = 1 AND RecordNumber = 0", false);
    row("precedence", "NOT EventType = 1 OR RecordNumber = 150", true);
    // The brackets turn the first row around: true AND false gives false.
    row("precedence", "(EventType = 1 OR Name = 'x') AND RecordNumber = 0", false);
    row("precedence", "NOT (EventType = 1 AND RecordNumber = 0)", true);
    row("precedence", "NOT NOT EventType = 1", true);
    row("precedence", "((EventType = 1)) AND (NOT (Name = 'x'))", true);
    row("precedence", "EventType = 2 OR EventType = 3 OR EventType = 1", true);

    // Case: keywords, property names and string values.
    row("case", "eventtype = 1 and not RECORDNUMBER = 0", true);
    row("case", "Name = 'ALPHA-01'", true);
    row("case", "name = \"alpha-01\"", true);
    row("case", "Name <> 'alpha-01'", false);
    // Names that differ only in case count as equal, so both <= and >= hold for them.
    row("case", "Name <= 'ALPHA-01'", true);
    row("case", "Name >= 'alpha-01'", true);
    row("case", "Name < 'alpha-02'", true);
    row("case", "Name > 'ALPHA-00'", true);
    row("case", "Name < 'BETA'", true);

    // Quoted numbers against integer and real properties; constants on the left.
    row("coercion", "EventType = \"1\"", true);
    row("coercion", "EventType = '1'", true);
    row("coercion", "RecordNumber > \"100\"", true);
    row("coercion", "RecordNumber < \"100\"", false);
    // A quoted number is read as a real where it has a decimal point, so '150.0' equals the
    // integer 150.
    row("coercion", "RecordNumber = '150.0'", true);
    row("coercion", "EventType = 1.0", true);
    // Quoted text that is no number makes the comparison false, not an error.
    row("coercion", "EventType = \"one\"", false);
    row("coercion", "Temp = \"21.5\"", true);
    row("coercion", "Temp > 21", true);
    row("coercion", "Temp < 21.6", true);
    row("coercion", "Ratio = 0.25", true);
    row("coercion", "Ratio = 2.5e-1", true);
    row("coercion", "Load = 0.1", true);
    row("coercion", "Load = '0.1'", true);
    row("coercion", "Load < 0.2 AND Load > 0.09", true);
    // Reals are compared without a tolerance, so a difference in the eighth decimal counts.
    row("coercion", "Temp = 21.50000001", false);
    // The constant keeps its fraction against an integer property. Cutting it to 1 would make this
    // row true and the next one false.
    row("coercion", "EventType = 1.5", false);
    row("coercion", "EventType < 1.5", true);
    row("coercion", "\"1\" = EventType", true);
    // With the constant on the left the operator keeps its direction: 100 < 150 holds, and so does
    // 150 <= 150 in the next row.
    row("coercion", "100 < RecordNumber", true);
    row("coercion", "150 <= RecordNumber", true);
    row("coercion", "151 <= RecordNumber", false);
    row("coercion", "Slot = 7 AND Name = 'Alpha-01'", true);

    // Integers compare exactly over the whole 64-bit range, signed and unsigned.
    row("integer", "Big = 18446744073709551615", true);
    // As doubles this number and the true value of Big would both round to 2 to the power 64 and
    // look equal.
    row("integer", "Big = 18446744073709551614", false);
    row("integer", "Big = \"18446744073709551615\"", true);
    row("integer", "Big > 9223372036854775807", true);
    // The bits of a signed 64-bit -1 read as unsigned are exactly the value of Big, so the sign
    // has to be looked at before the bits.
    row("integer", "Big = -1", false);
    row("integer", "Big > -1", true);
    row("integer", "Neg = -9223372036854775808", true);
    row("integer", "Neg < 0", true);
    // The two numbers differ by one at the lower limit, where doubles could no longer tell them
    // apart.
    row("integer", "Neg < -9223372036854775807", true);
    row("integer", "Neg < Big", true);
    row("integer", "Small = -5", true);
    row("integer", "Small < -4 AND Small > -6", true);
    row("integer", "Small = +5", false);
    row("integer", "Level = -300", true);
    row("integer", "Level < '-299'", true);
    row("integer", "Offset = -70000", true);
    row("integer", "Offset > \"-70001\" AND Offset < -69999", true);

    // Booleans: TRUE is 1, FALSE is 0; no ordering.
    row("boolean", "Enabled = TRUE", true);
    row("boolean", "Enabled = true", true);
    row("boolean", "Enabled <> FALSE", true);
    row("boolean", "Enabled != TRUE", false);
    row("boolean", "Enabled = 1", true);
    row("boolean", "Enabled = 0", false);
    row("boolean", "Hidden = FALSE", true);
    row("boolean", "Hidden = 0", true);
    row("boolean", "Enabled = 'true'", true);
    row("boolean", "TRUE = Enabled", true);
    // By number 1 > 0 would hold, but booleans have no order, so the comparison fails.
    row("boolean", "Enabled > FALSE", false);

    // Escapes in literals.
    row("escape", R"(Caption = "The \"quoted\" C:\\path it's")", true);
    row("escape", R"(Caption = 'The "quoted" C:\\path it\'s')", true);
    row("escape", R"(Caption = "The \"quoted\" C:\\path it\'s")", true);
    row("escape", R"(Caption LIKE "%C:\\path%")", true);
    // Four backslashes stand for two in the text, and Caption has one.
    row("escape", R"(Caption = "The \"quoted\" C:\\\\path it's")", false);

    // LIKE: % _ [set] [range] [^set], ignoring case.
    row("like", "Name LIKE 'alpha%'", true);
    row("like", "Name LIKE '%01'", true);
    row("like", "Name LIKE 'Alpha-0_'", true);
    // The pattern must cover the whole text: the final 1 is left over here. In the next row %
    // matches an empty rest.
    row("like", "Name LIKE 'Alpha-0'", false);
    row("like", "Name LIKE 'Alpha-01%'", true);
    row("like", "Name LIKE '%'", true);
    row("like", "Name LIKE 'A%A%'", true);
    // The pattern needs two hyphens, and the name has one.
    row("like", "Name LIKE '%-%-%'", false);
    // Each underscore takes exactly one character: five cover Alpha, while four in the next row do
    // not.
    row("like", "Name LIKE '_____-01'", true);
    row("like", "Name LIKE '____-01'", false);
    row("like", "Name LIKE '[a-c]lpha%'", true);
    row("like", "Name LIKE '[A-C]LPHA%'", true);
    // A negated set ignores case too, so [^a] also shuts out the capital A.
    row("like", "Name LIKE '[^a]lpha%'", false);
    row("like", "Name LIKE '[^xyz]lpha%'", true);
    row("like", "Name LIKE '[xyz]%'", false);
    row("like", "Name LIKE '[CBA]lpha-01'", true);
    row("like", "Name LIKE '%[0-9][0-9]'", true);
    // A hyphen alone between brackets is an ordinary character and not a range.
    row("like", "Name LIKE 'Alpha[-]01'", true);
    row("like", "Name LIKE '%[_]%'", false);
    // Between brackets the wildcards lose their meaning, so [_] and [%] match the characters
    // themselves.
    row("like", "Pattern LIKE '%[_]a%'", true);
    row("like", "Pattern LIKE '%[%]b'", true);
    row("like", "Pattern LIKE 'Disk[[]1]%'", true);
    row("like", "Pattern LIKE 'Disk[1]%'", false);
    // A bracket that is never closed stands for itself, so this matches text beginning with
    // Disk[1.
    row("like", "Pattern LIKE 'Disk[1%'", true);
    row("like", "Pattern LIKE '%%%_a%b'", true);
    row("like", "NOT Name LIKE 'b%'", true);
    row("like", "Owner LIKE '%name=\"vm-1\"'", true);
    // LIKE works on the text of a number, so Slot is matched as "7".
    row("like", "Slot LIKE '7'", true);

    // Date-times compare by their text.
    row("datetime", "Stamp = '20240315103000.000000+060'", true);
    // Text order is time order for stamps with the same offset, since the fields have fixed widths
    // and run from the year down.
    row("datetime", "Stamp > '20240101000000.000000+060'", true);
    row("datetime", "Stamp < '20231231000000.000000+060'", false);
    row("datetime", "Stamp LIKE '202403%'", true);

    // References name the same object however the path is written.
    row("reference", R"(Owner = "\\\\HOST\\root\\virtualization:Msvm_ComputerSystem.CreationClassName=\"Msvm_ComputerSystem\",Name=\"VM-1\"")", true);
    // This path lacks host and namespace and differs in case, yet it names the same object. In the
    // next row another key value makes it a different one.
    row("reference", R"(Owner = "msvm_computersystem.creationclassname=\"Msvm_ComputerSystem\",name=\"vm-1\"")", true);
    row("reference", R"(Owner = "Msvm_ComputerSystem.CreationClassName=\"Msvm_ComputerSystem\",Name=\"VM-2\"")", false);
    row("reference", R"(Owner <> "Msvm_ComputerSystem.CreationClassName=\"Msvm_ComputerSystem\",Name=\"VM-2\"")", true);

    // A 16-bit character compares as a one-letter text, or by its code with a number.
    row("char16", "Letter = 'c'", true);
    row("char16", "Letter = 'C'", true);
    // 67 is the code of the capital C.
    row("char16", "Letter = 67", true);
    row("char16", "Letter < 'D'", true);

    // Null: only IS [NOT] NULL selects by it; any comparison with null fails, negated or not.
    row("null", "Note IS NULL", true);
    row("null", "Note IS NOT NULL", false);
    row("null", "NOT Note IS NULL", false);
    row("null", "Name IS NOT NULL", true);
    row("null", "Note = 'x'", false);
    row("null", "Note <> 'x'", false);
    // NOT does not turn a failed comparison with null into a match; its result stays undecided,
    // and the row is not selected.
    row("null", "NOT Note = 'x'", false);
    row("null", "NOT (Note = 'x' OR Name = 'y')", false);
    row("null", "Note = 'x' OR Name = 'Alpha-01'", true);
    // Name = 'y' is false, which settles the AND whatever the null side would give, so NOT makes
    // it true. In the OR two rows above a false side settles nothing.
    row("null", "NOT (Note = 'x' AND Name = 'y')", true);
    row("null", "Count < 5", false);
    row("null", "Count >= 5", false);
    row("null", "Note LIKE '%'", false);
    row("null", "NOT Note LIKE '%'", false);
    // A property that the row does not have reads as null, in IS NULL as well as in comparisons.
    row("null", "Missing IS NULL", true);
    row("null", "Missing = 1", false);

    // Arrays and embedded objects have no comparison; they are never null here.
    row("array", "Tags = 'a'", false);
    // The failed comparison above does not come from null: the array has a value, only none that
    // can be compared.
    row("array", "Tags IS NOT NULL", true);
    row("object", "Embedded = 'x'", false);
    row("object", "Embedded IS NOT NULL", true);

    // Two properties, and the system properties a row answers.
    row("properties", "RecordNumber > EventType", true);
    row("properties", "Name = Name", true);
    row("properties", "Name = Caption", false);
    row("system", "__CLASS = 'test_item'", true);
    row("system", "__SUPERCLASS = 'Test_Base'", true);
    row("system", "__RELPATH = 'Test_Item.Name=\"Alpha-01\",Slot=7'", true);
    // The backslashes are halved twice, by the C++ compiler and by the WQL literal: eight here are
    // four in the query and two in the pattern.
    row("system", "__PATH LIKE '\\\\\\\\HOST\\\\root\\\\test:Test_Item.%'", true);
    row("system", "__GENUS = 2", true);
}

void WqlConditionTest::matches()
{
    QFETCH(QString, condition);
    QFETCH(bool, expected);
    const auto cond = where(condition);
    // Stops the slot before the pointer is used, should the query have come back without a
    // condition.
    QVERIFY(cond);
    QCOMPARE(cond->matches(wqltest::item()), expected);
}

void WqlConditionTest::rowsWithOtherLayouts()
{
    // A subclass row keeps its properties in another order, and a row may lack one; the
    // same condition must read each row by name.
    const auto cond = where(QStringLiteral("Name = 'Alpha-01' AND RecordNumber > 100"));
    const wmi::ObjectData a = wqltest::item();
    wmi::ObjectData b = a;
    // The copy is reversed in place, so the two rows hold the same properties at different
    // positions, and the result must be the same.
    std::reverse(b.properties.begin(), b.properties.end());
    wmi::ObjectData c = a;
    // Without RecordNumber the comparison meets a null and fails, so this row must not match.
    c.properties.removeAt(c.indexOf(QStringLiteral("RecordNumber")));
    wmi::ObjectData d = a;
    d.property(QStringLiteral("RecordNumber"))->value = wmi::WmiValue(quint32(5));
    // Going round several times makes each row follow one of another layout. A property position
    // remembered from the row before would then give a wrong value.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(cond->matches(a));
        QVERIFY(cond->matches(b));
        QVERIFY(!cond->matches(c));
        QVERIFY(!cond->matches(d));
    }
}

void WqlConditionTest::sharedAcrossThreads()
{
    // A parsed condition is evaluated by several enumerations at once.
    const auto cond = where(QStringLiteral("Name LIKE 'alpha%' AND NOT Note = 'x' OR RecordNumber > '100'"));
    // Note is null, so the AND part fails for both rows and RecordNumber decides: 150 > 100
    // selects a, while 5 does not select b.
    const wmi::ObjectData a = wqltest::item();
    wmi::ObjectData b = a;
    std::reverse(b.properties.begin(), b.properties.end());
    b.property(QStringLiteral("RecordNumber"))->value = wmi::WmiValue(quint32(5));
    // The threads only count mismatches, and the Qt check is made once on the main thread.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Each thread switches rows on every step, and neighbouring threads start on
                // different rows, so both layouts are in use at the same time. An even sum takes
                // a, which must match.
                const bool even = (i + t) % 2 == 0;
                if (cond->matches(even ? a : b) != even)
                    ++wrong;
            }
        });
    // All threads must be joined before the count is read and before the locals they hold by
    // reference go away.
    for (auto &th : threads)
        th.join();
    QCOMPARE(wrong.load(), 0);
}

CORVANA_TEST(WqlConditionTest)
#include "WqlConditionTest.moc"
