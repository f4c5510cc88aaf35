#pragma once
// The event logs of the simulated hosts, root\CIMV2: Win32_NTEventlogFile (one per log,
// NumberOfRecords following the records the log holds) and Win32_NTLogEvent (keyed by
// Logfile and RecordNumber, enumerated newest first within each log, as the platform's
// provider returns them).
//
// A host's logs come from its lab entry (none without an "eventLogs" key):
//
//   "eventLogs": [
//     { "name": "System", "maxFileSize": 20971520, "sources": ["Service Control Manager"],
//       "records": [
//         { "recordNumber": 1,              // optional: one above the log's highest
//           "eventType": 1,                 // 1 error ... 5 audit failure; null allowed
//           "eventCode": 7000, "eventIdentifier": 3221232472, "category": 0,
//           "categoryString": null, "sourceName": "Service Control Manager",
//           "message": "...", "insertionStrings": ["a", "b"], "data": [1, 2],
//           "user": null, "computerName": "HV01.corvana.lab",   // default: the host's name
//           "timeGenerated": "2026-01-05T08:00:00Z",            // default: the clock's now
//           "timeWritten": "2026-01-05T08:00:01Z" } ] } ]       // default: timeGenerated
//
// A log may also carry a "feed" (EventLogFeed.h): content that reads like a real host's and
// grows on the injectable clock while the lab runs, numbered on after the fixed records.
//
// Numbers given as null stay null in the instance (a provider fault a reader must survive).
#include "platform/hostsim/Namespaces.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <optional>

namespace hostsim {

class Host;

struct EventRecordEntry {
    std::optional<quint32> recordNumber; // unset: one above the log's highest
    std::optional<int> eventType = 3;    // unset: null
    std::optional<int> eventCode = 0;
    std::optional<qint64> eventIdentifier = 0;
    std::optional<int> category = 0;
    QString categoryString;
    QString sourceName = QStringLiteral("Corvana Lab");
    QString message;
    QStringList insertionStrings; // empty: null
    QByteArray data;              // empty: null
    QString user;                 // empty: null
    QString computerName;         // empty: the host's name
    QDateTime timeGeneratedUtc;   // invalid: the clock's now
    QDateTime timeWrittenUtc;     // invalid: timeGenerated
};

// The host's logs, loaded from its lab entry on first use. Each takes the host's lock.
void addEventLog(Host &host, const QString &logName);
// Appends a record to a log (made when missing); returns its record number.
quint32 addEventRecord(Host &host, const QString &logName, const EventRecordEntry &entry);
void clearEventLog(Host &host, const QString &logName);
int eventRecordCount(Host &host, const QString &logName);

// A record of a lab file's "records" list.
EventRecordEntry eventRecordFromJson(const QJsonObject &o);

} // namespace hostsim
