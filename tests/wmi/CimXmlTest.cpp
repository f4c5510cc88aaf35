// CIM-XML instance text: exact round trips of every type, values that try to break out of
// their element, and text that must be refused whole.
#include "support/TestRegistry.h"

#include "platform/wmi/CimXml.h"
#include "platform/wmi/WmiError.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace wmi;

namespace {

// Builds ObjectData in memory, writes it with cimxml::writeInstance, reads it back with
// cimxml::parseInstance and compares the two with sameObject and sameValue. Those two call each
// other, because an object's properties hold values and a value may hold an object, so one needs a
// declaration ahead of the other. Refusals are tested through parseError, which turns a thrown
// WmiError into its code so that table rows can compare numbers. Tables come from slots ending in
// _data, whose rows Qt Test feeds one at a time to the slot of the same name without that ending.
bool sameValue(const WmiValue &a, const WmiValue &b);

// Stops at the first difference and describes it in why, when given. Property order counts, and
// names are compared with case. isKey is not compared, so a test that cares about it must check it
// itself.
bool sameObject(const ObjectData &a, const ObjectData &b, QString *why = nullptr)
{
    auto fail = [why](const QString &w) {
        if (why)
            *why = w;
        return false;
    };
    if (a.className != b.className)
        return fail(QStringLiteral("class %1 vs %2").arg(a.className, b.className));
    if (a.properties.size() != b.properties.size())
        return fail(QStringLiteral("%1 vs %2 properties").arg(a.properties.size()).arg(b.properties.size()));
    // The sizes are known to be equal here, so one index serves both lists.
    for (int i = 0; i < a.properties.size(); ++i) {
        const PropertyData &p = a.properties[i];
        const PropertyData &q = b.properties[i];
        // The declared type and array flag are held apart from the value, so a property can keep
        // its value and still lose its declaration; both sides are checked.
        if (p.name != q.name || p.type != q.type || p.isArray != q.isArray)
            return fail(QStringLiteral("property %1 declared differently").arg(p.name));
        if (!sameValue(p.value, q.value))
            return fail(QStringLiteral("property %1 differs").arg(p.name));
    }
    return true;
}

bool sameValue(const WmiValue &a, const WmiValue &b)
{
    // Agreement on type, shape and nullness is settled first, so every later branch can look at a
    // alone to choose how to compare both.
    if (a.type() != b.type() || a.isArray() != b.isArray() || a.isNull() != b.isNull())
        return false;
    // Two nulls match only once type and array flag have matched, so a null uint16 array differs
    // from a null uint16 scalar. This return also keeps nulls away from the branches below, which
    // read contents.
    if (a.isNull())
        return true;
    if (a.isArray()) {
        if (a.elements().size() != b.elements().size())
            return false;
        // Elements go through the same function, so null, real or embedded-object elements get the
        // same treatment as scalars.
        for (int i = 0; i < a.elements().size(); ++i)
            if (!sameValue(a.elements()[i], b.elements()[i]))
                return false;
        return true;
    }
    if (a.type() == CimType::Object) {
        auto x = a.toObject(), y = b.toObject();
        // The parsed object is a separate allocation, so contents are compared, not pointers. No
        // why is passed down: a difference deep inside is reported under the name of the outer
        // property.
        return x && y && sameObject(*x, *y);
    }
    // NaN is unequal to itself, so a plain comparison would fail a correct round trip. Any NaN
    // matches any other; sign and payload are ignored.
    if (isReal(a.type()) && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    // -0.0 == 0.0 is true in floating point, so the sign bit is compared separately; otherwise a
    // lost minus sign on zero would go unnoticed.
    if (isReal(a.type()))
        return std::signbit(a.toDouble()) == std::signbit(b.toDouble()) && a == b;
    return a == b;
}

// The type and array flag are passed beside the value and nothing here checks that they agree with
// it, so callers must keep them in step.
void add(ObjectData &o, const QString &name, CimType type, bool isArray, const WmiValue &value)
{
    o.properties.push_back({name, type, isArray, false, value});
}

// The caller's text goes in the first property and a fixed number follows it, so text that escaped
// its element would also disturb the sibling after it.
ObjectData embedded(const QString &text)
{
    ObjectData e;
    e.className = QStringLiteral("Msvm_VirtualSystemGlobalSettingData");
    add(e, QStringLiteral("ElementName"), CimType::String, false, WmiValue(text));
    add(e, QStringLiteral("Count"), CimType::UInt32, false, WmiValue(quint32(7)));
    return e;
}

// One instance that holds every type, scalar and array, null and set, at their extremes.
ObjectData everyType()
{
    // Names must be unique even without regard to case, since the parser refuses P beside p. They
    // also show up in the failure message, so each one names the case it covers.
    ObjectData o;
    o.className = QStringLiteral("Test_Everything");
    using L = std::numeric_limits<qint64>;
    // The integer values sit on the edges of their types. malformedTextIsRefused holds the other
    // side of several of these edges, such as -129 for sint8 and 256 for uint8.
    add(o, "S8", CimType::SInt8, false, WmiValue::integer(CimType::SInt8, -128));
    add(o, "U8", CimType::UInt8, false, WmiValue::integer(CimType::UInt8, 255));
    add(o, "S16", CimType::SInt16, false, WmiValue::integer(CimType::SInt16, -32768));
    add(o, "U16", CimType::UInt16, false, WmiValue::integer(CimType::UInt16, 65535));
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the minimum cannot
    // be spelled as a negated int literal.
    add(o, "S32", CimType::SInt32, false, WmiValue(qint32(-2147483647 - 1)));
    add(o, "U32", CimType::UInt32, false, WmiValue(quint32(4294967295u)));
    add(o, "S64min", CimType::SInt64, false, WmiValue(L::min()));
    add(o, "S64max", CimType::SInt64, false, WmiValue(L::max()));
    add(o, "U64max", CimType::UInt64, false, WmiValue(std::numeric_limits<quint64>::max()));
    // The value is 2^53 + 1; a detour through double would bring back 9007199254740992.
    add(o, "U64odd", CimType::UInt64, false, WmiValue(quint64(9007199254740993ull))); // not exact as a double
    add(o, "R32", CimType::Real32, false, WmiValue::real(CimType::Real32, 0.1));
    // Needs enough digits in the text: six significant digits would give 3.40282e38, which reads
    // back as a smaller float.
    add(o, "R32max", CimType::Real32, false, WmiValue::real(CimType::Real32, std::numeric_limits<float>::max()));
    add(o, "R64", CimType::Real64, false, WmiValue(0.1));
    // The smallest denormal, about 4.9e-324. A reader that treats underflow as an error, or
    // flushes it to zero, fails here.
    add(o, "R64min", CimType::Real64, false, WmiValue(std::numeric_limits<double>::denorm_min()));
    add(o, "R64neg", CimType::Real64, false, WmiValue(-1.7976931348623157e308));
    add(o, "R64negzero", CimType::Real64, false, WmiValue(-0.0));
    // An infinity that is really meant must survive, while a number that merely overflows, such as
    // 1e309, is refused in malformedTextIsRefused.
    add(o, "R64inf", CimType::Real64, false, WmiValue(-std::numeric_limits<double>::infinity()));
    add(o, "R64nan", CimType::Real64, false, WmiValue(std::numeric_limits<double>::quiet_NaN()));
    add(o, "BoolT", CimType::Boolean, false, WmiValue(true));
    add(o, "BoolF", CimType::Boolean, false, WmiValue(false));
    add(o, "Str", CimType::String, false, WmiValue("plain"));
    add(o, "StrEmpty", CimType::String, false, WmiValue(""));
    // Spaces inside a value are data, unlike the indentation between elements that
    // readsPlatformStyleText expects to be ignored.
    add(o, "StrSpaces", CimType::String, false, WmiValue("  padded  "));
    add(o, "Char", CimType::Char16, false, WmiValue::char16(u'<'));
    // A reader that trims would be left with no character at all, which the "char16 empty" row
    // says is an error.
    add(o, "CharSpace", CimType::Char16, false, WmiValue::char16(u' '));
    // A leap day in its last microsecond, with an offset of -480 minutes. Converting it to another
    // offset would change the text.
    add(o, "When", CimType::DateTime, false, WmiValue::dateTime("20240229235959.999999-480"));
    // The colon marks an interval rather than a point in time: 1 day, 12 hours, 0 minutes and 32
    // seconds.
    add(o, "Interval", CimType::DateTime, false, WmiValue::dateTime("00000001120032.000000:000"));
    // Two layers of escaping: the C++ literal yields Name="A\\B\"C" in the path, and the key's
    // actual value is A\B"C.
    add(o, "RefFull", CimType::Reference, false,
        WmiValue::reference("\\\\HOST1\\root\\virtualization:Msvm_ComputerSystem.CreationClassName=\"Msvm_ComputerSystem\",Name=\"A\\\\B\\\"C\""));
    // There is no host here, which selects the local form of the path elements. The record number
    // is the largest uint64, so numeric keys must not pass through a signed or floating type.
    add(o, "RefLocal", CimType::Reference, false, WmiValue::reference("root\\cimv2:Win32_NTLogEvent.Logfile=\"System\",RecordNumber=18446744073709551615"));
    add(o, "RefRel", CimType::Reference, false, WmiValue::reference("Msvm_X.Flag=TRUE,Id=-3"));
    add(o, "RefUnnamed", CimType::Reference, false, WmiValue::reference("Win32_LogicalDisk=\"C:\""));
    add(o, "RefSingleton", CimType::Reference, false, WmiValue::reference("\\\\.\\root\\cimv2:Win32_WMISetting=@"));
    // This and the next two name a class at three levels of detail: with host and namespace, with
    // namespace only, and bare. They supply the CLASSPATH, LOCALCLASSPATH and CLASSNAME elements
    // that referencesUseTheDtdPathElements looks for.
    add(o, "RefClass", CimType::Reference, false, WmiValue::reference("\\\\HOST1\\root\\cimv2:Win32_Process"));
    add(o, "RefLocalClass", CimType::Reference, false, WmiValue::reference("root\\cimv2:Win32_Process"));
    add(o, "RefBareClass", CimType::Reference, false, WmiValue::reference("Win32_Process"));
    add(o, "RefNotCanonical", CimType::Reference, false, WmiValue::reference("//h/root/x:C.K=\"v\""));
    // A reference need not parse as a path; its text must still be carried, markup characters
    // included.
    add(o, "RefNotAPath", CimType::Reference, false, WmiValue::reference("not a path <&>"));
    // The embedded instance travels as text inside a VALUE, so its own markup is escaped again: a
    // < in its string becomes &lt; in the inner text and &amp;lt; in the outer.
    add(o, "Embedded", CimType::Object, false, WmiValue::object(std::make_shared<ObjectData>(embedded("in <&> \"x\"\n"))));
    add(o, "NullStr", CimType::String, false, WmiValue::null(CimType::String));
    add(o, "NullU64", CimType::UInt64, false, WmiValue::null(CimType::UInt64));
    add(o, "NullRef", CimType::Reference, false, WmiValue::null(CimType::Reference));
    add(o, "NullObj", CimType::Object, false, WmiValue::null(CimType::Object));
    // A null array and the empty array on the next line are distinct and must stay so; sameValue
    // tells them apart by isNull.
    add(o, "NullArr", CimType::UInt16, true, WmiValue::null(CimType::UInt16, true));
    add(o, "EmptyArr", CimType::UInt16, true, WmiValue::array(CimType::UInt16, {}));
    add(o, "U16Arr", CimType::UInt16, true,
        WmiValue::array(CimType::UInt16, {WmiValue::integer(CimType::UInt16, 0), WmiValue::integer(CimType::UInt16, 65535)}));
    add(o, "S64Arr", CimType::SInt64, true, WmiValue::array(CimType::SInt64, {WmiValue(L::min()), WmiValue(L::max())}));
    add(o, "U64Arr", CimType::UInt64, true, WmiValue::array(CimType::UInt64, {WmiValue(std::numeric_limits<quint64>::max())}));
    // A null element has to keep its place between its neighbours, or the count and the later
    // elements shift.
    add(o, "StrArr", CimType::String, true,
        WmiValue::array(CimType::String, {WmiValue("a|b"), WmiValue(""), WmiValue::null(CimType::String), WmiValue("</VALUE>")}));
    add(o, "BoolArr", CimType::Boolean, true, WmiValue::array(CimType::Boolean, {WmiValue(true), WmiValue(false)}));
    add(o, "R64Arr", CimType::Real64, true, WmiValue::array(CimType::Real64, {WmiValue(1e-300), WmiValue(12345.678)}));
    add(o, "CharArr", CimType::Char16, true, WmiValue::array(CimType::Char16, {WmiValue::char16(u'\n'), WmiValue::char16(u'&')}));
    add(o, "DateArr", CimType::DateTime, true, WmiValue::array(CimType::DateTime, {WmiValue::dateTime("20000101000000.000000+000")}));
    add(o, "RefArr", CimType::Reference, true,
        WmiValue::array(CimType::Reference, {WmiValue::reference("Msvm_X.Id=\"1\""), WmiValue::reference("odd text")}));
    add(o, "ObjArr", CimType::Object, true,
        WmiValue::array(CimType::Object, {WmiValue::object(std::make_shared<ObjectData>(embedded("one"))),
                                          WmiValue::object(std::make_shared<ObjectData>(embedded("two\r\n")))}));
    return o;
}

// Returns 0 when the text is accepted, so an expected error code also fails on text that should
// have been refused. Exceptions of other types pass through to the caller.
quint32 parseError(const QString &text)
{
    try {
        cimxml::parseInstance(text);
    } catch (const WmiError &e) {
        return e.code();
    }
    return 0;
}

} // namespace

class CimXmlTest : public QObject {
    Q_OBJECT

private slots:
    void everyTypeRoundTrips()
    {
        const ObjectData o = everyType();
        const QString text = cimxml::writeInstance(o);
        const ObjectData back = cimxml::parseInstance(text);
        QString why;
        QVERIFY2(sameObject(o, back, &why), qPrintable(why + QStringLiteral("\n") + text));
        // sameObject skips isKey, so it is looked at here, on the first property only.
        QVERIFY(!back.properties.front().isKey);
        // the written text of the parsed instance is the same text again
        QCOMPARE(cimxml::writeInstance(back), text);
    }

