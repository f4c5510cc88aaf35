/*
 * Keeps a simulated host's drives, folders and files in memory. One sorted map holds the entries
 * under upper-cased path keys, so a folder's contents are the run of keys that start with its path
 * and a backslash. A change runs its checks first, returns the Result of the one that fails, and
 * then edits the map and, where bytes come or go, the drive's free space. Use is judged from job
 * counts on the entries and from the heldFiles callback. Unplugging moves a drive's entries into a
 * side list until plug() puts them back, and advance() does either when a scheduled event falls
 * due.
 */
#include "platform/hostsim/FileStore.h"

#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/runtime/Clock.h"

#include <QJsonArray>
#include <algorithm>
#include <utility>

namespace hostsim {

namespace {

QDateTime now() { return corvana::Clock::instance()->wallUtc(); }

bool isDriveName(const QString &t)
{
    // isLetter() also accepts letters beyond ASCII, so the limit of 128 is what keeps drive names
    // to A-Z in either case.
    return t.size() == 2 && t.at(0).isLetter() && t.at(0).unicode() < 128 && t.at(1) == QLatin1Char(':');
}

// The prefix of everything under the folder whose key this is.
QString prefixOf(const QString &key) { return key.endsWith(QLatin1Char('\\')) ? key : key + QLatin1Char('\\'); }

// The path of an entry moved from one folder to another: the new prefix, then the rest.
QString movedPath(const QString &path, int oldLength, const QString &newPath)
{
    // With path C:\VMs\Web01.vhdx, oldLength 6 (C:\VMs) and newPath C:\Lab, the rest is
    // \Web01.vhdx and the result C:\Lab\Web01.vhdx. The rest keeps its own case.
    return newPath + path.mid(oldLength);
}

// A root already ends in its backslash, so adding another would give C:\\VMs, a path keyOf
// refuses.
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('\\')) ? folder + name : folder + QLatin1Char('\\') + name;
}

QString lastPart(const QString &path)
{
    QString p = path;
    while (p.size() > 3 && p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    return p.section(QLatin1Char('\\'), -1);
}

} // namespace

quint64 VirtualDisk::metadataSize(quint16 format)
{
    // A VHD's footer; a VHDX's header, log and metadata regions.
    return format == Vhd ? 512u : 4u * 1024 * 1024;
}

std::optional<quint16> VirtualDisk::formatOfPath(const QString &path)
{
    const QString ext = path.section(QLatin1Char('.'), -1).toLower();
    // Without a dot, section() returns the whole text, so a path that is just "vhd" would pass for
    // an extension.
    if (!path.contains(QLatin1Char('.')))
        return std::nullopt;
    if (ext == QLatin1String("vhd") || ext == QLatin1String("avhd"))
        return Vhd;
    if (ext == QLatin1String("vhdx") || ext == QLatin1String("avhdx"))
        return Vhdx;
    return std::nullopt;
}

QString StoredFile::name() const
{
    // The text after a root's last backslash is empty, so its name is taken from the front
    // instead.
    if (isRoot())
        return path.left(2);
    return path.section(QLatin1Char('\\'), -1);
}

bool StoredFile::isRoot() const { return path.size() == 3 && path.endsWith(QLatin1Char('\\')); }

FileStore::FileStore(Host &host) : m_host(host)
{
    // The machines' virtual hard disks and image files; a machine without devices (one
    // built in code) holds what its lab entry's disks and media name.
    heldFiles = [](Host &h) {
        QVector<HeldFile> r;
        for (const auto &m : h.hyperV().machines) {
            // The lab entry's lists count only while a machine has no resources at all; once it
            // has one, its resources alone say what it holds.
            if (m->resources.empty()) {
                for (const char *key : {"disks", "media"})
                    for (const QJsonValue &v : m->data.value(QLatin1String(key)).toArray())
                        r.push_back({v.toString(), m->name});
                continue;
            }
            // A resource with a hostResource is left out, so its connection is not read as a file
            // path.
            for (const VirtualResource &d : m->resources)
                if ((d.kind == ResourceKind::HardDisk || d.kind == ResourceKind::DvdMedium) && d.hostResource.isEmpty())
                    for (const QString &path : d.connection)
                        r.push_back({path, m->name});
        }
        return r;
    };
}

