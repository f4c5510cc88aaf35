/*
 * Turns times, identifiers and WMI values into the fixed text forms that the simulated providers
 * and the call log use.
 */
#include "platform/hostsim/CimText.h"

#include "platform/wmi/ValueText.h"

#include <QUuid>

namespace hostsim {

QString cimDateTime(const QDateTime &utc, int offsetMinutes)
{
    return wmi::formatCimDateTime(utc, offsetMinutes);
}

QString cimInterval(qint64 ms)
{
    // The format has no sign, so a negative span becomes zero.
    if (ms < 0)
        ms = 0;
    const qint64 days = ms / 86400000;
    ms %= 86400000;
    // 90061001 ms is 1 day, 1 hour, 1 minute, 1 second and 1 ms, which gives
    // 00000001010101.001000:000.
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
    // Tested before isArray, so a null array gives NULL while an empty one gives an empty text.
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
