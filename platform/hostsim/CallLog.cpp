/*
 * Appends call records under a mutex and answers questions about them from copies, so a caller can
 * walk a result while other threads go on logging.
 */
#include "platform/hostsim/CallLog.h"

#include <QThread>
#include <algorithm>

namespace hostsim {

void CallLog::add(CallRecord r)
{
    // A thread already set is kept; otherwise add must run on the thread that made the call.
    if (!r.thread)
        r.thread = QThread::currentThreadId();
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(r));
}

int CallLog::countOnThread(Qt::HANDLE thread) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_records.begin(), m_records.end(), [&](const CallRecord &c) { return c.thread == thread; }));
}

QVector<CallRecord> CallLog::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

void CallLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

QVector<CallRecord> CallLog::of(CallKind kind, const QString &host) const
{
    std::lock_guard lock(m_mutex);
    QVector<CallRecord> r;
    // An empty host matches every record of the kind, including those whose own host is empty.
    for (const CallRecord &c : m_records)
        if (c.kind == kind && (host.isEmpty() || c.host.compare(host, Qt::CaseInsensitive) == 0))
            r.push_back(c);
    return r;
}

QStringList CallLog::texts(CallKind kind, const QString &host) const
{
    QStringList r;
    // The lock is taken inside of. Holding it here as well would deadlock, because std::mutex is
    // not recursive.
    for (const CallRecord &c : of(kind, host))
        r << (kind == CallKind::Method ? c.method : c.text);
    return r;
}

QString CallLog::dump() const
{
    std::lock_guard lock(m_mutex);
    QStringList lines;
    for (const CallRecord &c : m_records)
        lines << QStringList{QString::number(int(c.kind)), c.server, c.host, c.nameSpace, c.user, c.text, c.method,
                             c.params.join(QLatin1Char(';'))}
                     .join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n'));
}

} // namespace hostsim
