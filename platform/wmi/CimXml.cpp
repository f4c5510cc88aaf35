/*
 * Converts an ObjectData to the text of one CIM-XML INSTANCE element and back. Writing settles a
 * type for each property, coerces the value to it and emits the matching element; reading walks
 * the same elements with a recursive-descent Reader whose methods share one forward-only stream.
 * Each reading method starts on a start tag or just before one and leaves the stream past the
 * matching end tag, which is what keeps callers in step. Embedded objects are whole INSTANCE texts
 * inside a VALUE, so both directions recurse. Input that does not fit ends in a WmiError, never in
 * a partial object.
 */
#include "platform/wmi/CimXml.h"

#include "platform/wmi/WmiError.h"

#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

// Element forms written and read here (DSP0201, DTD 2.0, with the later VALUE.NULL for a
// null array element):
//   <INSTANCE CLASSNAME="C">
//     <PROPERTY NAME="p" TYPE="uint16"><VALUE>5</VALUE></PROPERTY>         a null has no VALUE
//     <PROPERTY.ARRAY NAME="a" TYPE="string"><VALUE.ARRAY><VALUE>x</VALUE><VALUE.NULL/></VALUE.ARRAY></PROPERTY.ARRAY>
//     <PROPERTY.REFERENCE NAME="r"><VALUE.REFERENCE>INSTANCEPATH | LOCALINSTANCEPATH | INSTANCENAME |
//                                  CLASSPATH | LOCALCLASSPATH | CLASSNAME</VALUE.REFERENCE></PROPERTY.REFERENCE>
//     <PROPERTY NAME="e" TYPE="string" EmbeddedObject="object"><VALUE>escaped INSTANCE text</VALUE></PROPERTY>
//   </INSTANCE>
// A reference whose text is not an object path in its printed form travels as
// <VALUE.REFERENCE><VALUE>text</VALUE></VALUE.REFERENCE>, so that no text is altered on the way.
// An array of references is a PROPERTY.ARRAY of TYPE "reference" holding a VALUE.REFARRAY.

namespace wmi::cimxml {

namespace {

// Limits the recursion of embedded objects while reading. The outermost Reader has depth 0 and
// each nested one adds 1, so 32 levels below the outer instance are accepted and the next one is
// refused.
constexpr int kMaxDepth = 32;

// The noreturn mark lets functions such as keyValue() and leafText() end on this call without
// returning a value.
[[noreturn]] void bad(const QString &why) { throw WmiError(wbem::InvalidParameter, QStringLiteral("CIM-XML: ") + why); }

// ---------- writing

bool xmlChar(char32_t c)
{
    // The characters XML 1.0 allows: below 0x20 only tab, line feed and carriage return, and
    // neither the surrogates nor 0xFFFE and 0xFFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void checkXmlText(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A character beyond U+FFFF is stored as two surrogates. A proper pair is always a legal
        // character, so both halves are stepped over; a half standing alone falls through to the
        // refusal below.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || !xmlChar(c.unicode()))
            throw WmiError(wbem::InvalidParameter,
                           QStringLiteral("CIM-XML: a value holds the character U+%1, which XML cannot carry")
                               .arg(c.unicode(), 4, 16, QLatin1Char('0')));
    }
}

// Text content with the whitespace characters as numeric references: a reader keeps them
// exactly, where a raw carriage return would be folded into a line end.
void writeText(QXmlStreamWriter &w, const QString &s)
{
    // The check covers the whole string before the first character goes out, because the loop
    // below cuts it into pieces.
    checkXmlText(s);
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            // Writes the run of plain characters gathered since the last whitespace reference. For
            // "a", tab, "b" this writes "a" at i = 1, then the reference &#9;, and sets start to
            // 2; the "b" goes out after the loop.
            if (i > start)
                w.writeCharacters(s.mid(start, i - start));
            w.writeEntityReference(QStringLiteral("#%1").arg(int(c)));
            start = i + 1;
        }
    }
    if (start < s.size())
        w.writeCharacters(s.mid(start));
}

void writeAttr(QXmlStreamWriter &w, const QString &name, const QString &value)
{
    checkXmlText(value);
    w.writeAttribute(name, value); // the writer turns whitespace into references in attributes
}

template <typename F>
QString shortest(F v)
{
    // The spellings here are the ones scalar() looks for when reading, since to_chars would print
    // "nan" and "inf".
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same value of
    // type F. That is why a Real32 is narrowed to float by the caller: 0.1f prints as "0.1", while
    // the same value as a double would print as 0.10000000149011612.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, res.ptr - buf);
}

