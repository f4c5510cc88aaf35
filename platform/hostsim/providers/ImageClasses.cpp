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

} // namespace

void bindImageClasses(Bindings &b)
{
    b.bind(QStringLiteral("Msvm_ImageManagementService"))
        .enumerate([](const ProviderContext &ctx, Rows &rows) { rows.push_back(serviceRow(ctx)); })
        .onMethod(QStringLiteral("GetVirtualHardDiskInfo"), getVirtualHardDiskInfo)
        .onMethod(QStringLiteral("MergeVirtualHardDisk"), mergeVirtualHardDisk);
}

} // namespace hostsim
