#pragma once
// The core's logging categories: corvana.core for the work the GUI asks for, and
// corvana.core.poll for the polling threads and the readers they run. Both are off unless
// QT_LOGGING_RULES switches their debug messages on (see platform/runtime/Logging.h);
// corvana.core.hosterrors (HostError.h) traces every failure reported to a caller.
#include "platform/runtime/Logging.h"

class THyperVServerItem;

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcCorePoll)

// The host's name or address as a trace names it, read under its core's lock.
QString HostLabel(const THyperVServerItem &host);

// The host whose rows this thread is reading, for the traces of the field reads deep in a
// row's copy that are not given it. Held for the length of a read; reads nest.
class TraceHost {
public:
    explicit TraceHost(const THyperVServerItem &host);
    ~TraceHost();
    TraceHost(const TraceHost &) = delete;
    TraceHost &operator=(const TraceHost &) = delete;
    // The innermost read's host on this thread; empty outside a read.
    static QString Current();

private:
    QString m_host;
    const TraceHost *m_outer;
};
