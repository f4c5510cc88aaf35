// The file store's part of a lab file (FileStore.h gives the format).
#include "platform/hostsim/FileStore.h"

#include "platform/hostsim/Host.h"
#include "platform/runtime/Exception.h"

#include <QJsonArray>
#include <algorithm>

namespace hostsim {

namespace {

constexpr quint64 kGiB = 1024ull * 1024 * 1024;

// Ends the load at the first mistake found. Because it never returns, functions with a result,
// such as bytes and diskType, can finish with a call to it and need no return value there.
[[noreturn]] void bad(const QString &what)
{
    throw corvana::Exception(QStringLiteral("Lab file: fileStore: ") + what);
}

// Returns nullopt for a key left out or null, so callers pick their own default with value_or,
// while a stated 0 counts as given. Text is accepted beside numbers because a JSON number is a
// double and holds whole numbers exactly only up to 2^53.
std::optional<quint64> bytes(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.isString()) {
        bool ok = false;
        const quint64 r = v.toString().toULongLong(&ok);
        // Text that does not parse, such as "-1" or "5 GB", falls through to the error at the end.
        if (ok)
            return r;
    } else if (v.isDouble() && v.toDouble() >= 0) {
        // A fraction is cut off: 1.5 gives 1.
        return quint64(v.toDouble());
    }
    bad(QLatin1String(key) + QStringLiteral(" is not a number of bytes"));
}

// A date of the entry: its own, null (not reported), or the default when left out.
QDateTime date(const QJsonObject &o, const char *key, const QDateTime &def)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return def;
    if (v.isNull())
        return {};
    // A value that is not text turns into an empty string here and so fails the validity check as
    // well.
    const QDateTime d = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!d.isValid())
        bad(QStringLiteral("%1 of %2 is not an ISO date-time").arg(QLatin1String(key), o.value(QLatin1String("path")).toString()));
    // Text with an offset is converted, so 12:00+02:00 becomes 10:00 UTC; text without one is read
    // as local time first.
    return d.toUTC();
}

// A whole number of the entry; 0 when left out.
qint64 whole(const QJsonObject &o, const char *key, const QString &of)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return 0;
    // The trip through qint64 and back finds fractions: 2.5 becomes 2, which differs from 2.5.
    // Unlike in bytes, null is an error here, since it is not a double.
    if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() != double(qint64(v.toDouble())))
        bad(QStringLiteral("%1 of %2 is not a whole number").arg(QLatin1String(key), of));
    return qint64(v.toDouble());
}

// Makes text fit for a part of a PnP device ID: "Virtual Disk" becomes "VIRTUAL_DISK". No
// backslash, ampersand or percent sign is left that could disturb the ID's structure or the arg()
// calls that build it.
QString pnpPart(const QString &text)
{
    QString r = text.toUpper();
    for (QChar &c : r)
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    return r;
}