QString scalarText(const WmiValue &v, CimType type)
{
    // The choice follows the type being written, not the value's own; writeInstanceTo() has
    // already coerced the value to that type.
    switch (type) {
    case CimType::Boolean: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case CimType::SInt8: case CimType::SInt16: case CimType::SInt32: case CimType::SInt64:
        return QString::number(v.toInt64());
    case CimType::UInt8: case CimType::UInt16: case CimType::UInt32: case CimType::UInt64:
        return QString::number(v.toUInt64());
    case CimType::Real32: return shortest(float(v.toDouble()));
    case CimType::Real64: return shortest(v.toDouble());
    case CimType::Char16: return QString(QChar(v.toChar16()));
    case CimType::Object: {
        // Recurses into a complete INSTANCE text, which the caller's writeText() then escapes as
        // ordinary characters. The callers leave out VALUE or write VALUE.NULL when there is no
        // object, so the empty string does not reach the output from there.
        auto obj = v.toObject();
        return obj ? writeInstance(*obj) : QString();
    }
    default: return v.toString();
    }
}

// The reference forms of the DTD; false when the text is not an object path in its printed form.
bool writePathElements(QXmlStreamWriter &w, const QString &text)
{
    // All the tests that can answer false come before the first write, so on false the writer is
    // untouched and writeReference() can still choose the plain text form.
    ObjectPath p;
    try {
        p = ObjectPath::parse(text);
    } catch (const WmiError &) {
        return false;
    }
    // The reader rebuilds the text with path(). A text that parses but is spelled differently from
    // its printed form would come back changed, so it is left to the plain form.
    if (p.path() != text)
        return false;
    // KEYVALUE has no way to mark a null, so a path with a null key also travels as plain text.
    for (const auto &k : p.keys)
        if (k.second.isNull())
            return false;

    auto localNamespace = [&] {
        w.writeStartElement(QStringLiteral("LOCALNAMESPACEPATH"));
        // One NAMESPACE element for each part: root\cimv2 becomes "root" and "cimv2", which the
        // reader joins again with a backslash.
        for (const QString &part : p.nameSpace.split(QLatin1Char('\\'))) {
            w.writeStartElement(QStringLiteral("NAMESPACE"));
            writeAttr(w, QStringLiteral("NAME"), part);
            w.writeEndElement();
        }
        w.writeEndElement();
    };
    auto namespacePath = [&] {
        w.writeStartElement(QStringLiteral("NAMESPACEPATH"));
        w.writeStartElement(QStringLiteral("HOST"));
        writeText(w, p.server);
        w.writeEndElement();
        localNamespace();
        w.writeEndElement();
    };
    // Only three kinds of key exist in the format. Whatever is neither boolean nor integer goes
    // out as a string and is read back as one; an integer loses its exact width, since the reader
    // knows just "numeric".
    auto keyValue = [&](const WmiValue &v) {
        w.writeStartElement(QStringLiteral("KEYVALUE"));
        if (v.type() == CimType::Boolean) {
            w.writeAttribute(QStringLiteral("VALUETYPE"), QStringLiteral("boolean"));
            w.writeCharacters(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        } else if (isInteger(v.type())) {
            w.writeAttribute(QStringLiteral("VALUETYPE"), QStringLiteral("numeric"));
            w.writeCharacters(v.toString());
        } else {
            w.writeAttribute(QStringLiteral("VALUETYPE"), QStringLiteral("string"));
            writeText(w, v.toString());
        }
        w.writeEndElement();
    };
    auto instanceName = [&] {
        w.writeStartElement(QStringLiteral("INSTANCENAME"));
        writeAttr(w, QStringLiteral("CLASSNAME"), p.className);
        // A lone key without a name is written as a bare KEYVALUE, because a KEYBINDING must carry
        // a NAME. With no keys at all the loop writes nothing, and the reader takes the childless
        // INSTANCENAME for a singleton.
        if (p.keys.size() == 1 && p.keys.front().first.isEmpty()) {
            keyValue(p.keys.front().second);
        } else {
            for (const auto &k : p.keys) {
                w.writeStartElement(QStringLiteral("KEYBINDING"));
                writeAttr(w, QStringLiteral("NAME"), k.first);
                keyValue(k.second);
                w.writeEndElement();
            }
        }
        w.writeEndElement();
    };
    auto className = [&] {
        w.writeStartElement(QStringLiteral("CLASSNAME"));
        writeAttr(w, QStringLiteral("NAME"), p.className);
        w.writeEndElement();
    };

    // The outer element depends on how far the path is qualified: host and namespace give
    // CLASSPATH or INSTANCEPATH, a namespace alone gives the LOCAL forms, and neither gives a bare
    // CLASSNAME or INSTANCENAME. Reader::reference() has one branch for each of these six, so a
    // change here needs its counterpart there.
    const bool hasNs = !p.nameSpace.isEmpty();
    const bool hasHost = hasNs && !p.server.isEmpty();
    if (p.isClassPath()) {
        if (hasHost) {
            w.writeStartElement(QStringLiteral("CLASSPATH"));
            namespacePath();
            className();
            w.writeEndElement();
        } else if (hasNs) {
            w.writeStartElement(QStringLiteral("LOCALCLASSPATH"));
            localNamespace();
            className();
            w.writeEndElement();
        } else {
            className();
        }
    } else if (hasHost) {
        w.writeStartElement(QStringLiteral("INSTANCEPATH"));
        namespacePath();
        instanceName();
        w.writeEndElement();
    } else if (hasNs) {
        w.writeStartElement(QStringLiteral("LOCALINSTANCEPATH"));
        localNamespace();
        instanceName();
        w.writeEndElement();
    } else {
        instanceName();
    }
    return true;
}

void writeReference(QXmlStreamWriter &w, const QString &text)
{
    w.writeStartElement(QStringLiteral("VALUE.REFERENCE"));
    // On false nothing has been written inside the open VALUE.REFERENCE, so the plain VALUE
    // becomes its only child.
    if (!writePathElements(w, text)) {
        w.writeStartElement(QStringLiteral("VALUE"));
        writeText(w, text);
        w.writeEndElement();
    }
    w.writeEndElement();
}

// The type an untyped property is written with: its value's own, and for a variant array
// the one type its elements share.
CimType writtenType(const PropertyData &p, bool &isArray)
{
    // A declared type decides together with the property's own array flag; without one, both are
    // taken from the value.
    isArray = p.type == CimType::Empty ? p.value.isArray() : p.isArray;
    CimType t = p.type != CimType::Empty ? p.type : p.value.type();
    if (t == CimType::Empty && isArray) {
        // Null elements say nothing about the type and are passed over. An array of null, uint16,
        // null is written as uint16; uint16 followed by string cannot share one TYPE attribute and
        // throws.
        for (const WmiValue &e : p.value.elements()) {
            if (e.type() == CimType::Empty)
                continue;
            if (t != CimType::Empty && e.type() != t)
                throw WmiError(wbem::TypeMismatch, QStringLiteral("CIM-XML: the array %1 mixes types").arg(p.name));
            t = e.type();
        }
    }
    // TYPE is required by the reader, so a value that gives no hint, such as a null or an array of
    // nulls, is declared as string.
    return t == CimType::Empty ? CimType::String : t;
}

void writeInstanceTo(QXmlStreamWriter &w, const ObjectData &obj)
{
    w.writeStartElement(QStringLiteral("INSTANCE"));
    writeAttr(w, QStringLiteral("CLASSNAME"), obj.className);
    for (const PropertyData &p : obj.properties) {
        bool isArray = false;
        const CimType type = writtenType(p, isArray);
        // Coercing first makes the text agree with the TYPE attribute, whatever type the value was
        // stored with.
        const WmiValue value = p.value.coercedTo(type, isArray);
        const bool embedded = type == CimType::Object;
        // The format has no "object" type. An embedded object is declared as a string with an
        // EmbeddedObject attribute, and declaredType() turns the pair back into CimType::Object.
        const QString typeName = embedded ? QStringLiteral("string") : cimTypeName(type);

        if (isArray) {
            w.writeStartElement(QStringLiteral("PROPERTY.ARRAY"));
            writeAttr(w, QStringLiteral("NAME"), p.name);
            w.writeAttribute(QStringLiteral("TYPE"), typeName);
            if (embedded)
                w.writeAttribute(QStringLiteral("EmbeddedObject"), QStringLiteral("object"));
            // A null array has no VALUE.ARRAY, while an empty array has one without children. The
            // reader relies on that difference to tell them apart.
            if (!value.isNull()) {
                const bool refs = type == CimType::Reference;
                w.writeStartElement(refs ? QStringLiteral("VALUE.REFARRAY") : QStringLiteral("VALUE.ARRAY"));
                for (const WmiValue &e : value.elements()) {
                    // An element that is typed as an object but holds none counts as null;
                    // otherwise it would become an empty VALUE, which the reader could not parse
                    // as an INSTANCE.
                    if (e.isNull() || (embedded && !e.toObject())) {
                        w.writeEmptyElement(QStringLiteral("VALUE.NULL"));
                    } else if (refs) {
                        writeReference(w, e.toString());
                    } else {
                        w.writeStartElement(QStringLiteral("VALUE"));
                        writeText(w, scalarText(e, type));
                        w.writeEndElement();
                    }
                }
                w.writeEndElement();
            }
        } else if (type == CimType::Reference) {
            // This element carries no TYPE, since its name already says that the value is a
            // reference.
            w.writeStartElement(QStringLiteral("PROPERTY.REFERENCE"));
            writeAttr(w, QStringLiteral("NAME"), p.name);
            if (!value.isNull())
                writeReference(w, value.toString());
        } else {
            w.writeStartElement(QStringLiteral("PROPERTY"));
            writeAttr(w, QStringLiteral("NAME"), p.name);
            w.writeAttribute(QStringLiteral("TYPE"), typeName);
            if (embedded)
                w.writeAttribute(QStringLiteral("EmbeddedObject"), QStringLiteral("object"));
            // Leaving VALUE out is how a null is written, and a missing embedded object is treated
            // the same way.
            if (!value.isNull() && !(embedded && !value.toObject())) {
                w.writeStartElement(QStringLiteral("VALUE"));
                writeText(w, scalarText(value, type));
                w.writeEndElement();
            }
        }
        w.writeEndElement();
    }
    w.writeEndElement();
}

// ---------- reading

class Reader {
public:
    // One Reader handles one text. An embedded object gets a new Reader with its own stream and a
    // depth one higher.
    Reader(const QString &text, int depth) : r(text), depth(depth) {}

    ObjectData document()
    {
        if (!nextElement())
            bad(QStringLiteral("no INSTANCE element"));
        expectName(u"INSTANCE");
        // instance() returns with the INSTANCE end tag consumed, so whatever the loop below meets
        // lies outside the element.
        ObjectData obj = instance();
        // Nothing but comments and white space may follow.
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::EndDocument:
            case QXmlStreamReader::Comment:
            // After an error atEnd() becomes true, so the loop stops by itself and the hasError()
            // test below reports the parser's message.
            case QXmlStreamReader::Invalid:
                break;
            case QXmlStreamReader::Characters:
                if (!r.isWhitespace())
                    bad(QStringLiteral("text after the instance"));
                break;
            default: bad(QStringLiteral("content after the instance"));
            }
        }
        if (r.hasError())
            bad(r.errorString());
        return obj;
    }