    // A round trip would also succeed with element names that only this writer and parser agree
    // on; this pins the names in the text. It checks that each fragment is present, not where it
    // stands.
    void referencesUseTheDtdPathElements()
    {
        const QString text = cimxml::writeInstance(everyType());
        for (const char *el : {"<INSTANCEPATH>", "<NAMESPACEPATH>", "<HOST>HOST1</HOST>", "<LOCALINSTANCEPATH>",
                               "<LOCALNAMESPACEPATH>", "<NAMESPACE NAME=\"virtualization\"/>", "<INSTANCENAME CLASSNAME=",
                               "<KEYBINDING NAME=\"Name\">", "<KEYVALUE VALUETYPE=\"numeric\">18446744073709551615</KEYVALUE>",
                               "<KEYVALUE VALUETYPE=\"boolean\">true</KEYVALUE>", "<CLASSPATH>", "<LOCALCLASSPATH>",
                               "<CLASSNAME NAME=\"Win32_Process\"/>", "<VALUE.REFARRAY>", "EmbeddedObject=\"object\""})
            QVERIFY2(text.contains(QLatin1String(el)), el);
    }

    void readsPlatformStyleText()
    {
        // As the platform writes it: indentation, PROPAGATED, qualifiers, a null property.
        const QString text = QStringLiteral(
            "<?xml version=\"1.0\"?>\n"
            "<INSTANCE CLASSNAME=\"Msvm_KvpExchangeDataItem\">\n"
            "  <QUALIFIER NAME=\"dynamic\" TYPE=\"boolean\"><VALUE>TRUE</VALUE></QUALIFIER>\n"
            "  <PROPERTY NAME=\"Caption\" PROPAGATED=\"true\" TYPE=\"string\"></PROPERTY>\n"
            "  <PROPERTY NAME=\"Data\" TYPE=\"string\">\n"
            "     <VALUE>AUTOBVT-4OVYXAB</VALUE>\n"
            "  </PROPERTY>\n"
            "  <PROPERTY NAME=\"Source\" TYPE=\"uint16\">\n"
            "      <VALUE>2</VALUE>\n"
            "  </PROPERTY>\n"
            "  <PROPERTY.REFERENCE NAME=\"Owner\"><VALUE.REFERENCE><INSTANCEPATH><NAMESPACEPATH><HOST>H</HOST>"
            "<LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"virtualization\"/></LOCALNAMESPACEPATH>"
            "</NAMESPACEPATH><INSTANCENAME CLASSNAME=\"Msvm_ComputerSystem\"><KEYBINDING NAME=\"Name\">"
            "<KEYVALUE VALUETYPE=\"string\">a\\b</KEYVALUE></KEYBINDING></INSTANCENAME></INSTANCEPATH>"
            "</VALUE.REFERENCE></PROPERTY.REFERENCE>\n"
            "</INSTANCE>\n");
        const ObjectData o = cimxml::parseInstance(text);
        QCOMPARE(o.className, QStringLiteral("Msvm_KvpExchangeDataItem"));
        // Caption, Data, Source and Owner. The QUALIFIER directly under the instance is accepted
        // but adds no property.
        QCOMPARE(o.properties.size(), 4);
        // A PROPERTY without a VALUE child is null, yet it keeps its declared type, as the next
        // check shows.
        QVERIFY(o.value(QStringLiteral("Caption")).isNull());
        QCOMPARE(o.property(QStringLiteral("Caption"))->type, CimType::String);
        QCOMPARE(o.value(QStringLiteral("Data")).toString(), QStringLiteral("AUTOBVT-4OVYXAB"));
        QVERIFY(o.value(QStringLiteral("Source")) == WmiValue::integer(CimType::UInt16, 2));
        // KEYVALUE holds the raw key a\b, while a path doubles backslashes inside quotes, so the
        // reference text reads a\\b.
        QVERIFY(o.value(QStringLiteral("Owner")) ==
                WmiValue::reference(QStringLiteral("\\\\H\\root\\virtualization:Msvm_ComputerSystem.Name=\"a\\\\b\"")));
    }

