// The shared text routines: value to text, the integer rule, CIM date-times.
#include "support/TestRegistry.h"

#include "platform/wmi/ObjectData.h"
#include "platform/wmi/ValueText.h"
#include "platform/wmi/WbemDateTime.h"
#include "platform/wmi/WmiError.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>
#include <limits>

using namespace wmi;

// Checks the text form of WMI values, the integer rule that reads such text back, and the parsing,
// formatting and UTC conversion of CIM date-times. Qt Test runs a slot whose name ends in _data
// first, then calls the slot without that suffix once per row, which fetches its columns by name
// and type. Declaring WmiValue as a metatype is what lets it travel through such a column.
// Integers taken straight from a value are also compared with those read from its text, so the two
// routes cannot drift apart. The slots share no members, and the one that changes the default
// locale puts it back.
Q_DECLARE_METATYPE(wmi::WmiValue)

class ValueTextTest : public QObject {
    Q_OBJECT

private slots:
    // Integer rows sit at or near the limits of their types, so a conversion through a narrower or
    // a signed type shows up as a different number.
    void valueToText_data()
    {
        QTest::addColumn<WmiValue>("value");
        QTest::addColumn<QString>("text");
        // The object carries a class name that must not reach the text: a non-null object gives
        // one fixed placeholder, and inside an array it gives nothing.
        auto obj = std::make_shared<ObjectData>();
        obj->className = QStringLiteral("Msvm_Thing");

        // Null has one text in each of its forms here: untyped, typed, as an array, and as an
        // object value without an object.
        QTest::newRow("untyped null") << WmiValue() << "NULL";
        QTest::newRow("typed null") << WmiValue::null(CimType::String) << "NULL";
        QTest::newRow("null array") << WmiValue::null(CimType::UInt16, true) << "NULL";
        QTest::newRow("null object") << WmiValue::object(nullptr) << "NULL";
        QTest::newRow("sint8") << WmiValue::integer(CimType::SInt8, -128) << "-128";
        QTest::newRow("uint8") << WmiValue::integer(CimType::UInt8, 255) << "255";
        QTest::newRow("sint16") << WmiValue::integer(CimType::SInt16, -32768) << "-32768";
        // 32769 lies above the signed 16-bit maximum of 32767; read as signed it would print as
        // -32767.
        QTest::newRow("uint16") << WmiValue::integer(CimType::UInt16, 32769) << "32769";
        // Written as a subtraction because the literal 2147483648 does not fit a 32-bit int, and
        // negating it would give another type.
        QTest::newRow("sint32") << WmiValue(qint32(-2147483647 - 1)) << "-2147483648";
        QTest::newRow("uint32") << WmiValue(quint32(4294967295u)) << "4294967295";
        QTest::newRow("sint64") << WmiValue(std::numeric_limits<qint64>::min()) << "-9223372036854775808";
        // Going through a signed 64-bit integer would print this as -1.
        QTest::newRow("uint64") << WmiValue(std::numeric_limits<quint64>::max()) << "18446744073709551615";
        QTest::newRow("real64") << WmiValue(2.5) << "2.5";
        QTest::newRow("real64 negative") << WmiValue(-0.125) << "-0.125";
        // The 32-bit float nearest to 0.1 widens to about 0.10000000149, and none of that tail may
        // show in the text.
        QTest::newRow("real32") << WmiValue::real(CimType::Real32, 0.1) << "0.1";
        QTest::newRow("true") << WmiValue(true) << "True";
        QTest::newRow("false") << WmiValue(false) << "False";
        QTest::newRow("string") << WmiValue("a|b \"c\"") << "a|b \"c\"";
        QTest::newRow("empty string") << WmiValue("") << "";
        // A string that reads NULL and a real null give the same text, so code that must tell them
        // apart has to ask the value, not its text.
        QTest::newRow("the text NULL") << WmiValue("NULL") << "NULL";
        QTest::newRow("datetime") << WmiValue::dateTime("20240229235959.123456+060") << "20240229235959.123456+060";
        QTest::newRow("reference") << WmiValue::reference("\\\\H\\root\\virtualization:Msvm_ComputerSystem.Name=\"x\"")
                                   << "\\\\H\\root\\virtualization:Msvm_ComputerSystem.Name=\"x\"";
        // The letter itself is not printed; the expected text is a placeholder.
        QTest::newRow("char16") << WmiValue::char16(u'A') << "<16-bit character>";
        QTest::newRow("object") << WmiValue::object(obj) << "<CIM Object>";
        // Array elements are joined by a bar, with none before the first or after the last.
        QTest::newRow("uint16 array") << WmiValue::array(CimType::UInt16, {WmiValue::integer(CimType::UInt16, 2),
                                                                           WmiValue::integer(CimType::UInt16, 3)})
                                      << "2|3";
        QTest::newRow("uint64 array") << WmiValue::array(CimType::UInt64, {WmiValue(std::numeric_limits<quint64>::max())})
                                      << "18446744073709551615";
        // An empty element still keeps its place between the bars, so positions in the joined text
        // match positions in the array.
        QTest::newRow("string array") << WmiValue::array(CimType::String, {WmiValue("OK"), WmiValue(""), WmiValue("No Contact")})
                                      << "OK||No Contact";
        // An empty array gives empty text, unlike the null array above, which gives NULL.
        QTest::newRow("empty array") << WmiValue::array(CimType::UInt32, {}) << "";
        // An array without an element type lets each element keep its own; here a signed and an
        // unsigned integer are joined alike.
        QTest::newRow("variant array of integers") << WmiValue::array(CimType::Empty, {WmiValue(qint32(1)), WmiValue(quint32(2))})
                                                   << "1|2";
        // Boolean, real and object arrays give empty text even though they hold an element; only
        // the integer and string arrays of this table are joined.
        QTest::newRow("boolean array") << WmiValue::array(CimType::Boolean, {WmiValue(true)}) << "";
        QTest::newRow("real array") << WmiValue::array(CimType::Real64, {WmiValue(1.5)}) << "";
        QTest::newRow("object array") << WmiValue::array(CimType::Object, {WmiValue::object(obj)}) << "";
    }
    void valueToText()
    {
        QFETCH(WmiValue, value);
        QFETCH(QString, text);
        // The wmi:: qualifier is needed: inside the class the bare name finds this slot, which
        // takes no arguments.
        QCOMPARE(wmi::valueToText(value), text);
    }