private:
    QXmlStreamReader r;
    int depth;

    // The next start element among the current element's children; false at its end tag.
    bool nextElement()
    {
        // Moves the shared stream forward. Before it is called again, the child it found must have
        // been read through its end tag; otherwise that tag would be taken for the end of the
        // parent and the rest of its children would be misplaced.
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::StartElement: return true;
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument: return false;
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction: break;
            case QXmlStreamReader::Characters:
                // Indentation between elements is ignored, but other text has no place there.
                // Values are read by leafText(), which keeps everything.
                if (!r.isWhitespace())
                    bad(QStringLiteral("unexpected text \"%1\"").arg(r.text().left(40)));
                break;
            case QXmlStreamReader::Invalid: bad(r.errorString());
            // A DOCTYPE or an unresolved entity reference lands here, so a text with a document
            // type declaration is refused.
            default: bad(QStringLiteral("unexpected markup"));
            }
        }
        if (r.hasError())
            bad(r.errorString());
        return false;
    }

    void expectName(QStringView name)
    {
        // The comparison is case-sensitive, as XML names are.
        if (r.name() != name)
            bad(QStringLiteral("<%1> where <%2> belongs").arg(r.name(), name));
    }

    QString attr(const QString &name, bool required = true)
    {
        // Works only while the stream stands on the start tag, so attributes must be fetched
        // before nextElement() or leafText() moves on. A required attribute may still be present
        // and empty; callers that need text test for that themselves.
        const QXmlStreamAttributes a = r.attributes();
        if (!a.hasAttribute(name)) {
            if (required)
                bad(QStringLiteral("<%1> lacks %2").arg(r.name(), name));
            return {};
        }
        return a.value(name).toString();
    }

    // The text of a leaf element; no child elements allowed.
    QString leafText()
    {
        // The parser may deliver one value in several pieces, for instance around a comment:
        // a<!--x-->b gives "ab". White space is kept, as it may belong to a string. On return the
        // end tag has been consumed.
        QString t;
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::Characters: t += r.text(); break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction: break;
            case QXmlStreamReader::EndElement: return t;
            case QXmlStreamReader::Invalid: bad(r.errorString());
            default: bad(QStringLiteral("markup inside a value"));
            }
        }
        // Reached when the text stops before the end tag.
        bad(r.hasError() ? r.errorString() : QStringLiteral("unexpected end"));
    }

    void expectEnd()
    {
        // Consumes the end tag of the current element, which is needed even for elements with
        // attributes alone, such as NAMESPACE. Skipping it would leave the parent's loop one level
        // too deep.
        if (nextElement())
            bad(QStringLiteral("unexpected <%1>").arg(r.name()));
    }

    ObjectData instance()
    {
        ObjectData obj;
        obj.className = attr(QStringLiteral("CLASSNAME"));
        if (obj.className.isEmpty())
            bad(QStringLiteral("empty CLASSNAME"));
        // Holds lower-case names, so "Name" and "NAME" count as the same property and the second
        // one is refused.
        QSet<QString> seen;
        while (nextElement()) {
            const QStringView el = r.name();
            // Qualifiers have no place in the resulting object; the whole element is skipped,
            // children included.
            if (el == u"QUALIFIER") {
                r.skipCurrentElement();
                continue;
            }
            PropertyData p;
            // The name is read before the branch, because the property readers move the stream off
            // this start tag.
            p.name = attr(QStringLiteral("NAME"));
            if (p.name.isEmpty())
                bad(QStringLiteral("a property without a name"));
            if (el == u"PROPERTY")
                scalarProperty(p);
            else if (el == u"PROPERTY.ARRAY")
                arrayProperty(p);
            else if (el == u"PROPERTY.REFERENCE")
                referenceProperty(p);
            else
                bad(QStringLiteral("unexpected <%1>").arg(el));
            if (seen.contains(p.name.toLower()))
                bad(QStringLiteral("property %1 appears twice").arg(p.name));
            seen.insert(p.name.toLower());
            obj.properties.push_back(std::move(p));
        }
        return obj;
    }

    CimType declaredType(bool allowReference)
    {
        // Both attributes are fetched first, while the stream is still on the property's start
        // tag.
        const QString typeText = attr(QStringLiteral("TYPE"));
        const QString embedded = attr(QStringLiteral("EmbeddedObject"), false);
        auto t = cimTypeFromName(typeText);
        // "object" is a name cimTypeFromName() knows, but it is not a TYPE of this format.
        // "reference" is allowed for arrays only, since a single reference has its own element.
        if (!t || *t == CimType::Object || (*t == CimType::Reference && !allowReference))
            bad(QStringLiteral("unknown type \"%1\"").arg(typeText));
        if (!embedded.isEmpty()) {
            // Either "object" or "instance" makes the value an embedded object, and only on top of
            // TYPE string; uint8 with EmbeddedObject is refused. An empty EmbeddedObject counts as
            // absent.
            if (*t != CimType::String || (embedded.compare(QLatin1String("object"), Qt::CaseInsensitive) != 0 &&
                                          embedded.compare(QLatin1String("instance"), Qt::CaseInsensitive) != 0))
                bad(QStringLiteral("bad embedded object declaration"));
            return CimType::Object;
        }
        return *t;
    }

    void scalarProperty(PropertyData &p)
    {
        p.type = declaredType(false);
        // Starts as a typed null, which stays if no VALUE follows.
        p.value = WmiValue::null(p.type);
        bool haveValue = false;
        while (nextElement()) {
            if (r.name() == u"QUALIFIER") {
                r.skipCurrentElement();
                continue;
            }
            expectName(u"VALUE");
            if (haveValue)
                bad(QStringLiteral("property %1 has two values").arg(p.name));
            p.value = scalar(leafText(), p.type);
            haveValue = true;
        }
    }

    void arrayProperty(PropertyData &p)
    {
        p.type = declaredType(true);
        p.isArray = true;
        // Starts as a null array; only a VALUE.ARRAY or VALUE.REFARRAY replaces it, and one
        // without children then gives an empty array.
        p.value = WmiValue::null(p.type, true);
        bool haveValue = false;
        while (nextElement()) {
            if (r.name() == u"QUALIFIER") {
                r.skipCurrentElement();
                continue;
            }
            const bool refs = p.type == CimType::Reference;
            expectName(refs ? u"VALUE.REFARRAY" : u"VALUE.ARRAY");
            if (haveValue)
                bad(QStringLiteral("property %1 has two values").arg(p.name));
            QVector<WmiValue> elements;
            while (nextElement()) {
                if (r.name() == u"VALUE.NULL") {
                    // Steps over the end tag and makes sure the null marker has no content.
                    expectEnd();
                    elements.push_back(WmiValue::null(p.type));
                } else if (refs) {
                    expectName(u"VALUE.REFERENCE");
                    elements.push_back(WmiValue::reference(reference()));
                } else {
                    expectName(u"VALUE");
                    elements.push_back(scalar(leafText(), p.type));
                }
            }
            p.value = WmiValue::array(p.type, std::move(elements));
            haveValue = true;
        }
    }

    void referenceProperty(PropertyData &p)
    {
        // There is no TYPE attribute to consult here, so the type is fixed. As with other
        // properties, a missing value leaves a null.
        p.type = CimType::Reference;
        p.value = WmiValue::null(CimType::Reference);
        bool haveValue = false;
        while (nextElement()) {
            if (r.name() == u"QUALIFIER") {
                r.skipCurrentElement();
                continue;
            }
            expectName(u"VALUE.REFERENCE");
            if (haveValue)
                bad(QStringLiteral("property %1 has two values").arg(p.name));
            p.value = WmiValue::reference(reference());
            haveValue = true;
        }
    }

    // Inside VALUE.REFERENCE: one path element, read back into the path's printed text.
    QString reference()
    {
        if (!nextElement())
            bad(QStringLiteral("an empty reference"));
        QString text;
        // This view belongs to the stream's current token, so it is compared before a call below
        // moves the stream.
        const QStringView el = r.name();
        if (el == u"VALUE") {
            // The counterpart of writeReference()'s plain form: the text is taken as it stands and
            // not parsed as a path.
            text = leafText();
        } else {
            ObjectPath p;
            if (el == u"INSTANCEPATH") {
                namespacePath(p);
                instanceName(p);
                // The wrapper elements need their own end tag consumed. INSTANCENAME and CLASSNAME
                // on their own do not, because their Body methods already do it.
                expectEnd();
            } else if (el == u"LOCALINSTANCEPATH") {
                localNamespace(p);
                instanceName(p);
                expectEnd();
            } else if (el == u"INSTANCENAME") {
                instanceNameBody(p);
            } else if (el == u"CLASSPATH") {
                namespacePath(p);
                className(p);
                expectEnd();
            } else if (el == u"LOCALCLASSPATH") {
                localNamespace(p);
                className(p);
                expectEnd();
            } else if (el == u"CLASSNAME") {
                classNameBody(p);
            } else {
                bad(QStringLiteral("unexpected <%1> in a reference").arg(el));
            }
            // For text from writePathElements() this restores the original exactly, because only
            // paths equal to their printed form were written as elements.
            text = p.path();
        }
        expectEnd(); // VALUE.REFERENCE
        return text;
    }

    void namespacePath(ObjectPath &p)
    {
        if (!nextElement())
            bad(QStringLiteral("a path without namespace"));
        expectName(u"NAMESPACEPATH");
        if (!nextElement())
            bad(QStringLiteral("a namespace path without host"));
        // The order is fixed: HOST first, then LOCALNAMESPACEPATH. Both consume their own end
        // tags, so the last call here closes NAMESPACEPATH.
        expectName(u"HOST");
        p.server = leafText();
        if (p.server.isEmpty())
            bad(QStringLiteral("an empty host"));
        localNamespace(p);
        expectEnd();
    }

    void localNamespace(ObjectPath &p)
    {
        if (!nextElement())
            bad(QStringLiteral("a path without namespace"));
        expectName(u"LOCALNAMESPACEPATH");
        QStringList parts;
        while (nextElement()) {
            expectName(u"NAMESPACE");
            parts << attr(QStringLiteral("NAME"));
            expectEnd();
        }
        if (parts.isEmpty())
            bad(QStringLiteral("an empty namespace"));
        // Rebuilds the backslash form that the writer split: "root" and "cimv2" become root\cimv2.
        p.nameSpace = parts.join(QLatin1Char('\\'));
    }

    void className(ObjectPath &p)
    {
        if (!nextElement())
            bad(QStringLiteral("a class path without class"));
        expectName(u"CLASSNAME");
        // The Body method expects the stream to be on the CLASSNAME start tag already, which lets
        // reference() call it directly for an unwrapped class name.
        classNameBody(p);
    }

    void classNameBody(ObjectPath &p)
    {
        p.className = attr(QStringLiteral("NAME"));
        checkClassName(p.className);
        expectEnd();
    }

    void instanceName(ObjectPath &p)
    {
        if (!nextElement())
            bad(QStringLiteral("an instance path without instance"));
        expectName(u"INSTANCENAME");
        instanceNameBody(p);
    }

    void instanceNameBody(ObjectPath &p)
    {
        p.className = attr(QStringLiteral("CLASSNAME"));
        checkClassName(p.className);
        // Set once a bare KEYVALUE has been read; any element after it is then an error. Together
        // with the test on p.keys this allows either one unnamed key or any number of named ones,
        // never a mixture.
        bool unnamed = false;
        while (nextElement()) {
            if (unnamed)
                bad(QStringLiteral("more than one unnamed key"));
            if (r.name() == u"KEYVALUE") {
                if (!p.keys.isEmpty())
                    bad(QStringLiteral("an unnamed key beside named ones"));
                p.keys.push_back({QString(), keyValue()});
                unnamed = true;
                continue;
            }
            expectName(u"KEYBINDING");
            QString name = attr(QStringLiteral("NAME"));
            if (name.isEmpty())
                bad(QStringLiteral("a key without a name"));
            if (!nextElement())
                bad(QStringLiteral("a key without a value"));
            expectName(u"KEYVALUE");
            p.keys.push_back({name, keyValue()});
            // keyValue() consumed the end of KEYVALUE; this consumes the end of KEYBINDING and
            // refuses a second value in it.
            expectEnd();
        }
        // An instance name without keys can only mean the single instance of its class.
        p.singleton = p.keys.isEmpty();
    }

    void checkClassName(const QString &name)
    {
        if (name.isEmpty())
            bad(QStringLiteral("an empty class name"));
        // The name becomes part of a printed path, where a dot, colon or quote would be read as
        // path syntax. Letters and digits of any script pass.
        for (QChar c : name)
            if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
                bad(QStringLiteral("bad class name \"%1\"").arg(name));
    }

    WmiValue keyValue()
    {
        // The attribute has to be read before leafText() leaves the start tag. Without it the key
        // is a string.
        const QString kind = attr(QStringLiteral("VALUETYPE"), false);
        const QString text = leafText();
        if (kind.isEmpty() || kind == u"string")
            return WmiValue(text);
        if (kind == u"boolean")
            return scalar(text, CimType::Boolean);
        if (kind == u"numeric") {
            // A minus sign settles on a signed key, as in "-5".
            if (!text.isEmpty() && text.front() == QLatin1Char('-'))
                return scalar(text, CimType::SInt64);
            // as a path reads it: signed when it fits, else unsigned
            WmiValue u = scalar(text, CimType::UInt64);
            // "5" becomes a signed 64-bit key, while 18446744073709551615 is above
            // 9223372036854775807 and stays unsigned.
            if (u.toUInt64() <= quint64(std::numeric_limits<qint64>::max()))
                return WmiValue(qint64(u.toUInt64()));
            return u;
        }
        bad(QStringLiteral("unknown key value type \"%1\"").arg(kind));
    }

    WmiValue scalar(const QString &raw, CimType type)
    {
        // Text types return before the trimming further down, so their leading and trailing blanks
        // survive.
        if (type == CimType::String || type == CimType::DateTime)
            return WmiValue::text(type, raw);
        if (type == CimType::Reference)
            return WmiValue::reference(raw);
        if (type == CimType::Char16) {
            // Counts UTF-16 units: a character beyond U+FFFF takes two and is refused, while a
            // single blank or tab is a valid value.
            if (raw.size() != 1)
                bad(QStringLiteral("\"%1\" is not one 16-bit character").arg(raw.left(40)));
            return WmiValue::char16(raw[0].unicode());
        }
        if (type == CimType::Object) {
            // Tested before the nested Reader is built, so that deeply nested input ends in an
            // error and not in an exhausted stack.
            if (depth >= kMaxDepth)
                bad(QStringLiteral("embedded objects nest too deep"));
            // The outer stream has already undone the escaping, so raw is a complete INSTANCE text
            // of its own.
            Reader nested(raw, depth + 1);
            return WmiValue::object(std::make_shared<const ObjectData>(nested.document()));
        }
        // Numbers and booleans may have white space around them. The pointers b and e point into
        // t, which therefore has to outlive the parsing below.
        const QByteArray t = raw.trimmed().toLatin1();
        const char *b = t.constData();
        const char *e = b + t.size();
        // This throws through notA(), but a lambda is not marked noreturn, so the function still
        // closes with a direct notA() call.
        auto refuse = [&] { notA(raw, type); };
        if (t.isEmpty())
            refuse();
        if (type == CimType::Boolean) {
            // Only the two words count, in any case; "1" and "0" are refused.
            if (t.compare("true", Qt::CaseInsensitive) == 0)
                return WmiValue(true);
            if (t.compare("false", Qt::CaseInsensitive) == 0)
                return WmiValue(false);
            refuse();
        }
        if (isReal(type)) {
            if (t.compare("NaN", Qt::CaseInsensitive) == 0)
                return WmiValue::real(type, std::numeric_limits<double>::quiet_NaN());
            if (t.compare("INF", Qt::CaseInsensitive) == 0 || t.compare("+INF", Qt::CaseInsensitive) == 0)
                return WmiValue::real(type, std::numeric_limits<double>::infinity());
            if (t.compare("-INF", Qt::CaseInsensitive) == 0)
                return WmiValue::real(type, -std::numeric_limits<double>::infinity());
            // from_chars would also take "inf" and "nan" spellings; they are handled above
            if (!(std::isdigit((unsigned char)*b) || *b == '-' || *b == '.'))
                refuse();
            if (type == CimType::Real32) {
                // Parsed directly as float, so the text is rounded once and the range is that of
                // float: 1e39 is refused for real32 but accepted for real64.
                float f = 0;
                auto res = std::from_chars(b, e, f);
                // Three separate conditions: the number is in range, nothing is left over as in
                // "1.5x", and the result is finite. The last one catches "-nan", which passes the
                // first-character test because of its minus sign.
                if (res.ec != std::errc() || res.ptr != e || !std::isfinite(f))
                    refuse();
                return WmiValue::real(type, f);
            }
            double d = 0;
            auto res = std::from_chars(b, e, d);
            if (res.ec != std::errc() || res.ptr != e || !std::isfinite(d))
                refuse();
            return WmiValue::real(type, d);
        }
        if (isSignedInteger(type)) {
            qint64 v = 0;
            auto res = std::from_chars(b, e, v);
            if (res.ec != std::errc() || res.ptr != e)
                refuse();
            // The text is parsed at 64 bits for each signed type, and the fit into a narrower one
            // is left to WmiValue. A WmiError from there is replaced by the refusal that quotes
            // the text.
            try {
                return WmiValue::integer(type, v);
            } catch (const WmiError &) {
                refuse();
            }
        }
        if (isUnsignedInteger(type)) {
            quint64 v = 0;
            auto res = std::from_chars(b, e, v); // takes no sign
            if (res.ec != std::errc() || res.ptr != e)
                refuse();
            try {
                return WmiValue::uinteger(type, v);
            } catch (const WmiError &) {
                refuse();
            }
        }
        notA(raw, type);
    }

    [[noreturn]] static void notA(const QString &raw, CimType type)
    {
        // Quotes at most 40 characters, so that a huge value does not flood the message.
        bad(QStringLiteral("\"%1\" is not a %2").arg(raw.left(40), cimTypeName(type)));
    }
};

} // namespace

QString writeInstance(const ObjectData &obj)
{
    QString out;
    QXmlStreamWriter w(&out);
    // No XML declaration is started, so the result is the bare element and can itself serve as an
    // embedded value. If anything throws on the way, the unfinished text is dropped with the local
    // string.
    writeInstanceTo(w, obj);
    if (w.hasError())
        throw WmiError(wbem::Failed, QStringLiteral("CIM-XML: the instance text could not be written"));
    return out;
}

ObjectData parseInstance(const QString &text)
{
    // Depth 0 marks the outermost object; the nested readers count up from here.
    Reader reader(text, 0);
    return reader.document();
}

} // namespace wmi::cimxml
