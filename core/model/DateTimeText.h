#pragma once
// Date-times as text in the user's regional format: the short date, then the time with
// seconds, which is left out when it is exactly midnight.
#include "platform/wmi/ValueText.h"

#include <QDateTime>
#include <QString>

QString DateTimeToStr(const QDateTime &ADateTime);
// A parsed CIM date-time as written (its UTC offset not applied). A text the parser
// rejects gives the platform's day 0 (30 December 1899) or, for an impossible date, day -1.
QString CimDateTimeToStr(const wmi::CimDateTime &AValue);
