// Resources added to a machine and removed from it through the first-generation management
// service (AddVirtualSystemResources, RemoveVirtualSystemResources), whatever the host's
// generation. A new resource is the host's default resource of its type and subtype, cloned,
// changed as the caller lists and pointed at its parent.
//
// Every refusal or failure is reported (HostError). A removal counts as done for ReturnValue 0,
// or 4096 once its job completed (waited for, bounded): only then is a network adapter's
// switch port deleted. Children go before their parent, depth first, and a Parent cycle in
// the host's data cannot make the walk loop. Resource classes come only from the known set,
// so no caller's text reaches a query as a class name.
#include "core/Corvana.h"
#include "core/Logging.h"
#include "core/devices/HyperVDeviceItem.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/CommaText.h"
#include "core/switches/HyperVNWSwitchPortItem.h"
#include "core/devices/DeviceChangeSupport.h"
#include "platform/runtime/Waits.h"

#include "platform/runtime/Logging.h"

#include <QSet>

namespace {

const QString kAllocation = QStringLiteral("Msvm_ResourceAllocationSettingData");
const QString kSyntheticAdapter = QStringLiteral("Msvm_SyntheticEthernetPortSettingData");
const QString kEmulatedAdapter = QStringLiteral("Msvm_EmulatedEthernetPortSettingData");

// The class of the known set that Name names (without regard to case), spelled as the set
// spells it; empty when Name is none of them.
QString knownClass(const QString &Name)
{
    for (const QString &c : {kAllocation, kSyntheticAdapter, kEmulatedAdapter})
        if (c.compare(Name, Qt::CaseInsensitive) == 0)
            return c;
    return {};
}

bool isAdapterClass(const QString &Class) { return Class == kSyntheticAdapter || Class == kEmulatedAdapter; }

// Copies the ID under the model lock, so that callers can query the host afterwards without
// holding it. A null item gives an empty ID.
QString instanceIdOf(const std::shared_ptr<THyperVDeviceItem> &Item, TCorvana &Core)
{
    if (!Item)
        return {};
    TModelGuard g(Core.ModelLock);
    return Item->InstanceID;
}


} // namespace

namespace devicechanges {

// Step is set before each query, so when one throws, the caller's catch can name what was being
// read. A missing service or machine is not reported here: callers test both with isNull.
MachineSession OpenMachine(const wmi::Services &Given, const THyperVServerItem &Host, const QString &MachineName,
                           QString &Step)
{
    MachineSession s;
    Step = QStringLiteral("connecting");
    s.Services = corewmi::ServicesOrConnect(Given, Host, corewmi::virtualization());
    Step = QStringLiteral("Msvm_VirtualSystemManagementService");
    s.Service = corewmi::LastRow(s.Services, wql::managementService());
    Step = QStringLiteral("Msvm_ComputerSystem");
    s.Machine = corewmi::LastRow(s.Services, wql::computerSystemByName(MachineName));
    return s;
}

// Judges the outcome of a method call and blocks while a started job runs. A missing ReturnValue
// reads as -1 and is reported as a failure like other unexpected codes. Fetching the job may
// throw, which is left to the caller's catch.
bool Done(const wmi::Services &Services, const wmi::Object &OutParams, const QString &Method)
{
    const int rv = corewmi::Int(OutParams, QStringLiteral("ReturnValue"), -1);
    if (rv == corewmi::ReturnCompleted)
        return true;
    if (rv != corewmi::ReturnJobStarted) {
        HostError::Report(HostError::FromReturnValue(quint32(rv), Method));
        return false;
    }
    wmi::Services svc = Services;
    return JobDone(svc.Get(corewmi::Text(OutParams, QStringLiteral("Job"))), Method);
}

bool JobDone(wmi::Object Job, const QString &Method)
{
    if (Job.isNull()) {
        HostError::Report(HostError::Found(QStringLiteral("The host gave no job to follow."), Method));
        return false;
    }
    // WaitForJob needs somewhere to put the progress, but nobody here shows it.
    QString percent;
    return TCorvana::WaitForJob(percent, Job, JobWaitSeconds);
}

// Deletes the switch port on the host first and in the model only when that succeeded. The lock is
// held for the two model accesses but not during the host call between them. Do not call this with
// the model lock held.
void DeletePortOfPath(TCorvana &Core, const wmi::Services &Services, const std::shared_ptr<THyperVServerItem> &AServer,
                      const QString &PortPath)
{
    if (PortPath.isEmpty())
        return;
    QString portName;
    {
        TModelGuard g(Core.ModelLock);
        if (const auto item = AServer->HyperVNWSwitchPortCollection->ItemByPath(PortPath))
            portName = item->Name;
    }
    // A port the model does not know yields no name, and then the host is not asked to delete
    // anything.
    if (portName.isEmpty() || !Core.RemoveSwitchPortInt(Services, AServer, portName))
        return;
    TModelGuard g(Core.ModelLock);
    auto &ports = *AServer->HyperVNWSwitchPortCollection;
    // The item is looked up again because the collection may have changed while the lock was
    // released.
    if (const auto item = ports.ItemByName(portName))
        ports.Delete(ports.IndexOf(item));
}

} // namespace devicechanges

