// A machine's run state: a state change asked of Hyper-V, and the guest's own shutdown
// through its shutdown integration component. Neither waits for the change: the polling
// thread shows the outcome.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"

namespace {

// Calls Method on every row of the query with the in-parameters fill() sets. True only
// when a row matched and every call was accepted; any failure ends the work with False.
// Each failure is reported (HostError): what the host raised or refused, or Missing when
// no row matched.
bool callOnEach(const wmi::Services &given, const std::shared_ptr<THyperVServerItem> &host, const QString &wql,
                const QString &method, const QString &Missing, const std::function<void(wmi::Object &)> &fill)
{
    try {
        wmi::Services svc = corewmi::ServicesOrConnectOwn(given, *host);
        const std::vector<wmi::Object> rows = corewmi::Rows(svc, wql);
        if (rows.empty()) {
            HostError::Report(HostError::Found(Missing, method));
            return false;
        }
        bool ok = true;
        for (const wmi::Object &row : rows) {
            wmi::Object in = corewmi::SpawnInParameters(row, method);
            fill(in);
            ok = corewmi::Accepted(row.ExecMethod_(method, in, 0), method) && ok;
        }
        return ok;
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, method));
        return false;
    }
}

} // namespace

bool TCorvana::SetMachineStateInt(const wmi::Services &wmiServices, const QString &MachineName, int NewState,
                                  const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!corewmi::Connected(AServer, QStringLiteral("RequestStateChange")))
        return false;
    return callOnEach(wmiServices, AServer,
                      wql::computerSystemByName(MachineName),
                      QStringLiteral("RequestStateChange"),
                      QStringLiteral("The host has no machine of that name."), [NewState](wmi::Object &in) {
                          corewmi::SetParam(in, QStringLiteral("RequestedState"), wmi::WmiValue(qint32(NewState)));
                      });
}

bool TCorvana::ShutdownMachineInt(const wmi::Services &wmiServices, const QString &MachineName,
                                  const QString &Reason, const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!corewmi::Connected(AServer, QStringLiteral("InitiateShutdown")))
        return false;
    return callOnEach(wmiServices, AServer,
                      wql::shutdownComponentOf(MachineName),
                      QStringLiteral("InitiateShutdown"),
                      QStringLiteral("The machine offers no shutdown: it is not running, or its integration "
                                     "services do not run."),
                      [Reason](wmi::Object &in) {
                          corewmi::SetParam(in, QStringLiteral("Reason"), wmi::WmiValue(Reason));
                          corewmi::SetParam(in, QStringLiteral("Force"), wmi::WmiValue(true));
                      });
}
