/*
 * Keeps a date-time as its CIM text alone and parses it again on each read. The setters check
 * their input before storing it, so a refused value leaves the old text in place.
 */
#include "platform/wmi/WbemDateTime.h"

#include "platform/wmi/WmiError.h"

namespace wmi {

void WbemDateTime::SetValue(const QString &cimText)
{
    if (!parseCimDateTime(cimText).isValid())
        throw WmiError(wbem::InvalidParameter, QStringLiteral("not a CIM date-time: \"%1\"").arg(cimText.left(40)));
    m_value = cimText;
}

QDateTime WbemDateTime::GetVarDate(bool local) const
{
    const QDateTime utc = parseCimDateTime(m_value).toUtc();
    if (!utc.isValid())
        return {};
    return local ? utc.toLocalTime() : utc;
}

void WbemDateTime::SetVarDate(const QDateTime &dt, bool local)
{
    // Like the platform's date values, dt is read as wall-clock fields: this computer's
    // local time, or UTC.
    const QDateTime at(dt.date(), dt.time(), local ? Qt::LocalTime : Qt::UTC);
    if (!at.isValid())
        throw WmiError(wbem::InvalidParameter, QStringLiteral("not a valid date"));
    // The offset is the one in force at that moment, so summer and winter dates may differ.
    m_value = formatCimDateTime(at, local ? at.offsetFromUtc() / 60 : 0);
}

int WbemDateTime::UTC() const { return parseCimDateTime(m_value).utcOffsetMinutes; }

} // namespace wmi
