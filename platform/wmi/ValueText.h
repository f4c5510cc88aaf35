#pragma once
// The text routines every reader shares: value to text, the integer rule and the CIM
// date-time parser. None depends on the locale.
#include "platform/wmi/WmiValue.h"

#include <QDateTime>
#include <QString>

namespace wmi {

// null "NULL"; integers decimal; reals floating text; booleans "True"/"False"; strings,
// 64-bit values, date-times and references their text; integer and string arrays joined by
// "|"; an embedded object "<CIM Object>"; a 16-bit character "<16-bit character>"; else "".
QString valueToText(const WmiValue &v);

// A WQL string value's text for a literal enclosed in quote (" or '): a backslash before
// every backslash and every such quote, so the value cannot end the literal.
QString escapeWqlString(const QString &text, QChar quote = QLatin1Char('"'));

// The text read as a signed 32-bit decimal integer; def when it is not one or out of range.
int toInt32(const QString &text, int def = 0);
qint64 toInt64(const QString &text, qint64 def = 0);
// The same rules applied to a value's text (valueToText), without making the text where the
// value is an integer.
int valueToInt32(const WmiValue &v, int def = 0);
qint64 valueToInt64(const WmiValue &v, qint64 def = 0);

// A CIM date-time text yyyymmddHHMMSS.mmmmmmsUUU.
struct CimDateTime {
    enum Kind {
        Zero,       // wrong length, month or day: the platform's date 0
        Impossible, // a date that does not exist (31 February): -1
        DateOnly,   // the time part is impossible: the date alone
        Full,
    };
    Kind kind = Zero;
    QDate date;
    QTime time;           // to the millisecond; 00:00 for DateOnly
    int utcOffsetMinutes = 0;

    bool isValid() const { return kind == DateOnly || kind == Full; }
    // The date and time as written (the originating zone's local time), no zone attached.
    QDateTime localDateTime() const;
    // The moment in UTC, using the offset the text carries; invalid when !isValid().
    QDateTime toUtc() const;
    // The platform's day number (days since 1899-12-30, fraction for the time): 0 for Zero,
    // -1 for Impossible.
    double toDayNumber() const;
};
CimDateTime parseCimDateTime(const QString &text);

// yyyymmddHHMMSS.mmmmmm+UUU of a moment, written in the given offset.
QString formatCimDateTime(const QDateTime &dt, int utcOffsetMinutes = 0);

} // namespace wmi
