// The host's default folders, kept in the settings of its virtual system management
// service.
#include "core/Corvana.h"

#include "core/hosts/HostFieldMaps.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/Logging.h"

bool TCorvana::GetServiceSettings(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!AServer)
        return false;
    try {
        // No status gate: this runs while the host is still connecting.
        wmi::Services services = corewmi::ServicesOrConnect(wmiServices, *AServer, corewmi::virtualization());
        corewmi::ForEachRow(services, wql::managementServiceSettings(),
                            [&](const wmi::Object &row) {
                                const QStringList folders = hostfields::ServiceSettings().Read(row);
                                TModelGuard guard(ModelLock);
                                hostfields::ServiceSettings().Apply(*AServer, folders);
                            });
    } catch (const std::exception &) {
        // the folders stay as they were
        corvana::LogSwallowed(lcCore(), QStringLiteral("reading the default folders"), HostLabel(*AServer));
    }
    return false;
}

bool TCorvana::ModifyServiceSettings(const wmi::Services &wmiServices,
                                     const std::shared_ptr<THyperVServerItem> &AServer,
                                     const PropertyChangeList &NewValues)
{
    if (!AServer || AServer->Status != ssConnected)
        return false;
    try {
        wmi::Services services = corewmi::ServicesOrConnect(wmiServices, *AServer, corewmi::virtualization());
        const wmi::Object service =
            corewmi::LastRow(services, wql::managementService());
        if (service.isNull())
            return false;
        wmi::Object settings =
            corewmi::SpawnClassInstance(services, QStringLiteral("Msvm_VirtualSystemManagementServiceSettingData"));
        corewmi::ApplyPropertyChanges(settings, NewValues, AServer.get());
        wmi::Object in = corewmi::SpawnInParameters(service, QStringLiteral("ModifyServiceSettings"));
        corewmi::SetEmbedded(in, QStringLiteral("SettingData"), settings);
        service.ExecMethod_(QStringLiteral("ModifyServiceSettings"), in, 0);
        // The host's polls run again in their next cycle.
        AServer->ResetPolls();
    } catch (const std::exception &) {
        // an error before the call leaves the host and its poll times unchanged
        corvana::LogSwallowed(lcCore(), QStringLiteral("ModifyServiceSettings"), HostLabel(*AServer));
    }
    return false;
}

void TCorvana::OnScriptError(QObject *Sender, int Line, int Pos, const QString &ASrc, const QString &ADescription)
{
    Q_UNUSED(Sender);
    Q_UNUSED(Line);
    Q_UNUSED(Pos);
    Q_UNUSED(ASrc);
    if (ScriptErrorMessage)
        ScriptErrorMessage(ADescription);
}
