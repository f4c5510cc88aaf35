/*
 * Keeps the event logs of a simulated host as rows in the host's static instances and answers
 * enumerations of log files and events from them. The first access loads the lab entry: a log's
 * fixed records go in first, then its feed numbers on after them. Enumerating or counting first
 * brings the feeds up to the clock, so due records appear when somebody looks and not on a timer.
 * Events of different logs share one list ordered by record number, which enumeration reads
 * backwards to give newest first. The exported functions that add to, clear or count a log hold
 * the host's mutex while they work.
 */
#include "platform/hostsim/EventLogProvider.h"

#include "platform/hostsim/EventLogFeed.h"

#include "platform/hostsim/CimText.h"
#include "platform/hostsim/ClassDescriptions.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"

#include "platform/runtime/Clock.h"
#include "platform/wmi/ValueText.h"
#include "platform/wmi/WmiError.h"

#include <QJsonArray>
#include <algorithm>
#include <optional>

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;

namespace {

const QString kFileClass = QStringLiteral("Win32_NTEventlogFile");
const QString kEventClass = QStringLiteral("Win32_NTLogEvent");

// The host's logs live in its static instances, so they live and die with the host: the
// log file rows (without their counts) and the event rows, each log's oldest first.
Rows &fileRows(Host &host) { return host.staticInstances(NamespaceKind::Cimv2, kFileClass); }
Rows &eventRows(Host &host) { return host.staticInstances(NamespaceKind::Cimv2, kEventClass); }

QString typeText(int eventType)
{
    // The provider's Type texts; the documentation read lists no value table, so these
    // follow what the platform shows for the five event types.
    switch (eventType) {
    case 1: return QStringLiteral("Error");
    case 2: return QStringLiteral("Warning");
    case 3: return QStringLiteral("Information");
    case 4: return QStringLiteral("Audit Success");
    case 5: return QStringLiteral("Audit Failure");
    // Type 0, which the hyperv feed writes too, has no text: the null string makes recordRow()
    // leave Type null while EventType still says 0.
    default: return {};
    }
}

// Rows are made from the standard classes, also before any connection built the host's
// schema.
ObjectData newRow(const QString &cls)
{
    // The schema is asked for with a default OsVersion and not the host's, so a stored row may
    // carry properties that the host's own class lacks; conform() leaves those out when a row is
    // handed out.
    const auto schema = standardSchema(NamespaceKind::Cimv2, OsVersion{});
    // The class object is copied, so a row has the class's properties from the start; clearing
    // isClass turns the copy into an instance.
    ObjectData r = *schema->find(cls)->object;
    r.isClass = false;
    r.nameSpace = schema->nameSpace();
    return r;
}

// The property is a parameter because the two classes name the log differently: LogfileName on a
// log file row, Logfile on an event row.
QString logNameOf(const ObjectData &row, const char *prop) { return row.value(QLatin1String(prop)).toString(); }
quint32 numberOf(const ObjectData &row) { return quint32(row.value(QStringLiteral("RecordNumber")).toUInt64()); }
// Log names are compared without regard to case throughout, so "system" in a call finds the log
// that the lab file calls "System".
bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Returns a pointer into the host's list of log rows, or null for an unknown log. Adding a log can
// move the rows, so the pointer must not be kept across a logFor() that creates one.
ObjectData *findLog(Host &host, const QString &name)
{
    for (ObjectData &f : fileRows(host))
        if (sameName(logNameOf(f, "LogfileName"), name))
            return &f;
    return nullptr;
}

void ensureLoaded(Host &host);

// Finds the log or makes it with an empty set of sources. The name is stored as the first caller
// spelled it, and later records take that spelling from the row. The returned reference points
// into the list and has the same limit as the pointer of findLog().
ObjectData &logFor(Host &host, const QString &name)
{
    if (ObjectData *f = findLog(host, name))
        return *f;
    const int offset = host.os().utcOffsetMinutes;
    // A log counts as created when the host was installed; without a valid install date the
    // clock's present is used.
    const QDateTime createdUtc =
        host.os().installDateUtc.isValid() ? host.os().installDateUtc : corvana::Clock::instance()->wallUtc();
    const QString dir = QStringLiteral("c:\\windows\\system32\\winevt\\logs\\");
    // A slash cannot stand in a file name, so it becomes a percent sign: "Lab/Admin" gives the
    // base "lab%admin" and the file "lab%admin.evtx", while LogfileName keeps the slash.
    const QString base = QString(name).replace(QLatin1Char('/'), QLatin1Char('%')).toLower();
    const QString file = dir + base + QStringLiteral(".evtx");
    const QString created = cimDateTime(createdUtc, offset);

    ObjectData r = newRow(kFileClass);
    set(r, QStringLiteral("Name"), file);
    set(r, QStringLiteral("Caption"), file);
    set(r, QStringLiteral("Description"), file);
    set(r, QStringLiteral("EightDotThreeFileName"), file);
    set(r, QStringLiteral("LogfileName"), name);
    set(r, QStringLiteral("FileName"), base);
    set(r, QStringLiteral("Extension"), QStringLiteral("evtx"));
    set(r, QStringLiteral("FileType"), QStringLiteral("evtx File"));
    set(r, QStringLiteral("Drive"), QStringLiteral("c:"));
    set(r, QStringLiteral("Path"), dir.mid(2));
    set(r, QStringLiteral("CSName"), host.name());
    set(r, QStringLiteral("CSCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("CreationClassName"), kFileClass);
    set(r, QStringLiteral("FSCreationClassName"), QStringLiteral("Win32_FileSystem"));
    set(r, QStringLiteral("FSName"), QStringLiteral("NTFS"));
    set(r, QStringLiteral("AccessMask"), WmiValue(quint32(18809343)));
    set(r, QStringLiteral("Archive"), true);
    set(r, QStringLiteral("Compressed"), false);
    set(r, QStringLiteral("Encrypted"), false);
    set(r, QStringLiteral("Hidden"), false);
    set(r, QStringLiteral("System"), false);
    set(r, QStringLiteral("Readable"), true);
    set(r, QStringLiteral("Writeable"), true);
    set(r, QStringLiteral("CreationDate"), WmiValue::dateTime(created));
    set(r, QStringLiteral("InstallDate"), WmiValue::dateTime(created));
    set(r, QStringLiteral("LastAccessed"), WmiValue::dateTime(created));
    set(r, QStringLiteral("LastModified"), WmiValue::dateTime(created));
    set(r, QStringLiteral("MaxFileSize"), WmiValue(quint32(20971520)));
    set(r, QStringLiteral("OverwriteOutDated"), WmiValue(quint32(0)));
    set(r, QStringLiteral("OverWritePolicy"), QStringLiteral("WhenNeeded"));
    set(r, QStringLiteral("Sources"), WmiValue::array(CimType::String, {}));
    set(r, QStringLiteral("Status"), QStringLiteral("OK"));
    fileRows(host).push_back(std::move(r));
    return fileRows(host).back();
}

// An empty or unknown log gives 0, so its first record without a number of its own becomes 1. The
// whole list is scanned, so the result does not depend on the list being sorted.
quint32 highestOf(Host &host, const QString &name)
{
    quint32 highest = 0;
    for (const ObjectData &e : eventRows(host))
        if (sameName(logNameOf(e, "Logfile"), name))
            highest = std::max(highest, numberOf(e));
    return highest;
}

// Builds the row without storing it. Optional fields that are unset, and empty lists, are simply
// not set, which leaves the property null for the reader instead of 0 or an empty array.
ObjectData recordRow(Host &host, const QString &name, quint32 number, const EventRecordEntry &entry)
{
    const int offset = host.os().utcOffsetMinutes;
    const QDateTime generated = entry.timeGeneratedUtc.isValid() ? entry.timeGeneratedUtc
                                                                : corvana::Clock::instance()->wallUtc();
    // Falls back on the generated time and not on the clock, so a record with just a generated
    // time never seems to have been written long after it.
    const QDateTime written = entry.timeWrittenUtc.isValid() ? entry.timeWrittenUtc : generated;

    ObjectData r = newRow(kEventClass);
    set(r, QStringLiteral("Logfile"), name);
    set(r, QStringLiteral("RecordNumber"), WmiValue(number));
    if (entry.eventType) {
        set(r, QStringLiteral("EventType"), WmiValue(quint32(*entry.eventType)));
        const QString type = typeText(*entry.eventType);
        if (!type.isEmpty())
            set(r, QStringLiteral("Type"), type);
    }
    if (entry.eventCode)
        set(r, QStringLiteral("EventCode"), WmiValue(quint32(*entry.eventCode)));
    // The entry holds this as a 64-bit number because values such as 3221232472 exceed a signed
    // 32-bit integer; they still fit the unsigned 32 bits of the property.
    if (entry.eventIdentifier)
        set(r, QStringLiteral("EventIdentifier"), WmiValue(quint32(*entry.eventIdentifier)));
    if (entry.category)
        set(r, QStringLiteral("Category"), WmiValue(quint32(*entry.category)));
    // The test is for null and not for empty, so an empty but non-null text would be written as an
    // empty string. The same goes for the message below.
    if (!entry.categoryString.isNull())
        set(r, QStringLiteral("CategoryString"), entry.categoryString);
    set(r, QStringLiteral("SourceName"), entry.sourceName);
    if (!entry.message.isNull())
        set(r, QStringLiteral("Message"), entry.message);
    if (!entry.insertionStrings.isEmpty()) {
        QVector<WmiValue> items;
        for (const QString &t : entry.insertionStrings)
            items << WmiValue(t);
        set(r, QStringLiteral("InsertionStrings"), WmiValue::array(CimType::String, items));
    }
    if (!entry.data.isEmpty()) {
        QVector<WmiValue> bytes;
        // The cast to quint8 matters where char is signed: byte 0xFF must become 255, not -1.
        for (const char c : entry.data)
            bytes << WmiValue::uinteger(CimType::UInt8, quint8(c));
        set(r, QStringLiteral("Data"), WmiValue::array(CimType::UInt8, bytes));
    }
    if (!entry.user.isEmpty())
        set(r, QStringLiteral("User"), entry.user);
    set(r, QStringLiteral("ComputerName"), entry.computerName.isEmpty() ? host.name() : entry.computerName);
    set(r, QStringLiteral("TimeGenerated"), WmiValue::dateTime(cimDateTime(generated, offset)));
    set(r, QStringLiteral("TimeWritten"), WmiValue::dateTime(cimDateTime(written, offset)));
    return r;
}

// Orders by number alone, across logs, so the logs are interleaved but each is ascending within
// itself. A record added with number 3 after number 5 ends up before it. The sort is stable, so
// equal numbers of different logs keep their order.
void sortEvents(Host &host)
{
    Rows &events = eventRows(host);
    std::stable_sort(events.begin(), events.end(),
                     [](const ObjectData &a, const ObjectData &b) { return numberOf(a) < numberOf(b); });
}

// Stores one record and returns its number. Without a number of its own it gets one above the
// highest: after 1 and 7 comes 8, gaps are not filled.
quint32 appendRecord(Host &host, const QString &logName, const EventRecordEntry &entry)
{
    ObjectData &file = logFor(host, logName);
    // Take the log's own spelling, so that the records of one log agree in Logfile whatever case
    // the caller used.
    const QString name = logNameOf(file, "LogfileName");
    Rows &events = eventRows(host);
    const quint32 number = entry.recordNumber.value_or(highestOf(host, name) + 1);
    ObjectData r = recordRow(host, name, number, entry);
    // Read before the row is moved into the list, since r must not be used for it afterwards.
    const WmiValue written = r.value(QStringLiteral("TimeWritten"));

    // A record number given twice replaces the record, as the key says.
    for (int i = int(events.size()) - 1; i >= 0; --i)
        if (sameName(logNameOf(events[i], "Logfile"), name) && numberOf(events[i]) == number)
            events.removeAt(i);
    events.push_back(std::move(r));
    sortEvents(host);
    set(file, QStringLiteral("LastModified"), written);
    return number;
}

// What a host's records say of it: its full name (the alias that starts with its name and a
// dot, else its name) and its machines.
EventFeedFacts feedFacts(Host &host)
{
    EventFeedFacts f;
    f.computerName = host.name();
    // The host's own spelling of the short name is kept: for host "HV01" the alias
    // "hv01.example.test" gives "HV01.example.test". If several aliases fit, the last one wins.
    for (const QString &n : host.names())
        if (n.startsWith(host.name() + QLatin1Char('.'), Qt::CaseInsensitive))
            f.computerName = host.name() + n.mid(host.name().size());
    // Both lists are filled in the same step, so one index names the same machine in each.
    for (const auto &m : host.hyperV().machines) {
        f.machines << m->elementName;
        f.machineIds << m->name;
    }
    return f;
}

// Brings every feed of the host to the clock's present: the records due since the last look
// are added, numbered on from the log's highest.
void growFeeds(Host &host)
{
    if (host.eventFeeds().empty())
        return;
    const QDateTime now = corvana::Clock::instance()->wallUtc();
    // Collected at most once per call, and not at all when no feed has anything due, as in most
    // repeated reads within one period.
    std::optional<EventFeedFacts> facts;
    bool added = false;
    for (EventLogFeed &feed : host.eventFeeds()) {
        const qint64 due = feedRecordsDue(feed, now);
        // Already up to date. This also covers a clock that was set back: nothing is removed, and
        // the feed waits until the due count passes what it has made.
        if (feed.made >= due)
            continue;
        if (!facts)
            facts = feedFacts(host);
        ObjectData &file = logFor(host, feed.logName);
        const QString name = logNameOf(file, "LogfileName");
        // Looked up once per feed and then counted up, so the list is not scanned again for each
        // record. With two fixed records the first feed record becomes number 3.
        quint32 number = highestOf(host, name);
        Rows &events = eventRows(host);
        // feed.made is both the loop counter and the index of the next record: with 600 made and
        // 603 due, indexes 600, 601 and 602 are added and made ends at 603. At least one record is
        // added here, so events.back() below belongs to this feed.
        for (; feed.made < due; ++feed.made)
            events.push_back(recordRow(host, name, ++number, feedRecord(feed, feed.made, *facts)));
        set(file, QStringLiteral("LastModified"), events.back().value(QStringLiteral("TimeWritten")));
        added = true;
    }
    // One sort after all feeds is enough, because highestOf() does not need order in between.
    if (added)
        sortEvents(host);
}

// Loads the lab entry once per host. The marker row sits among the host's static instances like
// the logs themselves, so a new host starts unloaded.
void ensureLoaded(Host &host)
{
    Rows &marker = host.staticInstances(NamespaceKind::Cimv2, QStringLiteral("corvana.eventlogs.loaded"));
    if (!marker.isEmpty())
        return;
    marker.push_back(ObjectData());
    const QJsonObject &data = host.data();
    for (const QJsonValue &v : data.value(QLatin1String("eventLogs")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value(QLatin1String("name")).toString();
        // A name listed twice leads to the same log: its records add up, while the sources of the
        // later entry replace the earlier ones.
        ObjectData &file = logFor(host, name);
        if (o.contains(QLatin1String("maxFileSize")))
            set(file, QStringLiteral("MaxFileSize"), WmiValue(quint32(o.value(QLatin1String("maxFileSize")).toDouble())));
        QVector<WmiValue> sources;
        for (const QJsonValue &src : o.value(QLatin1String("sources")).toArray())
            sources << WmiValue(src.toString());
        set(file, QStringLiteral("Sources"), WmiValue::array(CimType::String, sources));
        for (const QJsonValue &r : o.value(QLatin1String("records")).toArray())
            appendRecord(host, name, eventRecordFromJson(r.toObject()));
        if (o.contains(QLatin1String("feed"))) {
            EventLogFeed feed = eventFeedFromJson(name, o.value(QLatin1String("feed")).toObject());
            // The feed's time starts when the logs are first used, not when the host is created.
            feed.startUtc = corvana::Clock::instance()->wallUtc();
            host.eventFeeds().push_back(std::move(feed));
        }
    }
    // Puts the history in place at once, so that a record which addEventRecord() appends right
    // after loading is numbered after it.
    growFeeds(host);
}

int countOf(Host &host, const QString &logName)
{
    int n = 0;
    for (const ObjectData &e : eventRows(host))
        n += sameName(logNameOf(e, "Logfile"), logName) ? 1 : 0;
    return n;
}

// A stored row as an instance of the namespace's own class.
ObjectData conform(const ProviderContext &ctx, const ObjectData &stored)
{
    ObjectData r = ctx.newInstance();
    // Null values are skipped, so whatever the new instance holds for them stays; properties
    // unknown to the namespace's class are skipped as well.
    for (const wmi::PropertyData &p : stored.properties)
        if (!p.value.isNull())
            if (wmi::PropertyData *q = r.property(p.name))
                q->value = p.value;
    return r;
}

// Clients cannot alter or delete logs and records through the classes; changes go through the
// exported functions below.
void refuseChange(const ProviderContext &, const wmi::ObjectPath &) { throw wmi::WmiError(wmi::wbem::NotSupported); }
wmi::ObjectPath refusePut(const ProviderContext &, const ObjectData &, int) { throw wmi::WmiError(wmi::wbem::NotSupported); }

void enumerateFiles(const ProviderContext &ctx, Rows &rows)
{
    Host &host = ctx.host();
    ensureLoaded(host);
    growFeeds(host);
    for (const ObjectData &f : fileRows(host)) {
        ObjectData r = conform(ctx, f);
        // The count is worked out at each read and not stored, so it cannot fall behind the
        // records. The file size grows by 4096 for every 16 records begun: 0 records give 69632, 1
        // to 16 give 73728, and 17 give 77824.
        const quint64 count = quint64(countOf(host, logNameOf(f, "LogfileName")));
        set(r, QStringLiteral("NumberOfRecords"), WmiValue(quint32(count)));
        set(r, QStringLiteral("FileSize"), WmiValue(quint64(69632 + 4096 * ((count + 15) / 16))));
        rows.push_back(std::move(r));
    }
}

void enumerateEvents(const ProviderContext &ctx, Rows &rows)
{
    Host &host = ctx.host();
    ensureLoaded(host);
    growFeeds(host);
    const Rows &events = eventRows(host);
    // One log after the other, each newest first.
    for (const ObjectData &f : fileRows(host)) {
        const QString name = logNameOf(f, "LogfileName");
        // The list is ascending, so walking it from the end gives the highest number of this log
        // first.
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (sameName(logNameOf(*it, "Logfile"), name)) {
                rows.push_back(conform(ctx, *it));
            }
    }
}

} // namespace

void bindEventLogClasses(Bindings &b)
{
    b.bind(kFileClass).enumerate(enumerateFiles).onPut(refusePut).onDelete(refuseChange);
    b.bind(kEventClass).enumerate(enumerateEvents).onPut(refusePut).onDelete(refuseChange);
}

// Adding a log that exists changes nothing. Loading comes first here and in the functions below,
// so the lab entry's logs are there before the caller's change.
void addEventLog(Host &host, const QString &logName)
{
    std::lock_guard lock(host.mutex());
    ensureLoaded(host);
    logFor(host, logName);
}

quint32 addEventRecord(Host &host, const QString &logName, const EventRecordEntry &entry)
{
    std::lock_guard lock(host.mutex());
    ensureLoaded(host);
    return appendRecord(host, logName, entry);
}

// Removes the records but keeps the log's row. Numbering then starts again at 1, while a feed's
// made count stays, so records it has already written do not come back.
void clearEventLog(Host &host, const QString &logName)
{
    std::lock_guard lock(host.mutex());
    ensureLoaded(host);
    Rows &events = eventRows(host);
    // Runs backwards because removeAt() shifts the later elements down; a forward loop would skip
    // the one after each removal.
    for (int i = int(events.size()) - 1; i >= 0; --i)
        if (sameName(logNameOf(events[i], "Logfile"), logName))
            events.removeAt(i);
}

int eventRecordCount(Host &host, const QString &logName)
{
    std::lock_guard lock(host.mutex());
    ensureLoaded(host);
    growFeeds(host);
    return countOf(host, logName);
}

EventRecordEntry eventRecordFromJson(const QJsonObject &o)
{
    EventRecordEntry s;
    // Tells three cases apart: an explicit null unsets the field, a missing key gives the default,
    // and anything else is read as a number. It is read as a double because toInt() would not
    // return values beyond a signed 32-bit integer, such as 3221232472.
    auto optInt = [&](const char *key, auto &field, auto def) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isNull())
            field.reset();
        else if (v.isUndefined())
            field = def;
        else
            field = decltype(def)(v.toDouble());
    };
    if (o.contains(QLatin1String("recordNumber")))
        s.recordNumber = quint32(o.value(QLatin1String("recordNumber")).toDouble());
    optInt("eventType", s.eventType, 3);
    optInt("eventCode", s.eventCode, 0);
    optInt("eventIdentifier", s.eventIdentifier, qint64(0));
    optInt("category", s.category, 0);
    s.categoryString = o.value(QLatin1String("categoryString")).isString()
                           ? o.value(QLatin1String("categoryString")).toString()
                           : QString();
    if (o.contains(QLatin1String("sourceName")))
        s.sourceName = o.value(QLatin1String("sourceName")).toString();
    if (o.value(QLatin1String("message")).isString())
        s.message = o.value(QLatin1String("message")).toString();
    for (const QJsonValue &v : o.value(QLatin1String("insertionStrings")).toArray())
        s.insertionStrings << v.toString();
    // Each number becomes one byte by its low 8 bits, so values should lie between 0 and 255.
    for (const QJsonValue &v : o.value(QLatin1String("data")).toArray())
        s.data.append(char(quint8(v.toInt())));
    s.user = o.value(QLatin1String("user")).toString();
    s.computerName = o.value(QLatin1String("computerName")).toString();
    // A missing or unreadable time gives an invalid QDateTime, for which recordRow() fills in the
    // default. A text without "Z" or an offset is read as local time.
    s.timeGeneratedUtc = QDateTime::fromString(o.value(QLatin1String("timeGenerated")).toString(), Qt::ISODate);
    s.timeWrittenUtc = QDateTime::fromString(o.value(QLatin1String("timeWritten")).toString(), Qt::ISODate);
    return s;
}

} // namespace hostsim