// Returns the host's ReturnValue, or -1 when the call was not made, threw or gave no value. Unlike
// a removal, this does not wait: on 4096 the resource may still be in the making, and the caller
// follows it through Job. OutParam is assigned only once the method has been executed, so after an
// earlier refusal it still holds what the caller passed in.
int TCorvana::CreateNewDeviceInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                 const QString &AMachineName, const std::shared_ptr<THyperVDeviceItem> &RecourceParent,
                                 const QString &ResourceType, const QString &ResourceSubType,
                                 const PropertyChangeList &NewValues, wmi::Object &OutParam, wmi::Object &Job,
                                 const QString &RecourceDefClass)
{
    const QString method = QStringLiteral("AddVirtualSystemResources");
    if (!corewmi::Connected(AServer, method))
        return -1;
    // An empty class name means the general allocation class. A name outside the known set comes
    // back empty and is refused before a connection is opened.
    const QString cls = knownClass(RecourceDefClass.isEmpty() ? kAllocation : RecourceDefClass);
    if (cls.isEmpty()) {
        HostError::Report(HostError::Found(QStringLiteral("\"%1\" is no resource class.").arg(RecourceDefClass), method));
        return -1;
    }
    const QString parentId = instanceIdOf(RecourceParent, *this);
    QString step;
    try {
        auto [svc, service, machine] = devicechanges::OpenMachine(wmiServices, *AServer, AMachineName, step);
        step = kAllocation;
        // Without a parent ID no query is made, and the null object later means that no Parent is
        // set.
        const wmi::Object parent =
            parentId.isEmpty() ? wmi::Object() : corewmi::LastRow(svc, wql::resourceSettings(kAllocation, parentId));
        step = cls;
        const wmi::Object defaults =
            corewmi::LastRow(svc, wql::defaultResource(cls, ResourceType, ResourceSubType), wmi::flags::ReturnImmediately);
        if (service.isNull() || machine.isNull() || defaults.isNull()) {
            HostError::Report(HostError::Found(
                service.isNull()   ? QStringLiteral("The host has no virtual system management service.")
                : machine.isNull() ? QStringLiteral("The host has no machine of that name.")
                                   : QStringLiteral("The host has no default resource of type %1 (%2).")
                                         .arg(ResourceType, ResourceSubType),
                method));
            return -1;
        }
        // A parent that was asked for but not found must stop the addition here. Otherwise the
        // null test further down would skip Parent and the resource would be added without one.
        if (!parentId.isEmpty() && parent.isNull()) {
            HostError::Report(HostError::Found(QStringLiteral("The host has no resource %1.").arg(parentId), method));
            return -1;
        }

        step = method;
        wmi::Object clone = defaults.Clone_();
        for (const auto &e : NewValues.Entries()) {
            try {
                // These two properties hold string arrays, so a single value is wrapped: a port
                // path P is set as the one-element array {P}. Other properties take the value as
                // it is.
                if (e.Name == QLatin1String("Connection") || e.Name == QLatin1String("VirtualSystemIdentifiers"))
                    clone.Set(e.Name, wmi::WmiValue::array(wmi::CimType::String, {e.Object.Variant}));
                else
                    clone.Set(e.Name, e.Object.Variant);
            } catch (const std::exception &) {
                // this entry alone is passed over (a property the class lacks)
                corvana::LogSwallowed(lcCore(), QStringLiteral("setting %1 of a new resource").arg(e.Name),
                                      HostLabel(*AServer));
            }
        }
        // Set after the caller's changes, so the parent found on the host replaces a Parent entry
        // in NewValues.
        if (!parent.isNull())
            clone.Set(QStringLiteral("Parent"), wmi::WmiValue(parent.Path_().path()));
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        // The method takes an array of embedded instances as text, so the clone is serialised and
        // sent as its single element.
        in.Set(QStringLiteral("ResourceSettingData"),
               wmi::WmiValue::array(wmi::CimType::String, {wmi::WmiValue(clone.GetText_(1))}));
        corewmi::SetReference(in, QStringLiteral("TargetSystem"), machine);
        OutParam = service.ExecMethod_(method, in, 0);
        const int result = corewmi::Int(OutParam, QStringLiteral("ReturnValue"), -1);
        // Cleared so that a job left over from an earlier call cannot be taken for this one when
        // no job was started or fetching it fails.
        Job = wmi::Object();
        if (result == corewmi::ReturnJobStarted) {
            try {
                // A failure here does not undo the addition, which the host has already accepted.
                // The result stays 4096 with a null Job, so callers must test Job before they
                // follow it.
                Job = svc.Get(corewmi::Text(OutParam, QStringLiteral("Job")));
            } catch (const std::exception &) {
                corvana::LogSwallowed(lcCore(), QStringLiteral("fetching the job of a new resource"), HostLabel(*AServer));
            }
        } else if (result != corewmi::ReturnCompleted) {
            HostError::Report(HostError::FromReturnValue(quint32(result), method));
        }
        return result;
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, step));
        return -1;
    }
}

