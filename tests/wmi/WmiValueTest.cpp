// Coercion of values to a declared type, as a property or parameter set does it.
#include "support/TestRegistry.h"

#include "platform/wmi/ObjectData.h"
#include "platform/wmi/WmiError.h"
#include "platform/wmi/WmiValue.h"

#include <QTest>
#include <limits>

using namespace wmi;

// Checks which values a declared CIM type accepts and what they turn into. For each row coercedTo
// must either return the expected value in the declared type or throw a WmiError with the type
// mismatch code. In these rows a number that does not fit is refused, never wrapped or cut, and
// one unfit element fails its whole array. The last slot shows that building a typed array
// converts its elements too.
class WmiValueTest : public QObject {
    Q_OBJECT

private slots:
    void coercedTo_data()
    {
        QTest::addColumn<WmiValue>("given");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("isArray");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<WmiValue>("expected");
        // The type travels as an int, so CimType needs no metatype of its own. Rows that must fail
        // leave the expected value out, since it is not compared for them.
        auto row = [](const char *name, WmiValue given, CimType type, bool isArray, bool fits, WmiValue expected = {}) {
            QTest::newRow(name) << given << int(type) << isArray << fits << expected;
        };
        const qint64 i64min = std::numeric_limits<qint64>::min();
        const quint64 u64max = std::numeric_limits<quint64>::max();

        // 255 is the last value that fits eight unsigned bits; 256 in the next row must fail and
        // not become 0.
        row("int32 to uint8", WmiValue(qint32(255)), CimType::UInt8, false, true, WmiValue::integer(CimType::UInt8, 255));
        row("int32 over uint8", WmiValue(qint32(256)), CimType::UInt8, false, false);
        row("int32 under sint8", WmiValue(qint32(-129)), CimType::SInt8, false, false);
        row("int32 to sint16", WmiValue(qint32(-32768)), CimType::SInt16, false, true, WmiValue::integer(CimType::SInt16, -32768));
        // Wrapping would turn -1 into 4294967295, so a negative number is refused for an unsigned
        // type.
        row("negative to uint32", WmiValue(qint32(-1)), CimType::UInt32, false, false);
        row("negative to uint64", WmiValue(qint64(-1)), CimType::UInt64, false, false);
        row("uint64 max stays", WmiValue(u64max), CimType::UInt64, false, true, WmiValue(u64max));
        row("uint64 max over sint64", WmiValue(u64max), CimType::SInt64, false, false);
        // Text is read over the full unsigned 64-bit range. A double could not carry this number,
        // as it would round it up to 2 to the power 64.
        row("text to uint64 max", WmiValue("18446744073709551615"), CimType::UInt64, false, true, WmiValue(u64max));
        row("text to sint64 min", WmiValue("-9223372036854775808"), CimType::SInt64, false, true, WmiValue(i64min));
        row("text over uint64", WmiValue("18446744073709551616"), CimType::UInt64, false, false);
        row("text to uint32", WmiValue("4096"), CimType::UInt32, false, true, WmiValue(quint32(4096)));
        row("negative text to uint16", WmiValue("-1"), CimType::UInt16, false, false);
        // Text with a fraction is refused for an integer type, not cut to 12.
        row("fraction text to uint32", WmiValue("12.5"), CimType::UInt32, false, false);
        row("word to sint32", WmiValue("abc"), CimType::SInt32, false, false);
        // A real fits an integer type when it has no fraction: 2.0 becomes 2, and 2.5 in the next
        // row fails.
        row("whole real to sint32", WmiValue(2.0), CimType::SInt32, false, true, WmiValue(qint32(2)));
        row("fractional real to sint32", WmiValue(2.5), CimType::SInt32, false, false);
        row("int to real64", WmiValue(qint32(5)), CimType::Real64, false, true, WmiValue(5.0));
        row("text to real32", WmiValue("1.5"), CimType::Real32, false, true, WmiValue::real(CimType::Real32, 1.5));
        // A 32-bit float ends at about 3.4e38, so 1e300 is refused and does not become infinity.
        row("real64 over real32", WmiValue(1e300), CimType::Real32, false, false);
        row("int to string", WmiValue(qint32(-12)), CimType::String, false, true, WmiValue("-12"));
        row("uint64 to string", WmiValue(u64max), CimType::String, false, true, WmiValue("18446744073709551615"));
        row("bool to string", WmiValue(true), CimType::String, false, true, WmiValue("True"));
        // The words for a boolean are read without regard to case, but "yes" is not one of them.
        row("text to boolean", WmiValue("FALSE"), CimType::Boolean, false, true, WmiValue(false));
        row("int to boolean", WmiValue(qint32(1)), CimType::Boolean, false, true, WmiValue(true));
        row("word to boolean", WmiValue("yes"), CimType::Boolean, false, false);
        // A number is taken as the character code, so 65 gives A. The code has to fit 16 bits,
        // which 70000 does not.
        row("int to char16", WmiValue(qint32(65)), CimType::Char16, false, true, WmiValue::char16(u'A'));
        row("letter to char16", WmiValue("Z"), CimType::Char16, false, true, WmiValue::char16(u'Z'));
        row("two letters to char16", WmiValue("AB"), CimType::Char16, false, false);
        row("big int to char16", WmiValue(qint32(70000)), CimType::Char16, false, false);
        row("text to datetime", WmiValue("20240101000000.000000+000"), CimType::DateTime, false, true,
            WmiValue::dateTime("20240101000000.000000+000"));
        row("text to reference", WmiValue("C.K=\"v\""), CimType::Reference, false, true, WmiValue::reference("C.K=\"v\""));
        // Objects do not convert to text, and text is not parsed into an object.
        row("object to string", WmiValue::object(std::make_shared<ObjectData>()), CimType::String, false, false);
        row("text to object", WmiValue("<INSTANCE/>"), CimType::Object, false, false);
        // Null fits here even though it has no type, and it takes on both the declared type and
        // the array flag.
        row("null keeps declared type", WmiValue(), CimType::UInt16, true, true, WmiValue::null(CimType::UInt16, true));
        // A scalar is not wrapped into an array, and an array of one element is not unwrapped
        // either.
        row("scalar to array", WmiValue(qint32(1)), CimType::UInt32, true, false);
        row("array to scalar", WmiValue::array(CimType::UInt32, {WmiValue(quint32(1))}), CimType::UInt32, false, false);
        // Each element is converted on its own: 65535 still fits 16 bits, while 65536 in the next
        // row makes the whole call fail.
        row("int32 array to uint16 array",
            WmiValue::array(CimType::SInt32, {WmiValue(qint32(1)), WmiValue(qint32(65535))}), CimType::UInt16, true, true,
            WmiValue::array(CimType::UInt16, {WmiValue::integer(CimType::UInt16, 1), WmiValue::integer(CimType::UInt16, 65535)}));
        row("array with an element out of range",
            WmiValue::array(CimType::SInt32, {WmiValue(qint32(1)), WmiValue(qint32(65536))}), CimType::UInt16, true, false);
        // Mixed elements are brought to the one declared type, so the integer 2 becomes the text
        // "2".
        row("variant array to string array", WmiValue::array(CimType::Empty, {WmiValue("a"), WmiValue(qint32(2))}),
            CimType::String, true, true, WmiValue::array(CimType::String, {WmiValue("a"), WmiValue("2")}));
        // Empty as the target type means no declared type, so the value passes through with its
        // own.
        row("untyped target keeps the value", WmiValue(qint32(3)), CimType::Empty, false, true, WmiValue(qint32(3)));
    }
    void coercedTo()
    {
        QFETCH(WmiValue, given);
        QFETCH(int, type);
        QFETCH(bool, isArray);
        QFETCH(bool, fits);
        QFETCH(WmiValue, expected);
        try {
            const WmiValue v = given.coercedTo(CimType(type), isArray);
            QVERIFY2(fits, "coerced a value that does not fit");
            QVERIFY(v == expected);
            // The type is checked separately, so the test does not rely on equality looking at it.
            QCOMPARE(v.type(), expected.type());
        } catch (const WmiError &e) {
            QVERIFY2(!fits, qPrintable(e.message()));
            QCOMPARE(e.code(), quint32(wbem::TypeMismatch));
        }
    }

    // The array factory converts as a property set does: the signed 5 and the text "6" both end up
    // as uint32, and -1 is refused for uint8.
    void typedArraysHoldElementsOfTheirType()
    {
        const WmiValue a = WmiValue::array(CimType::UInt32, {WmiValue(qint32(5)), WmiValue("6")});
        QCOMPARE(a.elements().at(0).type(), CimType::UInt32);
        QCOMPARE(a.elements().at(1).toUInt64(), quint64(6));
        QVERIFY(a == WmiValue::array(CimType::UInt32, {WmiValue(quint32(5)), WmiValue(quint32(6))}));
        QVERIFY_THROWS_EXCEPTION(WmiError, WmiValue::array(CimType::UInt8, {WmiValue(qint32(-1))}));
        // An array without elements is still a value, so it must not equal the null array of the
        // same type.
        QVERIFY(WmiValue::array(CimType::UInt32, {}) != WmiValue::null(CimType::UInt32, true));
    }
};

CORVANA_TEST(WmiValueTest)
#include "WmiValueTest.moc"
