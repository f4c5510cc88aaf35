// The writers of an existing machine's settings: memory, processors, system settings and
// one resource. Each copies the caller's property changes into the settings object read
// from the host and hands that object, as its CIM-XML text, to the first-generation
// management service. User text reaches the host only inside that text: the values are
// set as properties and the text is written by the CIM-XML writer, which escapes them.
//
// A writer returns True only when the machine and its settings were found and the service
// accepted the change (ReturnValue 0 or 4096).
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/hosts/WmiVariantArrays.h"
#include "core/Logging.h"
#include "core/machines/VirtualMachineItem.h"

#include <QRegularExpression>

namespace {




[[noreturn]] void notRead(const char *what)
{
    throw corvana::Exception(QStringLiteral("the %1 was not read").arg(QLatin1String(what)));
}

// What the guarded part of a writer read from the host.
struct Read {
    wmi::Services svc;
    wmi::Object service;
    wmi::Object machine;
    wmi::Object settings;
};

// Memory and processors: one guard over the whole write. The machine's computer system is
// written back as read; a provider that refuses that write-back does not stop the change.
bool writeResource(TCorvana &core, const wmi::Services &given, const QString &MachineName,
                   const std::shared_ptr<THyperVServerItem> &AServer, const PropertyChangeList &NewValues,
                   const QString &settingsQuery, bool TVirtualMachineItem::*readFlag)
{
    const QString method = QStringLiteral("ModifyVirtualSystemResources");
    if (!corewmi::Connected(AServer, method))
        return false;
    bool called = false;
    bool result = false;
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(given, *AServer, corewmi::virtualization());
        const wmi::Object service = corewmi::LastRow(svc, wql::managementService());
        wmi::Object machine;
        corewmi::ForEachRow(svc, wql::computerSystemByName(MachineName), [&](const wmi::Object &row) {
            machine = row;
            try {
                wmi::Object writeBack = row;
                writeBack.Put_(0);
            } catch (const std::exception &) {
                // the computer system cannot be written; the change does not depend on it
                corvana::LogSwallowed(lcCore(), QStringLiteral("writing back the computer system of ") + MachineName,
                                      HostLabel(*AServer));
            }
        });
        wmi::Object settings = corewmi::LastRow(svc, settingsQuery);
        if (service.isNull() || machine.isNull() || settings.isNull()) {
            HostError::Report(HostError::Found(QStringLiteral("The host has not the machine's settings."), method));
            return false;
        }
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        corewmi::ApplyPropertyChanges(settings, NewValues, AServer.get());
        corewmi::SetParam(in, QStringLiteral("ResourceSettingData"),
                          VariantsToVarArray({wmi::WmiValue(settings.GetText_(1))}));
        corewmi::SetParam(in, QStringLiteral("ComputerSystem"), wmi::WmiValue(machine.Path_().path()));
        const wmi::Object out = service.ExecMethod_(method, in, 0);
        called = true;
        result = corewmi::Accepted(out, method);
    } catch (const std::exception &e) {
        // the result tells; the caller may hear why
        HostError::Report(HostError::FromException(e, method));
    }
    if (called) {
        // Whatever the host made of it, the next read takes the settings anew.
        TModelGuard guard(core.ModelLock);
        if (const auto m = core.VirtualMachineCollection->ItemByName(AServer, MachineName))
            (*m).*readFlag = false;
    }
    return result;
}

} // namespace

bool TCorvana::SetVirtualMachineMemoryInt(const wmi::Services &wmiServices, const QString &MachineName,
                                          const std::shared_ptr<THyperVServerItem> &AServer,
                                          const PropertyChangeList &NewValues)
{
    return writeResource(*this, wmiServices, MachineName, AServer, NewValues,
                         wql::memorySettingsToWrite(MachineName),
                         &TVirtualMachineItem::GotMemInfo);
}

bool TCorvana::SetVirtualMachineCPUCountInt(const wmi::Services &wmiServices, const QString &MachineName,
                                            const std::shared_ptr<THyperVServerItem> &AServer,
                                            const PropertyChangeList &NewValues)
{
    return writeResource(*this, wmiServices, MachineName, AServer, NewValues,
                         wql::processorSettingsToWrite(MachineName),
                         &TVirtualMachineItem::GotProcessorInformation);
}

