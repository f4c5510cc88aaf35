/*
 * Formats date-times through the application's default locale. An invalid CIM value takes the same
 * route as a day at midnight, so it appears as a date without a time.
 */
#include "core/model/DateTimeText.h"

#include <QLocale>

namespace {

QString longTimeFormat()
{
    // The locale's long time format names the zone; a stored date-time carries none.
    QString f = QLocale().timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    // Taking the zone letter out of a format such as HH:mm:ss t leaves a space at the end.
    return f.trimmed();
}

} // namespace

QString DateTimeToStr(const QDateTime &ADateTime)
{
    const QLocale locale;
    QString text = locale.toString(ADateTime.date(), QLocale::ShortFormat);
    if (ADateTime.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(ADateTime.time(), longTimeFormat());
    return text;
}

QString CimDateTimeToStr(const wmi::CimDateTime &AValue)
{
    if (AValue.isValid())
        return DateTimeToStr(AValue.localDateTime());
    const QDate base(1899, 12, 30);
    return DateTimeToStr(QDateTime(base.addDays(qint64(AValue.toDayNumber())), QTime(0, 0)));
}
