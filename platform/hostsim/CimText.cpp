#include "CimText.h"

#include <QUuid>

namespace hostsim {

QString cimDateTime(const QDateTime &utc, int offsetMinutes)
{
    const QDateTime local = utc.toUTC().addSecs(qint64(offsetMinutes) * 60);
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1%2%3%4%5%6.%7%8%9")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.msec() * 1000, 6, 10, QLatin1Char('0'))
        .arg(offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(qAbs(offsetMinutes), 3, 10, QLatin1Char('0'));
}

QString cimInterval(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    const qint64 days = ms / 86400000;
    ms %= 86400000;
    return QStringLiteral("%1%2%3%4.%5:000")
        .arg(days, 8, 10, QLatin1Char('0'))
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000 * 1000, 6, 10, QLatin1Char('0'));
}

QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString valueText(const wmi::WmiValue &v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    if (v.isArray()) {
        QStringList parts;
        for (const wmi::WmiValue &e : v.elements())
            parts << valueText(e);
        return parts.join(QLatin1Char('|'));
    }
    switch (v.type()) {
    case wmi::CimType::Object: return QStringLiteral("<CIM Object>");
    case wmi::CimType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case wmi::CimType::Char16: return QString(QChar(v.toChar16()));
    default: return v.toString();
    }
}

} // namespace hostsim
