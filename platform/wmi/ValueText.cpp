/*
 * Converts WMI values and CIM date-time texts to and from plain text, numbers and dates. Unusable
 * input is reported through the result, not by a throw of its own: integer readers return the
 * caller's default, and parseCimDateTime records how far the text made sense in a kind that the
 * CimDateTime conversions then consult. The integer readers share parseDecimal, so text and
 * non-integer values follow one rule.
 */
#include "platform/wmi/ValueText.h"

#include <charconv>
#include <limits>

namespace wmi {

namespace {

bool isTextType(CimType t) { return t == CimType::String || t == CimType::DateTime || t == CimType::Reference; }

// The text of one element of an integer or string array; false for any other element.
bool elementText(const WmiValue &e, QString &out)
{
    // A null element becomes empty text but keeps its place: 1, null, 3 joins to "1||3". Only a
    // value that is null as a whole reads "NULL".
    if (e.isNull()) {
        out.clear();
        return true;
    }
    if (isInteger(e.type()) || isTextType(e.type())) {
        out = e.toString();
        return true;
    }
    return false;
}

template <typename Int>
bool parseDecimal(const QString &text, Int &out)
{
    // The longest 64-bit number with its sign takes 20 characters, so 24 leaves some room for
    // leading zeros.
    if (text.isEmpty() || text.size() > 24)
        return false;
    QByteArray b = text.toLatin1();
    const char *p = b.constData();
    const char *end = p + b.size();
    // from_chars does not accept a plus sign, so it is skipped here. "+-5" has to be refused, or
    // it would then read as -5.
    if (*p == '+') {
        ++p;
        if (p == end || *p == '-')
            return false;
    }
    for (const char *q = p; q != end; ++q)
        if (!((*q >= '0' && *q <= '9') || (q == p && *q == '-')))
            return false;
    // Overflow is judged against Int: 2147483648 fails for qint32 and passes for qint64. A lone
    // "-" passes the loop above and fails here.
    auto res = std::from_chars(p, end, out, 10);
    return res.ec == std::errc() && res.ptr == end;
}

// Two or more digits at pos; -1 when any is not a digit.
int digits(const QString &s, int pos, int count)
{
    // There is no bounds check: the caller makes sure that pos + count lies within the text.
    int v = 0;
    for (int i = pos; i < pos + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

} // namespace

QString valueToText(const WmiValue &v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    if (v.isArray()) {
        const CimType t = v.type();
        // An array of Empty type may mix its elements, so each is tested in the loop, and a single
        // unsuitable one makes the whole text empty.
        if (t != CimType::Empty && !isInteger(t) && !isTextType(t))
            return {};
        QStringList parts;
        parts.reserve(v.elements().size());
        QString part;
        for (const WmiValue &e : v.elements()) {
            if (!elementText(e, part))
                return {};
            parts << part;
        }
        return parts.join(QLatin1Char('|'));
    }
    switch (v.type()) {
    case CimType::SInt8: case CimType::SInt16: case CimType::SInt32: case CimType::SInt64:
    case CimType::UInt8: case CimType::UInt16: case CimType::UInt32: case CimType::UInt64:
    case CimType::Real32: case CimType::Real64:
    case CimType::String: case CimType::DateTime: case CimType::Reference:
        return v.toString(); // C-locale number text
    case CimType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case CimType::Object: return QStringLiteral("<CIM Object>");
    case CimType::Char16: return QStringLiteral("<16-bit character>");
    case CimType::Empty: break;
    }
    return {};
}

int toInt32(const QString &text, int def)
{
    qint32 v = 0;
    return parseDecimal(text, v) ? v : def;
}

qint64 toInt64(const QString &text, qint64 def)
{
    qint64 v = 0;
    return parseDecimal(text, v) ? v : def;
}

namespace {
template <typename Int>
Int valueToInt(const WmiValue &v, Int def)
{
    if (!v.isNull() && !v.isArray() && isInteger(v.type())) {
        const CimType t = v.type();
        const bool isUnsigned =
            t == CimType::UInt8 || t == CimType::UInt16 || t == CimType::UInt32 || t == CimType::UInt64;
        // Unsigned values are compared as unsigned, because toInt64 throws for a UInt64 above the
        // signed maximum. A UInt32 of 4294967295 read as 32-bit gives def.
        if (isUnsigned) {
            const quint64 u = v.toUInt64();
            return u <= quint64(std::numeric_limits<Int>::max()) ? Int(u) : def;
        }
        const qint64 s = v.toInt64();
        return s >= qint64(std::numeric_limits<Int>::min()) && s <= qint64(std::numeric_limits<Int>::max()) ? Int(s)
                                                                                                              : def;
    }
    // Everything else goes through its text: the real 3.0 becomes "3" and gives 3, while 2.5, null
    // and booleans give def. An integer array with the single element 7 also gives 7.
    Int out = 0;
    return parseDecimal(valueToText(v), out) ? out : def;
}
} // namespace

int valueToInt32(const WmiValue &v, int def) { return valueToInt<qint32>(v, def); }

qint64 valueToInt64(const WmiValue &v, qint64 def) { return valueToInt<qint64>(v, def); }

CimDateTime parseCimDateTime(const QString &text)
{
    CimDateTime r;
    // 14 digits, a point, 6 digits, a sign and 3 digits make 25. This check is what keeps the
    // fixed positions read below inside the text.
    if (text.size() != 25)
        return r;
    const int month = digits(text, 4, 2);
    const int day = digits(text, 6, 2);
    // digits gives -1 for anything unreadable, which fails the lower bounds too.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return r;
    const int year = digits(text, 0, 4);
    const QDate date(year, month, day);
    // The year needs its own test, since QDate accepts negative years and an unreadable one
    // arrives as -1.
    if (year < 1 || !date.isValid()) {
        r.kind = CimDateTime::Impossible;
        return r;
    }
    r.date = date;

    // An unreadable sign or offset leaves the offset at 0 and does not change the kind.
    const int sign = text[21] == QLatin1Char('+') ? 1 : text[21] == QLatin1Char('-') ? -1 : 0;
    const int offset = digits(text, 22, 3);
    if (sign != 0 && offset >= 0)
        r.utcOffsetMinutes = sign * offset;

    const int hour = digits(text, 8, 2);
    const int minute = digits(text, 10, 2);
    const int second = digits(text, 12, 2);
    const int micro = digits(text, 15, 6);
    // A bad time costs only the time: hour 24 still yields the date, at midnight, with the offset
    // already read.
    if (text[14] != QLatin1Char('.') || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || micro < 0) {
        r.kind = CimDateTime::DateOnly;
        r.time = QTime(0, 0);
        return r;
    }
    r.kind = CimDateTime::Full;
    // Microseconds are cut, not rounded: 123999 becomes 123 ms.
    r.time = QTime(hour, minute, second, micro / 1000);
    return r;
}

QDateTime CimDateTime::localDateTime() const
{
    if (!isValid())
        return {};
    return QDateTime(date, time);
}

QDateTime CimDateTime::toUtc() const
{
    if (!isValid())
        return {};
    // The offset is how far local time is ahead of UTC, so it is subtracted: 10:00 with +060 is
    // 09:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-qint64(utcOffsetMinutes) * 60);
}

double CimDateTime::toDayNumber() const
{
    switch (kind) {
    case Zero: return 0;
    case Impossible: return -1;
    case DateOnly:
    case Full: break;
    }
    const double days = double(QDate(1899, 12, 30).daysTo(date));
    // The fraction of a day counts away from day zero, as the platform's day numbers do.
    const double fraction = time.msecsSinceStartOfDay() / 86400000.0;
    // 1900-01-01 12:00 is day 2 and gives 2.5; 1899-12-29 06:00 is day -1 and gives -1.25, not
    // -0.75.
    return days < 0 ? days - fraction : days + fraction;
}

QString escapeWqlString(const QString &text, QChar quote)
{
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        // Backslashes are doubled as well, because one at the end of the value would otherwise
        // escape the closing quote. The other kind of quote passes unchanged.
        if (c == QLatin1Char('\\') || c == quote)
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString formatCimDateTime(const QDateTime &dt, int utcOffsetMinutes)
{
    // The moment is shifted by the offset and its fields are then read as they stand: 09:00 UTC
    // with offset 60 is written as 100000.000000+060.
    const QDateTime at = dt.toUTC().addSecs(qint64(utcOffsetMinutes) * 60);
    const QDate d = at.date();
    const QTime t = at.time();
    const int off = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    return QStringLiteral("%1%2%3%4%5%6.%7%8%9")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.msec() * 1000, 6, 10, QLatin1Char('0'))
        .arg(utcOffsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(off % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace wmi
