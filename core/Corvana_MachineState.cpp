// A machine's run state: a state change asked of Hyper-V, and the guest's own shutdown
// through its shutdown integration component. Neither waits for the change: the polling
// thread shows the outcome.
#include "Corvana.h"
#include "WmiConventions.h"

namespace {

bool connected(const std::shared_ptr<THyperVServerItem> &host) { return host && host->Status.load() == ssConnected; }

// A method's ReturnValue: 0 done, 4096 a job started; anything else is a refusal.
bool accepted(const wmi::Object &outParams)
{
    const int rv = corewmi::Int(outParams, QStringLiteral("ReturnValue"), -1);
    return rv == corewmi::ReturnCompleted || rv == corewmi::ReturnJobStarted;
}

// Calls Method on every row of the query with the in-parameters fill() sets. True only
// when a row matched and every call was accepted; any failure ends the work with False.
bool callOnEach(const wmi::Services &given, const std::shared_ptr<THyperVServerItem> &host,
                const QString &wql, const QString &method, const std::function<void(wmi::Object &)> &fill)
{
    try {
        wmi::Services svc = corewmi::ServicesOrConnectOwn(given, *host);
        const std::vector<wmi::Object> rows = corewmi::Rows(svc, wql);
        if (rows.empty())
            return false;
        bool ok = true;
        for (const wmi::Object &row : rows) {
            wmi::Object in = corewmi::SpawnInParameters(row, method);
            fill(in);
            ok = accepted(row.ExecMethod_(method, in, 0)) && ok;
        }
        return ok;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

bool TCorvana::SetMachineStateInt(const wmi::Services &wmiServices, const QString &MachineName, int NewState,
                                  const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!connected(AServer))
        return false;
    return callOnEach(wmiServices, AServer,
                      QStringLiteral("SELECT * FROM Msvm_ComputerSystem WHERE Name = ") + corewmi::Quoted(MachineName),
                      QStringLiteral("RequestStateChange"), [NewState](wmi::Object &in) {
                          corewmi::SetParam(in, QStringLiteral("RequestedState"), wmi::WmiValue(qint32(NewState)));
                      });
}

bool TCorvana::ShutdownMachineInt(const wmi::Services &wmiServices, const QString &MachineName,
                                  const QString &Reason, const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!connected(AServer))
        return false;
    return callOnEach(wmiServices, AServer,
                      QStringLiteral("SELECT * FROM Msvm_ShutdownComponent WHERE SystemName = ") + corewmi::Quoted(MachineName),
                      QStringLiteral("InitiateShutdown"), [Reason](wmi::Object &in) {
                          corewmi::SetParam(in, QStringLiteral("Reason"), wmi::WmiValue(Reason));
                          corewmi::SetParam(in, QStringLiteral("Force"), wmi::WmiValue(true));
                      });
}
