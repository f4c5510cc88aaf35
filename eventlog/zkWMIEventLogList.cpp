/*
 * Lists a host's event logs over WMI and keeps for each monitored log a page of its records,
 * highest record number first. UpdateEventLogValues drives it: GetAllLogs refreshes the log data,
 * then readLog fetches records for the logs whose record count has changed. The queries run
 * without m_dataLock, which is taken only to copy settings and to merge results, so other threads
 * wait just for those short steps. A failed read is logged, added to the caller's failure list
 * when there is one, and keeps what was already taken. The update and lock flags are a separate,
 * polled protocol that the reads themselves do not consult.
 */
#include "eventlog/zkWMIEventLogList.h"

#include "platform/wmi/FieldMap.h"
#include "platform/runtime/Logging.h"
#include "platform/wmi/Scripting.h"
#include "platform/wmi/ValueText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

// Messages below warning level are off unless a logging rule turns them on.
Q_LOGGING_CATEGORY(lcEventLog, "corvana.eventlog", QtWarningMsg)

namespace {

// A number from a value's text; 0 when the text is no number (a null value gives "NULL").
double numberOf(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

// The moment the CIM text names, by its own UTC offset, shown in local time.
QDateTime localTimeOf(const QString &cimText)
{
    const wmi::CimDateTime dt = wmi::parseCimDateTime(cimText);
    if (!dt.isValid())
        return {};
    // The offset in a CIM text is in minutes: 10:30 with +060 is 09:30 UTC, which is then shown in
    // this computer's zone. A text that does not parse gives a null QDateTime.
    return dt.toUtc().toLocalTime();
}

// The two event numbers are the platform's unsigned ones, whole: an identifier carries its
// severity in the top bits, so most errors' lie above 2^31.
quint32 uint32Of(const QString &text)
{
    // The detour over 64 bits keeps values that a signed 32-bit read would lose: 3221232472
    // (0xC0001B58) comes through whole. Text that is no number takes the default -1 and so ends as
    // 0, as do negative values and those above 4294967295.
    const qint64 v = wmi::toInt64(text, -1);
    return v >= 0 && v <= qint64(std::numeric_limits<quint32>::max()) ? quint32(v) : 0u;
}

using Record = TzkWMIEventLogRecordItem;
// A Win32_NTLogEvent row into its record; a value that does not convert gives its field the
// default.
const wmi::FieldMap<Record> &recordFields()
{
    // Built once, on first use. The strings are the WMI property names and stay as they are when a
    // member is renamed; the lambdas serve the fields whose text needs one of the conversions
    // above.
    static const wmi::FieldMap<Record> map{
        {"Category", &Record::Category},
        {"CategoryString", &Record::CategoryString},
        {"ComputerName", &Record::ComputerName},
        {"Data", &Record::Data},
        {"EventCode", [](Record &r, const QString &v) { r.EventCode = uint32Of(v); }},
        {"EventIdentifier", [](Record &r, const QString &v) { r.EventIdentifier = uint32Of(v); }},
        {"EventType", &Record::EventType},
        {"InsertionStrings", &Record::InsertionStrings},
        {"Logfile", &Record::Logfile},
        {"Message", &Record::AMessage},
        {"RecordNumber", [](Record &r, const QString &v) { r.RecordNumber = numberOf(v); }},
        {"SourceName", &Record::SourceName},
        {"TimeGenerated", [](Record &r, const QString &v) { r.TimeGenerated = localTimeOf(v); }},
        {"TimeWritten", [](Record &r, const QString &v) { r.TimeWritten = localTimeOf(v); }},
        {"Type", &Record::AType},
        {"User", &Record::User},
    };
    return map;
}

using LogData = TzkWMIEventLogsItemData;
// A Win32_NTEventlogFile row into its log's data, each property that the row has on its own.
const wmi::FieldMap<LogData> &logFields()
{
    // Two of these fields steer the reads: LogfileName is the key by which a row finds its log
    // again, and NumberOfRecords decides whether the log's records are read.
    static const wmi::FieldMap<LogData> map{
        {"AccessMask", &LogData::AccessMask},
        {"Archive", &LogData::Archive},
        {"Caption", &LogData::Caption},
        {"Compressed", &LogData::Compressed},
        {"CompressionMethod", &LogData::CompressionMethod},
        {"CreationClassName", &LogData::CreationClassName},
        {"CreationDate", &LogData::CreationDate},
        {"CSName", &LogData::CSName},
        {"Description", &LogData::Description},
        {"Drive", &LogData::Drive},
        {"EightDotThreeFileName", &LogData::EightDotThreeFileName},
        {"Encrypted", &LogData::Encrypted},
        {"EncryptionMethod", &LogData::EncryptionMethod},
        {"Extension", &LogData::Extension},
        {"FileName", &LogData::FileName},
        {"FileSize", &LogData::FileSize},
        {"FileType", &LogData::FileType},
        {"FSCreationClassName", &LogData::FSCreationClassName},
        {"FSName", &LogData::FSName},
        {"Hidden", &LogData::Hidden},
        {"InstallDate", &LogData::InstallDate},
        {"InUseCount", &LogData::InUseCount},
        {"LastAccessed", &LogData::LastAccessed},
        {"LastModified", &LogData::LastModified},
        {"LogfileName", &LogData::LogfileName},
        {"Manufacturer", &LogData::Manufacturer},
        {"MaxFileSize", &LogData::MaxFileSize},
        {"Name", &LogData::Name},
        {"NumberOfRecords", &LogData::NumberOfRecords},
        {"OverwriteOutDated", &LogData::OverwriteOutDated},
        {"OverWritePolicy", &LogData::OverWritePolicy},
        {"Path", &LogData::Path},
        {"Readable", &LogData::Readable},
        {"Sources", &LogData::Sources},
        {"Status", &LogData::Status},
        {"System", &LogData::System},
        {"Version", &LogData::Version},
        {"Writeable", &LogData::Writeable},
    };
    return map;
}

} // namespace

// ---- records ----

QString TzkWMIEventLogRecordItem::GetEventTypeAsString() const
{
    // The numbers match the EventType terms that RecordsQuery builds; any other value gives a null
    // string.
    switch (EventType) {
    case 1: return QStringLiteral("Error");
    case 2: return QStringLiteral("Warning");
    case 3: return QStringLiteral("Information");
    case 4: return QStringLiteral("Security Audit Success");
    case 5: return QStringLiteral("Security Audit Failure");
    default: return {};
    }
}

// ---- logs ----

TzkWMIEventLogsItem::TzkWMIEventLogsItem() : EventLogData(std::make_shared<TzkWMIEventLogsItemData>()) {}

QString TzkWMIEventLogsItem::LogName()
{
    // The name is remembered here, so the item can still be found if later data carries no name.
    // Because this may write m_logName, even a lookup by name changes the item and needs the data
    // lock when other threads are about.
    if (EventLogData && !EventLogData->LogfileName.isEmpty() && EventLogData->LogfileName != m_logName)
        m_logName = EventLogData->LogfileName;
    return m_logName;
}

TzkWMIEventLogs::Item TzkWMIEventLogs::GetItemByLogName(const QString &ALogName) const
{
    // The comparison is exact, including case, and the first match wins.
    for (const auto &item : All())
        if (item->LogName() == ALogName)
            return item;
    return nullptr;
}

// ---- the component ----

TEventLogUpdateThread::~TEventLogUpdateThread() { stopAndJoin(); }

// Returns at once, so a started thread soon ends by itself; Stop still has to join it.
void TEventLogUpdateThread::Execute()
{
    // Nothing is read here: the owner asks for every read itself.
    Q_UNUSED(m_list);
}

TzkWMIEventLogList::TzkWMIEventLogList() = default;

TzkWMIEventLogList::~TzkWMIEventLogList()
{
    // Waits for a running update to end. Destroying the list between BeginUpdate and EndUpdate on
    // the same thread would therefore wait forever.
    Lock();
    Stop();
}

QString TzkWMIEventLogList::EscapeLogName(const QString &AName)
{
    return wmi::escapeWqlString(AName, QLatin1Char('\''));
}

// Example: log System, above 120, errors and warnings chosen, gives Logfile = 'System' AND
// (Recordnumber > 120) AND (EventType = 1 OR EventType = 2).
QString TzkWMIEventLogList::RecordsQuery(const QString &ALogName, double AboveRecordNumber, bool ShowError,
                                         bool ShowWarning, bool ShowInformation, bool SecuritySuccess,
                                         bool SecurityFailure)
{
    QString q = QStringLiteral("SELECT * FROM Win32_NTLogEvent Where Logfile = '") + EscapeLogName(ALogName) +
                QLatin1Char('\'');
    // Format 'f' with no decimals writes 1234567 in full; the default format would turn it into
    // 1.23457e+06. With 0, as for a log that holds no records yet, the condition is left out.
    if (AboveRecordNumber > 0)
        q += QStringLiteral(" AND (Recordnumber > ") + QString::number(AboveRecordNumber, 'f', 0) +
             QLatin1Char(')');
    // The order matters: the position plus one is the EventType number.
    const bool chosen[5] = {ShowError, ShowWarning, ShowInformation, SecuritySuccess, SecurityFailure};
    QStringList terms;
    for (int t = 0; t < 5; ++t)
        if (chosen[t])
            terms << QStringLiteral("EventType = %1").arg(t + 1);
    if (terms.isEmpty()) {
        // No type chosen: only records of other types than the five.
        q += QStringLiteral(" AND (EventType <> 1 AND EventType <> 2 AND EventType <> 3 AND EventType <> 4"
                            " AND EventType <> 5)");
    } else {
        // AND binds tighter than OR, so without the brackets the log name and record number would
        // restrict only the first type.
        q += QStringLiteral(" AND (") + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    return q;
}

TzkWMIEventLogList::ConnectionSettings TzkWMIEventLogList::connectionSettings() const
{
    // A host connection rewrites them on its own thread, under the data lock.
    std::lock_guard lock(m_dataLock);
    return {Computer, NameSpace, User, Pass};
}

wmi::Services TzkWMIEventLogList::connect(int SecurityFlags) const
{
    // Works on a copy, so the data lock is not held while the connection is being made.
    const ConnectionSettings c = connectionSettings();
    wmi::Locator locator;
    return locator.ConnectServer(c.computer, c.nameSpace, c.user, c.pass, {}, {}, SecurityFlags);
}

// Adds new logs and refreshes known ones; a log the host no longer reports stays in the list.
// Update has no effect.
void TzkWMIEventLogList::GetAllLogs(bool Update, std::vector<TzkWMIEventLogFailure> *Failures)
{
    Q_UNUSED(Update);
    try {
        wmi::Services services = connect(0);
        // The call returns before the rows are there, so an error of the query may show up only in
        // Next; the loop therefore belongs inside the try.
        wmi::ObjectSet rows = services.ExecQuery(QStringLiteral("SELECT * FROM Win32_NTEventlogFile"),
                                                 QStringLiteral("WQL"),
                                                 wmi::flags::ReturnImmediately | wmi::flags::ForwardOnly);
        wmi::Object row;
        while (rows.Next(row)) {
            // Each row fills a fresh object outside the lock, so no other thread sees half-read
            // data.
            auto data = std::make_shared<TzkWMIEventLogsItemData>();
            // One unreadable property skips only itself.
            logFields().FillEach(*data, row, false,
                                 {&lcEventLog(), QStringLiteral("reading a log file's property"),
                                  connectionSettings().computer});
            const QString logName = data->LogfileName;
            std::lock_guard lock(m_dataLock);
            auto item = EventLogs.GetItemByLogName(logName);
            if (!item)
                item = EventLogs.Add();
            // Only the data is exchanged. The item stays, and with it its records, its type
            // switches, DoMonitor and LastRecordCount.
            item->EventLogData = std::move(data);
        }
    } catch (const std::exception &) {
        // the logs handled so far stay updated
        corvana::LogSwallowed(lcEventLog(), QStringLiteral("listing the event logs"), connectionSettings().computer);
        if (Failures)
            Failures->push_back({QStringLiteral("Win32_NTEventlogFile"), QString(), std::current_exception()});
    }
}

// Returns true when at least one monitored log had a changed count, even if reading its records
// then failed. ResetCounters has no effect.
bool TzkWMIEventLogList::UpdateEventLogValues(bool ResetCounters, std::vector<TzkWMIEventLogFailure> *Failures)
{
    Q_UNUSED(ResetCounters);
    GetAllLogs(true, Failures);
    bool result = false;
    std::vector<TzkWMIEventLogs::Item> logs;
    {
        std::lock_guard lock(m_dataLock);
        // The copied list shares ownership of the items, so they stay alive while the lock is
        // released for the slow reads.
        logs = EventLogs.All();
    }
    for (const auto &log : logs) {
        double count = 0;
        {
            std::lock_guard lock(m_dataLock);
            if (log->LogName().isEmpty() || !log->DoMonitor)
                continue;
            count = numberOf(log->EventLogData->NumberOfRecords);
            // Any difference counts, down as well as up: with 500 remembered, both "503" and "12"
            // lead to a read.
            if (count == log->LastRecordCount)
                continue;
        }
        result = true;
        const bool ok = readLog(log, Failures);
        if (ok) {
            // A failed read leaves the count, so the next call tries again.
            std::lock_guard lock(m_dataLock);
            // Stores the count seen before the read. Records that arrive meanwhile make the next
            // count differ and so cause another read.
            log->LastRecordCount = count;
        }
    }
    return result;
}

// Works in three steps: copy what the query needs under the lock, fetch without it, then merge
// under it again. Returns false if connecting or reading failed, though records fetched before the
// failure are still merged.
bool TzkWMIEventLogList::readLog(const std::shared_ptr<TzkWMIEventLogsItem> &log,
                                 std::vector<TzkWMIEventLogFailure> *Failures)
{
    QString query;
    double highest = 0;
    std::unordered_set<double> held;
    double pageSize = 0;
    QString logName;
    {
        std::lock_guard lock(m_dataLock);
        logName = log->LogName();
        for (const auto &r : log->EventLogRecords.All()) {
            highest = std::max(highest, r->RecordNumber);
            held.insert(r->RecordNumber);
        }
        // Made whole and not negative, because it becomes a size_t below: 100.7 gives 100 and -5
        // gives 0.
        pageSize = std::max(0.0, std::floor(PageSize));
        query = RecordsQuery(log->LogName(), highest, log->ShowError, log->ShowWarning, log->ShowInformation,
                             log->SecuritySuccess, log->SecurityFailure);
    }

    std::vector<TzkWMIEventLogRecords::Item> fetched;
    bool ok = true;
    try {
        wmi::Services services = connect(wmi::flags::ConnectUseMaxWait);
        {
            std::lock_guard lock(m_dataLock);
            // Set only once connected, so a failed connection leaves the previous query text in
            // place.
            log->LastQuery = query;
        }
        wmi::ObjectSet rows = services.ExecQuery(query, QStringLiteral("WQL"),
                                                 wmi::flags::ReturnImmediately | wmi::flags::ForwardOnly);
        wmi::Object row;
        // The size is tested first, so no row is fetched just to be thrown away by the loop. At
        // most one row more than the page is taken: 101 for a page of 100.
        while (double(fetched.size()) < pageSize + 1 && rows.Next(row)) {
            auto rec = std::make_shared<TzkWMIEventLogRecordItem>();
            recordFields().FillAll(*rec, row);
            // Appended only after it is filled, so an exception leaves no half-filled record
            // behind.
            fetched.push_back(std::move(rec));
        }
    } catch (const std::exception &) {
        ok = false; // what was taken so far stays
        corvana::LogSwallowed(lcEventLog(), QStringLiteral("reading the records of ") + logName,
                              connectionSettings().computer);
        if (Failures)
            Failures->push_back({QStringLiteral("Win32_NTLogEvent"), logName, std::current_exception()});
    }

    std::lock_guard lock(m_dataLock);
    auto &records = log->EventLogRecords.All();
    for (auto &rec : fetched) {
        // insert reports false for a number already held or met earlier in this fetch, which keeps
        // record numbers unique. Numbers that did not convert are all 0, so just one such record
        // can stay.
        if (held.insert(rec->RecordNumber).second)
            records.push_back(std::move(rec));
    }
    // Highest number first: 120, 119 held and 122, 121 fetched become 122, 121, 120, 119. The cut
    // below relies on this order to drop the lowest numbers.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto &a, const auto &b) { return a->RecordNumber > b->RecordNumber; });
    if (double(records.size()) > pageSize)
        records.resize(size_t(pageSize));
    return ok;
}

// ---- lock flags and the update thread ----

void TzkWMIEventLogList::BeginUpdate()
{
    // Polls until the lock count is back to 0. A thread that still holds its own Lock would wait
    // here for itself.
    while (m_lockCount.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_inUpdate = true;
}

// The flag does not count, so the first EndUpdate ends nested updates too.
void TzkWMIEventLogList::EndUpdate() { m_inUpdate = false; }

void TzkWMIEventLogList::Lock()
{
    // Waits out an update, then counts itself in. Locks may nest, each needing its own UnLock.
    while (m_inUpdate.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++m_lockCount;
}

void TzkWMIEventLogList::UnLock()
{
    int c = m_lockCount.load();
    // A failed exchange reloads c, so the loop retries with the current count and stops at 0; a
    // surplus UnLock cannot make the count negative.
    while (c > 0 && !m_lockCount.compare_exchange_weak(c, c - 1)) {
    }
}

void TzkWMIEventLogList::Start()
{
    // A second Start while a thread is held does nothing; Stop must come first.
    if (m_thread)
        return;
    try {
        m_thread = std::make_unique<TEventLogUpdateThread>(this);
        m_thread->Start(); // a lower priority is only a hint to the normal scheduler
        m_nextUpdate = corvana::Clock::instance()->steady() + corvana::Clock::Duration(UpdateIntervall);
    } catch (...) {
        corvana::LogSwallowed(lcEventLog(), QStringLiteral("starting the update thread"));
    }
}

void TzkWMIEventLogList::Stop()
{
    if (!m_thread)
        return;
    // Moved out first, so m_thread is empty again and Start can make a new thread. The stop
    // request has to precede the wait, and the object is destroyed on return, after the join.
    auto thread = std::move(m_thread);
    thread->Terminate();
    thread->WaitFor();
}