// The listed disks, disk 0 for the local drives that name none (with a system reserved
// partition on 6.1 and later), a removable disk for each removable drive; then each
// drive's partition and offset, and each disk's size where the lab gives none.
void loadPhysicalDisks(Host &host, FileStore &store, const QJsonObject &o)
{
    for (const QJsonValue &v : o.value(QLatin1String("physicalDisks")).toArray()) {
        const QJsonObject e = v.toObject();
        PhysicalDisk d;
        // A listed disk without an index becomes disk 0.
        d.index = quint32(whole(e, "index", QStringLiteral("a physical disk")));
        d.model = e.value(QLatin1String("model")).toString(QStringLiteral("Virtual Disk Array SCSI Disk Device"));
        // Here and below, passing the field's own value as the default keeps what PhysicalDisk
        // starts with when the lab leaves the key out.
        d.manufacturer = e.value(QLatin1String("manufacturer")).toString(d.manufacturer);
        d.interfaceType = e.value(QLatin1String("interfaceType")).toString(d.interfaceType);
        d.mediaType = e.value(QLatin1String("mediaType")).toString(d.mediaType);
        d.serialNumber = e.value(QLatin1String("serialNumber")).toString();
        d.firmwareRevision = e.value(QLatin1String("firmwareRevision")).toString(d.firmwareRevision);
        d.pnpDeviceID = e.value(QLatin1String("pnpDeviceID")).toString();
        // 0 stands for a size not given; it is worked out from the partitions further down.
        d.size = bytes(e, "size").value_or(0);
        d.reservedBytes = bytes(e, "reservedBytes").value_or(0);
        d.scsiTargetId = quint16(whole(e, "scsiTargetId", QStringLiteral("a physical disk")));
        d.data = e;
        store.addPhysicalDisk(d);
    }
    // Drives that name no disk.
    QVector<StoredDrive *> local;
    quint32 next = 0;
    // Ends up one past the highest listed index, or 0 when no disk is listed.
    for (const PhysicalDisk &d : store.physicalDisks())
        next = std::max(next, d.index + 1);
    // The names are gathered first, so that the loop below looks each drive up for editing instead
    // of walking the list it changes.
    QStringList names;
    for (const StoredDrive &d : store.drives())
        names << d.name;
    for (const QString &name : names) {
        StoredDrive &d = *store.editDrive(name);
        // A drive that names its disk keeps it, and one of type 5 gets none.
        if (d.disk || d.driveType == 5)
            continue;
        if (d.driveType == 3) {
            d.disk = 0;
            local.push_back(&d);
            continue;
        }
        PhysicalDisk removable;
        // Index 0 stays reserved for the local drives, even when no disk is listed: the first
        // removable disk is then 1 and the second 2. With disks 0 and 1 listed, it is 2.
        removable.index = std::max(next, 1u);
        next = removable.index + 1;
        removable.model = QStringLiteral("Removable Storage USB Device");
        removable.interfaceType = QStringLiteral("USB");
        removable.mediaType = QStringLiteral("Removable Media");
        store.addPhysicalDisk(removable);
        d.disk = removable.index;
    }
    // Made only when a local drive needs it; a disk 0 from the lab is used as it was listed.
    if (!local.isEmpty() && !store.physicalDisk(0)) {
        PhysicalDisk system;
        system.model = QStringLiteral("Virtual Disk Array SCSI Disk Device");
        if (host.version().atLeast(6, 1))
            system.reservedBytes = 100ull * 1024 * 1024;
        store.addPhysicalDisk(system);
    }
    // Copied for the same reason as the names above: the disks are edited in the loop.
    QVector<quint32> indices;
    for (const PhysicalDisk &d : store.physicalDisks())
        indices << d.index;
    for (const quint32 index : indices) {
        PhysicalDisk &disk = *store.editPhysicalDisk(index);
        const QString of = QStringLiteral("disk %1").arg(disk.index);
        // Partitions: the listed ones keep theirs, the others take the next free ones.
        quint32 free = disk.reservedBytes ? 1 : 0;
        QVector<quint32> taken;
        QVector<StoredDrive *> on;
        for (const StoredDrive *d : store.drivesOn(disk.index)) {
            on.push_back(store.editDrive(d->name));
            // Asks the drive's original JSON and not its partition field, because 0 is a valid
            // partition number and could not show that none was given. This relies on the loader
            // having stored the entry in data.
            if (d->data.contains(QLatin1String("partition"))) {
                if (taken.contains(d->partition))
                    bad(QStringLiteral("two drives on %1 share partition %2").arg(of).arg(d->partition));
                taken.push_back(d->partition);
            }
        }
        for (StoredDrive *d : on)
            if (!d->data.contains(QLatin1String("partition"))) {
                // Where the disk has reserved bytes, number 0 belongs to them and is never handed
                // out. Without them, and with 1 listed, two other drives get 0 and 2; with them,
                // the same two get 2 and 3.
                while (taken.contains(free) || (disk.reservedBytes && free == 0))
                    ++free;
                d->partition = free;
                taken.push_back(free);
            }
        // Offsets are handed out in partition order, so the sort has to come before the next loop.
        // The numbers are all different by now.
        std::stable_sort(on.begin(), on.end(),
                         [](const StoredDrive *a, const StoredDrive *b) { return a->partition < b->partition; });
        quint64 offset = 1024 * 1024 + disk.reservedBytes; // the first partition starts at 1 MiB
        for (StoredDrive *d : on) {
            // Partitions follow each other without gaps. With 100 MiB reserved, the first starts
            // at 101 MiB, and after a drive of 500 GiB the next starts at 500 GiB + 101 MiB. A
            // drive without a size takes no room.
            d->startingOffset = offset;
            offset += d->size.value_or(0);
        }
        // A size worked out here leaves 1 MiB after the last partition, while a size from the lab
        // only has to reach that partition's end.
        if (!disk.size)
            disk.size = offset + 1024 * 1024;
        else if (disk.size < offset)
            bad(QStringLiteral("%1 is smaller than its partitions").arg(of));
        // Derived from the host's name and the disk's number, not from a random source, and
        // written as eight upper-case hex digits. The signature below hashes the same text with
        // another seed, so the two are separate values.
        if (disk.serialNumber.isEmpty())
            disk.serialNumber = QStringLiteral("%1").arg(quint32(qHash(host.name() + of, 7u)), 8, 16, QLatin1Char('0')).toUpper();
        if (!disk.signature)
            disk.signature = quint32(qHash(host.name() + of, 11u));
        // Has to follow the serial number above, which the USB form of the ID contains.
        if (disk.pnpDeviceID.isEmpty()) {
            // A manufacturer that starts with a parenthesis is a description and no vendor name,
            // so "Generic" takes its place. The model is cut to 16 characters: "Virtual Disk Array
            // SCSI Disk Device" gives VIRTUAL_DISK_ARR.
            const QString vendorAndModel = QStringLiteral("DISK&VEN_%1&PROD_%2")
                                               .arg(pnpPart(disk.manufacturer.startsWith(QLatin1Char('(')) ? QStringLiteral("Generic") : disk.manufacturer),
                                                    pnpPart(disk.model).left(16));
            // The SCSI form ends in target and unit as one number of six digits: target 2 with
            // unit 1 gives 000201. The USB form has the serial number in that place.
            disk.pnpDeviceID = disk.interfaceType == QLatin1String("USB")
                                   ? QStringLiteral("USBSTOR\\%1&REV_%2\\%3&0").arg(vendorAndModel, pnpPart(disk.firmwareRevision), disk.serialNumber)
                                   : QStringLiteral("SCSI\\%1\\5&%2&0&%3")
                                         .arg(vendorAndModel,
                                              QStringLiteral("%1").arg(quint32(qHash(host.name(), 3u)), 8, 16, QLatin1Char('0')).toUpper())
                                         .arg(disk.scsiTargetId * 100 + disk.scsiLogicalUnit, 6, 10, QLatin1Char('0'));
        }
    }
}