// ---- path texts ----

QString FileStore::keyOf(const QString &path)
{
    QString p = path;
    if (p.size() < 2 || !isDriveName(p.left(2)))
        return {};
    if (p.size() == 2)
        return p.toUpper() + QLatin1Char('\\');
    if (p.at(2) != QLatin1Char('\\'))
        return {};
    while (p.size() > 3 && p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    if (p.size() > 3 && p.mid(3).split(QLatin1Char('\\')).contains(QString()))
        return {}; // two backslashes in a row
    return p.toUpper();
}

QString FileStore::parentOf(const QString &path)
{
    // The key serves only to check the path; the result is cut from the caller's text and keeps
    // its case.
    const QString key = keyOf(path);
    if (key.isEmpty() || key.size() == 3)
        return {};
    QString p = path;
    while (p.size() > 3 && p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    const int cut = int(p.lastIndexOf(QLatin1Char('\\')));
    // A last backslash at index 2 belongs to the root and must stay: C:\VMs gives C:\, while
    // C:\VMs\Web01.vhdx, cut at 6, gives C:\VMs.
    return cut == 2 ? p.left(3) : p.left(cut);
}

bool FileStore::validName(const QString &name)
{
    // Paths are not normalised anywhere in the store, so "." and ".." would become ordinary
    // entries if they were let through.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 32 || QStringLiteral("<>:\"/\\|?*").contains(c))
            return false;
    return true;
}

// ---- drives ----

void FileStore::addDrive(StoredDrive drive)
{
    // The root's key is built from this name directly, so it must be in upper case to equal what
    // keyOf gives.
    drive.name = drive.name.toUpper();
    for (auto it = m_drives.begin(); it != m_drives.end(); ++it)
        if (it->name == drive.name) {
            m_drives.erase(it);
            break;
        }
    const QString root = drive.name + QLatin1Char('\\');
    m_drives.push_back(std::move(drive));
    // When a drive is replaced, its root and files are still in the map and stay as they are; only
    // the drive's record changes.
    if (!m_files.contains(root)) {
        StoredFile f;
        f.path = root;
        f.folder = true;
        f.createdUtc = f.modifiedUtc = f.accessedUtc = f.installUtc = m_host.os().installDateUtc;
        m_files.insert(root, f);
    }
}

// Only the first two characters of the name are compared, so a full path finds its drive as well.
// The pointer leads into m_drives and does not outlast a drive being added or unplugged.
const StoredDrive *FileStore::drive(const QString &name) const
{
    for (const StoredDrive &d : m_drives)
        if (d.name.compare(name.left(2), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// A drive that is returned has both size and freeSpace set, and callers dereference freeSpace on
// the strength of that. The reason is written only when the result is null.
StoredDrive *FileStore::writableDrive(const QString &path, Result &why)
{
    for (StoredDrive &d : m_drives)
        if (d.name.compare(path.left(2), Qt::CaseInsensitive) == 0) {
            if (!d.size || !d.freeSpace) {
                why = Result::AccessDenied;
                return nullptr;
            }
            return &d;
        }
    why = Result::NotFound;
    return nullptr;
}

// The subtraction stops at zero because the numbers are unsigned and would wrap. Callers that must
// refuse a lack of space compare with freeSpace beforehand. The drive must have a freeSpace.
void FileStore::take(StoredDrive &d, quint64 bytes) { d.freeSpace = *d.freeSpace - std::min(bytes, *d.freeSpace); }

void FileStore::give(const QString &path, quint64 bytes)
{
    // Free space cannot grow past the drive's size: with size 100 and 90 free, giving back 20
    // leaves 100. A drive without a size has no such cap, as value_or then yields the sum itself.
    for (StoredDrive &d : m_drives)
        if (d.freeSpace && d.name.compare(path.left(2), Qt::CaseInsensitive) == 0)
            d.freeSpace = std::min(*d.freeSpace + bytes, d.size.value_or(*d.freeSpace + bytes));
}

// ---- lookups ----

const StoredFile *FileStore::find(const QString &path) const
{
    const QString key = keyOf(path);
    const auto it = m_files.constFind(key);
    return it == m_files.constEnd() ? nullptr : &*it;
}

// The key is not recomputed when the entry is edited, so a path changed through this pointer would
// no longer match the key it is stored under.
StoredFile *FileStore::edit(const QString &path)
{
    const QString key = keyOf(path);
    const auto it = m_files.find(key);
    return it == m_files.end() ? nullptr : &*it;
}

QVector<const StoredFile *> FileStore::children(const QString &folder) const
{
    QVector<const StoredFile *> r;
    const QString key = keyOf(folder);
    if (key.isEmpty())
        return r;
    const QString prefix = prefixOf(key);
    // Sorted keys put everything with the prefix in one run, so the loop can stop at the first key
    // without it. A further backslash in the rest marks an entry of a deeper folder. A root's
    // prefix equals its own key, so the last test keeps the root from being listed as its own
    // child.
    for (auto it = m_files.lowerBound(prefix); it != m_files.constEnd() && it.key().startsWith(prefix); ++it)
        if (!it.key().mid(prefix.size()).contains(QLatin1Char('\\')) && it.key() != key)
            r.push_back(&*it);
    return r;
}

QVector<const StoredFile *> FileStore::all() const
{
    QVector<const StoredFile *> r;
    r.reserve(m_files.size());
    for (const StoredFile &f : m_files)
        r.push_back(&f);
    return r;
}

// The keys are copies, with the entry itself first, so callers can take entries out of the map
// while they go through the list. The prefix ends in a backslash, which keeps C:\VMS2 out of the
// subtree of C:\VMS. A key that is not in the map gives an empty list.
QVector<QString> FileStore::subtreeKeys(const QString &key) const
{
    QVector<QString> r;
    if (!m_files.contains(key))
        return r;
    r.push_back(key);
    const QString prefix = prefixOf(key);
    for (auto it = m_files.lowerBound(prefix); it != m_files.constEnd() && it.key().startsWith(prefix); ++it)
        if (it.key() != key)
            r.push_back(it.key());
    return r;
}

// ---- changes ----

FileStore::Result FileStore::makeFolder(const QString &path)
{
    const QString key = keyOf(path);
    if (key.isEmpty())
        return Result::InvalidName;
    Result why = Result::Done;
    StoredDrive *d = writableDrive(path, why);
    if (!d)
        return why;
    if (m_files.contains(key))
        return Result::AlreadyExists;
    QString p = path;
    while (p.size() > 3 && p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    const QStringList parts = p.mid(3).split(QLatin1Char('\\'));
    // Every part is checked before the first folder is made, so a bad name at the end leaves no
    // half-made chain behind.
    for (const QString &part : parts)
        if (!validName(part))
            return Result::InvalidName;
    QString at = m_files.value(keyOf(p.left(3))).path;
    for (const QString &part : parts) {
        at = joined(at, part);
        const auto it = m_files.constFind(keyOf(at));
        if (it != m_files.constEnd()) {
            if (!it->folder)
                return Result::NotAFolder;
            // Continuing from the stored path keeps the existing folders' case: with C:\VMs
            // present, c:\vms\Lab\A makes C:\VMs\Lab and then C:\VMs\Lab\A.
            at = it->path;
            continue;
        }
        StoredFile f;
        f.path = at;
        f.folder = true;
        f.createdUtc = f.modifiedUtc = f.accessedUtc = f.installUtc = now();
        m_files.insert(keyOf(at), f);
    }
    return Result::Done;
}

FileStore::Result FileStore::addFile(const QString &path, quint64 size, std::optional<VirtualDisk> disk)
{
    const QString key = keyOf(path);
    if (key.isEmpty() || key.size() == 3 || !validName(lastPart(path)))
        return Result::InvalidName;
    Result why = Result::Done;
    StoredDrive *d = writableDrive(path, why);
    if (!d)
        return why;
    const StoredFile *folder = find(parentOf(path));
    if (!folder)
        return Result::NotFound;
    if (!folder->folder)
        return Result::NotAFolder;
    if (m_files.contains(key))
        return Result::AlreadyExists;
    // This must come before take(), which would quietly stop at zero instead of refusing.
    if (size > *d->freeSpace)
        return Result::NoSpace;
    StoredFile f;
    // The folder part comes from the stored folder and only the name from the caller, so entries
    // agree on the case of their shared folders.
    f.path = joined(folder->path, lastPart(path));
    f.size = size;
    f.createdUtc = f.modifiedUtc = f.accessedUtc = f.installUtc = now();
    f.disk = std::move(disk);
    take(*d, size);
    m_files.insert(key, f);
    return Result::Done;
}

// Neither the read-only flag nor use is looked at here; writeContent checks both before it calls
// this.
FileStore::Result FileStore::resize(const QString &path, quint64 size)
{
    StoredFile *f = edit(path);
    if (!f || f->folder)
        return Result::NotFound;
    Result why = Result::Done;
    StoredDrive *d = writableDrive(f->path, why);
    if (!d)
        return why;
    // Only the difference is charged: growing from 10 to 14 bytes needs 4 free, and shrinking back
    // returns 4. Comparing first also keeps the unsigned subtraction from wrapping.
    if (size > f->size) {
        if (size - f->size > *d->freeSpace)
            return Result::NoSpace;
        take(*d, size - f->size);
    } else {
        give(f->path, f->size - size);
    }
    f->size = size;
    f->modifiedUtc = now();
    return Result::Done;
}

FileStore::Result FileStore::writeContent(const QString &path, const QByteArray &content)
{
    if (!find(path)) {
        const Result made = addFile(path, quint64(content.size()));
        if (made != Result::Done)
            return made;
        edit(path)->content = content;
        return Result::Done;
    }
    StoredFile *f = edit(path);
    if (f->folder)
        return Result::NotAFolder;
    if (f->readOnly || f->isRoot())
        return Result::AccessDenied;
    if (inUse(f->path))
        return Result::InUse;
    // Sizing comes before the content is replaced, so a full drive leaves the old bytes in place.
    // It also sets the modified date.
    const Result sized = resize(f->path, quint64(content.size()));
    if (sized != Result::Done)
        return sized;
    f->content = content;
    return Result::Done;
}

FileStore::Result FileStore::copy(const QString &source, const QString &destination, Depth depth)
{
    const StoredFile *from = find(source);
    if (!from)
        return Result::NotFound;
    const QString to = keyOf(destination);
    if (to.isEmpty() || to.size() == 3 || !validName(lastPart(destination)))
        return Result::InvalidName;
    const QString fromKey = keyOf(source);
    if (to == fromKey)
        return Result::AlreadyExists;
    // The prefix ends in a backslash, so copying C:\VMs to C:\VMs\Old is refused while C:\VMsOld
    // is allowed.
    if (to.startsWith(prefixOf(fromKey)))
        return Result::IntoItself;
    const StoredFile *folder = find(parentOf(destination));
    if (!folder)
        return Result::NotFound;
    if (!folder->folder)
        return Result::NotAFolder;
    if (m_files.contains(to))
        return Result::AlreadyExists;
    Result why = Result::Done;
    StoredDrive *d = writableDrive(destination, why);
    if (!d)
        return why;

    // What goes along: the source, and below a folder its files (and folders, when whole).
    QVector<QString> keys;
    for (const QString &k : subtreeKeys(fromKey)) {
        // For FilesOnly, a folder with b.txt, Sub and Sub\c.txt brings along itself and b.txt: Sub
        // is a folder, and Sub\c.txt still has a backslash in its rest.
        const QString rest = k.mid(prefixOf(fromKey).size());
        if (k != fromKey && depth == Depth::FilesOnly && (rest.contains(QLatin1Char('\\')) || m_files.value(k).folder))
            continue;
        keys.push_back(k);
    }
    quint64 bytes = 0;
    for (const QString &k : keys)
        bytes += m_files.value(k).size;
    // The whole subtree is weighed before anything is inserted, so a copy that does not fit leaves
    // nothing behind.
    if (bytes > *d->freeSpace)
        return Result::NoSpace;

    const QString newRoot = joined(folder->path, lastPart(destination));
    const QDateTime t = now();
    QVector<StoredFile> made;
    for (const QString &k : keys) {
        StoredFile f = m_files.value(k);
        f.path = movedPath(f.path, int(from->path.size()), newRoot);
        // The modified date stays the source's, as do attributes, content and disk record. Job
        // holds are cleared below because the jobs write the source, not its copy.
        f.createdUtc = f.accessedUtc = f.installUtc = t;
        f.jobHolds = 0;
        made.push_back(f);
    }
    for (const StoredFile &f : made)
        m_files.insert(keyOf(f.path), f);
    take(*d, bytes);
    return Result::Done;
}

FileStore::Result FileStore::remove(const QString &path)
{
    const QString key = keyOf(path);
    const QVector<QString> keys = subtreeKeys(key);
    if (keys.isEmpty())
        return Result::NotFound;
    if (key.size() == 3)
        return Result::AccessDenied;
    Result why = Result::Done;
    if (!writableDrive(path, why))
        return why;
    // One read-only entry anywhere below blocks the whole removal. This and the use check finish
    // before the first entry is taken out, so a refused removal deletes nothing.
    for (const QString &k : keys)
        if (m_files.value(k).readOnly)
            return Result::AccessDenied;
    if (anyInUse(path))
        return Result::InUse;
    quint64 bytes = 0;
    for (const QString &k : keys)
        bytes += m_files.take(k).size;
    give(path, bytes);
    return Result::Done;
}

FileStore::Result FileStore::rename(const QString &oldPath, const QString &newPath)
{
    const QString fromKey = keyOf(oldPath);
    const QVector<QString> keys = subtreeKeys(fromKey);
    if (keys.isEmpty())
        return Result::NotFound;
    if (fromKey.size() == 3)
        return Result::AccessDenied;
    const QString to = keyOf(newPath);
    if (to.isEmpty() || to.size() == 3 || !validName(lastPart(newPath)))
        return Result::InvalidName;
    if (to.left(2) != fromKey.left(2))
        return Result::NotSameDrive;
    if (to.startsWith(prefixOf(fromKey)))
        return Result::IntoItself;
    const StoredFile *folder = find(parentOf(newPath));
    if (!folder)
        return Result::NotFound;
    if (!folder->folder)
        return Result::NotAFolder;
    // A target with the source's own key is allowed, which makes a change of case alone possible,
    // such as C:\vms to C:\VMs.
    if (to != fromKey && m_files.contains(to))
        return Result::AlreadyExists;
    Result why = Result::Done;
    if (!writableDrive(oldPath, why))
        return why;
    if (anyInUse(oldPath))
        return Result::InUse;

    const QString newRoot = joined(folder->path, lastPart(newPath));
    const int oldLength = int(m_files.value(fromKey).path.size());
    QVector<StoredFile> moved;
    // Entries move with their dates and sizes, and free space stays as it is because the drive is
    // the same.
    for (const QString &k : keys) {
        StoredFile f = m_files.take(k);
        f.path = movedPath(f.path, oldLength, newRoot);
        moved.push_back(f);
    }
    for (const StoredFile &f : moved)
        m_files.insert(keyOf(f.path), f);
    return Result::Done;
}

// ---- physical disks ----

void FileStore::addPhysicalDisk(PhysicalDisk disk)
{
    for (PhysicalDisk &d : m_disks)
        if (d.index == disk.index) {
            // The replacement has the same index, so the order by index holds without sorting
            // again.
            d = std::move(disk);
            return;
        }
    m_disks.push_back(std::move(disk));
    std::sort(m_disks.begin(), m_disks.end(), [](const PhysicalDisk &a, const PhysicalDisk &b) { return a.index < b.index; });
}

const PhysicalDisk *FileStore::physicalDisk(quint32 index) const
{
    for (const PhysicalDisk &d : m_disks)
        if (d.index == index)
            return &d;
    return nullptr;
}

PhysicalDisk *FileStore::editPhysicalDisk(quint32 index)
{
    // The cast is sound because this method is not const, so the disks it reaches are not either.
    // Changing an entry's index through the pointer would upset the order of m_disks.
    return const_cast<PhysicalDisk *>(std::as_const(*this).physicalDisk(index));
}

StoredDrive *FileStore::editDrive(const QString &name)
{
    return const_cast<StoredDrive *>(std::as_const(*this).drive(name));
}

QVector<const StoredDrive *> FileStore::drivesOn(quint32 index) const
{
    QVector<const StoredDrive *> r;
    for (const StoredDrive &d : m_drives)
        if (d.disk == index)
            r.push_back(&d);
    // Drives that give the same partition number stay in the order of m_drives.
    std::stable_sort(r.begin(), r.end(),
                     [](const StoredDrive *a, const StoredDrive *b) { return a->partition < b->partition; });
    return r;
}

FileStore::Result FileStore::unplug(const QString &drive)
{
    const QString name = drive.left(2).toUpper();
    auto it = std::find_if(m_drives.begin(), m_drives.end(), [&](const StoredDrive &d) { return d.name == name; });
    if (drive.size() < 2 || it == m_drives.end())
        return Result::NotFound;
    Unplugged u;
    u.drive = *it;
    // The root folder is among these keys, so plug() brings it back with the rest.
    for (const QString &k : subtreeKeys(name + QLatin1Char('\\')))
        u.files.push_back(m_files.take(k));
    m_drives.erase(it);
    // The drive has to be erased before this test, or drivesOn would still count it and its disk
    // would stay present.
    if (u.drive.disk && drivesOn(*u.drive.disk).isEmpty())
        for (PhysicalDisk &d : m_disks)
            if (d.index == *u.drive.disk)
                d.present = false;
    m_unplugged.push_back(std::move(u));
    return Result::Done;
}

FileStore::Result FileStore::plug(const QString &drive, const QString &asDrive)
{
    const QString name = drive.left(2).toUpper();
    const QString as = (asDrive.isEmpty() ? drive : asDrive).left(2).toUpper();
    auto it = std::find_if(m_unplugged.begin(), m_unplugged.end(), [&](const Unplugged &u) { return u.drive.name == name; });
    if (it == m_unplugged.end())
        return Result::NotFound;
    if (as.size() != 2 || !as.at(0).isLetter() || as.at(1) != QLatin1Char(':'))
        return Result::InvalidName;
    // The parameter hides the method of the same name, hence this->. The checks up to here leave
    // m_unplugged alone, so a refused drive can still be plugged in later.
    if (this->drive(as))
        return Result::AlreadyExists;
    Unplugged u = std::move(*it);
    m_unplugged.erase(it);
    u.drive.name = as;
    for (StoredFile &f : u.files) {
        // Only the letter changes: F:\Backup\a.vhdx plugged in as G: becomes G:\Backup\a.vhdx. The
        // drive's record takes the new name too, so a later unplug must name G:.
        f.path = as + f.path.mid(2);
        m_files.insert(keyOf(f.path), f);
    }
    if (u.drive.disk)
        for (PhysicalDisk &d : m_disks)
            if (d.index == *u.drive.disk)
                d.present = true;
    m_drives.push_back(std::move(u.drive));
    return Result::Done;
}

QStringList FileStore::unpluggedDrives() const
{
    QStringList r;
    for (const Unplugged &u : m_unplugged)
        r << u.drive.name;
    return r;
}

namespace {
qint64 steadyMs()
{
    return corvana::Clock::instance()->steady().time_since_epoch().count();
}
} // namespace

void FileStore::scheduleDriveEvent(qint64 afterMs, const QString &drive, bool plugIn, const QString &asDrive)
{
    m_events.push_back({steadyMs() + afterMs, drive, plugIn, asDrive});
    // The stable sort lets events due at the same moment run in the order they were scheduled, so
    // an unplug followed by a plug keeps its sense.
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const DriveEvent &a, const DriveEvent &b) { return a.dueMs < b.dueMs; });
}

void FileStore::advance()
{
    if (m_events.empty())
        return;
    const qint64 now = steadyMs();
    // One call catches up on everything overdue: with events due at 600 and 660 seconds and the
    // clock at 700, both run, the earlier first.
    while (!m_events.empty() && m_events.front().dueMs <= now) {
        // The event is copied because erasing the front destroys the original.
        const DriveEvent e = m_events.front();
        m_events.erase(m_events.begin());
        // An event that no longer fits (the drive was unplugged by hand) changes nothing.
        if (e.plugIn)
            plug(e.drive, e.asDrive);
        else
            unplug(e.drive);
    }
}

// ---- use ----

bool FileStore::inUse(const QString &path) const
{
    const StoredFile *f = find(path);
    if (!f)
        return false;
    // A job's hold settles the matter without asking the machines.
    if (f->jobHolds > 0)
        return true;
    const QString key = keyOf(path);
    if (!heldFiles)
        return false;
    for (const HeldFile &h : heldFiles(m_host)) {
        if (keyOf(h.path) != key)
            continue;
        const auto m = m_host.hyperV().machine(h.machine);
        // An inactive holder does not end the search, as another machine may hold the same file
        // and be active.
        if (m && isActive(*m))
            return true;
    }
    return false;
}

// Each entry of the subtree asks heldFiles again, so the cost grows with the folder's size times
// the number of held files.
bool FileStore::anyInUse(const QString &path) const
{
    for (const QString &k : subtreeKeys(keyOf(path)))
        if (inUse(k))
            return true;
    return false;
}

bool FileStore::inSavedState(const QString &path) const
{
    // Only the path's key is needed: the file need not be in the store, and job holds play no
    // part.
    const QString key = keyOf(path);
    if (key.isEmpty() || !heldFiles)
        return false;
    for (const HeldFile &h : heldFiles(m_host)) {
        if (keyOf(h.path) != key)
            continue;
        const auto m = m_host.hyperV().machine(h.machine);
        if (m && m->enabledState == 32769)
            return true;
    }
    return false;
}

// Holds are counted, so a file that two jobs write stays in use until both have released it. The
// entry must already exist, since a path that finds nothing is ignored.
void FileStore::hold(const QString &path)
{
    if (StoredFile *f = edit(path))
        ++f->jobHolds;
}

void FileStore::release(const QString &path)
{
    // A release without a matching hold stops at zero, so it cannot cancel out a later hold.
    if (StoredFile *f = edit(path))
        f->jobHolds = std::max(0, f->jobHolds - 1);
}

} // namespace hostsim