namespace {

// RemoveDeviceInt, with the resources this removal has walked already (against a cycle).
bool removeResource(TCorvana &Core, const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                    const QString &AMachineName, const std::shared_ptr<THyperVDeviceItem> &Recource,
                    const QString &RecourceDefClass, const QString &RecourceID, QSet<QString> &Walked)
{
    // Finds the resource, removes its children by calling itself, then removes the resource and
    // waits for the outcome. The model lock must not be held by the caller, since this takes it
    // for short reads and makes slow host calls in between.
    const QString method = QStringLiteral("RemoveVirtualSystemResources");
    if (!corewmi::Connected(AServer, method))
        return false;
    QString cls = kAllocation;
    if (!RecourceDefClass.isEmpty()) {
        cls = knownClass(RecourceDefClass);
        if (cls.isEmpty()) {
            HostError::Report(HostError::Found(QStringLiteral("\"%1\" is no resource class.").arg(RecourceDefClass), method));
            return false;
        }
    }
    // RecourceID counts only when no class is named. With an empty class and the ID "A", "A" is
    // used; with an adapter class and "A", the ID comes from Recource instead.
    const QString instanceId = !RecourceDefClass.isEmpty() || RecourceID.isEmpty() ? instanceIdOf(Recource, Core) : RecourceID;
    // The machine reads its devices again afterwards, whatever came of it.
    auto markUnread = [&] {
        // The machine is looked up by name each time, so one that has left the model meanwhile is
        // simply not marked.
        TModelGuard g(Core.ModelLock);
        if (auto m = Core.VirtualMachineCollection->ItemByName(AServer, AMachineName))
            m->GotDevices = false;
    };
    QString step;
    try {
        auto [svc, service, machine] = devicechanges::OpenMachine(wmiServices, *AServer, AMachineName, step);
        step = cls;
        const std::vector<wmi::Object> found = corewmi::Rows(svc, wql::resourceByInstanceID(cls, instanceId));
        // A resource that is already gone is no error and is not reported, but the result is still
        // false. Only a missing service is.
        if (found.empty() || service.isNull()) {
            markUnread();
            if (service.isNull())
                HostError::Report(HostError::Found(QStringLiteral("The host has no virtual system management service."),
                                                   method));
            return false; // nothing to remove: no call
        }
        const wmi::Object resource = found.back();
        const QString path = resource.Path_().path();
        const bool adapter = isAdapterClass(cls);
        // Adapters are removed without looking for children. For the rest, the path is noted
        // before the children are visited: if A has child B and B names A as its child, B skips A
        // and is removed, then A is removed.
        if (!adapter && !Walked.contains(path)) {
            Walked.insert(path);
            std::vector<wmi::Object> children;
            try {
                step = QStringLiteral("children of a resource");
                children = corewmi::Rows(svc, wql::childResourcesOf(path));
            } catch (const std::exception &e) {
                // A failed query for children is reported but does not stop the removal: the list
                // stays empty and the resource itself is still tried.
                HostError::Report(HostError::FromException(e, step));
            }
            for (const wmi::Object &child : children) {
                const QString childPath = child.Path_().path();
                if (Walked.contains(childPath))
                    continue; // a Parent cycle in the host's data
                // The child has no model item, so it is found by its InstanceID in the general
                // allocation class. Its result is not used: the parent is tried even when a child
                // could not be removed.
                removeResource(Core, svc, AServer, AMachineName, nullptr, QString(),
                               corewmi::Text(child, QStringLiteral("InstanceID")), Walked);
            }
        }

        step = method;
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        // Removal names the resource by its path, where the addition sends the whole instance as
        // text.
        in.Set(QStringLiteral("ResourceSettingData"), wmi::WmiValue::array(wmi::CimType::String, {wmi::WmiValue(path)}));
        // The resource path already says what to remove, so a missing machine row leaves out
        // TargetSystem instead of refusing the call.
        if (!machine.isNull())
            corewmi::SetReference(in, QStringLiteral("TargetSystem"), machine);
        const wmi::Object out = service.ExecMethod_(method, in, 0);
        // Done waits for a started job, so the machine is marked unread only after that wait.
        // Marking it earlier could let a poll read the old devices and count them as current.
        const bool removed = devicechanges::Done(svc, out, method);
        markUnread();
        // The adapter's port goes only once the adapter is gone.
        if (removed && adapter) {
            // Connection comes from the copy fetched before the removal, because the host no
            // longer has the adapter to ask.
            const QString port = corewmi::Text(resource, QStringLiteral("Connection"));
            devicechanges::DeletePortOfPath(Core, svc, AServer, port);
        }
        return removed;
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, step));
        return false;
    }
}

} // namespace

