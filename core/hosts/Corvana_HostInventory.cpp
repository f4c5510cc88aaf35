// The host inventory readers the polling thread calls: the processor count and the disks.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/HostFieldMaps.h"
#include "core/hosts/WmiConventions.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "core/hosts/WqlQueries.h"
#include "core/Logging.h"

int TCorvana::GetNrOfHostLogicalProcessors(const std::shared_ptr<THyperVServerItem> &AServer, bool *Complete)
{
    if (Complete)
        *Complete = false;
    if (!AServer || AServer->Status != ssConnected)
        return 0;
    int sum = 0;
    try {
        wmi::Services svc = corewmi::Connect(*AServer, corewmi::cimv2());
        corewmi::ForEachRow(svc, wql::logicalProcessors(), [&](const wmi::Object &row) {
            sum += corewmi::Int(row, QStringLiteral("NumberOfLogicalProcessors"));
        });
        if (Complete)
            *Complete = true;
    } catch (...) {
        // the sum so far
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the processor count"), HostLabel(*AServer));
    }
    return sum;
}

namespace {

// Win32_LogicalDiskToPartition's two references: the partition's disk and partition
// numbers (Antecedent "...Win32_DiskPartition.DeviceID=\"Disk #0, Partition #1\"") and the
// volume's drive (Dependent "...Win32_LogicalDisk.DeviceID=\"C:\""). -1 for a number that is
// not one.
struct PartitionLink {
    int DiskIndex = -1;
    int PartitionIndex = -1;
    QString DeviceID;
};

PartitionLink partitionLinkOf(const QString &Antecedent, const QString &Dependent)
{
    PartitionLink link;
    const QString diskMarker = QStringLiteral("=\"Disk #");
    QString a = Antecedent;
    if (const int at = a.indexOf(diskMarker); at >= 0)
        a = a.mid(at + diskMarker.size());
    bool ok = false;
    link.DiskIndex = a.left(a.indexOf(QStringLiteral(", "))).toInt(&ok);
    if (!ok)
        link.DiskIndex = -1;
    const QString partitionMarker = QStringLiteral(", Partition #");
    if (const int at = a.indexOf(partitionMarker); at >= 0) {
        const QString p = a.mid(at + partitionMarker.size());
        link.PartitionIndex = p.left(p.size() - 1).toInt(&ok);
        if (!ok)
            link.PartitionIndex = -1;
    }
    const QString driveMarker = QStringLiteral(".DeviceID=\"");
    QString d = Dependent;
    if (const int at = d.indexOf(driveMarker); at >= 0)
        d = d.mid(at + driveMarker.size());
    link.DeviceID = d.left(d.size() - 1);
    return link;
}

// A volume without a serial number reads "NULL", like every other one: it is known by its
// drive instead, so that two such volumes keep an item each.
bool hasNoSerial(const QString &Serial) { return Serial.isEmpty() || Serial == QLatin1String("NULL"); }

std::shared_ptr<TServerLogicalDisksItem> volumeOf(TServerLogicalDisksCollection &Volumes, const QString &Serial,
                                                  const QString &DeviceID)
{
    if (!hasNoSerial(Serial))
        return Volumes.ItemByVolumeSerialNumber(Serial);
    for (const auto &v : Volumes)
        if (hasNoSerial(v->VolumeSerialNumber) && v->DeviceID == DeviceID)
            return v;
    return nullptr;
}

} // namespace

void TCorvana::GetServerDisks(const std::shared_ptr<THyperVServerItem> &AServer, bool OnlyLogical)
{
    if (!AServer || AServer->Status != ssConnected)
        return;
    // One read at a time for the host; the model lock only while the rows are applied.
    std::lock_guard reading(AServer->DiskReadLock);
    const TPollTime start = TServerLogicalDisksCollection::PollStart();
    std::vector<QStringList> disks, volumes;
    std::vector<PartitionLink> links;
    bool disksRead = false, complete = false;
    // The class being read when a failure comes is the operation the user is told of.
    QString readingClass = OnlyLogical ? QStringLiteral("Win32_LogicalDisk") : QStringLiteral("Win32_DiskDrive");
    try {
        wmi::Services svc = corewmi::Connect(*AServer, corewmi::cimv2());
        if (!OnlyLogical) {
            corewmi::ForEachRow(svc, wql::diskDrives(), [&](const wmi::Object &row) {
                disks.push_back(hostfields::PhysicalDisks().Read(row));
            });
            disksRead = true;
        }
        readingClass = QStringLiteral("Win32_LogicalDisk");
        corewmi::ForEachRow(svc, wql::logicalDisks(), [&](const wmi::Object &row) {
            volumes.push_back(hostfields::LogicalDisks().Read(row));
        });
        readingClass = QStringLiteral("Win32_LogicalDiskToPartition");
        corewmi::ForEachRow(svc, wql::logicalDiskToPartition(), [&](const wmi::Object &row) {
            links.push_back(partitionLinkOf(corewmi::Text(row, QStringLiteral("Antecedent")),
                                            corewmi::Text(row, QStringLiteral("Dependent"))));
        });
        complete = true;
    } catch (const std::exception &e) {
        // What was read is applied; nothing is pruned, and the read counts as incomplete.
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading the disks"), HostLabel(*AServer));
        HostError::Report(HostError::FromException(e, readingClass));
    }

    TModelGuard guard(ModelLock);
    auto &physical = *AServer->ServerPhysicalDisksCollection;
    auto &logical = *AServer->ServerLogicalDisksCollection;
    for (const QStringList &texts : disks) {
        const QString key = hostfields::PhysicalDisks().Value(texts, QStringLiteral("PNPDeviceID"));
        auto item = physical.ItemByPNPDeviceID(key);
        if (!item)
            item = physical.Add();
        physical.StampItem(*item, start);
        hostfields::PhysicalDisks().Apply(*item, texts);
    }
    if (disksRead)
        AServer->LastPhysicalDiskRead = start;
    std::vector<std::shared_ptr<TServerLogicalDisksItem>> seen;
    for (const QStringList &texts : volumes) {
        const QString serial = hostfields::LogicalDisks().Value(texts, QStringLiteral("VolumeSerialNumber"));
        const QString drive = hostfields::LogicalDisks().Value(texts, QStringLiteral("DeviceID"));
        auto item = volumeOf(logical, serial, drive);
        if (!item)
            item = logical.Add();
        logical.StampItem(*item, start);
        hostfields::LogicalDisks().Apply(*item, texts);
        seen.push_back(item);
    }
    for (const PartitionLink &link : links) {
        // The volume of this read on that drive (a stale item may still hold the letter).
        std::shared_ptr<TServerLogicalDisksItem> volume;
        for (const auto &v : seen)
            if (v->DeviceID == link.DeviceID)
                volume = v;
        if (!volume)
            continue;
        volume->DiskIndex = link.DiskIndex;
        volume->PartitionIndex = link.PartitionIndex;
        for (const auto &disk : physical) {
            if (disk->DIndex == link.DiskIndex && disk->LastPoll >= AServer->LastPhysicalDiskRead) {
                volume->PhysicalDiskPNPDeviceID = disk->PNPDeviceID;
                volume->PhysicalDisk = disk;
                break;
            }
        }
    }
    if (complete)
        logical.PruneOlderThan(start);
    AServer->DisksReadComplete = complete;
}
