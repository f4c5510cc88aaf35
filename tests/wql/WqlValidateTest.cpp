// Queries checked against the class definition, and the rows of property-list queries.
#include "support/TestRegistry.h"
#include "WqlFixture.h"

#include "platform/hostsim/wql/Wql.h"
#include "platform/wmi/WmiError.h"

#include <QTest>

using namespace hostsim::wql;

// Parsing and validation are separate steps: the texts here are all well formed, and validate()
// then checks names and types against item(), which stands for the class definition.
class WqlValidateTest : public QObject {
    Q_OBJECT
private slots:
    void validate_data();
    void validate();
    void projection_data();
    void projection();
};

void WqlValidateTest::validate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // The query doubles as the row's name. It goes through "%s" because addRow() takes a format,
    // and a query such as LIKE 'a%' would otherwise be read as one.
    auto row = [](const QString &text, bool valid) { QTest::addRow("%s", qPrintable(text)) << text << valid; };
    const QString s = QStringLiteral("SELECT * FROM Test_Item WHERE ");

    row("SELECT * FROM Test_Item", true);
    row("SELECT name, CAPTION FROM Test_Item", true);
    row("SELECT Name, Nope FROM Test_Item", false);
    row("SELECT __PATH, __RELPATH FROM Test_Item WHERE __CLASS = 'x'", true);
    row("SELECT __NOPE FROM Test_Item", false);
    row(s + "Nope = 1", false);
    // Note is null in the fixture but still declared, so it counts as known; its name also matches
    // in any case.
    row(s + "nOTE is null", true);
    row(s + "NOT (Name = 'a' OR Nope IS NULL)", false);
    row(s + "Nope LIKE 'a%'", false);
    // Text is accepted against a number if it converts: '1' passes for EventType, 'one' does not.
    row(s + "EventType = '1'", true);
    row(s + "RecordNumber > '100'", true);
    row(s + "EventType = 'one'", false);
    row(s + "Temp = 'warm'", false);
    row(s + "Temp = '21.5'", true);
    row(s + "Big = 18446744073709551615", true);
    row(s + "Enabled = TRUE", true);
    row(s + "Enabled <> 0", true);
    // Booleans can be tested for equality, also against 0, but have no order.
    row(s + "Enabled > FALSE", false);
    row(s + "Enabled = 'maybe'", false);
    row(s + "Enabled LIKE 'T%'", false);
    row(s + "Name = 5", true);
    row(s + "Stamp > '20240101000000.000000+000'", true);
    row(s + "Tags = 'a'", false);
    // An array can be tested for null, though not compared with a single value as in the row
    // above.
    row(s + "Tags IS NULL", true);
    row(s + "Embedded = 'a'", false);
    row(s + "RecordNumber > EventType", true);
    row(s + "RecordNumber > Nope", false);
}

void WqlValidateTest::validate()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // This stays outside the try block so that a parse error fails the test instead of counting as
    // an expected refusal.
    const SelectQuery q = std::get<SelectQuery>(parse(text));
    try {
        // The qualified name is needed: inside this member function, plain validate would find the
        // test slot, which takes no arguments.
        hostsim::wql::validate(q, wqltest::item());
        QVERIFY2(valid, "the query was accepted");
    } catch (const wmi::WmiError &e) {
        QVERIFY2(!valid, qPrintable(e.message()));
        QCOMPARE(e.code(), quint32(wmi::wbem::InvalidQuery));
    }
}

void WqlValidateTest::projection_data()
{
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QStringList>("kept");

    // The request is in another order and case than the row; the result follows the row and puts
    // in the keys Name and Slot unasked.
    QTest::newRow("keys added, row order kept")
        << QStringList{"temp", "CAPTION"} << QStringList{"Name", "Slot", "Caption", "Temp"};
    QTest::newRow("a key asked for") << QStringList{"Slot", "Big"} << QStringList{"Name", "Slot", "Big"};
    QTest::newRow("unknown names ignored") << QStringList{"Nope", "Letter"} << QStringList{"Name", "Slot", "Letter"};
    QTest::newRow("nothing asked") << QStringList{} << QStringList{"Name", "Slot"};
}

void WqlValidateTest::projection()
{
    QFETCH(QStringList, requested);
    QFETCH(QStringList, kept);
    const wmi::ObjectData row = wqltest::item();
    const wmi::ObjectData out = project(row, requested);
    QStringList names;
    for (const wmi::PropertyData &p : out.properties) {
        names << p.name;
        const wmi::PropertyData *orig = row.property(p.name);
        QCOMPARE(p.type, orig->type);
        QCOMPARE(p.isKey, orig->isKey);
        QVERIFY(p.value == orig->value);
    }
    QCOMPARE(names, kept);
    QCOMPARE(out.className, row.className);
    // The path is built from the key values, which is why a projection that dropped Name or Slot
    // would no longer identify the same object.
    QCOMPARE(out.path().path(), row.path().path());
    QVERIFY(out.path().sameObject(row.path()));
}

CORVANA_TEST(WqlValidateTest)
#include "WqlValidateTest.moc"
