#include "eventlog/zkWMIEventLogList.h"

#include "platform/runtime/Logging.h"
#include "platform/wmi/Scripting.h"
#include "platform/wmi/ValueText.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcEventLog, "corvana.eventlog", QtWarningMsg)

namespace {

// A number from a value's text; 0 when the text is no number (a null value gives "NULL").
double numberOf(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

QString textOf(const wmi::Object &row, const QString &name)
{
    return wmi::valueToText(row.Get(name));
}

// The moment the CIM text names, by its own UTC offset, shown in local time.
QDateTime localTimeOf(const QString &cimText)
{
    const wmi::CimDateTime dt = wmi::parseCimDateTime(cimText);
    if (!dt.isValid())
        return {};
    return dt.toUtc().toLocalTime();
}

void fillRecord(TzkWMIEventLogRecordItem &r, const wmi::Object &row)
{
    // Each field on its own: a value that does not convert gives that field its default.
    auto integer = [&](const char *name) { return wmi::toInt32(textOf(row, QLatin1String(name))); };
    // The two event numbers are the platform's unsigned ones, whole: an identifier carries
    // its severity in the top bits, so most errors' lie above 2^31.
    auto uint32 = [&](const char *name) {
        const qint64 v = wmi::toInt64(textOf(row, QLatin1String(name)), -1);
        return v >= 0 && v <= qint64(std::numeric_limits<quint32>::max()) ? quint32(v) : 0u;
    };
    r.Category = integer("Category");
    r.CategoryString = textOf(row, QStringLiteral("CategoryString"));
    r.ComputerName = textOf(row, QStringLiteral("ComputerName"));
    r.Data = textOf(row, QStringLiteral("Data"));
    r.EventCode = uint32("EventCode");
    r.EventIdentifier = uint32("EventIdentifier");
    r.EventType = integer("EventType");
    r.InsertionStrings = textOf(row, QStringLiteral("InsertionStrings"));
    r.Logfile = textOf(row, QStringLiteral("Logfile"));
    r.AMessage = textOf(row, QStringLiteral("Message"));
    r.RecordNumber = numberOf(textOf(row, QStringLiteral("RecordNumber")));
    r.SourceName = textOf(row, QStringLiteral("SourceName"));
    r.TimeGenerated = localTimeOf(textOf(row, QStringLiteral("TimeGenerated")));
    r.TimeWritten = localTimeOf(textOf(row, QStringLiteral("TimeWritten")));
    r.AType = textOf(row, QStringLiteral("Type"));
    r.User = textOf(row, QStringLiteral("User"));
}

} // namespace

// ---- records ----

QString TzkWMIEventLogRecordItem::GetEventTypeAsString() const
{
    switch (EventType) {
    case 1: return QStringLiteral("Error");
    case 2: return QStringLiteral("Warning");
    case 3: return QStringLiteral("Information");
    case 4: return QStringLiteral("Security Audit Success");
    case 5: return QStringLiteral("Security Audit Failure");
    default: return {};
    }
}

// ---- log file data ----

namespace {
using DataField = QString TzkWMIEventLogsItemData::*;
const QHash<QString, DataField> &dataFields()
{
    static const QHash<QString, DataField> fields = [] {
        QHash<QString, DataField> h;
#define CORVANA_FIELD(n) h.insert(QStringLiteral(#n).toLower(), &TzkWMIEventLogsItemData::n);
        CORVANA_FIELD(AccessMask) CORVANA_FIELD(Archive) CORVANA_FIELD(Caption) CORVANA_FIELD(Compressed)
        CORVANA_FIELD(CompressionMethod) CORVANA_FIELD(CreationClassName) CORVANA_FIELD(CreationDate)
        CORVANA_FIELD(CSName) CORVANA_FIELD(Description) CORVANA_FIELD(Drive) CORVANA_FIELD(EightDotThreeFileName)
        CORVANA_FIELD(Encrypted) CORVANA_FIELD(EncryptionMethod) CORVANA_FIELD(Extension) CORVANA_FIELD(FileName)
        CORVANA_FIELD(FileSize) CORVANA_FIELD(FileType) CORVANA_FIELD(FSCreationClassName) CORVANA_FIELD(FSName)
        CORVANA_FIELD(Hidden) CORVANA_FIELD(InstallDate) CORVANA_FIELD(InUseCount) CORVANA_FIELD(LastAccessed)
        CORVANA_FIELD(LastModified) CORVANA_FIELD(LogfileName) CORVANA_FIELD(Manufacturer) CORVANA_FIELD(MaxFileSize)
        CORVANA_FIELD(Name) CORVANA_FIELD(NumberOfRecords) CORVANA_FIELD(OverwriteOutDated)
        CORVANA_FIELD(OverWritePolicy) CORVANA_FIELD(Path) CORVANA_FIELD(Readable) CORVANA_FIELD(Sources)
        CORVANA_FIELD(Status) CORVANA_FIELD(System) CORVANA_FIELD(Version) CORVANA_FIELD(Writeable)
#undef CORVANA_FIELD
        return h;
    }();
    return fields;
}
} // namespace

QString *TzkWMIEventLogsItemData::PropertyByName(const QString &AName)
{
    const auto it = dataFields().constFind(AName.toLower());
    return it == dataFields().constEnd() ? nullptr : &(this->*(it.value()));
}

// ---- logs ----

TzkWMIEventLogsItem::TzkWMIEventLogsItem() : EventLogData(std::make_shared<TzkWMIEventLogsItemData>()) {}

QString TzkWMIEventLogsItem::LogName()
{
    if (EventLogData && !EventLogData->LogfileName.isEmpty() && EventLogData->LogfileName != m_logName)
        m_logName = EventLogData->LogfileName;
    return m_logName;
}

TzkWMIEventLogs::Item TzkWMIEventLogs::GetItemByLogName(const QString &ALogName) const
{
    for (const auto &item : All())
        if (item->LogName() == ALogName)
            return item;
    return nullptr;
}

// ---- the component ----

TEventLogUpdateThread::~TEventLogUpdateThread() { stopAndJoin(); }

void TEventLogUpdateThread::Execute()
{
    // Nothing is read here: the owner asks for every read itself.
    Q_UNUSED(m_list);
}

TzkWMIEventLogList::TzkWMIEventLogList() = default;

TzkWMIEventLogList::~TzkWMIEventLogList()
{
    Lock();
    Stop();
}

QString TzkWMIEventLogList::EscapeLogName(const QString &AName)
{
    return wmi::escapeWqlString(AName, QLatin1Char('\''));
}

QString TzkWMIEventLogList::RecordsQuery(const QString &ALogName, double AboveRecordNumber, bool ShowError,
                                         bool ShowWarning, bool ShowInformation, bool SecuritySuccess,
                                         bool SecurityFailure)
{
    QString q = QStringLiteral("SELECT * FROM Win32_NTLogEvent Where Logfile = '") + EscapeLogName(ALogName) +
                QLatin1Char('\'');
    if (AboveRecordNumber > 0)
        q += QStringLiteral(" AND (Recordnumber > ") + QString::number(AboveRecordNumber, 'f', 0) +
             QLatin1Char(')');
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
    const ConnectionSettings c = connectionSettings();
    wmi::Locator locator;
    return locator.ConnectServer(c.computer, c.nameSpace, c.user, c.pass, {}, {}, SecurityFlags);
}

void TzkWMIEventLogList::GetAllLogs(bool Update)
{
    Q_UNUSED(Update);
    try {
        wmi::Services services = connect(0);
        wmi::ObjectSet rows = services.ExecQuery(QStringLiteral("SELECT * FROM Win32_NTEventlogFile"),
                                                 QStringLiteral("WQL"),
                                                 wmi::flags::ReturnImmediately | wmi::flags::ForwardOnly);
        wmi::Object row;
        while (rows.Next(row)) {
            auto data = std::make_shared<TzkWMIEventLogsItemData>();
            QString logName;
            const wmi::Properties props = row.Properties_();
            for (int i = 0; i < props.Count(); ++i) {
                try {
                    const wmi::Property p = props.At(i);
                    const QString name = p.Name();
                    const QString text = wmi::valueToText(p.Value());
                    if (name.compare(QLatin1String("LogfileName"), Qt::CaseInsensitive) == 0)
                        logName = text;
                    QString *field = data->PropertyByName(name);
                    if (!field)
                        field = data->PropertyByName(QLatin1Char('A') + name);
                    if (field)
                        *field = text;
                } catch (const std::exception &) {
                    // one unreadable property skips only itself
                    corvana::LogSwallowed(lcEventLog(), QStringLiteral("reading a log file's property"),
                                          connectionSettings().computer);
                }
            }
            std::lock_guard lock(m_dataLock);
            auto item = EventLogs.GetItemByLogName(logName);
            if (!item)
                item = EventLogs.Add();
            item->EventLogData = std::move(data);
        }
    } catch (const std::exception &) {
        // the logs handled so far stay updated
        corvana::LogSwallowed(lcEventLog(), QStringLiteral("listing the event logs"), connectionSettings().computer);
    }
}

bool TzkWMIEventLogList::UpdateEventLogValues(bool ResetCounters)
{
    Q_UNUSED(ResetCounters);
    GetAllLogs(true);
    bool result = false;
    std::vector<TzkWMIEventLogs::Item> logs;
    {
        std::lock_guard lock(m_dataLock);
        logs = EventLogs.All();
    }
    for (const auto &log : logs) {
        double count = 0;
        {
            std::lock_guard lock(m_dataLock);
            if (log->LogName().isEmpty() || !log->DoMonitor)
                continue;
            count = numberOf(log->EventLogData->NumberOfRecords);
            if (count == log->LastRecordCount)
                continue;
        }
        result = true;
        const bool ok = readLog(log);
        if (ok) {
            // A failed read leaves the count, so the next call tries again.
            std::lock_guard lock(m_dataLock);
            log->LastRecordCount = count;
        }
    }
    return result;
}

bool TzkWMIEventLogList::readLog(const std::shared_ptr<TzkWMIEventLogsItem> &log)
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
            log->LastQuery = query;
        }
        wmi::ObjectSet rows = services.ExecQuery(query, QStringLiteral("WQL"),
                                                 wmi::flags::ReturnImmediately | wmi::flags::ForwardOnly);
        wmi::Object row;
        while (double(fetched.size()) < pageSize + 1 && rows.Next(row)) {
            auto rec = std::make_shared<TzkWMIEventLogRecordItem>();
            fillRecord(*rec, row);
            fetched.push_back(std::move(rec));
        }
    } catch (const std::exception &) {
        ok = false; // what was taken so far stays
        corvana::LogSwallowed(lcEventLog(), QStringLiteral("reading the records of ") + logName,
                              connectionSettings().computer);
    }

    std::lock_guard lock(m_dataLock);
    auto &records = log->EventLogRecords.All();
    for (auto &rec : fetched) {
        if (held.insert(rec->RecordNumber).second)
            records.push_back(std::move(rec));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto &a, const auto &b) { return a->RecordNumber > b->RecordNumber; });
    if (double(records.size()) > pageSize)
        records.resize(size_t(pageSize));
    return ok;
}

// ---- lock flags and the update thread ----

void TzkWMIEventLogList::BeginUpdate()
{
    while (m_lockCount.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_inUpdate = true;
}

void TzkWMIEventLogList::EndUpdate() { m_inUpdate = false; }

void TzkWMIEventLogList::Lock()
{
    while (m_inUpdate.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++m_lockCount;
}

void TzkWMIEventLogList::UnLock()
{
    int c = m_lockCount.load();
    while (c > 0 && !m_lockCount.compare_exchange_weak(c, c - 1)) {
    }
}

void TzkWMIEventLogList::Start()
{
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
    auto thread = std::move(m_thread);
    thread->Terminate();
    thread->WaitFor();
}
