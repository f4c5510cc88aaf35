#pragma once
// A simulated host's drives, folders and files, behind Win32_LogicalDisk, CIM_DataFile and
// Win32_Directory (providers/FileClasses.cpp), and its virtual hard disks, which are files
// of the store with a disk record (providers/ImageClasses.cpp). Everything here is used
// under the host's lock.
//
// Paths are full Windows paths (C:\VMs\Web01.vhdx; a drive's root is C:\), compared without
// regard to case and kept in the case they were made with. A lab file describes the store
// under the host's "fileStore" key:
//
//     "fileStore": {
//       "drives": [ { "name": "C:", "size": 536870912000, "freeSpace": 214748364800,
//                     "volumeName": "System", "serialNumber": "5A3C91E2" },
//                   { "name": "E:", "driveType": 5 } ],           // a CD drive, no disc
//       "folders": [ "C:\\ISO", { "path": "C:\\Old", "installDate": null } ],
//       "files": [
//         { "path": "C:\\ISO\\Server.iso", "size": 4289536000, "created": "2025-01-02T10:00:00Z" },
//         { "path": "C:\\Notes.txt", "size": 0, "readOnly": true, "hidden": false },
//         { "path": "C:\\Readme.txt", "content": "text, UTF-8; the size is its length" },
//         { "path": "C:\\VMs\\Web01.vhdx",
//           "vhd": { "type": "dynamic", "maxSize": 136365211648, "fileSize": 14763950080 } },
//         { "path": "C:\\VMs\\Web01_1.avhdx",
//           "vhd": { "type": "differencing", "parent": "C:\\VMs\\Web01.vhdx", "fileSize": 4194304 } } ],
//       "standardFolders": true
//     }
//
// Left out: "drives" gives one C: drive of 500 GB; a drive's "freeSpace" is its size less
// the listed files and 20 GB for the system. Folders above a listed folder or file are
// made. "standardFolders" (true unless false) makes the Windows folders on C: and, where
// Hyper-V runs, the default machine and disk folders (on whichever listed drive they lie). Dates
// ("created", "modified", "accessed", "installDate") default to the host's installation
// date, "installDate" to the creation date; null stands for a date the host does not
// report. A "vhd" has "format" (vhd or vhdx; by default the extension's), "type" (fixed,
// dynamic or differencing, or 2, 3, 4), "maxSize" (a differencing disk takes its parent's),
// "fileSize" (by default: a fixed disk its maximum and the format's metadata, another one
// the metadata alone) and "parent".
//
// Physical disks (Win32_DiskDrive) hold the drives as partitions (Win32_DiskPartition,
// Win32_LogicalDiskToPartition; providers/DiskClasses.cpp). The lab lists them under
// "physicalDisks" and a drive names its disk and partition:
//
//       "physicalDisks": [ { "index": 1, "model": "Backup Drive USB Device", "interfaceType": "USB",
//                            "mediaType": "External hard disk media", "serialNumber": "57584131" } ],
//       "drives": [ { "name": "F:", "disk": 1, "partition": 0, "serialNumber": null } ],
//       "driveEvents": [ { "afterSeconds": 600, "unplug": "F:" },
//                        { "afterSeconds": 660, "plug": "F:", "as": "G:" } ]
//
// A drive that names no disk lies on disk 0 when it is a local disk (disk 0 is made when the
// lab lists none, with a system reserved partition first on 6.1 and later), on a removable
// disk of its own when it is removable (DriveType 2), on none when it is a CD drive; its
// partition is the next free one. "serialNumber": null gives a volume without a serial
// number. A drive event unplugs a drive (it is gone with all it holds, and its disk when no
// other drive is left on it) or plugs it back, under another letter with "as", once the
// clock has passed its time since the lab was loaded.
//
// A file is in use while a machine that holds it as a disk or medium is active (it has a
// worker process: running, paused or on the way between) or while a job writes it. Which
// files the machines hold is a question the store asks through heldFiles, which the
// machine model answers; by default it reads the "disks" and "media" lists of each
// machine's lab entry.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

namespace hostsim {

class Host;

struct VirtualDisk {
    enum Format : quint16 { Vhd = 2, Vhdx = 3 };
    enum Type : quint16 { Fixed = 2, Dynamic = 3, Differencing = 4 };
    quint16 format = Vhdx;
    quint16 type = Dynamic;
    quint64 maxInternalSize = 0; // bytes, as the machine sees the disk
    QString parentPath;          // a differencing disk's parent; empty for the others