    void hostileStringsCannotChangeTheInstance_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("markup") << "</VALUE></PROPERTY><PROPERTY NAME=\"Injected\" TYPE=\"string\"><VALUE>x";
        // Text that already looks escaped must come back letter for letter: &amp; stays five
        // characters and does not turn into &.
        QTest::newRow("ampersands") << "&amp; & &#60; &lt;";
        QTest::newRow("quotes") << "\"double\" 'single'";
        QTest::newRow("newline") << "line1\nline2\n";
        QTest::newRow("tab") << "\tcol\t";
        // XML readers turn a raw carriage return, alone or before a newline, into a newline.
        // Written unescaped, this would come back as a\nb\nc.
        QTest::newRow("carriage return") << "a\rb\r\nc";
        QTest::newRow("whitespace only") << " \t\r\n ";
        QTest::newRow("cdata end") << "]]> <![CDATA[ x ]]>";
        QTest::newRow("comment") << "<!-- -->";
        QTest::newRow("processing instruction") << "<?xml version=\"1.0\"?>";
        QTest::newRow("doctype") << "<!DOCTYPE x [<!ENTITY e \"boom\">]>&e;";
        // The emoji is one code point stored as two surrogates, D83D and DE00. The pair must be
        // kept, though either half alone is refused in the next table.
        QTest::newRow("non-BMP") << QString::fromUtf8("emoji \xF0\x9F\x98\x80 and \xE2\x9C\x93");
        QTest::newRow("backslashes") << "C:\\\\dir\\\"";
        QTest::newRow("instance text") << "<INSTANCE CLASSNAME=\"Other\"></INSTANCE>";
    }
    void hostileStringsCannotChangeTheInstance()
    {
        QFETCH(QString, value);
        ObjectData o;
        o.className = QStringLiteral("Msvm_Thing");
        add(o, QStringLiteral("Name"), CimType::String, false, WmiValue(value));
        add(o, QStringLiteral("Path"), CimType::Reference, false, WmiValue::reference(value));
        // Here the value is a key inside a path, so it is first quoted by path() and then escaped
        // for XML; both layers have to be undone in reverse order.
        add(o, QStringLiteral("Key"), CimType::Reference, false,
            WmiValue::reference(ObjectPath{QStringLiteral("H"), QStringLiteral("root\\x"), QStringLiteral("C"),
                                           {{QStringLiteral("K"), WmiValue(value)}}, false}
                                    .path()));
        add(o, QStringLiteral("List"), CimType::String, true, WmiValue::array(CimType::String, {WmiValue(value), WmiValue(value)}));
        add(o, QStringLiteral("Inner"), CimType::Object, false, WmiValue::object(std::make_shared<ObjectData>(embedded(value))));
        // A fixed property at the end: if a value closed its element early or swallowed what
        // follows, the count, order or contents would no longer match.
        add(o, QStringLiteral("After"), CimType::UInt8, false, WmiValue::integer(CimType::UInt8, 1));

        const ObjectData back = cimxml::parseInstance(cimxml::writeInstance(o));
        QString why;
        QVERIFY2(sameObject(o, back, &why), qPrintable(why));
        QCOMPARE(back.value(QStringLiteral("Name")).toString(), value);
    }