    // German uses a comma for decimals and a dot for grouping, so 1234.5 could come out as 1.234,5
    // if a conversion followed the default locale.
    void numbersIgnoreTheLocale()
    {
        // A default-constructed QLocale copies the current default, which makes it the value to
        // restore.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString real = wmi::valueToText(WmiValue(1234.5));
        const QString big = wmi::valueToText(WmiValue(qint32(1234567)));
        const int parsed = wmi::toInt32(QStringLiteral("1234567"));
        // The restore comes before the comparisons because a failing QCOMPARE leaves the slot at
        // once, and later tests would then run under the German locale.
        QLocale::setDefault(saved);
        QCOMPARE(real, QStringLiteral("1234.5"));
        QCOMPARE(big, QStringLiteral("1234567"));
        QCOMPARE(parsed, 1234567);
    }

    // The rule takes an optional single sign followed by ASCII decimal digits, within the 32-bit
    // range. For other text in these rows the caller's default comes back.
    void toInt32_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("def");
        QTest::addColumn<int>("result");
        QTest::newRow("plain") << "42" << 0 << 42;
        QTest::newRow("negative") << "-17" << 0 << -17;
        QTest::newRow("plus sign") << "+5" << 0 << 5;
        QTest::newRow("max") << "2147483647" << 0 << 2147483647;
        QTest::newRow("min") << "-2147483648" << 0 << int(-2147483647 - 1);
        // One past the maximum gives the default. It is neither clamped to 2147483647 nor wrapped
        // round to -2147483648.
        QTest::newRow("above max") << "2147483648" << 0 << 0;
        QTest::newRow("below min") << "-2147483649" << 0 << 0;
        QTest::newRow("uint32 max") << "4294967295" << 0 << 0;
        QTest::newRow("NULL") << "NULL" << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
        // A real is refused as a whole; its integer part 2 is not used.
        QTest::newRow("real") << "2.5" << 0 << 0;
        QTest::newRow("exponent") << "1e3" << 0 << 0;
        QTest::newRow("hex") << "0x10" << 0 << 0;
        QTest::newRow("trailing text") << "12abc" << 0 << 0;
        QTest::newRow("spaces") << " 12" << 0 << 0;
        QTest::newRow("two signs") << "+-1" << 0 << 0;
        QTest::newRow("lone sign") << "-" << 0 << 0;
        QTest::newRow("True") << "True" << 0 << 0;
        // These are the Arabic-Indic digits one and two. Unicode classes them as decimal digits,
        // so a test with QChar::isDigit would let them through as 12.
        QTest::newRow("arabic digits") << QString::fromUtf8("\u0661\u0662") << 0 << 0;
        // With -1 as default, this row shows that the fallback is the caller's number and not a
        // fixed 0.
        QTest::newRow("other default") << "x" << -1 << -1;
        QTest::newRow("default unused") << "7" << -1 << 7;
    }
    void toInt32()
    {
        QFETCH(QString, text);
        QFETCH(int, def);
        QFETCH(int, result);
        QCOMPARE(wmi::toInt32(text, def), result);
    }

    // The integer of a value follows the rule on its text, also where it skips the text.
    void valueToInt_data()
    {
        // Both results are read with -7 as default. No value in the table is really -7, so -7 in a
        // column means there is no integer of that width.
        QTest::addColumn<WmiValue>("value");
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("result64");
        QTest::newRow("uint16") << WmiValue::uinteger(CimType::UInt16, 65535) << 65535 << qint64(65535);
        QTest::newRow("sint32 negative") << WmiValue::integer(CimType::SInt32, -5) << -5 << qint64(-5);
        QTest::newRow("sint32 min") << WmiValue::integer(CimType::SInt32, -2147483647 - 1) << int(-2147483647 - 1)
                                    << qint64(-2147483647 - 1);
        // 2147483648 is one past the 32-bit signed maximum but fits 64 bits, so only the narrower
        // result falls back.
        QTest::newRow("uint32 above max") << WmiValue::uinteger(CimType::UInt32, 2147483648u) << -7 << qint64(2147483648);
        // This is 2 to the power 63, one past the signed 64-bit maximum, so both widths fall back.
        QTest::newRow("uint64 above 64-bit max") << WmiValue::uinteger(CimType::UInt64, 9223372036854775808ull) << -7
                                                 << qint64(-7);
        QTest::newRow("sint64 below min") << WmiValue::integer(CimType::SInt64, -2147483649ll) << -7 << qint64(-2147483649ll);
        // The text of a null is NULL, which is not a number.
        QTest::newRow("null") << WmiValue::null(CimType::UInt16) << -7 << qint64(-7);
        QTest::newRow("string") << WmiValue(QStringLiteral("42")) << 42 << qint64(42);
        QTest::newRow("string not a number") << WmiValue(QStringLiteral("4x")) << -7 << qint64(-7);
        // A boolean does not count as 1 or 0 here, because its text is True or False.
        QTest::newRow("boolean") << WmiValue(true) << -7 << qint64(-7);
        QTest::newRow("real") << WmiValue::real(CimType::Real64, 2.5) << -7 << qint64(-7);
        // The text of a one-element array is just that element, "5", so it reads as an integer.
        // Two elements give "5|6", which does not.
        QTest::newRow("one-element array") << WmiValue::array(CimType::UInt16, {WmiValue::uinteger(CimType::UInt16, 5)})
                                           << 5 << qint64(5);
        QTest::newRow("two-element array")
            << WmiValue::array(CimType::UInt16, {WmiValue::uinteger(CimType::UInt16, 5), WmiValue::uinteger(CimType::UInt16, 6)})
            << -7 << qint64(-7);
    }
    void valueToInt()
    {
        QFETCH(WmiValue, value);
        QFETCH(int, result);
        QFETCH(qint64, result64);
        QCOMPARE(wmi::valueToInt32(value, -7), result);
        // This ties the direct route to the text route: both must give the same number or the same
        // default for each row.
        QCOMPARE(wmi::valueToInt32(value, -7), wmi::toInt32(wmi::valueToText(value), -7));
        QCOMPARE(wmi::valueToInt64(value, -7), result64);
        QCOMPARE(wmi::valueToInt64(value, -7), wmi::toInt64(wmi::valueToText(value), -7));
    }

    // Covers both 64-bit limits and one step past the upper one. 4294967296 is 2 to the power 32,
    // which would turn into 0 if the result passed through 32 bits.
    void toInt64()
    {
        QCOMPARE(wmi::toInt64(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());
        QCOMPARE(wmi::toInt64(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
        QCOMPARE(wmi::toInt64(QStringLiteral("9223372036854775808"), -1), qint64(-1));
        QCOMPARE(wmi::toInt64(QStringLiteral("4294967296")), qint64(4294967296));
    }

    // A date-time text has 25 characters: fourteen digits from year to second, a dot, six digits
    // of microseconds, a sign and three digits of offset in minutes. A Zero result has day number
    // 0, an Impossible one -1.
    void parseCimDateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<int>("offset");
        // Days counted from 30 December 1899, with the time of day as the fraction.
        QTest::addColumn<double>("dayNumber");
        const int zero = CimDateTime::Zero, impossible = CimDateTime::Impossible;
        const int dateOnly = CimDateTime::DateOnly, full = CimDateTime::Full;

        // 12:34:56.789 is 45296.789 seconds, or about 0.52427 of a day, so the number is about
        // 45322.52427. The offset of 60 minutes does not shift it.
        QTest::newRow("full") << "20240131123456.789123+060" << full << QDate(2024, 1, 31) << QTime(12, 34, 56, 789)
                              << 60 << 45322.0 + (12 * 3600 + 34 * 60 + 56.789) / 86400.0;
        // Microseconds are cut to 999 ms. Rounding up would carry the time past midnight into the
        // year 2000.
        QTest::newRow("negative offset") << "19991231235959.999999-480" << full << QDate(1999, 12, 31)
                                         << QTime(23, 59, 59, 999) << -480 << 36525.0 + (86399.999 / 86400.0);
        QTest::newRow("milliseconds truncate") << "20200101000000.000999+000" << full << QDate(2020, 1, 1)
                                               << QTime(0, 0, 0, 0) << 0 << 43831.0;
        QTest::newRow("day zero") << "18991230000000.000000+000" << full << QDate(1899, 12, 30) << QTime(0, 0) << 0 << 0.0;
        QTest::newRow("leap day") << "20240229000000.000000+000" << full << QDate(2024, 2, 29) << QTime(0, 0) << 0 << 45351.0;
        // One character too few or too many is enough for Zero, even when the date part is sound.
        QTest::newRow("too short") << "20240131123456.789123+06" << zero << QDate() << QTime() << 0 << 0.0;
        QTest::newRow("too long") << "20240131123456.789123+0600" << zero << QDate() << QTime() << 0 << 0.0;
        QTest::newRow("empty") << "" << zero << QDate() << QTime() << 0 << 0.0;
        QTest::newRow("NULL") << "NULL" << zero << QDate() << QTime() << 0 << 0.0;
        // A month outside 1 to 12 or a day outside 1 to 31 gives Zero, the same kind as text that
        // is no date-time at all.
        QTest::newRow("month 00") << "20240001000000.000000+000" << zero << QDate() << QTime() << 0 << 0.0;
        QTest::newRow("month 13") << "20241301000000.000000+000" << zero << QDate() << QTime() << 0 << 0.0;
        QTest::newRow("day 00") << "20240100000000.000000+000" << zero << QDate() << QTime() << 0 << 0.0;
        QTest::newRow("day 32") << "20240132000000.000000+000" << zero << QDate() << QTime() << 0 << 0.0;
        QTest::newRow("unset date") << "00000000000000.000000+000" << zero << QDate() << QTime() << 0 << 0.0;
        // Month and day are each within range here, but the calendar has no such date. That is
        // Impossible, not Zero.
        QTest::newRow("31 February") << "20230231000000.000000+000" << impossible << QDate() << QTime() << 0 << -1.0;
        QTest::newRow("29 February of a common year") << "20230229120000.000000+000" << impossible << QDate() << QTime()
                                                     << 0 << -1.0;
        QTest::newRow("31 April") << "20230431000000.000000+000" << impossible << QDate() << QTime() << 0 << -1.0;
        // Month and day are valid, so the year decides: QDate has no year 0. The unset date above
        // has month 00 as well and stays Zero.
        QTest::newRow("year 0000") << "00000101000000.000000+000" << impossible << QDate() << QTime() << 0 << -1.0;
        // An hour, minute or second out of range costs only the time, which becomes midnight; the
        // date and the offset of 60 are kept.
        QTest::newRow("hour 24") << "20240131240000.000000+060" << dateOnly << QDate(2024, 1, 31) << QTime(0, 0) << 60
                                 << 45322.0;
        QTest::newRow("minute 60") << "20240131126000.000000+000" << dateOnly << QDate(2024, 1, 31) << QTime(0, 0) << 0
                                   << 45322.0;
        QTest::newRow("second 60") << "20240131125960.000000+000" << dateOnly << QDate(2024, 1, 31) << QTime(0, 0) << 0
                                   << 45322.0;
        // Stars mark fields that are not used. The time falls back to midnight and the offset to
        // 0, while the date still counts.
        QTest::newRow("unused time fields") << "19980416******.000000+***" << dateOnly << QDate(1998, 4, 16)
                                            << QTime(0, 0) << 0 << 35901.0;
        // An interval has the length of a date-time, but its leading digits count days, so the
        // month position holds 00.
        QTest::newRow("interval text") << "00000001120032.000000:000" << zero << QDate() << QTime() << 0 << 0.0;
    }
    void parseCimDateTime()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(int, offset);
        QFETCH(double, dayNumber);
        const CimDateTime dt = wmi::parseCimDateTime(text);
        QCOMPARE(int(dt.kind), kind);
        QCOMPARE(dt.isValid(), kind == CimDateTime::Full || kind == CimDateTime::DateOnly);
        // Date, time and offset are compared just for the valid kinds; for the others those
        // columns are fillers.
        if (dt.isValid()) {
            QCOMPARE(dt.date, date);
            QCOMPARE(dt.time, time);
            QCOMPARE(dt.utcOffsetMinutes, offset);
            // The local date-time keeps the clock reading of the text, without moving it by the
            // offset.
            QCOMPARE(dt.localDateTime().date(), date);
            QCOMPARE(dt.localDateTime().time(), time);
        } else {
            QVERIFY(!dt.toUtc().isValid());
        }
        // The tolerance of 1e-7 day is 8.64 ms, so a slip of one millisecond is caught by the
        // exact comparison of the time, not here.
        QVERIFY2(qAbs(dt.toDayNumber() - dayNumber) < 1e-7, qPrintable(QString::number(dt.toDayNumber(), 'f', 9)));
    }

    // The offset is subtracted to reach UTC: 12:34 at +060 is 11:34, and 23:00 at -300 is 04:00 on
    // the next day, here in the next year.
    void utcUsesTheTextsOffset()
    {
        const CimDateTime east = wmi::parseCimDateTime(QStringLiteral("20240131123456.789000+060"));
        QCOMPARE(east.toUtc(), QDateTime(QDate(2024, 1, 31), QTime(11, 34, 56, 789), QTimeZone::utc()));
        const CimDateTime west = wmi::parseCimDateTime(QStringLiteral("20241231230000.000000-300"));
        QCOMPARE(west.toUtc(), QDateTime(QDate(2025, 1, 1), QTime(4, 0), QTimeZone::utc()));
    }

    void formatRoundTrips()
    {
        const QDateTime moment(QDate(2024, 3, 1), QTime(0, 30, 5, 250), QTimeZone::utc());
        QCOMPARE(formatCimDateTime(moment), QStringLiteral("20240301003005.250000+000"));
        // Ninety minutes before 00:30:05 on 1 March is 23:00:05 on 29 February, as 2024 is a leap
        // year. The offset is padded to three digits.
        const QString west = formatCimDateTime(moment, -90);
        QCOMPARE(west, QStringLiteral("20240229230005.250000-090"));
        QCOMPARE(wmi::parseCimDateTime(west).toUtc(), moment);
    }

    // One object goes through all the steps, so their order matters: each check reads the state
    // that the last successful set left behind.
    void wbemDateTime()
    {
        WbemDateTime d;
        QVERIFY(!d.GetVarDate().isValid());
        d.SetValue(QStringLiteral("20240131123456.789000+060"));
        // Despite its name, UTC() gives the offset in minutes, not a moment.
        QCOMPARE(d.UTC(), 60);
        // False asks for the moment in UTC and true for local time; both must name the same
        // instant.
        QCOMPARE(d.GetVarDate(false), QDateTime(QDate(2024, 1, 31), QTime(11, 34, 56, 789), QTimeZone::utc()));
        QCOMPARE(d.GetVarDate(true).toUTC(), d.GetVarDate(false));
        QVERIFY_THROWS_EXCEPTION(WmiError, d.SetValue(QStringLiteral("20230231000000.000000+000")));
        QCOMPARE(d.Value(), QStringLiteral("20240131123456.789000+060")); // a refused text changes nothing

        // With false the clock reading is taken as it stands and labelled +000, so 08:00 stays
        // 08:00 in whatever zone the test runs.
        d.SetVarDate(QDateTime(QDate(2020, 6, 1), QTime(8, 0)), false);
        QCOMPARE(d.Value(), QStringLiteral("20200601080000.000000+000"));
        const QDateTime local(QDate(2020, 6, 1), QTime(8, 0));
        d.SetVarDate(local, true);
        // The expected offset comes from Qt for this very date, in seconds and divided by 60, so
        // the check holds in different time zones and under summer time.
        QCOMPARE(d.UTC(), local.offsetFromUtc() / 60);
        QCOMPARE(d.GetVarDate(true), local);
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included after it, or its meta-object
// would be undefined at link time.
CORVANA_TEST(ValueTextTest)
#include "ValueTextTest.moc"