// The texts complete a message that already names the file or folder. There is no default case, so
// a compiler can warn when Result gains a value; the last three results share the general text.
const char *resultText(FileStore::Result r)
{
    switch (r) {
    case FileStore::Result::Done: return "done";
    case FileStore::Result::AccessDenied: return "its drive cannot be written";
    case FileStore::Result::NotFound: return "its drive is not listed";
    case FileStore::Result::InvalidName: return "it is no full path or holds a name Windows refuses";
    case FileStore::Result::AlreadyExists: return "it is listed twice";
    case FileStore::Result::NoSpace: return "its drive has no space left for it";
    case FileStore::Result::NotAFolder: return "a file stands where its folder should be";
    case FileStore::Result::NotSameDrive:
    case FileStore::Result::InUse:
    case FileStore::Result::IntoItself: break;
    }
    return "it cannot be made";
}

// Left out means dynamic. A number from 2 to 4 is taken as it stands, and text is compared without
// regard to case. A fraction such as 2.5 makes toInt give 0, so it ends in the error, as null
// does.
quint16 diskType(const QJsonValue &v, const QString &path)
{
    if (v.isUndefined())
        return VirtualDisk::Dynamic;
    if (v.isDouble() && v.toInt() >= 2 && v.toInt() <= 4)
        return quint16(v.toInt());
    const QString t = v.toString().toLower();
    if (t == QLatin1String("fixed"))
        return VirtualDisk::Fixed;
    if (t == QLatin1String("dynamic"))
        return VirtualDisk::Dynamic;
    if (t == QLatin1String("differencing"))
        return VirtualDisk::Differencing;
    bad(QStringLiteral("the disk type of %1 is neither fixed, dynamic nor differencing").arg(path));
}

