/*
 * Defines two logging categories that start at warning level, and keeps a per-thread chain of
 * TraceHost objects whose innermost one names the current host.
 */
#include "core/Logging.h"

#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"

Q_LOGGING_CATEGORY(lcCore, "corvana.core", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCorePoll, "corvana.core.poll", QtWarningMsg)

namespace {
thread_local const TraceHost *t_traceHost = nullptr;
}

QString HostLabel(const THyperVServerItem &host)
{
    if (!host.MyCorvana)
        return host.ServerNameOrIP;
    TModelGuard guard(host.MyCorvana->ModelLock);
    return host.ServerNameOrIP;
}

TraceHost::TraceHost(const THyperVServerItem &host) : m_host(HostLabel(host)), m_outer(t_traceHost)
{
    t_traceHost = this;
}

// Instances must end in reverse order on their own thread.
TraceHost::~TraceHost() { t_traceHost = m_outer; }

QString TraceHost::Current() { return t_traceHost ? t_traceHost->m_host : QString(); }
