// Msvm_ImageManagementService of both Hyper-V views: the virtual hard disks of the host's
// file store (FileStore.h). GetVirtualHardDiskInfo (first generation) hands a disk's record
// back as an embedded Msvm_VirtualHardDiskInfo in CIM-XML text; MergeVirtualHardDisk
// merges a differencing disk into its parent in a job, after which the child is gone.
//
// Where the documentation is silent: a path that names no file gives 32779 (file not
// found), a file that is no virtual hard disk 32768 (failed); a merge takes only the
// child's own parent as destination (32773 otherwise) and refuses a disk in use with
// 32775 (invalid state); the merged data grows a dynamic or differencing parent up to its
// maximum, while a fixed one keeps its size.
//
// Disk creation (CreateDynamicVirtualHardDisk and CreateFixedVirtualHardDisk of the first
// generation, CreateVirtualHardDisk with an embedded Msvm_VirtualHardDiskSettingData of the
// second) puts the disk into the store at once and starts a job that holds it until it
// ends; a fixed disk takes time by its size, a dynamic one is quick. A failed job leaves
// nothing behind. The platform's documents give the codes only as a set; chosen: an empty
// path, a size that is no multiple of 512, above the format's maximum (VHD 2040 GiB, VHDX
// 64 TiB) or 0 where no default applies, a format or type these methods do not make: 32773
// (invalid parameter); VHDX on a host before 6.2: 32770 (not supported); a folder that is
// not there: 32779 (file not found); a path that exists or a drive without room: 32768
// (failed); a drive's root or a drive without medium: 32769 (access denied). The first
// generation takes the format from the extension (.vhdx VHDX, any other VHD).
#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"
#include "platform/wmi/CimXml.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {

enum : quint32 {
    kCompleted = 0,
    kFailed = 32768,
    kAccessDenied = 32769,
    kNotSupported = 32770,
    kInvalidParameter = 32773,
    kInvalidState = 32775,
    kFileNotFound = 32779,
};

ObjectData serviceRow(const ProviderContext &ctx)
{
    ObjectData r = ctx.newInstance();
    set(r, QStringLiteral("SystemName"), ctx.host().name());
    set(r, QStringLiteral("EnabledState"), u16(ctx.isV2() ? 2 : 5));
    return r;
}

QString pathParameter(const MethodCall &call, const QString &name)
{
    const WmiValue v = call.in(name);
    if (v.isNull() || v.toString().trimmed().isEmpty())
        call.refuse(kInvalidParameter);
    return v.toString();
}

// The disk at a path, or the method's refusal.
const StoredFile &diskAt(const MethodCall &call, const QString &path)
{
    const StoredFile *f = call.host().files().find(path);
    if (!f || f->folder)
        call.refuse(kFileNotFound);
    if (!f->disk)
        call.refuse(kFailed);
    return *f;
}

void getVirtualHardDiskInfo(MethodCall &call)
{
    FileStore &store = call.host().files();
    const QString path = pathParameter(call, QStringLiteral("Path"));
    const StoredFile &f = diskAt(call, path);
    ObjectData info = call.ctx().newInstance(QStringLiteral("Msvm_VirtualHardDiskInfo"));
    set(info, QStringLiteral("Type"), u16(f.disk->type));
    set(info, QStringLiteral("FileSize"), u64(f.size));
    set(info, QStringLiteral("MaxInternalSize"), u64(f.disk->maxInternalSize));
    set(info, QStringLiteral("InUse"), store.inUse(path));
    set(info, QStringLiteral("InSavedState"), store.inSavedState(path));
    set(info, QStringLiteral("ParentPath"), f.disk->parentPath);
    call.out(QStringLiteral("Info"), wmi::cimxml::writeInstance(info));
    call.returns(kCompleted);
}

void mergeVirtualHardDisk(MethodCall &call)
{
    FileStore &store = call.host().files();
    const QString source = pathParameter(call, QStringLiteral("SourcePath"));
    const QString destination = pathParameter(call, QStringLiteral("DestinationPath"));
    const StoredFile &child = diskAt(call, source);
    const StoredFile &parent = diskAt(call, destination);
    if (child.disk->type != VirtualDisk::Differencing ||
        FileStore::keyOf(child.disk->parentPath) != FileStore::keyOf(parent.path))
        call.refuse(kInvalidParameter);
    if (store.inUse(source) || store.inUse(destination))
        call.refuse(kInvalidState);
    const QString childPath = child.path;
    const QString parentPath = parent.path;
    store.hold(childPath);
    store.hold(parentPath);
    JobSpec job;
    job.caption = QStringLiteral("Merging Virtual Hard Disk");
    job.jobType = 50; // Merging VHD Disks
    job.onCompleted = [childPath, parentPath](Host &h) {
        FileStore &files = h.files();
        files.release(childPath);
        files.release(parentPath);
        const StoredFile *c = files.find(childPath);
        const StoredFile *p = files.find(parentPath);
        if (!c || !p || !c->disk || !p->disk)
            return;
        if (p->disk->type != VirtualDisk::Fixed) {
            const quint64 data = c->size - std::min(c->size, VirtualDisk::metadataSize(c->disk->format));
            const quint64 most = p->disk->maxInternalSize + VirtualDisk::metadataSize(p->disk->format);
            const StoredDrive *d = files.drive(parentPath);
            const quint64 room = p->size + (d && d->freeSpace ? *d->freeSpace : 0);
            files.resize(parentPath, std::min({p->size + data, most, room}));
        }
        files.remove(childPath);
    };
    job.onFailed = [childPath, parentPath](Host &h) {
        h.files().release(childPath);
        h.files().release(parentPath);
    };
    call.startJob(std::move(job));
}