// A folder that is there already counts as success, because the same one may be asked for as a
// standard folder, from the lab's list and as the parent of several files.
void makeFolder(FileStore &store, const QString &path)
{
    const FileStore::Result r = store.makeFolder(path);
    if (r != FileStore::Result::Done && r != FileStore::Result::AlreadyExists)
        bad(QStringLiteral("folder %1: %2").arg(path, QLatin1String(resultText(r))));
}

// Adds one listed file, and before it the parent of a differencing disk if that is listed too, by
// calling itself. The child needs the parent in the store because it takes over its maximum size.
void loadFile(Host &host, FileStore &store, const QJsonObject &o, const QHash<QString, QJsonObject> &listed)
{
    const QString path = o.value(QLatin1String("path")).toString();
    if (FileStore::keyOf(path).isEmpty())
        bad(QStringLiteral("a file without a full path: \"%1\"").arg(path));
    if (store.find(path))
        return; // a parent loaded before its child
    std::optional<VirtualDisk> disk;
    // Only a plain file keeps this value; a disk or a file with content gets its size below.
    quint64 size = bytes(o, "size").value_or(0);
    const QJsonValue vhd = o.value(QLatin1String("vhd"));
    if (vhd.isObject()) {
        const QJsonObject v = vhd.toObject();
        VirtualDisk d;
        const QString format = v.value(QLatin1String("format")).toString().toLower();
        if (format == QLatin1String("vhd"))
            d.format = VirtualDisk::Vhd;
        else if (format == QLatin1String("vhdx"))
            d.format = VirtualDisk::Vhdx;
        else if (format.isEmpty())
            d.format = VirtualDisk::formatOfPath(path).value_or(VirtualDisk::Vhdx);
        else
            bad(QStringLiteral("the format of %1 is neither vhd nor vhdx").arg(path));
        d.type = diskType(v.value(QLatin1String("type")), path);
        d.parentPath = v.value(QLatin1String("parent")).toString();
        if (d.type == VirtualDisk::Differencing) {
            if (d.parentPath.isEmpty())
                bad(QStringLiteral("the differencing disk %1 has no parent").arg(path));
            const QString parentKey = FileStore::keyOf(d.parentPath);
            // A parent that is neither in the store nor listed is no error by itself, but then
            // nothing is inherited and the lab has to give maxSize.
            if (!store.find(d.parentPath) && listed.contains(parentKey))
                loadFile(host, store, listed.value(parentKey), listed);
            const StoredFile *parent = store.find(d.parentPath);
            d.maxInternalSize = parent && parent->disk ? parent->disk->maxInternalSize : 0;
        } else if (!d.parentPath.isEmpty()) {
            bad(QStringLiteral("only a differencing disk has a parent: %1").arg(path));
        }
        // A stated maxSize wins over the inherited one; a stated 0 is refused just like a missing
        // one.
        if (const auto max = bytes(v, "maxSize"))
            d.maxInternalSize = *max;
        if (d.maxInternalSize == 0)
            bad(QStringLiteral("the disk %1 has no maxSize").arg(path));
        const quint64 meta = VirtualDisk::metadataSize(d.format);
        // A fixed disk takes its full size plus metadata from the start, the other types begin
        // with the metadata alone. The entry's own "size" plays no part for a disk.
        size = bytes(v, "fileSize").value_or(d.type == VirtualDisk::Fixed ? d.maxInternalSize + meta : meta);
        disk = d;
    } else if (!vhd.isUndefined()) {
        bad(QStringLiteral("the vhd of %1 is not an object").arg(path));
    }
    const QJsonValue content = o.value(QLatin1String("content"));
    // A null content is refused as well, since it is present but no text.
    if (!content.isUndefined() && (!content.isString() || disk))
        bad(QStringLiteral("the content of %1 is no text, or it is a disk").arg(path));
    const QByteArray text = content.toString().toUtf8();
    // Counted in UTF-8 bytes, not characters, and put in place of any "size" given: "é" makes a
    // file of 2 bytes.
    if (content.isString())
        size = quint64(text.size());
    // The lab need not list the folders its files lie in.
    makeFolder(store, FileStore::parentOf(path));
    const FileStore::Result r = store.addFile(path, size, disk);
    if (r != FileStore::Result::Done)
        bad(QStringLiteral("file %1: %2").arg(path, QLatin1String(resultText(r))));
    // Set afterwards, since addFile takes only path, size and disk.
    if (content.isString())
        store.edit(path)->content = text;
}

