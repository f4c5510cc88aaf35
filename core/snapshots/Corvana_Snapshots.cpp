// The snapshot workers: take, remove, remove with everything below, and apply. They always
// call the first-generation namespace, which every host with snapshots has, and start the
// change only; the host's jobs tell its outcome.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"

#include <optional>

namespace {

// What each worker needs besides the management service: the objects whose paths go into
// the method's parameters.
struct SnapshotCall {
    // Both the WMI method that run executes and the name under which errors are reported.
    QString Method;
    wmi::Services Services;
    // Not null in any call that openCall returns.
    wmi::Object Service;
};

// Gets the services first, because the query for the management service runs on them. When that
// service is not found, the error is reported here and nullopt comes back, so the caller has only
// to stop.
std::optional<SnapshotCall> openCall(const wmi::Services &Given, const THyperVServerItem &Host, const QString &Method)
{
    SnapshotCall c{Method, corewmi::ServicesOrConnect(Given, Host, corewmi::virtualization()), {}};
    c.Service = corewmi::LastRow(c.Services, wql::managementService());
    if (c.Service.isNull()) {
        HostError::Report(HostError::Found(QStringLiteral("The host has no virtual system management service."), Method));
        return std::nullopt;
    }
    return c;
}

// Looks up one object and reports Missing when there is none. The caller gets the null object then
// and must test it, but need not report again.
wmi::Object findOne(SnapshotCall &c, const QString &Query, const QString &Missing)
{
    wmi::Object o = corewmi::LastRow(c.Services, Query);
    if (o.isNull())
        HostError::Report(HostError::Found(Missing, c.Method));
    return o;
}

const QString kNoSnapshot = QStringLiteral("The host has no snapshot of that InstanceID.");
const QString kNoMachine = QStringLiteral("The host has no machine of that name.");

// Gives the method one input parameter for each pair, then executes it on the management service
// and lets corewmi::Accepted judge the reply. Each object in Refs must have been found beforehand,
// since its path is read without a test.
bool run(SnapshotCall &c, const QVector<QPair<QString, wmi::Object>> &Refs)
{
    wmi::Object in = corewmi::SpawnInParameters(c.Service, c.Method);
    // The parameter carries the object's WMI path as a value, not the object itself.
    for (const auto &r : Refs)
        corewmi::SetParam(in, r.first, wmi::WmiValue(r.second.Path_().path()));
    return corewmi::Accepted(c.Service.ExecMethod_(c.Method, in, 0), c.Method);
}

// The shared frame: the host connected, errors reported, the result False on every failure.
template <class Body>
bool snapshotWorker(const wmi::Services &Given, const std::shared_ptr<THyperVServerItem> &AServer,
                    const QString &Method, Body &&body)
{
    // Comes first, so that no service is opened and no query runs when this check fails.
    if (!corewmi::Connected(AServer, Method))
        return false;
    // Encloses both the opening and the body, so a standard exception from any step in them
    // becomes a reported error and false instead of reaching the caller.
    try {
        std::optional<SnapshotCall> c = openCall(Given, *AServer, Method);
        // An empty call was already reported by openCall; the && keeps the body from dereferencing
        // it.
        return c && body(*c);
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, Method));
        return false;
    }
}

// Shared by the two removals, which differ in the method name alone: both find the snapshot by its
// InstanceID and pass it as SnapshotSettingData.
bool removal(const wmi::Services &Given, const std::shared_ptr<THyperVServerItem> &AServer, const QString &Method,
             const QString &InstanceID)
{
    return snapshotWorker(Given, AServer, Method, [&](SnapshotCall &c) {
        const wmi::Object snapshot = findOne(c, wql::snapshotByInstanceID(InstanceID), kNoSnapshot);
        // The && stops before run when the snapshot was not found, so no null object is asked for
        // its path.
        return !snapshot.isNull() && run(c, {{QStringLiteral("SnapshotSettingData"), snapshot}});
    });
}

} // namespace

// Finds the machine by name and passes it as SourceSystem. An unknown name is reported by findOne
// and gives false without the method being called.
bool TCorvana::CreateVirtualSystemSnapshotInt(const wmi::Services &wmiServices, const QString &MachineName,
                                              const std::shared_ptr<THyperVServerItem> &AServer)
{
    return snapshotWorker(wmiServices, AServer, QStringLiteral("CreateVirtualSystemSnapshot"), [&](SnapshotCall &c) {
        const wmi::Object machine = findOne(c, wql::computerSystemByName(MachineName), kNoMachine);
        return !machine.isNull() && run(c, {{QStringLiteral("SourceSystem"), machine}});
    });
}

bool TCorvana::RemoveVirtualSystemSnapshotInt(const wmi::Services &wmiServices, const QString &SnapShotInstanceID,
                                              const std::shared_ptr<THyperVServerItem> &AServer)
{
    return removal(wmiServices, AServer, QStringLiteral("RemoveVirtualSystemSnapshot"), SnapShotInstanceID);
}

// Only the method name sets this apart from removing a single snapshot: the caller still names one
// snapshot, the top of the tree.
bool TCorvana::RemoveVirtualSystemSnapshotTreeInt(const wmi::Services &wmiServices, const QString &SnapShotInstanceID,
                                                  const std::shared_ptr<THyperVServerItem> &AServer)
{
    return removal(wmiServices, AServer, QStringLiteral("RemoveVirtualSystemSnapshotTree"), SnapShotInstanceID);
}

// Needs two objects although the caller names just the snapshot, so the lookups run in a fixed
// order: the snapshot, then the machine it belongs to.
bool TCorvana::ApplyVirtualSystemSnapshotInt(const wmi::Services &wmiServices, const QString &SnapShotInstanceID,
                                             const std::shared_ptr<THyperVServerItem> &AServer)
{
    return snapshotWorker(wmiServices, AServer, QStringLiteral("ApplyVirtualSystemSnapshot"), [&](SnapshotCall &c) {
        const wmi::Object snapshot = findOne(c, wql::snapshotByInstanceID(SnapShotInstanceID), kNoSnapshot);
        // Leaves before SystemName is read from a null object; findOne has already reported the
        // miss.
        if (snapshot.isNull())
            return false;
        // The snapshot's SystemName serves as the machine name in the next query, so the snapshot
        // is applied to its own machine and not to one the caller picks.
        const QString owner = corewmi::Text(snapshot, QStringLiteral("SystemName"));
        const wmi::Object machine = findOne(c, wql::computerSystemByName(owner), kNoMachine);
        return !machine.isNull() && run(c, {{QStringLiteral("ComputerSystem"), machine},
                                            {QStringLiteral("SnapshotSettingData"), snapshot}});
    });
}