    // The bytes a disk file of this format takes beside its data.
    static quint64 metadataSize(quint16 format);
    // By extension: .vhd and .avhd VHD, .vhdx and .avhdx VHDX; nullopt for any other file.
    static std::optional<quint16> formatOfPath(const QString &path);
};

struct StoredDrive {
    QString name; // "C:"
    quint32 driveType = 3; // Win32_LogicalDisk.DriveType: 3 local disk, 5 compact disc
    // Null for a drive without a medium (a CD drive without a disc): nothing can be written.
    std::optional<quint64> size;
    std::optional<quint64> freeSpace;
    QString volumeName;
    QString fileSystem = QStringLiteral("NTFS");
    QString serialNumber; // eight hexadecimal digits; empty for a volume without one
    std::optional<quint32> disk; // the physical disk's index; none for a CD drive
    quint32 partition = 0;       // its partition's index on that disk
    quint64 startingOffset = 0;  // bytes from the disk's start
    QJsonObject data; // the drive's lab entry, for what later classes read
};

// A physical disk of the host.
struct PhysicalDisk {
    quint32 index = 0;
    QString model;
    QString manufacturer = QStringLiteral("(Standard disk drives)");
    QString interfaceType = QStringLiteral("SCSI");
    QString mediaType = QStringLiteral("Fixed hard disk media");
    QString pnpDeviceID;
    QString serialNumber;
    QString firmwareRevision = QStringLiteral("1.0");
    quint32 signature = 0;
    quint64 size = 0; // bytes
    quint16 scsiBus = 0;
    quint16 scsiPort = 0;
    quint16 scsiTargetId = 0;
    quint16 scsiLogicalUnit = 0;
    quint64 reservedBytes = 0; // a system reserved partition #0 without a drive; 0 for none
    bool present = true;       // false while every drive on it is unplugged
    QJsonObject data;

    QString deviceID() const { return QStringLiteral("\\\\.\\PHYSICALDRIVE") + QString::number(index); }
};

struct StoredFile {
    QString path; // as made: C:\VMs\Web01.vhdx; a drive's root is C:\ (with its backslash)
    bool folder = false;
    quint64 size = 0; // bytes; 0 for a folder
    // Invalid for a date the host does not report (the class shows NULL).
    QDateTime createdUtc;
    QDateTime modifiedUtc;
    QDateTime accessedUtc;
    QDateTime installUtc;
    bool readOnly = false; // cannot be deleted (nor a folder holding it)
    bool hidden = false;
    bool system = false;
    std::optional<VirtualDisk> disk;
    QByteArray content; // what a text file holds (a snapshot configuration, say); its size follows it
    int jobHolds = 0; // jobs writing it (a disk being made or merged)

    QString name() const; // the last component; the drive's root gives its drive ("C:")
    bool isRoot() const;
};

// A file a machine holds as a disk or a medium.
struct HeldFile {
    QString path;
    QString machine; // the machine's Name
};

class FileStore {
public:
    // What a change gives. The providers turn it into their method's return codes.
    enum class Result {
        Done,
        AccessDenied,  // a read-only file, a drive's root, a drive without a medium
        NotFound,      // the file, or the folder to put something in, is not there
        InvalidName,   // not a full path, or a name the file system refuses
        AlreadyExists,
        NotSameDrive,  // a rename to another drive
        InUse,         // a machine or a job holds it, or something in the folder
        NoSpace,
        IntoItself,    // a folder copied or moved into itself or its own subtree
        NotAFolder,    // a file stands where a folder is needed
    };

    explicit FileStore(Host &host);

    // ---- drives ----
    // Makes the drive and its root folder; replaces a drive of the same name.
    void addDrive(StoredDrive drive);
    const StoredDrive *drive(const QString &name) const; // "C:" or "c:", null when none
    const std::vector<StoredDrive> &drives() const { return m_drives; }