// Dates and attributes of a listed entry.
void applyEntry(FileStore &store, const QJsonObject &o, const QDateTime &installed)
{
    // Does nothing when the store has no entry at this path.
    StoredFile *f = store.edit(o.value(QLatin1String("path")).toString());
    if (!f)
        return;
    // Each date is the default for a later one, so the order of these lines matters. An entry with
    // only "created" has that date in all four fields, and a null "created" carries over in the
    // same way.
    f->createdUtc = date(o, "created", installed);
    f->modifiedUtc = date(o, "modified", f->createdUtc);
    f->accessedUtc = date(o, "accessed", f->modifiedUtc);
    f->installUtc = date(o, "installDate", f->createdUtc);
    // An attribute left out keeps its present value, so listing a standard folder just to date it
    // does not clear its flags.
    f->readOnly = o.value(QLatin1String("readOnly")).toBool(f->readOnly);
    f->hidden = o.value(QLatin1String("hidden")).toBool(f->hidden);
    f->system = o.value(QLatin1String("system")).toBool(f->system);
}

struct StandardFolder {
    const char *path;
    bool readOnly;
    bool hidden;
    bool system;
    bool hyperV; // only where Hyper-V runs
};

// What a Windows system drive holds and the console may look for.
const StandardFolder kStandardFolders[] = {
    {"C:\\Windows", true, false, true, false},
    {"C:\\Windows\\System32", true, false, true, false},
    {"C:\\Program Files", true, false, false, false},
    {"C:\\ProgramData", false, true, false, false},
    {"C:\\ProgramData\\Microsoft\\Windows\\Hyper-V", false, false, false, true},
    {"C:\\Users", true, false, false, false},
    {"C:\\Users\\Public\\Documents\\Virtual Hard Disks", false, false, false, true},
};

constexpr const char *kIntegrationImage = "C:\\Windows\\System32\\vmguest.iso";
// Counted in listedBytes and used again when the image is added; both have to be the same number
// for the drive to end up with the free space the lab states.
constexpr quint64 kIntegrationImageBytes = 42698752;

} // namespace