bool TCorvana::RemoveDeviceInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                               const QString &AMachineName, const std::shared_ptr<THyperVDeviceItem> &Recource,
                               const QString &RecourceDefClass, const QString &RecourceID)
{
    // Each removal starts with an empty set, which all its nested calls share by reference. A path
    // walked in one removal therefore does not block a later one.
    QSet<QString> walked;
    return removeResource(*this, wmiServices, AServer, AMachineName, Recource, RecourceDefClass, RecourceID, walked);
}

bool TCorvana::RemoveDeviceFromSetingsDataInt(const wmi::Services &wmiServices,
                                              const std::shared_ptr<THyperVServerItem> &AServer,
                                              const QString &AMachineName, const QString &AFilter, bool DeleteAssociated)
{
    Q_UNUSED(DeleteAssociated)
    if (!corewmi::Connected(AServer, QStringLiteral("RemoveVirtualSystemResources")) || AMachineName.isEmpty())
        return false;
    struct Pair {
        QString name, value;
    };
    // The filter is a comma-separated list of name=value entries. Each is cut at its first equals
    // sign, so "Name=a=b" gives the name "Name" and the value "a=b". Entries without an equals
    // sign, or with nothing before it, are dropped.
    std::vector<Pair> pairs;
    for (const QString &item : splitCommaText(AFilter)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq > 0)
            pairs.push_back({item.left(eq), item.mid(eq + 1)});
    }
    try {
        wmi::Services svc = corewmi::ServicesOrConnectOwn(wmiServices, *AServer);
        // Only the given machine's resources: their InstanceIDs hold its Name.
        for (const wmi::Object &r : corewmi::Rows(svc, wql::resourcesContaining(wql::ResourceClass::Allocation, AMachineName))) {
            // A resource is removed only when at least one property was read and equal and none
            // differed. With the pairs X=1 and Y=2, a row where X is 1 and Y cannot be read is
            // removed; a row where neither can be read stays. A filter without usable entries thus
            // removes nothing.
            bool matched = false, differs = false;
            for (const Pair &p : pairs) {
                QString text;
                try {
                    text = wmi::valueToText(r.Get(p.name));
                } catch (const std::exception &) {
                    continue; // a property it cannot read is passed over
                }
                if (text.compare(p.value, Qt::CaseInsensitive) != 0) {
                    differs = true;
                    break;
                }
                matched = true;
            }
            // Each match is removed on its own, and failures inside are reported there without
            // ending this loop. A match that already went as the child of an earlier one is no
            // longer found and passes quietly.
            if (matched && !differs)
                RemoveDeviceInt(svc, AServer, AMachineName, nullptr, QString(), corewmi::Text(r, QStringLiteral("InstanceID")));
        }
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, QStringLiteral("Msvm_ResourceAllocationSettingData")));
    }
    return false;
}