    // ---- physical disks ----
    // Adds the disk, or replaces the one of the same index.
    void addPhysicalDisk(PhysicalDisk disk);
    const std::vector<PhysicalDisk> &physicalDisks() const { return m_disks; }
    const PhysicalDisk *physicalDisk(quint32 index) const;
    // The entries themselves, for the lab's loading; null when none.
    PhysicalDisk *editPhysicalDisk(quint32 index);
    StoredDrive *editDrive(const QString &name);
    // The drives on a disk, in partition order.
    QVector<const StoredDrive *> drivesOn(quint32 index) const;
    // Unplugs a drive: it is gone with everything on it (and its disk with it when no other
    // drive is left there) until plugged back. NotFound when there is no such drive.
    Result unplug(const QString &drive);
    // Plugs an unplugged drive back, as asDrive when given: its files take the new letter.
    // NotFound when no drive of that name was unplugged, AlreadyExists when the letter is
    // taken, InvalidName for a letter that is none.
    Result plug(const QString &drive, const QString &asDrive = {});
    QStringList unpluggedDrives() const;
    // A drive event of the lab, due after the delay from now on the clock.
    void scheduleDriveEvent(qint64 afterMs, const QString &drive, bool plugIn, const QString &asDrive = {});
    // Runs the drive events that are due (Host::advance).
    void advance();

    // ---- lookups ----
    // Null when there is nothing at the path (or it is no full path).
    const StoredFile *find(const QString &path) const;
    // What a folder holds directly, in name order.
    QVector<const StoredFile *> children(const QString &folder) const;
    // Everything, in path order (a folder before what it holds).
    QVector<const StoredFile *> all() const;
    // The entry itself, for its dates and attributes (never its path); null when none.
    StoredFile *edit(const QString &path);

    // ---- changes ----
    // Makes the folder and every folder above it that is missing, as MD does.
    Result makeFolder(const QString &path);
    // Makes a file of that size (the folder it goes in must exist), taking space from its
    // drive. The disk creation jobs make their disks with it.
    Result addFile(const QString &path, quint64 size, std::optional<VirtualDisk> disk = std::nullopt);
    // Changes a file's size (a disk that grows), within its drive's free space.
    Result resize(const QString &path, quint64 size);
    // Puts the whole content into a file in one step, making it when missing (its folder
    // must exist); its size becomes the content's. A read-only file, a folder or a file in
    // use is refused and keeps what it held.
    Result writeContent(const QString &path, const QByteArray &content);
    enum class Depth { Whole, FilesOnly }; // what a copied folder takes along
    Result copy(const QString &source, const QString &destination, Depth depth = Depth::Whole);
    // A folder goes with everything in it.
    Result remove(const QString &path);
    // Moves a file or folder to a new full path on the same drive.
    Result rename(const QString &oldPath, const QString &newPath);

    // ---- use ----
    bool inUse(const QString &path) const; // the file itself
    bool anyInUse(const QString &path) const; // the file, or anything in the folder
    // A machine in the saved state holds it.
    bool inSavedState(const QString &path) const;
    // A job writes the file from now until release.
    void hold(const QString &path);
    void release(const QString &path);
    std::function<QVector<HeldFile>(Host &)> heldFiles;

    // ---- path texts ----
    // The comparison key of a path (upper case, no trailing backslash but a root's);
    // empty when it is no full path of a drive (C:\...).
    static QString keyOf(const QString &path);
    // The folder part of a path, without a trailing backslash except a root's; empty for a root.
    static QString parentOf(const QString &path);
    // Whether a name can stand in a path (no control characters, none of <>:"/\|?*).
    static bool validName(const QString &name);

private:
    QVector<QString> subtreeKeys(const QString &key) const; // the key and everything under it
    StoredDrive *writableDrive(const QString &path, Result &why);
    void take(StoredDrive &d, quint64 bytes);
    void give(const QString &path, quint64 bytes);

    struct Unplugged {
        StoredDrive drive;
        QVector<StoredFile> files; // with their paths as they were
    };
    struct DriveEvent {
        qint64 dueMs; // on the steady clock
        QString drive;
        bool plugIn;
        QString asDrive;
    };

    Host &m_host;
    std::vector<StoredDrive> m_drives;
    std::vector<PhysicalDisk> m_disks;
    std::vector<Unplugged> m_unplugged;
    std::vector<DriveEvent> m_events;
    QMap<QString, StoredFile> m_files; // by keyOf
};

// Fills the host's store from its lab entry ("fileStore", LabFile.h; the host's lock is taken).
void loadFileStoreFromJson(Host &host, const QJsonObject &entry);

} // namespace hostsim
