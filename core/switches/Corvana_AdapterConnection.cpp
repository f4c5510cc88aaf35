// A machine's network adapter connected to a virtual switch and disconnected from it: a
// connection is a switch port, and the adapter's Connection names it. Both work through
// ModifyVirtualSystemResources of the first-generation management service.
//
// Nothing leaks a port: the new port is made only once the machine and the adapter were
// found, and goes again when the host does not take the change; the old port goes only once
// the change is done (ReturnValue 0, or 4096 and its job completed, waited for, bounded).
// Every refusal or failure is reported (HostError).
#include "core/Corvana.h"
#include "core/devices/DeviceChangeSupport.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"

namespace {

const QString kModify = QStringLiteral("ModifyVirtualSystemResources");

// The adapter class of the two (without regard to case), as spelled here; empty for another.
QString adapterClass(const QString &Name)
{
    for (const char *c : {"Msvm_SyntheticEthernetPortSettingData", "Msvm_EmulatedEthernetPortSettingData"})
        if (Name.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return QLatin1String(c);
    return {};
}

struct AdapterSession : devicechanges::MachineSession {
    wmi::Object Adapter;
};

// The management service, the machine and its adapter; false (reported) when one is missing.
bool findAdapter(AdapterSession &s, const wmi::Services &given, const std::shared_ptr<THyperVServerItem> &host,
                 const QString &machineName, const QString &cls, const QString &instanceId, QString &step)
{
    static_cast<devicechanges::MachineSession &>(s) = devicechanges::OpenMachine(given, *host, machineName, step);
    step = cls;
    s.Adapter = corewmi::LastRow(s.Services, wql::resourceSettings(cls, instanceId));
    const QString missing = s.Service.isNull()   ? QStringLiteral("The host has no virtual system management service.")
                            : s.Machine.isNull() ? QStringLiteral("The host has no machine of that name.")
                            : s.Adapter.isNull() ? QStringLiteral("The machine has no such network adapter.")
                                                 : QString();
    if (missing.isEmpty())
        return true;
    HostError::Report(HostError::Found(missing, kModify));
    return false;
}

// Points the adapter at the port path (empty: nothing); whether the change is done.
bool modifyConnection(AdapterSession &s, const QString &portPath, QString &step)
{
    step = kModify;
    wmi::Object in = corewmi::SpawnInParameters(s.Service, kModify);
    corewmi::SetReference(in, QStringLiteral("ComputerSystem"), s.Machine);
    s.Adapter.Set(QStringLiteral("Connection"), wmi::WmiValue::array(wmi::CimType::String, {wmi::WmiValue(portPath)}));
    in.Set(QStringLiteral("ResourceSettingData"),
           wmi::WmiValue::array(wmi::CimType::String, {wmi::WmiValue(s.Adapter.GetText_(1))}));
    return devicechanges::Done(s.Services, s.Service.ExecMethod_(kModify, in, 0), kModify);
}

bool knownAdapterClass(const QString &cls, const QString &given)
{
    if (!cls.isEmpty())
        return true;
    HostError::Report(HostError::Found(QStringLiteral("\"%1\" is no network adapter class.").arg(given), kModify));
    return false;
}

} // namespace

bool TCorvana::ConnectNWCardInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                const QString &MachineName, const QString &NetWorkCardClass,
                                const QString &NetCardInstanceID, const QString &SwitchName)
{
    const QString cls = adapterClass(NetWorkCardClass);
    if (!corewmi::Connected(AServer, kModify) || !knownAdapterClass(cls, NetWorkCardClass))
        return false;
    QString step;
    QString newPort; // the port made here, while it may have to go again
    AdapterSession s;
    try {
        if (!findAdapter(s, wmiServices, AServer, MachineName, cls, NetCardInstanceID, step))
            return false;
        const QString oldPath = corewmi::Text(s.Adapter, QStringLiteral("Connection"));
        const QString g = CreateGuid(true);
        if (CreateSwitchPortInt(s.Services, AServer, SwitchName, g, g).isEmpty())
            return false;
        newPort = g;
        step = QStringLiteral("Msvm_SwitchPort");
        const wmi::Object port = corewmi::LastRow(s.Services, wql::switchPortByName(g));
        if (port.isNull()) {
            HostError::Report(HostError::Found(QStringLiteral("The host does not list the switch port it has just made."),
                                               QStringLiteral("CreateSwitchPort")));
            RemoveSwitchPortInt(s.Services, AServer, g);
            return false;
        }
        const QString newPath = port.Path_().path();
        if (!modifyConnection(s, newPath, step)) {
            RemoveSwitchPortInt(s.Services, AServer, g);
            return false;
        }
        newPort.clear();
        AServer->ResetPolls();
        // Now that the adapter is on the new port, the old one goes, as a disconnect does.
        if (oldPath != newPath)
            devicechanges::DeletePortOfPath(*this, s.Services, AServer, oldPath);
        return true;
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, step));
        if (!newPort.isEmpty()) {
            try {
                RemoveSwitchPortInt(s.Services, AServer, newPort);
            } catch (const std::exception &) {
                // reported by the removal itself
            }
        }
        return false;
    }
}

bool TCorvana::DisConnectNWCardInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                   const QString &MachineName, const QString &NetWorkCardClass,
                                   const QString &NetCardInstanceID)
{
    const QString cls = adapterClass(NetWorkCardClass);
    if (!corewmi::Connected(AServer, kModify) || !knownAdapterClass(cls, NetWorkCardClass))
        return false;
    QString step;
    try {
        AdapterSession s;
        if (!findAdapter(s, wmiServices, AServer, MachineName, cls, NetCardInstanceID, step))
            return false;
        const QString oldPath = corewmi::Text(s.Adapter, QStringLiteral("Connection"));
        if (!modifyConnection(s, QString(), step))
            return false;
        devicechanges::DeletePortOfPath(*this, s.Services, AServer, oldPath);
        return true;
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, step));
        return false;
    }
}
