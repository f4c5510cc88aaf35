#pragma once
// Texts the simulated providers write: CIM date-times, intervals, GUIDs, and the short
// value texts of the call log.
#include "platform/wmi/WmiValue.h"

#include <QDateTime>
#include <QString>

namespace hostsim {

// yyyymmddHHMMSS.mmmmmmsUUU of the moment utc as seen in a zone offsetMinutes from UTC.
QString cimDateTime(const QDateTime &utc, int offsetMinutes = 0);
// ddddddddHHMMSS.mmmmmm:000
QString cimInterval(qint64 ms);
// An upper-case GUID without braces, as Hyper-V writes machine names and job IDs.
QString newGuid();
// One line of text for a value: null "NULL", arrays "|"-joined, an object "<CIM Object>".
QString valueText(const wmi::WmiValue &v);

} // namespace hostsim
