// The machine's processor settings, processor load, memory settings and global settings.
#include "core/Corvana.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/Logging.h"
#include "core/machines/InventoryRead.h"
#include "core/machines/MachineFieldMaps.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/GuiSync.h"

#include <QHash>
#include <QMap>
#include <optional>

namespace {

using MachinePtr = std::shared_ptr<TVirtualMachineItem>;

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
        wql::processorSettingsContaining(AMachineName));
    if (!rows)
        return false;
    try {
        for (const wmi::Object &row : rows->rows) {
            TModelGuard guard(ModelLock);
            const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, AMachineName);
            if (!m)
                continue;
            machinefields::ProcessorSettings().FillAll(*m, row);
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
    const auto rows = fetchOrDeactivate(wmiServices, AServer,
                                        AMachineName.isEmpty() ? wql::processors() : wql::processorsOf(AMachineName));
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
            svc, wql::memorySettingsContaining(MachineName));
        TModelGuard guard(ModelLock);
        const MachinePtr m = VirtualMachineCollection->ItemByName(AServer, MachineName);
        if (!m)
            return false;
        for (const wmi::Object &row : rows.rows) {
            machinefields::MemorySettings().FillAll(*m, row);
            m->GotMemInfo = true;
        }
    } catch (const std::exception &) {
        // every failure ends the read quietly
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachineMemoryInt of ") + MachineName,
                              HostLabel(*AServer));
    }
    return false;
}

void TCorvana::GetVirtualMachinesMemoryInt(const wmi::Services &wmiServices,
                                           const std::shared_ptr<THyperVServerItem> &AServer,
                                           const std::vector<MachinePtr> &Machines)
{
    if (!connected(AServer) || Machines.empty())
        return;
    QHash<QString, MachinePtr> wanted;
    {
        TModelGuard guard(ModelLock);
        for (const MachinePtr &m : Machines)
            if (m->Host == AServer)
                wanted.insert(m->Name.text().toUpper(), m);
    }
    try {
        wmi::Services svc = corewmi::ServicesOrConnectOwn(wmiServices, *AServer);
        const inventory::FetchedRows rows = inventory::Fetch(svc, wql::memorySettings());
        for (const wmi::Object &row : rows.rows) {
            // "Microsoft:<machine GUID>\<device>": the part after the colon up to the
            // backslash names the machine.
            const QString id = corewmi::Text(row, QStringLiteral("InstanceID"));
            const QString machine = ExtractVMIDFromInstanceID(id.mid(id.indexOf(QLatin1Char(':')) + 1));
            const auto it = wanted.constFind(machine.toUpper());
            if (it == wanted.constEnd())
                continue;
            TModelGuard guard(ModelLock);
            if (VirtualMachineCollection->IndexOf(*it) < 0)
                continue;
            machinefields::MemorySettings().FillAll(**it, row);
            (*it)->GotMemInfo = true;
        }
    } catch (const std::exception &) {
        // every failure ends the read quietly
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachinesMemoryInt"), HostLabel(*AServer));
    }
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
    const auto rows = fetchOrDeactivate(wmiServices, AServer, wql::storedGlobalSettingsOf(AMachineName, v2));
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
            machinefields::StoredGlobalSettings().FillAll(*m, row, v2);
        }
    } catch (const std::exception &) {
        // a row that cannot be read ends the walk
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachineGlobSettingsInt of ") + AMachineName,
                              HostLabel(*AServer));
    }
    return true;
}
