// The host inventory readers the polling thread calls. The processor count is read here;
// the disk reader and the automatic disk attach and detach have no body yet and change
// nothing.
#include "core/Corvana.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/Logging.h"

int TCorvana::GetNrOfHostLogicalProcessors(const std::shared_ptr<THyperVServerItem> &AServer, bool *Complete)
{
    if (Complete)
        *Complete = false;
    if (!AServer || AServer->Status != ssConnected)
        return 0;
    int sum = 0;
    try {
        wmi::Services svc = corewmi::Connect(*AServer, corewmi::cimv2());
        corewmi::ForEachRow(svc, wql::logicalProcessors(), [&](const wmi::Object &row) {
            sum += corewmi::Int(row, QStringLiteral("NumberOfLogicalProcessors"));
        });
        if (Complete)
            *Complete = true;
    } catch (...) {
        // the sum so far
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the processor count"), HostLabel(*AServer));
    }
    return sum;
}

void TCorvana::GetServerDisks(const std::shared_ptr<THyperVServerItem> &AServer, bool OnlyLogical)
{
    Q_UNUSED(AServer);
    Q_UNUSED(OnlyLogical);
}

void TCorvana::DoAttachDetach(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                              bool RefreshVirtualMachines)
{
    Q_UNUSED(wmiServices);
    Q_UNUSED(AServer);
    Q_UNUSED(RefreshVirtualMachines);
}
