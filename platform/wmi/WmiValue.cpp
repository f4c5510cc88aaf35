/*
 * Holds a CIM value as a type, an array flag and a variant, and converts between types. Several
 * types share one storage form: integers are kept as qint64 or quint64 by signedness, both reals
 * as double, and strings, date-times and references as QString, so the getters branch on the
 * variant while m_type keeps the exact type. coercedTo joins the two halves: a getter reads the
 * source, then a maker such as integer or real checks the target's range. A conversion that cannot
 * be done throws TypeMismatch.
 */
#include "platform/wmi/WmiValue.h"

#include "platform/wmi/ObjectData.h"
#include "platform/wmi/WmiError.h"

#include <cmath>
#include <limits>

namespace wmi {

namespace {
// elements() returns a reference, so values that hold no array need a list that outlives the call.
const QVector<WmiValue> kNoElements;

[[noreturn]] void mismatch(const QString &what) { throw WmiError(wbem::TypeMismatch, what); }

bool inRange(CimType t, qint64 v)
{
    switch (t) {
    case CimType::SInt8: return v >= -128 && v <= 127;
    case CimType::UInt8: return v >= 0 && v <= 255;
    case CimType::SInt16: return v >= -32768 && v <= 32767;
    case CimType::UInt16: return v >= 0 && v <= 65535;
    case CimType::SInt32: return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    case CimType::UInt32: return v >= 0 && v <= qint64(std::numeric_limits<quint32>::max());
    case CimType::SInt64: return true;
    // Only the sign can be wrong here; values above the signed maximum are stored by uinteger
    // without coming this way.
    case CimType::UInt64: return v >= 0;
    default: return false;
    }
}
} // namespace

WmiValue::WmiValue(bool v) : m_type(CimType::Boolean), m_data(v) {}
// The cast selects the 64-bit form that the getters look for.
WmiValue::WmiValue(qint32 v) : m_type(CimType::SInt32), m_data(qint64(v)) {}
WmiValue::WmiValue(quint32 v) : m_type(CimType::UInt32), m_data(quint64(v)) {}
WmiValue::WmiValue(qint64 v) : m_type(CimType::SInt64), m_data(v) {}
WmiValue::WmiValue(quint64 v) : m_type(CimType::UInt64), m_data(v) {}
WmiValue::WmiValue(double v) : m_type(CimType::Real64), m_data(v) {}
WmiValue::WmiValue(const QString &v) : m_type(CimType::String), m_data(v) {}
WmiValue::WmiValue(const char *v) : m_type(CimType::String), m_data(QString::fromUtf8(v)) {}

WmiValue WmiValue::null(CimType type, bool isArray)
{
    // Leaving m_data at its default is what makes the value null; the type and array flag are
    // still kept.
    WmiValue r;
    r.m_type = type;
    r.m_isArray = isArray;
    return r;
}

WmiValue WmiValue::integer(CimType type, qint64 v)
{
    if (!isInteger(type) || !inRange(type, v))
        mismatch(QStringLiteral("integer out of range"));
    WmiValue r;
    r.m_type = type;
    // The storage form must follow the type's signedness, because operator== also compares which
    // variant form is held.
    if (isUnsignedInteger(type))
        r.m_data = quint64(v);
    else
        r.m_data = v;
    return r;
}

WmiValue WmiValue::uinteger(CimType type, quint64 v)
{
    if (type == CimType::UInt64) {
        WmiValue r;
        r.m_type = type;
        r.m_data = v;
        return r;
    }
    // Without this test the cast below could turn a large number negative.
    if (v > quint64(std::numeric_limits<qint64>::max()))
        mismatch(QStringLiteral("integer out of range"));
    return integer(type, qint64(v));
}

WmiValue WmiValue::real(CimType type, double v)
{
    if (!isReal(type))
        mismatch(QStringLiteral("not a real type"));
    // Infinity and NaN are let through; only finite numbers too large for a float are refused.
    if (type == CimType::Real32 && std::isfinite(v) && std::fabs(v) > double(std::numeric_limits<float>::max()))
        mismatch(QStringLiteral("real32 out of range"));
    WmiValue r;
    r.m_type = type;
    // Rounding to float here makes a Real32 hold what a float can: 0.1 is stored as about
    // 0.100000001490116.
    r.m_data = type == CimType::Real32 ? double(float(v)) : v;
    return r;
}

WmiValue WmiValue::text(CimType type, const QString &v)
{
    if (type != CimType::String && type != CimType::DateTime && type != CimType::Reference)
        mismatch(QStringLiteral("not a text type"));
    WmiValue r;
    r.m_type = type;
    r.m_data = v;
    return r;
}

WmiValue WmiValue::char16(char16_t c)
{
    WmiValue r;
    r.m_type = CimType::Char16;
    r.m_data = c;
    return r;
}

WmiValue WmiValue::object(std::shared_ptr<const ObjectData> obj)
{
    WmiValue r;
    r.m_type = CimType::Object;
    // A null pointer gives a null value of type Object, so isNull() covers both cases.
    if (obj)
        r.m_data = std::move(obj);
    return r;
}

// With an Empty elementType the elements are kept as they are. Otherwise nulls become nulls of
// that type, and one element that cannot be coerced makes the whole call throw.
WmiValue WmiValue::array(CimType elementType, QVector<WmiValue> elements)
{
    // A typed array holds elements of its type, so that equal arrays compare equal and
    // readers can trust each element's type.
    if (elementType != CimType::Empty)
        for (WmiValue &e : elements)
            if (e.m_type != elementType || e.m_isArray)
                e = e.coercedTo(elementType, false);
    WmiValue r;
    r.m_type = elementType;
    r.m_isArray = true;
    // The elements are const and shared, so copying an array value does not copy them.
    r.m_data = std::make_shared<const QVector<WmiValue>>(std::move(elements));
    return r;
}

bool WmiValue::toBool() const
{
    if (auto b = std::get_if<bool>(&m_data))
        return *b;
    if (auto i = std::get_if<qint64>(&m_data))
        return *i != 0;
    if (auto u = std::get_if<quint64>(&m_data))
        return *u != 0;
    // Only the two words count as text: "1" throws, although the integer 1 is true. Reals and
    // nulls throw as well.
    if (auto s = std::get_if<QString>(&m_data)) {
        if (s->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    mismatch(QStringLiteral("not a boolean"));
}

qint64 WmiValue::toInt64() const
{
    if (auto i = std::get_if<qint64>(&m_data))
        return *i;
    if (auto u = std::get_if<quint64>(&m_data)) {
        if (*u > quint64(std::numeric_limits<qint64>::max()))
            mismatch(QStringLiteral("integer out of range"));
        return qint64(*u);
    }
    if (auto b = std::get_if<bool>(&m_data))
        return *b ? 1 : 0;
    if (auto c = std::get_if<char16_t>(&m_data))
        return *c;
    if (auto d = std::get_if<double>(&m_data)) {
        // The limit lies just under 2^63, about 9.223e18, so the cast cannot overflow. 2.0 gives
        // 2, while 2.5 throws.
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)
            return qint64(*d);
        mismatch(QStringLiteral("not an integer"));
    }
    if (auto s = std::get_if<QString>(&m_data)) {
        bool ok = false;
        qint64 v = s->trimmed().toLongLong(&ok, 10);
        if (ok)
            return v;
    }
    mismatch(QStringLiteral("not an integer"));
}

quint64 WmiValue::toUInt64() const
{
    if (auto u = std::get_if<quint64>(&m_data))
        return *u;
    // Text is parsed as unsigned directly, because going through toInt64 would lose the upper half
    // of the range, such as "18446744073709551615". A leading minus is refused, even in "-0".
    if (auto s = std::get_if<QString>(&m_data)) {
        bool ok = false;
        quint64 v = s->trimmed().toULongLong(&ok, 10);
        if (ok && !s->trimmed().startsWith(QLatin1Char('-')))
            return v;
        mismatch(QStringLiteral("not an unsigned integer"));
    }
    // Signed integers, booleans, characters and whole reals share toInt64's rules and then only
    // need the sign test.
    qint64 v = toInt64();
    if (v < 0)
        mismatch(QStringLiteral("negative value"));
    return quint64(v);
}

double WmiValue::toDouble() const
{
    if (auto d = std::get_if<double>(&m_data))
        return *d;
    if (auto i = std::get_if<qint64>(&m_data))
        return double(*i);
    if (auto u = std::get_if<quint64>(&m_data))
        return double(*u);
    if (auto s = std::get_if<QString>(&m_data)) {
        bool ok = false;
        double v = s->trimmed().toDouble(&ok); // QString::toDouble is C-locale
        if (ok)
            return v;
    }
    mismatch(QStringLiteral("not a number"));
}

QString WmiValue::toString() const
{
    if (auto s = std::get_if<QString>(&m_data))
        return *s;
    if (auto i = std::get_if<qint64>(&m_data))
        return QString::number(*i);
    if (auto u = std::get_if<quint64>(&m_data))
        return QString::number(*u);
    // Seven digits hide the float's rounding, so a Real32 of 0.1 reads "0.1" and not
    // "0.100000001490116".
    if (auto d = std::get_if<double>(&m_data))
        return QString::number(*d, 'g', m_type == CimType::Real32 ? 7 : 15);
    if (auto b = std::get_if<bool>(&m_data))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    if (auto c = std::get_if<char16_t>(&m_data))
        return QString(QChar(*c));
    // A null reads as empty text here, whereas the number getters throw for it. Arrays and objects
    // fall through to the mismatch.
    if (isNull())
        return {};
    mismatch(QStringLiteral("not a text"));
}

char16_t WmiValue::toChar16() const
{
    if (auto c = std::get_if<char16_t>(&m_data))
        return *c;
    // A single character stands for itself, so "7" gives the character 7. Longer text is read as a
    // code: "65" gives the letter A.
    if (auto s = std::get_if<QString>(&m_data); s && s->size() == 1)
        return s->at(0).unicode();
    qint64 v = toInt64();
    if (v < 0 || v > 0xFFFF)
        mismatch(QStringLiteral("not a 16-bit character"));
    return char16_t(v);
}

std::shared_ptr<const ObjectData> WmiValue::toObject() const
{
    if (auto o = std::get_if<std::shared_ptr<const ObjectData>>(&m_data))
        return *o;
    if (isNull())
        return {};
    mismatch(QStringLiteral("not an object"));
}

const QVector<WmiValue> &WmiValue::elements() const
{
    if (auto a = std::get_if<std::shared_ptr<const QVector<WmiValue>>>(&m_data))
        return **a;
    // Scalars and null arrays both look like an empty list, so callers can loop without testing
    // first.
    return kNoElements;
}

WmiValue WmiValue::coercedTo(CimType type, bool isArray) const
{
    if (type == CimType::Empty)
        return *this;
    // Null is handled before the array test, so it fits any target, array or not.
    if (isNull())
        return null(type, isArray);
    if (isArray != m_isArray)
        mismatch(isArray ? QStringLiteral("an array is expected") : QStringLiteral("an array is not expected"));
    if (isArray) {
        if (m_type == type)
            return *this;
        QVector<WmiValue> out;
        out.reserve(elements().size());
        for (const WmiValue &e : elements())
            out.push_back(e.coercedTo(type, false));
        return array(type, std::move(out));
    }
    // No range check is needed, as the value passed one when it was made with this type.
    if (m_type == type)
        return *this;
    // The getter rejects what the source cannot express and the maker what the target cannot hold:
    // -1 to UInt16 fails in toUInt64, while 300 to UInt8 passes it and fails in uinteger.
    switch (type) {
    case CimType::SInt8:
    case CimType::SInt16:
    case CimType::SInt32:
    case CimType::SInt64:
        return integer(type, toInt64());
    case CimType::UInt8:
    case CimType::UInt16:
    case CimType::UInt32:
    case CimType::UInt64:
        return uinteger(type, toUInt64());
    case CimType::Real32:
    case CimType::Real64:
        return real(type, toDouble());
    case CimType::Boolean:
        return WmiValue(toBool());
    case CimType::String:
    case CimType::DateTime:
    case CimType::Reference:
        // toString would throw for an object too; this only gives a clearer message.
        if (m_type == CimType::Object)
            mismatch(QStringLiteral("an object is not a text"));
        return text(type, toString());
    case CimType::Char16:
        return char16(toChar16());
    case CimType::Object:
        return object(toObject());
    case CimType::Empty:
        break;
    }
    return *this;
}

bool WmiValue::operator==(const WmiValue &o) const
{
    // The type counts, so an SInt32 of 5 differs from an SInt64 of 5. Comparing the variant index
    // tells null from non-null and makes the std::get below valid.
    if (m_type != o.m_type || m_isArray != o.m_isArray || m_data.index() != o.m_data.index())
        return false;
    // Arrays are compared element by element, since comparing m_data would only compare the shared
    // pointers.
    if (m_isArray && !isNull())
        return elements() == o.elements();
    // Objects are equal only when they are the same instance; two with equal contents differ.
    if (auto a = std::get_if<std::shared_ptr<const ObjectData>>(&m_data))
        return a->get() == std::get<std::shared_ptr<const ObjectData>>(o.m_data).get();
    return m_data == o.m_data;
}

} // namespace wmi
