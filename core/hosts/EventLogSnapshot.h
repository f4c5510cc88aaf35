#pragma once
// A host's event logs as the event page reads them: each log's name, filter and monitoring
// flags and counts, and its records as copies, taken under the component's lock.
#include "eventlog/zkWMIEventLogList.h"

#include <QString>

struct EventLogSnapshot : TzkWMIEventLogFlags {
    QString LogName;
    double LastRecordCount = 0;
    QString NumberOfRecords; // as the host listed it

    static EventLogSnapshot Of(TzkWMIEventLogsItem &Log);
};

// A record is a plain value: its copy is its snapshot.
using EventRecordSnapshot = TzkWMIEventLogRecordItem;
