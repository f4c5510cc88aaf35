// The machine's processor settings, processor load, memory settings and global settings.
#include "core/Corvana.h"
#include "core/hosts/WmiConventions.h"
#include "core/Logging.h"
#include "core/machines/InventoryRead.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/GuiSync.h"

#include <QMap>
#include <optional>

namespace {

using MachinePtr = std::shared_ptr<TVirtualMachineItem>;

QString likeName(const QString &name)
{
    return QStringLiteral("\"%") + TCorvana::StringAsWQLString(name) + QStringLiteral("%\" ");
}

bool connected(const std::shared_ptr<THyperVServerItem> &host) { return host && host->Status.load() == ssConnected; }

// Connection and query: a failure here leaves the host alone until it is connected again.
// A failure while walking the rows only ends the walk.
std::optional<inventory::FetchedRows> fetchOrDeactivate(const wmi::Services &given,
                                                        const std::shared_ptr<THyperVServerItem> &host,
                                                        const QString &wql)
{
    try {
        wmi::Services svc = corewmi::ServicesOrConnectOwn(given, *host);
        return inventory::Fetch(svc, wql);
    } catch (const std::exception &) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("querying ") + wql, HostLabel(*host));
        host->Active = false;
        return std::nullopt;
    }
}

} // namespace

bool TCorvana::GetVirtualMachineCPUInformationInt(const wmi::Services &wmiServices,
                                                  const std::shared_ptr<THyperVServerItem> &AServer,
                                                  const QString &AMachineName)
{
    if (!connected(AServer))
        return false;
    const auto rows = fetchOrDeactivate(
        wmiServices, AServer,
        QStringLiteral("SELECT * FROM Msvm_ProcessorSettingData WHERE InstanceID LIKE ") + likeName(AMachineName));
    if (!rows)
        return false;
    try {
        for (const wmi::Object &row : rows->rows) {
            TModelGuard guard(ModelLock);
            const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, AMachineName);
            if (!m)
                continue;
            m->CPUCount = corewmi::Int(row, QStringLiteral("VirtualQuantity"), 1);
            m->CPUWeight = corewmi::Int(row, QStringLiteral("Weight"), 1);
            m->CPUReservation = corewmi::Int(row, QStringLiteral("Reservation"), 1);
            m->CPULimit = corewmi::Int(row, QStringLiteral("Limit"), 1);
            m->GotProcessorInformation = true;
        }
    } catch (const std::exception &) {
        // a row that cannot be read ends the walk
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachineCPUInformationInt of ") + AMachineName,
                              HostLabel(*AServer));
    }
    return true;
}

bool TCorvana::GetVirtualMachinesCPUInt(const wmi::Services &wmiServices,
                                        const std::shared_ptr<THyperVServerItem> &AServer,
                                        const QString &AMachineName)
{
    if (!connected(AServer))
        return false;
    const QString wql = AMachineName.isEmpty()
                            ? QStringLiteral("SELECT * FROM MSVM_Processor")
                            : QStringLiteral("SELECT * FROM MSVM_Processor WHERE Name =") + corewmi::Quoted(AMachineName);
    const auto rows = fetchOrDeactivate(wmiServices, AServer, wql);
    if (!rows)
        return false;
    // A machine has one row per virtual processor: its load is their sum over its count.
    // A walk that ends early sets no load, as a machine's sum may then lack rows.
    bool whole = rows->complete;
    QStringList order;
    QMap<QString, qint64> loadSums;
    try {
        for (const wmi::Object &row : rows->rows) {
            const QString name = corewmi::Text(row, QStringLiteral("Name"));
            const int load = corewmi::Int(row, QStringLiteral("LoadPercentage"));
            if (!loadSums.contains(name))
                order << name;
            loadSums[name] += load;
        }
    } catch (const std::exception &) {
        whole = false; // a row that cannot be read ends the walk
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachinesCPUInt"), HostLabel(*AServer));
    }
    if (!whole)
        return true;
    try {
        for (const QString &name : order) {
            bool needSettings = false;
            {
                TModelGuard guard(ModelLock);
                const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, name);
                if (!m)
                    continue;
                needSettings = !m->GotProcessorInformation;
            }
            if (needSettings) {
                // The GUI thread keeps serving its messages while a worker reads.
                if (GuiSync::isGuiThread())
                    GetVirtualMachineCPUInformation(AServer, name, 5000);
                else
                    GetVirtualMachineCPUInformationInt(wmiServices, AServer, name);
            }
            TModelGuard guard(ModelLock);
            const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, name);
            if (m && m->CPUCount != 0)
                m->CPULoad = double(loadSums.value(name)) / m->CPUCount;
        }
    } catch (const std::exception &) {
        // as a failed row: the walk ends
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachinesCPUInt"), HostLabel(*AServer));
    }
    return true;
}