// Fills the host's store in a fixed order: drives, their disks, drive events, folders, files, and
// dates last. Each step relies on the ones before it. An entry without "fileStore", or with null,
// is read as an empty object and gets the defaults.
void loadFileStoreFromJson(Host &host, const QJsonObject &entry)
{
    const QJsonValue v = entry.value(QLatin1String("fileStore"));
    if (!v.isUndefined() && !v.isNull() && !v.isObject())
        bad(QStringLiteral("not an object"));
    const QJsonObject o = v.toObject();
    // Held to the end, so that code taking the same mutex, such as Host::advance, does not meet a
    // half-filled store.
    std::lock_guard lock(host.mutex());
    FileStore &store = host.files();
    const QDateTime installed = host.os().installDateUtc;

    QVector<QJsonObject> drives;
    for (const QJsonValue &d : o.value(QLatin1String("drives")).toArray())
        drives.push_back(d.toObject());
    // Only a missing key brings in the default C: drive; an empty list means a host without
    // drives.
    if (!o.contains(QLatin1String("drives")))
        drives.push_back({{QStringLiteral("name"), QStringLiteral("C:")}});
    QHash<QString, QJsonObject> files;
    // Keyed by path so that loadFile can find a parent wherever it is listed. Of two entries with
    // the same key, the later one counts.
    for (const QJsonValue &f : o.value(QLatin1String("files")).toArray())
        files.insert(FileStore::keyOf(f.toObject().value(QLatin1String("path")).toString()), f.toObject());
    QHash<QString, quint64> listedBytes;
    for (const QJsonObject &f : files) {
        // Written like the drive names below, so "c:\a.txt" is counted under "C:".
        const QString drive = f.value(QLatin1String("path")).toString().left(2).toUpper();
        const QJsonObject vhd = f.value(QLatin1String("vhd")).toObject();
        listedBytes[drive] += bytes(vhd, "fileSize").value_or(bytes(f, "size").value_or(0));
    }

    // The integration services image (below) takes no space the lab gave.
    const bool integrationImage = host.hasHyperV() && o.value(QLatin1String("standardFolders")).toBool(true) &&
                                  !files.contains(FileStore::keyOf(QLatin1String(kIntegrationImage)));
    if (integrationImage)
        listedBytes[QStringLiteral("C:")] += kIntegrationImageBytes;

    int serial = 0;
    for (const QJsonObject &d : drives) {
        StoredDrive s;
        s.name = d.value(QLatin1String("name")).toString().toUpper();
        if (s.name.size() != 2 || !s.name.at(0).isLetter() || s.name.at(1) != QLatin1Char(':'))
            bad(QStringLiteral("a drive's name is a letter and a colon, not \"%1\"").arg(s.name));
        s.driveType = quint32(d.value(QLatin1String("driveType")).toInt(3));
        s.volumeName = d.value(QLatin1String("volumeName")).toString();
        s.fileSystem = d.value(QLatin1String("fileSystem")).toString(s.driveType == 5 ? QString() : s.fileSystem);
        ++serial;
        // A key left out is undefined, not null, so it passes this test and gets a made-up number:
        // a hash of host and drive name, mixed with the drive's place in the list.
        if (!d.value(QLatin1String("serialNumber")).isNull()) // null: a volume without a serial number
            s.serialNumber = d.value(QLatin1String("serialNumber"))
                                 .toString(QStringLiteral("%1").arg(quint32(qHash(host.name() + s.name, 19u) ^ serial), 8,
                                                                   16, QLatin1Char('0')).toUpper());
        // When left unset, loadPhysicalDisks chooses the disk.
        if (d.contains(QLatin1String("disk")))
            s.disk = quint32(whole(d, "disk", s.name));
        if (d.contains(QLatin1String("partition")))
            s.partition = quint32(whole(d, "partition", s.name));
        s.size = bytes(d, "size");
        // A drive of type 5 may stay without a size, and then no free space is worked out for it
        // either.
        if (!s.size && s.driveType != 5)
            s.size = 500 * kGiB;
        s.freeSpace = bytes(d, "freeSpace");
        if (s.size && !s.freeSpace) {
            // Takes 20 GiB as used beside the listed files: 500 GiB with 30 GiB of files leaves
            // 450 GiB. The comparison keeps the unsigned subtraction from wrapping, so a drive of
            // 10 GiB gets 0.
            const quint64 used = listedBytes.value(s.name) + 20 * kGiB;
            s.freeSpace = *s.size > used ? *s.size - used : 0;
        }
        // Free space is set whenever size is, by the step above. The check comes before the listed
        // bytes are added, so it judges the lab's own figure.
        if (s.size && *s.freeSpace > *s.size)
            bad(QStringLiteral("drive %1 has more free space than size").arg(s.name));
        // Kept whole because loadPhysicalDisks looks in it for "partition".
        s.data = d;
        // The listed files come out of the free space the lab gives, not in addition to it.
        if (s.freeSpace)
            s.freeSpace = *s.freeSpace + listedBytes.value(s.name);
        store.addDrive(s);
    }
    // Needs all drives in the store, since disks, partitions and offsets are derived from them.
    loadPhysicalDisks(host, store, o);
    for (const QJsonValue &e : o.value(QLatin1String("driveEvents")).toArray()) {
        const QJsonObject ev = e.toObject();
        // An event with both keys counts as plugging in.
        const bool plugIn = ev.contains(QLatin1String("plug"));
        const QString drive = ev.value(QLatin1String(plugIn ? "plug" : "unplug")).toString();
        if (drive.isEmpty())
            bad(QStringLiteral("a drive event names no drive to plug or unplug"));
        // The lab gives seconds and the store takes milliseconds: 5 becomes 5000. Left out, the
        // delay is 0.
        store.scheduleDriveEvent(qint64(whole(ev, "afterSeconds", drive)) * 1000, drive, plugIn,
                                 ev.value(QLatin1String("as")).toString());
    }

    if (o.value(QLatin1String("standardFolders")).toBool(true)) {
        if (store.drive(QStringLiteral("C:"))) {
            for (const StandardFolder &f : kStandardFolders) {
                if (f.hyperV && !host.hasHyperV())
                    continue;
                makeFolder(store, QLatin1String(f.path));
                // Used without a null check because makeFolder has thrown if the folder could not
                // be made.
                StoredFile *e = store.edit(QLatin1String(f.path));
                e->readOnly = f.readOnly;
                e->hidden = f.hidden;
                e->system = f.system;
            }
        }
        // The host's default folders, and each machine's, where their drive is there.
        QStringList defaults;
        if (host.hasHyperV()) {
            const ServiceSettings &settings = host.hyperV().serviceSettings;
            for (const auto &p : {settings.defaultExternalDataRoot, settings.defaultVirtualHardDiskPath})
                if (p)
                    defaults << *p;
            for (const auto &m : host.hyperV().machines)
                defaults << m->externalDataRoot;
        }
        // These paths come from settings and machines, not from the lab's file list, so one on an
        // absent drive is passed over, whereas a listed folder there is an error.
        for (const QString &p : defaults)
            if (store.drive(p) && !FileStore::keyOf(p).isEmpty())
                makeFolder(store, p);
    }

    for (const QJsonValue &f : o.value(QLatin1String("folders")).toArray()) {
        // A plain string is short for an object with only a path.
        const QJsonObject folder = f.isString() ? QJsonObject{{QStringLiteral("path"), f.toString()}} : f.toObject();
        const QString path = folder.value(QLatin1String("path")).toString();
        if (!store.drive(path))
            bad(QStringLiteral("folder %1: its drive is not listed").arg(path));
        makeFolder(store, path);
    }
    // The hash gives the files in no set order; loadFile copes by fetching parents itself and by
    // skipping files it finds already loaded.
    for (const QJsonObject &f : files) {
        if (FileStore::keyOf(f.value(QLatin1String("path")).toString()).isEmpty())
            bad(QStringLiteral("a file without a full path: \"%1\"").arg(f.value(QLatin1String("path")).toString()));
        if (!store.drive(f.value(QLatin1String("path")).toString()))
            bad(QStringLiteral("file %1: its drive is not listed").arg(f.value(QLatin1String("path")).toString()));
        loadFile(host, store, f, files);
    }
    // Where Hyper-V runs, its integration services image, which every machine can be given.
    if (integrationImage && store.drive(QStringLiteral("C:")) && !store.find(QLatin1String(kIntegrationImage)))
        store.addFile(QLatin1String(kIntegrationImage), kIntegrationImageBytes);
    // Every file and folder the lab made is as old as the host unless the lab dates it.
    for (const StoredFile *f : store.all()) {
        StoredFile *e = store.edit(f->path);
        // Has to run before the entries are applied, or it would overwrite the dates the lab
        // gives. It also reaches folders that were made only as parents of something else.
        e->createdUtc = e->modifiedUtc = e->accessedUtc = e->installUtc = installed;
    }
    // Folders given as plain strings carry no dates or attributes and are left out here.
    for (const QJsonValue &f : o.value(QLatin1String("folders")).toArray())
        if (f.isObject())
            applyEntry(store, f.toObject(), installed);
    for (const QJsonObject &f : files)
        applyEntry(store, f, installed);
}

} // namespace hostsim
