// The door to a host's event log component: the event page reads its logs and records as
// copies, sets page size and filters through it, and asks it to read.
#include "core/Corvana.h"

#include "core/hosts/HostError.h"

// Copies one log into a value that the page can keep after the lock is gone. It takes no lock
// itself; both the read of Log and of its EventLogData need the caller to hold DataLock.
EventLogSnapshot EventLogSnapshot::Of(TzkWMIEventLogsItem &Log)
{
    EventLogSnapshot s;
    // Assigning through the base reference copies the whole flags part at once, so a flag added to
    // that type gets here without a change; the snapshot's own fields follow one by one.
    static_cast<TzkWMIEventLogFlags &>(s) = Log;
    s.LogName = Log.LogName();
    s.LastRecordCount = Log.LastRecordCount;
    // A log without EventLogData gives an empty text, which is not the same as a count of "0".
    s.NumberOfRecords = Log.EventLogData ? Log.EventLogData->NumberOfRecords : QString();
    return s;
}

std::vector<EventLogSnapshot> TCorvana::eventLogsOf(const QString &HostKey) const
{
    const auto host = hostByKey(HostKey);
    if (!host || !host->EventLogList)
        return {};
    // host is declared before the lock and so is released after it, which keeps the list and its
    // mutex alive until the unlock.
    std::lock_guard lock(host->EventLogList->DataLock());
    std::vector<EventLogSnapshot> out;
    for (const auto &log : host->EventLogList->EventLogs.All())
        out.push_back(EventLogSnapshot::Of(*log));
    return out;
}

std::vector<EventRecordSnapshot> TCorvana::eventRecordsOf(const QString &HostKey, const QString &LogName) const
{
    const auto host = hostByKey(HostKey);
    if (!host || !host->EventLogList)
        return {};
    std::lock_guard lock(host->EventLogList->DataLock());
    // The lookup and the copying share one lock, so the log found cannot be changed by another
    // holder of DataLock before its records are copied.
    const auto log = host->EventLogList->EventLogs.GetItemByLogName(LogName);
    if (!log)
        return {};
    std::vector<EventRecordSnapshot> out;
    out.reserve(log->EventLogRecords.All().size());
    for (const auto &record : log->EventLogRecords.All())
        out.push_back(*record);
    return out;
}

bool TCorvana::updateEventLogs(const QString &HostKey, const std::function<void(TzkWMIEventLogList &)> &Change)
{
    const auto host = hostByKey(HostKey);
    if (!host || !host->EventLogList)
        return false;
    std::lock_guard lock(host->EventLogList->DataLock());
    // Change runs with DataLock held and must contain a callable, since calling an empty
    // std::function throws. It should not keep the reference after it returns.
    Change(*host->EventLogList);
    return true;
}

bool TCorvana::readEventLogs(const QString &HostKey)
{
    const auto host = hostByKey(HostKey);
    if (!host || !host->EventLogList)
        return false;
    std::vector<TzkWMIEventLogFailure> failures;
    // Failures are collected in the vector rather than in the return value: true means that the
    // host and its list were found and the read was asked for, not that each log was read.
    host->EventLogList->UpdateEventLogValues(true, &failures);
    // What the host raised first is where the read stopped; the others followed from it.
    for (const TzkWMIEventLogFailure &f : failures) {
        try {
            std::rethrow_exception(f.Error);
        } catch (const std::exception &e) {
            HostError::Report(HostError::FromException(e, f.Operation));
        } catch (...) {
            // An exception not derived from std::exception has no text to pass on, so a fixed
            // message stands in and the loop goes on to the next failure.
            HostError::Report(HostError::Found(QStringLiteral("The event log could not be read."), f.Operation));
        }
    }
    return true;
}
