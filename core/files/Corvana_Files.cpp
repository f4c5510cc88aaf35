// Files of a host, named by the paths the host sees (D:\VMs\disk.vhd): whether one exists,
// deleting and renaming it, a virtual hard disk's information and the merge of a
// differencing disk. Each runs on the caller's thread; what the host refuses or raises is
// reported (HostError) and the worker keeps its usual result.
#include "core/Corvana.h"
#include "core/files/VHDInfo.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"

#include "platform/runtime/Exception.h"
#include "platform/wmi/ObjectPath.h"
#include "platform/wmi/ReturnCodes.h"

namespace {

const QString kCimv2 = QStringLiteral("\\root\\cimv2"); // the same namespace as root\CIMV2

// A file method's ReturnValue other than 0, with the platform's text for it.
void reportFileCode(int ReturnValue, const QString &Method)
{
    if (ReturnValue != 0)
        HostError::Report(HostError::FromReturnValue(quint32(ReturnValue), Method,
                                                     wmi::logicalFileCodeText(quint32(ReturnValue))));
}

// The image management service: the last row the query gives; raises when there is none.
wmi::Object imageService(wmi::Services &Services)
{
    const wmi::Object service = corewmi::LastRow(Services, wql::imageManagementService());
    if (service.isNull())
        throw corvana::Exception(QStringLiteral("The host has no image management service."));
    return service;
}

} // namespace

bool TCorvana::FileExistsInt(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AFileName)
{
    const QString operation = QStringLiteral("CIM_DataFile");
    if (!AServer || !corewmi::Connected(AServer, operation))
        return false;
    try {
        wmi::Services services = corewmi::Connect(*AServer, kCimv2);
        return !corewmi::LastRow(services, wql::dataFileByName(AFileName)).isNull();
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, operation));
        return false;
    }
}

void TCorvana::DeleteFileInt(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AFileName)
{
    const QString method = QStringLiteral("CIM_DataFile.Delete");
    if (!AServer || !corewmi::Connected(AServer, method))
        return;
    try {
        wmi::Services services = corewmi::Connect(*AServer, kCimv2);
        for (const wmi::Object &file : corewmi::Rows(services, wql::dataFileByName(AFileName)))
            reportFileCode(corewmi::Int(file.ExecMethod_(QStringLiteral("Delete"), wmi::Object(), 0),
                                        QStringLiteral("ReturnValue"), -1),
                           method);
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, method));
    }
}

int TCorvana::RenameFileInt(const std::shared_ptr<THyperVServerItem> &AServer, const QString &OldName,
                            const QString &NewName)
{
    if (!AServer)
        throw corvana::Exception(QStringLiteral("No host was given."));
    // Late bound, as the registry calls: no security flags. Failures reach the caller.
    wmi::Services services = corewmi::Connect(*AServer, corewmi::cimv2(), 0);
    const wmi::Object file = services.Get(wmi::fileObjectPath(QStringLiteral("CIM_DataFile"), OldName));
    wmi::Object in = corewmi::SpawnInParameters(file, QStringLiteral("Rename"));
    in.Set(QStringLiteral("FileName"), wmi::WmiValue(NewName));
    const int rv = corewmi::Int(file.ExecMethod_(QStringLiteral("Rename"), in, 0), QStringLiteral("ReturnValue"), -1);
    reportFileCode(rv, QStringLiteral("CIM_DataFile.Rename"));
    return rv;
}

void TCorvana::GetVHDInfoInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                             const QString &AVHDFile, QStringList &ResultStr)
{
    const QString method = QStringLiteral("GetVirtualHardDiskInfo");
    if (!AServer || !corewmi::Connected(AServer, method))
        return;
    try {
        wmi::Services services = corewmi::ServicesOrConnect(wmiServices, *AServer, corewmi::virtualization());
        const wmi::Object service = imageService(services);
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        in.Set(QStringLiteral("Path"), wmi::WmiValue(AVHDFile));
        const wmi::Object out = service.ExecMethod_(method, in, 0);
        corewmi::Accepted(out, method);
        vhdinfo::addProperties(corewmi::Text(out, QStringLiteral("Info")), ResultStr);
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, method));
    }
}

void TCorvana::MergeVHDInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                           const QString &AVHDFile, const QString &AdestVHDFile)
{
    const QString method = QStringLiteral("MergeVirtualHardDisk");
    if (!AServer || !corewmi::Connected(AServer, method))
        return;
    try {
        wmi::Services services = corewmi::ServicesOrConnectOwn(wmiServices, *AServer);
        const wmi::Object service = imageService(services);
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        in.Set(QStringLiteral("SourcePath"), wmi::WmiValue(AVHDFile));
        in.Set(QStringLiteral("DestinationPath"), wmi::WmiValue(AdestVHDFile));
        // A job it starts runs on without us: nothing waits for the merge.
        corewmi::Accepted(service.ExecMethod_(method, in, 0), method);
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, method));
    }
}
