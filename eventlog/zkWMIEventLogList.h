#pragma once
// The event log component: lists one computer's Windows event logs (Win32_NTEventlogFile)
// and, each time its owner asks, reads for every monitored log whose record count changed
// the records (Win32_NTLogEvent) of the chosen event types above the newest it holds,
// keeping the newest of them up to a page size, newest first.
//
// All reads run on the caller's thread. A listing or read applies what it fetched under
// DataLock(); an owner that reads the logs on another thread than the one reading from
// WMI holds DataLock() while it does. Each listing and read takes Computer, NameSpace,
// User and Pass under DataLock() before it connects, so a thread that sets them while
// another may be reading holds it too.
#include "platform/runtime/Clock.h"
#include "platform/runtime/StoppableThread.h"

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TzkWMIEventLogList;
namespace wmi {
class Services;
}

using TOnEventLogUpdate = std::function<void(TzkWMIEventLogList *AEventLogList)>;

// A listing or read that failed: what was asked, and what the host raised.
struct TzkWMIEventLogFailure {
    QString Operation; // the class asked for: Win32_NTEventlogFile or Win32_NTLogEvent
    QString LogName;   // the log whose records were read; empty for the listing
    std::exception_ptr Error;
};

// One event record.
class TzkWMIEventLogRecordItem {
public:
    int Category = 0;
    QString CategoryString;
    QString ComputerName;
    QString Data;
    // The platform's unsigned numbers, whole (a uint16 and a uint32): an identifier carries
    // its severity in the top bits, above 2^31.
    quint32 EventCode = 0;
    quint32 EventIdentifier = 0;
    int EventType = 0;
    QString InsertionStrings;
    QString Logfile;
    QString AMessage;
    double RecordNumber = 0;
    QString SourceName;
    QDateTime TimeGenerated; // local time
    QDateTime TimeWritten;   // local time
    QString AType;
    QString User;

    // 1 "Error", 2 "Warning", 3 "Information", 4 "Security Audit Success",
    // 5 "Security Audit Failure", any other value "".
    QString GetEventTypeAsString() const;
};

// The items of one of the component's collections, each made by the collection.
template <class T>
class TzkWMIEventLogItemList {
public:
    using Item = std::shared_ptr<T>;
    Item Add()
    {
        m_items.push_back(std::make_shared<T>());
        return m_items.back();
    }
    // At Index, brought into 0 .. Count().
    Item Insert(int Index)
    {
        Index = std::clamp(Index, 0, Count());
        return *m_items.insert(m_items.begin() + Index, std::make_shared<T>());
    }
    Item Items(int Index) const // null outside the range
    {
        return Index >= 0 && Index < Count() ? m_items[size_t(Index)] : nullptr;
    }
    int Count() const { return int(m_items.size()); }
    void Delete(int Index)
    {
        if (Index >= 0 && Index < Count())
            m_items.erase(m_items.begin() + Index);
    }
    void Clear() { m_items.clear(); }
    const std::vector<Item> &All() const { return m_items; }
    std::vector<Item> &All() { return m_items; }

private:
    std::vector<Item> m_items;
};

// The records of one log, newest first by RecordNumber.
class TzkWMIEventLogRecords : public TzkWMIEventLogItemList<TzkWMIEventLogRecordItem> {
public:
    Item GetItem(int Index) const { return Items(Index); }
};

// The properties of one Win32_NTEventlogFile instance, each as the value's text.
class TzkWMIEventLogsItemData {
public:
    QString AccessMask, Archive, Caption, Compressed, CompressionMethod, CreationClassName, CreationDate, CSName,
        Description, Drive, EightDotThreeFileName, Encrypted, EncryptionMethod, Extension, FileName, FileSize,
        FileType, FSCreationClassName, FSName, Hidden, InstallDate, InUseCount, LastAccessed, LastModified,
        LogfileName, Manufacturer, MaxFileSize = QStringLiteral("0"), Name,
        NumberOfRecords = QStringLiteral("0"), OverwriteOutDated, OverWritePolicy, Path, Readable, Sources,
        Status, System, Version, Writeable;
};

// What of a log is shown and whether it is watched; a log's copy carries the same.
struct TzkWMIEventLogFlags {
    bool ShowError = true;
    bool ShowWarning = true;
    bool ShowInformation = false;
    bool SecuritySuccess = false;
    bool SecurityFailure = true;
    bool DoMonitor = false;
};