// The reads are guarded; building and calling the method is not, so its failures (also
// those that follow from a read that failed) reach the caller.
bool TCorvana::SetMachine_SettingDataInt(const wmi::Services &, const QString &MachineName,
                                         const QString &SettingInstanceID,
                                         const std::shared_ptr<THyperVServerItem> &AServer,
                                         const PropertyChangeList &NewValues)
{
    const QString method = QStringLiteral("ModifyVirtualSystem");
    if (!corewmi::Connected(AServer, method))
        return false;
    Read r;
    try {
        r.svc = corewmi::Connect(*AServer, corewmi::virtualization());
        r.service = corewmi::LastRow(r.svc, wql::managementService());
        r.machine = corewmi::LastRow(r.svc, wql::computerSystemByName(MachineName));
        if (!SettingInstanceID.isEmpty()) {
            r.settings = corewmi::LastRow(r.svc, wql::settingDataByInstanceID(SettingInstanceID));
        } else if (!r.machine.isNull()) {
            wmi::ObjectSet own = r.machine.Associators_(QStringLiteral("Msvm_SettingsDefineState"),
                                                        QStringLiteral("Msvm_VirtualSystemSettingData"));
            wmi::Object row;
            while (own.Next(row))
                r.settings = row;
        }
    } catch (const std::exception &e) {
        // what was not read fails below; the caller hears this first, as the cause
        HostError::Report(HostError::FromException(e, method));
    }
    if (r.service.isNull())
        notRead("management service");
    wmi::Object in = corewmi::SpawnInParameters(r.service, method);
    if (r.settings.isNull())
        notRead("settings object");
    if (r.machine.isNull())
        notRead("machine");
    corewmi::ApplyPropertyChanges(r.settings, NewValues, AServer.get());
    corewmi::SetParam(in, QStringLiteral("SystemSettingData"), wmi::WmiValue(r.settings.GetText_(1)));
    corewmi::SetParam(in, QStringLiteral("ComputerSystem"), wmi::WmiValue(r.machine.Path_().path()));
    return corewmi::Accepted(r.service.ExecMethod_(method, in, 0), method);
}

bool TCorvana::SetRecource_SettingDataInt(const wmi::Services &wmiServices, const QString &MachineName,
                                          const std::shared_ptr<THyperVServerItem> &AServer,
                                          const PropertyChangeList &NewValues, const QString &RecourceInstanceID,
                                          const QString &RecourceDefClass)
{
    const QString method = QStringLiteral("ModifyVirtualSystemResources");
    if (!corewmi::Connected(AServer, method))
        return false;
    Read r;
    try {
        r.svc = corewmi::ServicesOrConnect(wmiServices, *AServer, corewmi::virtualization());
        r.service = corewmi::LastRow(r.svc, wql::managementService());
        r.machine = corewmi::LastRow(r.svc, wql::computerSystemByName(MachineName));
        // The class name goes into the query as it stands, so it must be a class name.
        static const QRegularExpression className(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        if (className.match(RecourceDefClass).hasMatch())
            r.settings = corewmi::LastRow(r.svc, wql::resourceSettings(RecourceDefClass, RecourceInstanceID));
    } catch (const std::exception &e) {
        // what was not read fails below; the caller hears this first, as the cause
        HostError::Report(HostError::FromException(e, method));
    }
    if (r.service.isNull())
        notRead("management service");
    wmi::Object in = corewmi::SpawnInParameters(r.service, method);
    if (r.settings.isNull())
        notRead("resource settings");
    if (r.machine.isNull())
        notRead("machine");
    for (const auto &e : NewValues.Entries()) {
        try {
            // These two are arrays on the host; the callers give one value.
            const bool asArray = e.Name == QLatin1String("Connection") || e.Name == QLatin1String("VirtualSystemIdentifiers");
            r.settings.Properties_().Item(e.Name).SetValue(asArray ? VariantsToVarArray({e.Object.Variant})
                                                                   : e.Object.Variant);
        } catch (const std::exception &) {
            // this entry fails alone
            corvana::LogSwallowed(lcCore(), QStringLiteral("setting the property ") + e.Name, HostLabel(*AServer));
        }
    }
    corewmi::SetParam(in, QStringLiteral("ResourceSettingData"),
                      VariantsToVarArray({wmi::WmiValue(r.settings.GetText_(1))}));
    corewmi::SetParam(in, QStringLiteral("ComputerSystem"), wmi::WmiValue(r.machine.Path_().path()));
    return corewmi::Accepted(r.service.ExecMethod_(method, in, 0), method);
}