bool TCorvana::CreateNewDevice2Int(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AMachineName,
                                   const std::shared_ptr<THyperVDeviceItem> &RecourceParent, const QString &ResourceType,
                                   const QString &ResourceSubType, const PropertyChangeList &NewValues)
{
    // Prepares what the addition would send and stops before sending it; no caller.
    if (!corewmi::Connected(AServer, QStringLiteral("AddVirtualSystemResources")))
        return false;
    const QString parentId = instanceIdOf(RecourceParent, *this);
    try {
        wmi::Services svc = corewmi::ServicesOrConnectOwn(wmi::Services(), *AServer);
        const wmi::Object service = corewmi::LastRow(svc, wql::managementService());
        corewmi::LastRow(svc, wql::computerSystemByName(AMachineName));
        if (!parentId.isEmpty())
            corewmi::LastRow(svc, wql::resourceSettings(kAllocation, parentId));
        const wmi::Object defaults =
            corewmi::LastRow(svc, wql::defaultResource(kAllocation, ResourceType, ResourceSubType), wmi::flags::ReturnImmediately);
        corewmi::LastRow(svc, wql::resourcePool(ResourceType, ResourceSubType));
        if (!defaults.isNull()) {
            // The changes are made on a clone that is dropped at the end of this block.
            wmi::Object clone = defaults.Clone_();
            corewmi::ApplyPropertyChanges(clone, NewValues, AServer.get());
        }
        if (!service.isNull())
            corewmi::SpawnInParameters(service, QStringLiteral("AddVirtualSystemResources"));
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, QStringLiteral("AddVirtualSystemResources")));
    }
    return false;
}