    void hostileNamesAreEscapedToo()
    {
        ObjectData o;
        o.className = QStringLiteral("C\"><PROPERTY");
        // Names are written as attributes, where XML readers turn a raw newline into a space and a
        // raw quote ends the value, so both need escaping there.
        add(o, QStringLiteral("N\"a\n<me"), CimType::String, false, WmiValue("v"));
        const ObjectData back = cimxml::parseInstance(cimxml::writeInstance(o));
        QCOMPARE(back.className, o.className);
        QCOMPARE(back.properties.size(), 1);
        QCOMPARE(back.properties.front().name, o.properties.front().name);
    }

    void charactersXmlCannotCarryAreRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("control character") << QStringLiteral("a") + QChar(0x01) + QStringLiteral("b");
        QTest::newRow("nul") << QString(QChar(0));
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D));
        QTest::newRow("lone low surrogate") << QStringLiteral("x") + QChar(0xDE00);
        QTest::newRow("FFFE") << QString(QChar(0xFFFE));
    }
    // The refusal comes while writing, so no text is produced that the parser would then reject.
    // The parser's side is covered by the "bad character reference" row.
    void charactersXmlCannotCarryAreRefused()
    {
        QFETCH(QString, value);
        ObjectData o;
        o.className = QStringLiteral("Msvm_Thing");
        add(o, QStringLiteral("Name"), CimType::String, false, WmiValue(value));
        QVERIFY_THROWS_EXCEPTION(WmiError, cimxml::writeInstance(o));
    }

    void malformedTextIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        const QString head = QStringLiteral("<INSTANCE CLASSNAME=\"C\">");
        const QString tail = QStringLiteral("</INSTANCE>");
        // The value is inserted without escaping, so rows can put markup and entities in it. The
        // two-argument arg() fills both places in one pass, so a percent sequence in type or value
        // is not substituted again.
        auto prop = [&](const QString &type, const QString &value) {
            return head + QStringLiteral("<PROPERTY NAME=\"P\" TYPE=\"%1\"><VALUE>%2</VALUE></PROPERTY>").arg(type, value) + tail;
        };
        QTest::newRow("empty") << "";
        QTest::newRow("not XML") << "hello";
        QTest::newRow("truncated") << head + "<PROPERTY NAME=\"P\" TYPE=\"string\"><VALUE>x";
        QTest::newRow("no end tag") << head;
        QTest::newRow("wrong root") << "<CLASS NAME=\"C\"></CLASS>";
        QTest::newRow("no class name") << "<INSTANCE></INSTANCE>";
        QTest::newRow("empty class name") << "<INSTANCE CLASSNAME=\"\"></INSTANCE>";
        // The first instance is complete, so the parser has to read on to the end of the text
        // instead of stopping at the closing tag.
        QTest::newRow("second root") << head + tail + head + tail;
        QTest::newRow("text after root") << head + tail + "x";
        QTest::newRow("text inside instance") << head + "stray" + tail;
        QTest::newRow("unknown element") << head + "<METHOD NAME=\"M\"/>" + tail;
        QTest::newRow("property without name") << head + "<PROPERTY TYPE=\"string\"/>" + tail;
        QTest::newRow("property without type") << head + "<PROPERTY NAME=\"P\"/>" + tail;
        QTest::newRow("unknown type") << prop("int", "1");
        QTest::newRow("object type") << prop("object", "x");
        QTest::newRow("reference in PROPERTY") << prop("reference", "C.K=1");
        QTest::newRow("duplicate property") << head + "<PROPERTY NAME=\"P\" TYPE=\"string\"/><PROPERTY NAME=\"p\" TYPE=\"uint8\"/>" + tail;
        QTest::newRow("two values") << head + "<PROPERTY NAME=\"P\" TYPE=\"string\"><VALUE>a</VALUE><VALUE>b</VALUE></PROPERTY>" + tail;
        QTest::newRow("markup in value") << prop("string", "<b>x</b>");
        QTest::newRow("array in scalar property") << head + "<PROPERTY NAME=\"P\" TYPE=\"uint8\"><VALUE.ARRAY/></PROPERTY>" + tail;
        QTest::newRow("scalar in array property") << head + "<PROPERTY.ARRAY NAME=\"P\" TYPE=\"uint8\"><VALUE>1</VALUE></PROPERTY.ARRAY>" + tail;
        QTest::newRow("uint8 overflow") << prop("uint8", "256");
        QTest::newRow("sint8 underflow") << prop("sint8", "-129");
        QTest::newRow("uint16 overflow") << prop("uint16", "65536");
        QTest::newRow("sint32 overflow") << prop("sint32", "2147483648");
        QTest::newRow("uint32 negative") << prop("uint32", "-1");
        QTest::newRow("uint64 overflow") << prop("uint64", "18446744073709551616");
        QTest::newRow("sint64 overflow") << prop("sint64", "9223372036854775808");
        QTest::newRow("integer with fraction") << prop("sint32", "1.5");
        QTest::newRow("integer with plus") << prop("uint32", "+1");
        QTest::newRow("integer as word") << prop("uint16", "two");
        QTest::newRow("empty integer") << prop("uint16", "");
        QTest::newRow("hex integer") << prop("uint16", "0x10");
        // 1e39 fits a double but exceeds the float maximum of about 3.4e38, so the range must be
        // checked against the declared type.
        QTest::newRow("real32 overflow") << prop("real32", "1e39");
        QTest::newRow("real64 overflow") << prop("real64", "1e309");
        QTest::newRow("real as word") << prop("real64", "one");
        QTest::newRow("real with comma") << prop("real64", "1,5");
        QTest::newRow("boolean as word") << prop("boolean", "yes");
        QTest::newRow("boolean as number") << prop("boolean", "1");
        QTest::newRow("char16 two characters") << prop("char16", "ab");
        QTest::newRow("char16 empty") << prop("char16", "");
        // The first element is good and 300 is over 255; one bad element refuses the whole
        // instance, not just that element or property.
        QTest::newRow("bad array element") << head + "<PROPERTY.ARRAY NAME=\"P\" TYPE=\"uint8\"><VALUE.ARRAY><VALUE>1</VALUE><VALUE>300</VALUE></VALUE.ARRAY></PROPERTY.ARRAY>" + tail;
        QTest::newRow("undeclared entity") << prop("string", "&nbsp;");
        // Unlike nbsp above, e is declared and the instance around it is well formed, so it is the
        // DOCTYPE or its entity that must be refused.
        QTest::newRow("doctype") << "<!DOCTYPE INSTANCE [<!ENTITY e \"x\">]>" + prop("string", "&e;");
        QTest::newRow("bad character reference") << prop("string", "&#1;");
        QTest::newRow("empty reference") << head + "<PROPERTY.REFERENCE NAME=\"R\"><VALUE.REFERENCE/></PROPERTY.REFERENCE>" + tail;
        QTest::newRow("reference without class") << head + "<PROPERTY.REFERENCE NAME=\"R\"><VALUE.REFERENCE><INSTANCENAME/></VALUE.REFERENCE></PROPERTY.REFERENCE>" + tail;
        QTest::newRow("reference with bad class") << head + "<PROPERTY.REFERENCE NAME=\"R\"><VALUE.REFERENCE><CLASSNAME NAME=\"a.b\"/></VALUE.REFERENCE></PROPERTY.REFERENCE>" + tail;
        QTest::newRow("reference numeric key as word") << head + "<PROPERTY.REFERENCE NAME=\"R\"><VALUE.REFERENCE><INSTANCENAME CLASSNAME=\"C\"><KEYBINDING NAME=\"K\"><KEYVALUE VALUETYPE=\"numeric\">x</KEYVALUE></KEYBINDING></INSTANCENAME></VALUE.REFERENCE></PROPERTY.REFERENCE>" + tail;
        QTest::newRow("reference without host") << head + "<PROPERTY.REFERENCE NAME=\"R\"><VALUE.REFERENCE><INSTANCEPATH><INSTANCENAME CLASSNAME=\"C\"/></INSTANCEPATH></VALUE.REFERENCE></PROPERTY.REFERENCE>" + tail;
        QTest::newRow("reference with two paths") << head + "<PROPERTY.REFERENCE NAME=\"R\"><VALUE.REFERENCE><CLASSNAME NAME=\"A\"/><CLASSNAME NAME=\"B\"/></VALUE.REFERENCE></PROPERTY.REFERENCE>" + tail;
        // The VALUE unescapes to an INSTANCE with no class name and no end tag, so a failure in
        // the inner text must surface as a failure of the outer.
        QTest::newRow("bad embedded object") << head + "<PROPERTY NAME=\"E\" TYPE=\"string\" EmbeddedObject=\"object\"><VALUE>&lt;INSTANCE&gt;</VALUE></PROPERTY>" + tail;
        QTest::newRow("embedded object not a string") << head + "<PROPERTY NAME=\"E\" TYPE=\"uint8\" EmbeddedObject=\"object\"><VALUE>1</VALUE></PROPERTY>" + tail;
    }
    void malformedTextIsRefused()
    {
        QFETCH(QString, text);
        QCOMPARE(parseError(text), quint32(wbem::InvalidParameter));
    }

    // The 40 wrappers are text within text, each level escaping the one inside it. A single < from
    // the innermost instance grows by four characters a level, to about 160.
    void deepNestingIsRefused()
    {
        ObjectData inner = embedded(QStringLiteral("deepest"));
        for (int i = 0; i < 40; ++i) {
            ObjectData outer;
            outer.className = QStringLiteral("Nest");
            // Copies the current object into shared storage, because inner is replaced by the new
            // wrapper on the next line.
            add(outer, QStringLiteral("Inner"), CimType::Object, false, WmiValue::object(std::make_shared<ObjectData>(inner)));
            inner = std::move(outer);
        }
        // writeInstance runs before parseError is entered, outside its try block, so the writer
        // must cope with this depth and only the parser's refusal counts.
        QCOMPARE(parseError(cimxml::writeInstance(inner)), quint32(wbem::InvalidParameter));
    }
};

CORVANA_TEST(CimXmlTest)
#include "CimXmlTest.moc"
