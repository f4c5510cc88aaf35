// The machine resource reader: a machine's controllers, drives, media and network adapters
// into its device collection.
//
// The rows of the three passes are fetched first and applied under the model lock in one
// step. A read that does not get through its first pass (no connection, an unreachable host,
// a failed query, an enumeration cut short) changes nothing: a passing network error must
// never empty a device list that the settings dialog and the automatic attach and detach act
// on. After a complete first pass the devices are pruned, except those that a later pass
// which failed would have seen again.
#include "core/Corvana.h"
#include "core/Logging.h"
#include "core/devices/DeviceFieldMaps.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/machines/InventoryRead.h"
#include "core/machines/VirtualMachineItem.h"

namespace {

constexpr int kPasses = 3;

struct FetchedRow {
    QString InstanceID;
    QStringList Texts;
    QString Path;
    QString Identifiers; // the emulated adapters' pass: VirtualSystemIdentifiers, when the class has it
};

struct Pass {
    std::vector<FetchedRow> Rows;
    bool Complete = false;
};

const wmi::FieldMap<DeviceFields> &mapOfPass(int pass)
{
    return pass == 0 ? devicefields::Resources() : pass == 1 ? devicefields::SyntheticPorts() : devicefields::EmulatedPorts();
}

wql::ResourceClass classOfPass(int pass)
{
    return pass == 0 ? wql::ResourceClass::Allocation
           : pass == 1 ? wql::ResourceClass::SyntheticEthernetPort
                       : wql::ResourceClass::EmulatedEthernetPort;
}

// One pass's rows with their texts. The query's failure throws; a row that cannot be read
// ends the pass incomplete.
Pass fetchPass(wmi::Services &services, int pass, const QString &machineName)
{
    const inventory::FetchedRows fetched =
        inventory::Fetch(services, wql::resourcesContaining(classOfPass(pass), machineName));
    Pass p;
    p.Rows.reserve(fetched.rows.size());
    for (const wmi::Object &row : fetched.rows) {
        FetchedRow r;
        r.InstanceID = corewmi::Text(row, QStringLiteral("InstanceID"));
        r.Texts = mapOfPass(pass).Read(row);
        r.Path = row.Path_().path();
        if (pass == 2) {
            try {
                r.Identifiers = corewmi::Text(row, QStringLiteral("VirtualSystemIdentifiers"));
            } catch (const std::exception &) {
                // a class without the property leaves the field as it was
            }
        }
        p.Rows.push_back(std::move(r));
    }
    p.Complete = fetched.complete;
    return p;
}

} // namespace

bool TCorvana::GetVirtualMachineRecourcesInt(const wmi::Services &wmiServices, const QString &MachineName,
                                             const std::shared_ptr<THyperVServerItem> &AServer,
                                             StoppableThread *FromThread)
{
    if (!AServer)
        return false;
    const TPollTime start = THyperVDeviceCollection::PollStart();
    std::shared_ptr<TVirtualMachineItem> machine;
    std::shared_ptr<THyperVDeviceCollection> devices;
    {
        TModelGuard guard(ModelLock);
        machine = VirtualMachineCollection->ItemByName(AServer, MachineName);
        if (machine)
            devices = machine->HyperVDeviceCollection;
    }
    if (!devices || devices->Updating.exchange(true))
        return false;

    Pass passes[kPasses];
    try {
        wmi::Services services =
            wmiServices.isNull() ? corewmi::Connect(*AServer, corewmi::virtualization()) : wmiServices;
        const bool ownConnections = AServer->ServerVersion.load() == wmi2012;
        for (int pass = 0; pass < kPasses; ++pass) {
            // A host of the second generation reads its adapters over connections of their own.
            wmi::Services adapters = pass > 0 && ownConnections ? corewmi::Connect(*AServer, corewmi::virtualization())
                                                                : services;
            passes[pass] = fetchPass(pass > 0 ? adapters : services, pass, MachineName);
            if (!passes[pass].Complete)
                break;
        }
    } catch (const std::exception &) {
        // the passes end at the first failure; what came before is applied
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("GetVirtualMachineRecourcesInt of ") + MachineName,
                              HostLabel(*AServer));
    }
    const bool allRead = passes[0].Complete && passes[1].Complete && passes[2].Complete;

    bool applied = false;
    try {
        TModelGuard guard(ModelLock);
        if (passes[0].Complete && VirtualMachineCollection->IndexOf(machine) >= 0) {
            for (int pass = 0; pass < kPasses; ++pass) {
                for (const FetchedRow &row : passes[pass].Rows) {
                    std::shared_ptr<THyperVDeviceItem> item = devices->ItemByInstanceID(row.InstanceID, true);
                    if (!item) {
                        item = devices->Add();
                        item->InstanceID = row.InstanceID;
                    }
                    THyperVDeviceCollection::StampItem(*item, start);
                    mapOfPass(pass).Apply(*item, row.Texts);
                    item->ReadByPass = pass;
                    // The emulated adapters' pass lists no path; an adapter no earlier pass
                    // returned takes it (and its identifiers) from this row.
                    if (pass < 2 || item->Path.isEmpty()) {
                        item->Path = row.Path;
                        if (pass == 2)
                            item->VirtualSystemIdentifiers = row.Identifiers;
                    }
                }
            }
            machine->LastGotDevices = start;
            devices->PruneOlderThan(start,
                                    [&](const THyperVDeviceItem &i) { return passes[i.ReadByPass].Complete; });
            machine->GotDevices = true;
            applied = true;
        }
        if (VirtualMachineCollection->IndexOf(machine) >= 0) {
            if (allRead)
                machine->DevicesReadFailedAt.reset();
            else
                machine->DevicesReadFailedAt = start;
        }
    } catch (const std::exception &) {
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("applying the devices of ") + MachineName,
                              HostLabel(*AServer));
    }
    devices->Updating = false;

    if (FromThread && applied) {
        try {
            machine->OnGotMachineDevicesSync();
        } catch (const std::exception &) {
            corvana::LogSwallowed(lcCorePoll(), QStringLiteral("a listener of OnGotMachineDevices for ") + MachineName,
                                  HostLabel(*AServer));
        }
    }
    return allRead;
}
