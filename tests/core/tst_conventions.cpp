// Text routines, variant arrays and the property-change list of WMI access.
#include "support/TestRegistry.h"

#include "core/Corvana.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WmiVariantArrays.h"
#include "core/hosts/WqlQueries.h"

#include <QRegularExpression>
#include <QTest>

// Checks how text is escaped for WQL queries, how ids are cut out of WMI paths, how lists become
// variant arrays and how a list of property changes is written to an object. The text checks take
// their rows from a table, so a new case is usually a new row. The query checks only compare the
// built text, and the object that takes the changes is built in memory. The tests share no state
// and can run in any order.
class TstConventions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the function with the "_data" suffix first and then runs wqlString() once for
    // each row. The column names and types here must match the QFETCH lines there.
    void wqlString_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("one backslash") << "\\" << "\\\\";
        QTest::newRow("double quote") << "a\"b" << "a\\\"b";
        // The value stands in double quotes, so a single quote cannot end it and needs no escape.
        QTest::newRow("single quote kept") << "it's" << "it's";
        QTest::newRow("path") << "C:\\VMs\\new \"one\"" << "C:\\\\VMs\\\\new \\\"one\\\"";
        // The two characters \" become the four \\\". Escaping the quote first and the backslashes
        // afterwards would double the added backslash too, leaving four backslashes and a bare
        // quote that ends the string.
        QTest::newRow("quote after backslash") << "\\\"" << "\\\\\\\"";
    }
    void wqlString()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(TCorvana::StringAsWQLString(in), out);
        // A query's string value stands in double quotes around the escaped text.
        QCOMPARE(wql::Quoted(in), QLatin1Char('"') + out + QLatin1Char('"'));
        // The percent signs stand inside the quotes but outside the escaped text, so a"b gives
        // "%a\"b%".
        QCOMPARE(wql::Containing(in), QStringLiteral("\"%") + out + QStringLiteral("%\""));
    }

    // Every query of the catalogue that takes a value takes it escaped: a name that closes
    // its quotes never ends the string it stands in.
    void catalogueEscapesValues_data()
    {
        QTest::addColumn<QString>("query");
        // The value holds both characters that need an escape. Its first quote would end the
        // string and let the OR count as a condition; its last backslash, if not doubled, would
        // escape the closing quote of the query.
        const QString v = QStringLiteral("x\" OR Name <> \"\\");
        QTest::newRow("computer system") << wql::computerSystemByName(v);
        QTest::newRow("shutdown component") << wql::shutdownComponentOf(v);
        QTest::newRow("heartbeats") << wql::heartbeatsOf(v);
        QTest::newRow("global settings") << wql::globalSettingsOf(v);
        QTest::newRow("setting data, first generation") << wql::settingDataOf(v, false);
        QTest::newRow("setting data, second generation") << wql::settingDataOf(v, true);
        QTest::newRow("setting rows") << wql::settingRowsOf(v, true);
        QTest::newRow("stored global settings") << wql::storedGlobalSettingsOf(v, false);
        QTest::newRow("setting data containing") << wql::settingDataContaining(v);
        QTest::newRow("setting data by id") << wql::settingDataByInstanceID(v);
        QTest::newRow("snapshot by id") << wql::snapshotByInstanceID(v);
        QTest::newRow("processor settings") << wql::processorSettingsContaining(v);
        QTest::newRow("memory settings") << wql::memorySettingsContaining(v);
        QTest::newRow("processor settings to write") << wql::processorSettingsToWrite(v);
        QTest::newRow("memory settings to write") << wql::memorySettingsToWrite(v);
        // Only the value is under test here. The class name is made up, which does no harm as the
        // query is never run.
        QTest::newRow("resource settings") << wql::resourceSettings(QStringLiteral("Msvm_Thing"), v);
        QTest::newRow("processors") << wql::processorsOf(v);
        QTest::newRow("ping answer") << wql::pingAnswer(v);
        QTest::newRow("ping status") << wql::pingStatus(v);
        QTest::newRow("resource by id") << wql::resourceByInstanceID(QStringLiteral("Msvm_Thing"), v);
        QTest::newRow("child resources") << wql::childResourcesOf(v);
        // This query takes two values, so each gets a row of its own with the other one harmless.
        QTest::newRow("default resource, type") << wql::defaultResource(QStringLiteral("Msvm_Thing"), v, QStringLiteral("x"));
        QTest::newRow("default resource, subtype") << wql::defaultResource(QStringLiteral("Msvm_Thing"), QStringLiteral("6"), v);
        QTest::newRow("resource pool") << wql::resourcePool(QStringLiteral("6"), v);
        QTest::newRow("switch by name") << wql::switchByName(v);
        QTest::newRow("switch by friendly name") << wql::switchByElementName(v);
        QTest::newRow("switch port by name") << wql::switchPortByName(v);
        QTest::newRow("ports of a switch") << wql::switchPortsOfSwitch(v);
        QTest::newRow("enabled physical adapter") << wql::enabledExternalPortByElementName(v);
        QTest::newRow("physical adapter names") << wql::externalPortNamesByElementName(v);
        QTest::newRow("internal adapter names") << wql::internalPortNamesByElementName(v);
        QTest::newRow("data file") << wql::dataFileByName(v);
    }
    void catalogueEscapesValues()
    {
        QFETCH(QString, query);
        // Must be the same text as in catalogueEscapesValues_data(), or the two checks below look
        // for a value that no query was built with.
        const QString v = QStringLiteral("x\" OR Name <> \"\\");
        // The raw value does not occur inside its escaped form, where a backslash parts the x from
        // its quote. Finding it therefore means that a query took it unescaped, even if it holds
        // the escaped form elsewhere.
        QVERIFY2(!query.contains(v), qPrintable(query));
        QVERIFY2(query.contains(TCorvana::StringAsWQLString(v)), qPrintable(query));
    }

    void guid()
    {
        // Anchored at both ends and upper case only: 32 hex digits and 4 hyphens make the 36
        // characters checked below, and two braces bring them to 38.
        const QRegularExpression bare(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QString stripped = TCorvana::CreateGuid(true);
        QCOMPARE(stripped.size(), 36);
        QVERIFY2(bare.match(stripped).hasMatch(), qPrintable(stripped));
        const QString braced = TCorvana::CreateGuid(false);
        QCOMPARE(braced.size(), 38);
        QVERIFY(braced.startsWith(QLatin1Char('{')) && braced.endsWith(QLatin1Char('}')));
        QVERIFY(bare.match(braced.mid(1, 36)).hasMatch());
        // A routine that returned a fixed, well-formed text would pass all the checks above but
        // not this one.
        QVERIFY(TCorvana::CreateGuid(true) != TCorvana::CreateGuid(true));
    }

    void instanceId_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("id");
        // The id runs from "Microsoft:" up to the closing quote, and the doubled backslash of the
        // path becomes a single one again.
        QTest::newRow("settings path")
            << "\\\\HOST\\root\\virtualization:Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:AB-12\\\\C3\""
            << "Microsoft:AB-12\\C3";
        // A path without "Microsoft:" gives an empty id, not the value of whatever key it has.
        QTest::newRow("no key part") << "\\\\HOST\\root\\cimv2:Win32_Process.Handle=\"4\"" << "";
        // Searching from the end would give only Microsoft:B.
        QTest::newRow("first Microsoft: counts") << "X=\"Microsoft:A\\\\Microsoft:B\"" << "Microsoft:A\\Microsoft:B";
        QTest::newRow("empty") << "" << "";
    }
    void instanceId()
    {
        QFETCH(QString, path);
        QFETCH(QString, id);
        QCOMPARE(TCorvana::ExtractInstanceID(path), id);
    }

    void vmIdFromInstanceId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("vm");
        QTest::newRow("machine and device") << "Microsoft:4A5B\\83F8638B-8DCA-4152-9EDA-2CA8B33039B4" << "Microsoft:4A5B";
        QTest::newRow("no backslash") << "Microsoft:4A5B" << "Microsoft:4A5B";
        // The cut is at the first backslash; cutting at the last one would give a\b.
        QTest::newRow("two backslashes") << "a\\b\\c" << "a";
        // With nothing before the backslash the result is empty, not the whole id.
        QTest::newRow("leading backslash") << "\\b" << "";
    }
    void vmIdFromInstanceId()
    {
        QFETCH(QString, id);
        QFETCH(QString, vm);
        QCOMPARE(TCorvana::ExtractVMIDFromInstanceID(id), vm);
    }

    void intArray()
    {
        const wmi::WmiValue a = IntArrayToVarArray({0, 4, 103, -1});
        QVERIFY(a.isArray());
        // The array itself reports no element type; the type is carried by each element, as the
        // loop below checks.
        QCOMPARE(a.type(), wmi::CimType::Empty);
        QCOMPARE(a.elements().size(), 4);
        for (const auto &e : a.elements())
            QCOMPARE(e.type(), wmi::CimType::UInt32);
        QCOMPARE(a.elements().at(2).toInt64(), 103);
        // The elements are unsigned 32-bit numbers, so -1 comes back as 4294967295 and is not
        // widened to 64 bits with its sign.
        QCOMPARE(a.elements().at(3).toUInt64(), quint64(0xFFFFFFFFu));
        // An empty list still gives an array, one without elements, and not a plain empty value.
        QVERIFY(IntArrayToVarArray({}).elements().isEmpty());
        QVERIFY(IntArrayToVarArray({}).isArray());
    }

    void variantArray()
    {
        const wmi::WmiValue one = VariantsToVarArray({wmi::WmiValue(QStringLiteral("<INSTANCE/>"))});
        QVERIFY(one.isArray());
        QCOMPARE(one.type(), wmi::CimType::Empty);
        QCOMPARE(one.elements().size(), 1);
        QCOMPARE(one.elements().at(0).type(), wmi::CimType::String);
        const wmi::WmiValue none = VariantsToVarArray({});
        QVERIFY(none.isArray());
        QVERIFY(none.elements().isEmpty());
        // Each element keeps the type it came with. The qint32 stays SInt32 here, whereas
        // IntArrayToVarArray() makes its numbers UInt32.
        const wmi::WmiValue mixed = VariantsToVarArray({wmi::WmiValue(qint32(5)), wmi::WmiValue(true)});
        QCOMPARE(mixed.elements().at(0).type(), wmi::CimType::SInt32);
        QCOMPARE(mixed.elements().at(1).type(), wmi::CimType::Boolean);
    }

    // A failed entry (missing property, value that does not fit) does not stop the others.
    void propertyChangesSkipFailedEntries()
    {
        wmi::ObjectData d;
        d.className = QStringLiteral("Msvm_MemorySettingData");
        // All three properties start as null, so a value found later was written by the changes,
        // and a null shows that nothing was.
        d.properties = {{QStringLiteral("VirtualQuantity"), wmi::CimType::UInt64, false, false, wmi::WmiValue::null(wmi::CimType::UInt64)},
                        {QStringLiteral("ElementName"), wmi::CimType::String, false, false, wmi::WmiValue::null(wmi::CimType::String)},
                        {QStringLiteral("Limit"), wmi::CimType::UInt64, false, false, wmi::WmiValue::null(wmi::CimType::UInt64)}};
        wmi::Object obj = wmi::Object::fromData(d);

        PropertyChangeList changes;
        // The change holds a 32-bit number while the property is UInt64; the value fits and is
        // converted.
        changes.AddObject(QStringLiteral("VirtualQuantity"), wmi::WmiValue(qint32(2048)));
        // Placed before the ElementName change on purpose of order: if the missing property ended
        // the loop, ElementName would stay null.
        changes.AddObject(QStringLiteral("NoSuchProperty"), wmi::WmiValue(qint32(1)));
        changes.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(QStringLiteral("web")));
        changes.AddObject(QStringLiteral("Limit"), wmi::WmiValue(QStringLiteral("not a number")));
        // The result counts the changes that were written: VirtualQuantity and ElementName. The
        // missing property and the text that is no number are left out, without an exception
        // reaching the caller.
        QCOMPARE(corewmi::ApplyPropertyChanges(obj, changes), 2);
        QCOMPARE(obj.Get(QStringLiteral("VirtualQuantity")).toInt64(), 2048);
        QCOMPARE(obj.Get(QStringLiteral("ElementName")).toString(), QStringLiteral("web"));
        QVERIFY(obj.Get(QStringLiteral("Limit")).isNull());
        QCOMPARE(changes.Count(), 4); // the worker never changes the list
        // Names and values are read by the position in which they were added, counted from 0, and
        // the failed entry keeps its place.
        QCOMPARE(changes.Strings(1), QStringLiteral("NoSuchProperty"));
        QCOMPARE(changes.Objects(2).Variant.toString(), QStringLiteral("web"));
    }
};

CORVANA_TEST(TstConventions)
#include "tst_conventions.moc"
