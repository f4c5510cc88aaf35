#pragma once
// Event log content that reads like a real host's and grows while the lab runs: a log of a
// lab file may carry a feed instead of (or besides) its fixed records,
//
//   { "name": "Microsoft-Windows-Hyper-V-VMMS-Admin",
//     "feed": { "kind": "hyperv", "history": 600, "everySeconds": 20 } }
//
// kind "system", "application", "security" or "hyperv" picks the sources, codes, messages
// (with line breaks and the inserted strings in their texts), categories and users; history
// records stand in the log before the lab starts, one every everySeconds back from the
// start; from then on one more appears every everySeconds of the injectable clock. The
// content is the same in every run: record n of a log is made from n and the log's name.
// The "hyperv" kind writes every event type (0 to 5).
#include "platform/hostsim/EventLogProvider.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace hostsim {

struct EventLogFeed {
    QString logName;
    QString kind;
    qint64 history = 200;
    qint64 everySeconds = 60;
    QDateTime startUtc; // the clock's time when the host's logs were loaded
    qint64 made = 0;    // records made so far, history included
};

// What the records of a host tell of it.
struct EventFeedFacts {
    QString computerName;  // its full name, as records carry it
    QStringList machines;  // its machines' names as shown (elementName)
    QStringList machineIds; // and their GUIDs, in the same order
};

// The feed of a lab file's "feed" object; throws corvana::Exception naming the log for an
// unknown kind or a rate of 0.
EventLogFeed eventFeedFromJson(const QString &logName, const QJsonObject &o);

// Record index (0 for the oldest of the history) of a feed.
EventRecordEntry feedRecord(const EventLogFeed &feed, qint64 index, const EventFeedFacts &facts);

// How many records the feed holds at the given time: its history, and one per period since
// its start.
qint64 feedRecordsDue(const EventLogFeed &feed, const QDateTime &nowUtc);

} // namespace hostsim