constexpr quint64 kGiB = 1ull << 30;
constexpr quint64 kVhdMost = 2040 * kGiB;
constexpr quint64 kVhdxMost = 64 * 1024 * kGiB;
constexpr quint64 kDefaultDynamicSize = 3ull * 1024 * 1024;
// How long the host takes to write a fixed disk, per started GiB, and to make a dynamic one.
constexpr qint64 kFixedMsPerGiB = 500;
constexpr qint64 kDynamicMs = 1000;

quint32 creationCode(FileStore::Result r)
{
    switch (r) {
    case FileStore::Result::Done: return kCompleted;
    case FileStore::Result::AccessDenied: return kAccessDenied;
    case FileStore::Result::NotFound:
    case FileStore::Result::NotAFolder: return kFileNotFound;
    case FileStore::Result::InvalidName: return kInvalidParameter;
    default: return kFailed;
    }
}

void createDisk(MethodCall &call, const QString &path, quint16 format, quint16 type, quint64 maxInternalSize)
{
    if (path.trimmed().isEmpty())
        call.refuse(kInvalidParameter);
    if (format != VirtualDisk::Vhd && format != VirtualDisk::Vhdx)
        call.refuse(kInvalidParameter);
    if (type != VirtualDisk::Fixed && type != VirtualDisk::Dynamic)
        call.refuse(kInvalidParameter);
    if (format == VirtualDisk::Vhdx && !call.host().version().atLeast(6, 2))
        call.refuse(kNotSupported);
    if (maxInternalSize == 0 || maxInternalSize % 512 != 0)
        call.refuse(kInvalidParameter);
    if (maxInternalSize > (format == VirtualDisk::Vhd ? kVhdMost : kVhdxMost))
        call.refuse(kInvalidParameter);

    VirtualDisk disk;
    disk.format = format;
    disk.type = type;
    disk.maxInternalSize = maxInternalSize;
    const quint64 fileSize =
        VirtualDisk::metadataSize(format) + (type == VirtualDisk::Fixed ? maxInternalSize : 0);
    FileStore &store = call.host().files();
    const FileStore::Result made = store.addFile(path, fileSize, disk);
    if (made != FileStore::Result::Done)
        call.refuse(creationCode(made));
    const QString stored = store.find(path)->path;
    store.hold(stored);

    JobSpec job;
    job.caption = QStringLiteral("Creating Virtual Hard Disk");
    job.runningMs = type == VirtualDisk::Fixed
                        ? qMax<qint64>(kDynamicMs, qint64((maxInternalSize + kGiB - 1) / kGiB) * kFixedMsPerGiB)
                        : kDynamicMs;
    job.onCompleted = [stored](Host &h) { h.files().release(stored); };
    job.onFailed = [stored](Host &h) {
        h.files().release(stored);
        h.files().remove(stored);
    };
    call.startJob(std::move(job));
}

void createDynamicVirtualHardDisk(MethodCall &call)
{
    const QString path = pathParameter(call, QStringLiteral("Path"));
    quint64 size = call.in(QStringLiteral("MaxInternalSize")).toUInt64();
    if (size == 0)
        size = kDefaultDynamicSize;
    createDisk(call, path, VirtualDisk::formatOfPath(path).value_or(VirtualDisk::Vhd), VirtualDisk::Dynamic, size);
}

void createFixedVirtualHardDisk(MethodCall &call)
{
    const QString path = pathParameter(call, QStringLiteral("Path"));
    createDisk(call, path, VirtualDisk::formatOfPath(path).value_or(VirtualDisk::Vhd), VirtualDisk::Fixed,
               call.in(QStringLiteral("MaxInternalSize")).toUInt64());
}

void createVirtualHardDisk(MethodCall &call)
{
    const QVector<ObjectData> given = call.embedded(QStringLiteral("VirtualDiskSettingData"));
    if (given.isEmpty() || !given.front().isA(QStringLiteral("Msvm_VirtualHardDiskSettingData")))
        call.refuse(kInvalidParameter);
    const ObjectData &d = given.front();
    createDisk(call, d.value(QStringLiteral("Path")).toString(),
               quint16(d.value(QStringLiteral("Format")).toUInt64()), quint16(d.value(QStringLiteral("Type")).toUInt64()),
               d.value(QStringLiteral("MaxInternalSize")).toUInt64());
}

} // namespace

void bindImageClasses(Bindings &b)
{
    b.bind(QStringLiteral("Msvm_ImageManagementService"))
        .enumerate([](const ProviderContext &ctx, Rows &rows) { rows.push_back(serviceRow(ctx)); })
        .onMethod(QStringLiteral("GetVirtualHardDiskInfo"), getVirtualHardDiskInfo)
        .onMethod(QStringLiteral("MergeVirtualHardDisk"), mergeVirtualHardDisk)
        .onMethod(QStringLiteral("CreateDynamicVirtualHardDisk"), createDynamicVirtualHardDisk)
        .onMethod(QStringLiteral("CreateFixedVirtualHardDisk"), createFixedVirtualHardDisk)
        .onMethod(QStringLiteral("CreateVirtualHardDisk"), createVirtualHardDisk);
}

} // namespace hostsim