bool TCorvana::GetVirtualMachineMemoryInt(const wmi::Services &wmiServices, const QString &MachineName,
                                          const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!connected(AServer))
        return false;
    try {
        wmi::Services svc = corewmi::ServicesOrConnectOwn(wmiServices, *AServer);
        const inventory::FetchedRows rows = inventory::Fetch(
            svc, QStringLiteral("SELECT * FROM Msvm_MemorySettingData WHERE InstanceID LIKE ") + likeName(MachineName));
        TModelGuard guard(ModelLock);
        const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, MachineName);
        if (!m)
            return false;
        for (const wmi::Object &row : rows.rows) {
            // Older hosts have no dynamic memory: their settings read as without it.
            m->DynamicMemoryEnabled = row.Properties_().Has(QStringLiteral("DynamicMemoryEnabled"))
                                          ? corewmi::Text(row, QStringLiteral("DynamicMemoryEnabled")).trimmed()
                                          : QStringLiteral("False");
            const auto mb = [&](const char *name) {
                const QString t = corewmi::Text(row, QString::fromLatin1(name));
                bool ok = false;
                const qint64 v = t.toLongLong(&ok, 10);
                if (!ok)
                    throw corvana::Exception(QStringLiteral("'%1' is not a valid integer value").arg(t));
                return double(v);
            };
            m->MemoryLimit = mb("Limit");
            m->MemoryReservation = mb("Reservation");
            m->SetMemoryVirtualQuantity(mb("VirtualQuantity"));
            m->GotMemInfo = true;
        }
    } catch (const std::exception &) {
        // every failure ends the read quietly
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachineMemoryInt of ") + MachineName,
                              HostLabel(*AServer));
    }
    return false;
}

bool TCorvana::GetVirtualMachineGlobSettingsInt(const wmi::Services &wmiServices,
                                                const std::shared_ptr<THyperVServerItem> &AServer,
                                                const QString &AMachineName)
{
    if (!connected(AServer))
        return false;
    // The global settings class is the first generation's; a second-generation namespace
    // has none (its query raises invalid class) and keeps these values, the data folder as
    // ConfigurationDataRoot, on the machine's own settings row.
    const bool v2 = AServer->ServerVersion.load() == wmi2012;
    const auto rows = fetchOrDeactivate(
        wmiServices, AServer,
        v2 ? QStringLiteral("SELECT * FROM Msvm_VirtualSystemSettingData WHERE VirtualSystemIdentifier = ") +
                 corewmi::Quoted(AMachineName) + QLatin1Char(' ')
           : QStringLiteral("SELECT * FROM Msvm_VirtualSystemGlobalSettingData WHERE SystemName = ") +
                 corewmi::Quoted(AMachineName) + QLatin1Char(' '));
    if (!rows)
        return false;
    try {
        for (const wmi::Object &row : rows->rows) {
            if (v2 && !corewmi::Text(row, QStringLiteral("VirtualSystemType")).contains(QLatin1String("System")))
                continue; // a snapshot's settings
            TModelGuard guard(ModelLock);
            const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, AMachineName);
            if (!m)
                continue;
            m->ExternalDataRoot =
                corewmi::Text(row, v2 ? QStringLiteral("ConfigurationDataRoot") : QStringLiteral("ExternalDataRoot"));
            m->SnapshotDataRoot = corewmi::Text(row, QStringLiteral("SnapshotDataRoot"));
            m->AutomaticRecoveryAction = corewmi::Int(row, QStringLiteral("AutomaticRecoveryAction"), 1);
            m->AutomaticShutdownAction = corewmi::Int(row, QStringLiteral("AutomaticShutdownAction"), 1);
            m->AutomaticStartupAction = corewmi::Int(row, QStringLiteral("AutomaticStartupAction"), 1);
        }
    } catch (const std::exception &) {
        // a row that cannot be read ends the walk
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachineGlobSettingsInt of ") + AMachineName,
                              HostLabel(*AServer));
    }
    return true;
}