// One event log of the computer.
class TzkWMIEventLogsItem : public TzkWMIEventLogFlags {
public:
    TzkWMIEventLogsItem();

    TzkWMIEventLogRecords EventLogRecords;
    std::shared_ptr<TzkWMIEventLogsItemData> EventLogData;
    QString LastQuery;
    double LastRecordCount = 0;

    // Reading the name first takes the listed log file name when that is set and differs.
    QString LogName();
    void SetLogName(const QString &AName) { m_logName = AName; }
    QString GetDisplayName() { return LogName(); }

private:
    QString m_logName;
};

class TzkWMIEventLogs : public TzkWMIEventLogItemList<TzkWMIEventLogsItem> {
public:
    // The first log whose LogName equals ALogName exactly (case-sensitive); null when none.
    Item GetItemByLogName(const QString &ALogName) const;
};

// The component's update thread; it does no work.
class TEventLogUpdateThread : public StoppableThread {
public:
    explicit TEventLogUpdateThread(TzkWMIEventLogList *AList)
        : StoppableThread(QStringLiteral("event log update")), m_list(AList)
    {
    }
    ~TEventLogUpdateThread() override;
    void Start() { start(); }
    void Terminate() { requestStop(); }
    bool Terminated() const { return stopRequested(); }
    // Waits for the thread's end (serving GUI hand-offs on the GUI thread); from the thread
    // itself it returns at once.
    void WaitFor() { join(); }

protected:
    void Execute() override;

private:
    TzkWMIEventLogList *m_list;
};

class TzkWMIEventLogList {
public:
    TzkWMIEventLogList();
    ~TzkWMIEventLogList();
    TzkWMIEventLogList(const TzkWMIEventLogList &) = delete;
    TzkWMIEventLogList &operator=(const TzkWMIEventLogList &) = delete;

    TzkWMIEventLogs EventLogs;
    int UpdateIntervall = 10000;
    TOnEventLogUpdate OnDataUpdate;
    QString Computer = QStringLiteral(".");
    QString NameSpace = QStringLiteral("root\\CIMV2");
    QString User;
    QString Pass;
    double PageSize = 50;
    double CurrentPage = 1;

    // Lists the computer's log files into EventLogs (the argument is not used). A failure is
    // passed over (what was listed stays); Failures, when given, hears of it.
    void GetAllLogs(bool Update, std::vector<TzkWMIEventLogFailure> *Failures = nullptr);
    // Reads the monitored logs' new records; true when a monitored log's record count had
    // changed (the argument is not used). Failures as for GetAllLogs.
    bool UpdateEventLogValues(bool ResetCounters, std::vector<TzkWMIEventLogFailure> *Failures = nullptr);

    void BeginUpdate();
    void EndUpdate();
    void Lock();
    void UnLock();
    int LockCount() const { return m_lockCount.load(); }
    bool InUpdate() const { return m_inUpdate.load(); }

    void Start();
    void Stop();
    bool ThreadRunning() const { return m_thread != nullptr; }
    corvana::Clock::TimePoint NextUpdate() const { return m_nextUpdate; }
    void UpdateEventLog() {}

    // Guards EventLogs and everything in it while a listing or read applies its rows.
    std::recursive_mutex &DataLock() const { return m_dataLock; }

    // The query text of a log's records read (shared by the read and its tests).
    static QString RecordsQuery(const QString &ALogName, double AboveRecordNumber, bool ShowError,
                                bool ShowWarning, bool ShowInformation, bool SecuritySuccess,
                                bool SecurityFailure);
    static QString EscapeLogName(const QString &AName);

private:
    struct ConnectionSettings {
        QString computer, nameSpace, user, pass;
    };
    ConnectionSettings connectionSettings() const;
    wmi::Services connect(int SecurityFlags) const;
    bool readLog(const std::shared_ptr<TzkWMIEventLogsItem> &log, std::vector<TzkWMIEventLogFailure> *Failures);

    mutable std::recursive_mutex m_dataLock;
    std::atomic<int> m_lockCount{0};
    std::atomic<bool> m_inUpdate{false};
    std::unique_ptr<TEventLogUpdateThread> m_thread;
    corvana::Clock::TimePoint m_nextUpdate{};
};
