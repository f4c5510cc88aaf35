// root\CIMV2: the host's drives (Win32_LogicalDisk), files (CIM_DataFile) and folders
// (Win32_Directory, the rows of CIM_Directory), from its file store (FileStore.h).
//
// As the platform's provider does, the rows give Name, Drive, Path, FileName and
// Extension in lower case (c:\vms\web01.vhdx) while the store keeps the case a file was
// made with; comparisons ignore case either way. Where the documentation is silent: a
// drive's root (c:\) has an empty Path, so a folder's listing (Path="\") never holds the
// root itself; Delete takes a folder with everything in it; Copy of a folder copies it
// whole, CopyEx without Recursive the folder and its files.
#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/providers/TypedValues.h"

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::ObjectPath;
using wmi::WmiValue;

namespace {

// CIM_LogicalFile's method codes.
enum : quint32 {
    kSuccess = 0,
    kAccessDenied = 2,
    kUnspecifiedFailure = 8,
    kInvalidObject = 9,
    kAlreadyExists = 10,
    kNotSameDrive = 13,
    kSharingViolation = 15,
    kInvalidStartFile = 16,
    kInvalidParameter = 21,
};

// Folds the store's results into the fewer codes a method can return. NotFound, InvalidName and
// NotAFolder all become kInvalidObject (9), so a caller cannot tell them apart, and NoSpace shares
// kUnspecifiedFailure (8) with the fallback after the switch. The switch has no default; a new
// store result without a case of its own ends in that fallback.
quint32 codeOf(FileStore::Result r)
{
    switch (r) {
    case FileStore::Result::Done: return kSuccess;
    case FileStore::Result::AccessDenied: return kAccessDenied;
    case FileStore::Result::NoSpace: return kUnspecifiedFailure;
    case FileStore::Result::NotFound:
    case FileStore::Result::InvalidName:
    case FileStore::Result::NotAFolder: return kInvalidObject;
    case FileStore::Result::AlreadyExists: return kAlreadyExists;
    case FileStore::Result::NotSameDrive: return kNotSameDrive;
    case FileStore::Result::InUse: return kSharingViolation;
    case FileStore::Result::IntoItself: return kInvalidParameter;
    }
    return kUnspecifiedFailure;
}

// The type a host's registry gives an extension; "<EXT> File" for one it does not know.
QString fileTypeOf(const QString &extension)
{
    // Keys must be lower case and without the dot, because the lookup below lowers the extension
    // before it searches.
    static const QHash<QString, QString> known{
        {QStringLiteral("iso"), QStringLiteral("Disc Image File")},
        {QStringLiteral("vhd"), QStringLiteral("Hard Disk Image File")},
        {QStringLiteral("vhdx"), QStringLiteral("Hard Disk Image File")},
        {QStringLiteral("txt"), QStringLiteral("Text Document")},
        {QStringLiteral("log"), QStringLiteral("Text Document")},
        {QStringLiteral("xml"), QStringLiteral("XML Document")},
        {QStringLiteral("ini"), QStringLiteral("Configuration settings")},
        {QStringLiteral("exe"), QStringLiteral("Application")},
        {QStringLiteral("dll"), QStringLiteral("Application extension")},
        {QStringLiteral("zip"), QStringLiteral("Compressed (zipped) Folder")},
    };
    if (extension.isEmpty())
        return QStringLiteral("File");
    // An extension missing from the table is shown in upper case, so avhdx gives "AVHDX File".
    return known.value(extension.toLower(), extension.toUpper() + QStringLiteral(" File"));
}

// An invalid time becomes a null that still carries the DateTime type. A valid one is written with
// the host's own UTC offset, so hosts with different offsets show the same moment as different
// text.
WmiValue when(const ProviderContext &ctx, const QDateTime &utc)
{
    if (!utc.isValid())
        return WmiValue::null(CimType::DateTime);
    return WmiValue::dateTime(cimDateTime(utc, ctx.host().os().utcOffsetMinutes));
}

ObjectData fileRow(const ProviderContext &ctx, const StoredFile &f)
{
    Host &h = ctx.host();
    ObjectData r = ctx.newInstance();
    const QString name = f.path.toLower();
    // A root has no leaf, which leaves its FileName and Extension empty as well.
    const QString leaf = f.isRoot() ? QString() : f.name().toLower();
    // The last dot divides the leaf, so a.tar.gz gives FileName a.tar and Extension gz, and .ini
    // gives an empty FileName with Extension ini. Folders are split the same way: v2.0 has the
    // Extension 0.
    const int dot = int(leaf.lastIndexOf(QLatin1Char('.')));
    const QString extension = dot < 0 ? QString() : leaf.mid(dot + 1);
    set(r, QStringLiteral("Name"), name);
    set(r, QStringLiteral("Caption"), name);
    set(r, QStringLiteral("Description"), name);
    set(r, QStringLiteral("Status"), QStringLiteral("OK"));
    set(r, QStringLiteral("Drive"), name.left(2));
    set(r, QStringLiteral("Path"), f.isRoot() ? QString() : name.mid(2, name.size() - 2 - leaf.size()));
    set(r, QStringLiteral("FileName"), dot < 0 ? leaf : leaf.left(dot));
    set(r, QStringLiteral("Extension"), extension);
    set(r, QStringLiteral("FileType"), f.folder ? QStringLiteral("File Folder") : fileTypeOf(extension));
    // FileSize is left unset on a folder instead of being given as 0.
    if (!f.folder)
        set(r, QStringLiteral("FileSize"), u64(f.size));
    set(r, QStringLiteral("CreationDate"), when(ctx, f.createdUtc));
    set(r, QStringLiteral("LastModified"), when(ctx, f.modifiedUtc));
    set(r, QStringLiteral("LastAccessed"), when(ctx, f.accessedUtc));
    set(r, QStringLiteral("InstallDate"), when(ctx, f.installUtc));
    set(r, QStringLiteral("Archive"), !f.folder);
    set(r, QStringLiteral("Compressed"), false);
    set(r, QStringLiteral("Encrypted"), false);
    set(r, QStringLiteral("Hidden"), f.hidden);
    set(r, QStringLiteral("System"), f.system);
    set(r, QStringLiteral("Readable"), true);
    set(r, QStringLiteral("Writeable"), !f.readOnly);
    set(r, QStringLiteral("AccessMask"), u32(0x1F01FF));
    set(r, QStringLiteral("CreationClassName"), ctx.cls().name);
    set(r, QStringLiteral("CSCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("CSName"), h.name());
    set(r, QStringLiteral("FSCreationClassName"), QStringLiteral("Win32_FileSystem"));
    // The lookup may yield no drive; FSName is then an empty string and the row is still made.
    const StoredDrive *d = h.files().drive(f.path);
    set(r, QStringLiteral("FSName"), d ? d->fileSystem : QString());
    return r;
}

// One walk over the whole store serves both classes. The folders flag selects the entries, so an
// entry appears under CIM_DataFile or under Win32_Directory, not under both.
void enumerateFiles(const ProviderContext &ctx, Rows &rows, bool folders)
{
    for (const StoredFile *f : ctx.host().files().all())
        if (f->folder == folders)
            rows.push_back(fileRow(ctx, *f));
}

// Fetches one row by its Name key and builds it with the same fileRow as the enumeration, so both
// ways of reading give equal rows.
std::optional<ObjectData> getFile(const ProviderContext &ctx, const ObjectPath &path, bool folders)
{
    const WmiValue name = pathKey(path, QStringLiteral("Name"));
    if (name.isNull())
        return std::nullopt;
    const StoredFile *f = ctx.host().files().find(name.toString());
    // The kind has to match too: a folder's path asked for as CIM_DataFile counts as not there, in
    // line with what enumerateFiles lists.
    if (!f || f->folder != folders)
        return std::nullopt;
    return fileRow(ctx, *f);
}

// Gives the path of the object a method was called on. It is the lower-case Name that fileRow
// wrote, which still finds the entry because the store ignores case. The refusal has to end the
// call, since self is dereferenced right after it.
QString selfPath(const MethodCall &call)
{
    const ObjectData *self = call.instance();
    if (!self)
        call.refuse(kInvalidObject); // a call on the class
    return self->value(QStringLiteral("Name")).toString();
}

// The destination of Copy, CopyEx and Rename: a full path.
QString destinationOf(const MethodCall &call)
{
    // Null, empty and blank names are refused. Trimming serves this test only; the store receives
    // the text as given, with any spaces around it.
    const WmiValue to = call.in(QStringLiteral("FileName"));
    if (to.isNull() || to.toString().trimmed().isEmpty())
        call.refuse(kInvalidParameter);
    return to.toString();
}

// Copy passes no depth and so uses the store's default, whereas copyEx chooses one. The source is
// read first, so a call on the class is refused with kInvalidObject before the destination is
// looked at.
void copyFile(MethodCall &call)
{
    const QString from = selfPath(call);
    call.returns(codeOf(call.host().files().copy(from, destinationOf(call))));
}

// The source, the destination and the optional start file are checked in this order, each with its
// own refusal code, and the store is not changed until all of them have passed.
void copyEx(MethodCall &call)
{
    FileStore &store = call.host().files();
    const QString from = selfPath(call);
    const QString to = destinationOf(call);
    const WmiValue start = call.in(QStringLiteral("StartFileName"));
    if (!start.isNull()) {
        // A restart after a stop: the file to begin with lies in what is copied.
        const QString key = FileStore::keyOf(start.toString());
        const QString self = FileStore::keyOf(from);
        // The start file must exist and be the source itself or lie below it. The added backslash
        // keeps neighbours with a longer name out: for the source c:\vms, c:\vms\web01.vhdx passes
        // and c:\vms2\a.txt does not.
        if (key.isEmpty() || !store.find(start.toString()) || !(key == self || key.startsWith(self + QLatin1Char('\\'))))
            call.refuse(kInvalidStartFile);
    }
    // A call that leaves Recursive out is treated like one that gives false, and copies with
    // FilesOnly.
    const bool recursive = call.given(QStringLiteral("Recursive")) && call.in(QStringLiteral("Recursive")).toBool();
    const quint32 code = codeOf(store.copy(from, to, recursive ? FileStore::Depth::Whole : FileStore::Depth::FilesOnly));
    // StopFileName is given only when the copy failed. It names the source as a whole, not an
    // entry inside it.
    if (code != kSuccess)
        call.out(QStringLiteral("StopFileName"), from);
    call.returns(code);
}

// The store decides whether the entry may go, and codeOf passes its reason on; an entry in use,
// for example, returns kSharingViolation (15).
void deleteFile(MethodCall &call)
{
    call.returns(codeOf(call.host().files().remove(selfPath(call))));
}

// The new name is a full path and not just a leaf, so it can point to another drive; the store's
// NotSameDrive result then returns 13.
void renameFile(MethodCall &call)
{
    const QString from = selfPath(call);
    call.returns(codeOf(call.host().files().rename(from, destinationOf(call))));
}

// Fills the row in two parts: first what belongs to the drive itself, then, only if a medium is
// present, what belongs to the volume on it.
ObjectData diskRow(const ProviderContext &ctx, const StoredDrive &d)
{
    ObjectData r = ctx.newInstance();
    // A drive without a size counts as having no medium, such as an empty CD-ROM drive. The early
    // return below depends on this flag, and it is what allows *d.size to be read further down.
    const bool medium = d.size.has_value();
    set(r, QStringLiteral("DeviceID"), d.name);
    set(r, QStringLiteral("Name"), d.name);
    set(r, QStringLiteral("Caption"), d.name);
    QString description;
    // Zero stands for no media type and leaves the property unset, as happens for network drives
    // and unknown types.
    quint32 mediaType = 0;
    switch (d.driveType) {
    case 2: description = QStringLiteral("Removable Disk"); mediaType = 11; break;
    case 3: description = QStringLiteral("Local Fixed Disk"); mediaType = 12; break;
    case 4: description = QStringLiteral("Network Connection"); break;
    case 5: description = QStringLiteral("CD-ROM Disc"); mediaType = 11; break;
    // Only the text falls back here; DriveType still shows the number the store holds.
    default: description = QStringLiteral("Unknown"); break;
    }
    set(r, QStringLiteral("Description"), description);
    set(r, QStringLiteral("DriveType"), u32(d.driveType));
    if (mediaType)
        set(r, QStringLiteral("MediaType"), u32(mediaType));
    set(r, QStringLiteral("CreationClassName"), QStringLiteral("Win32_LogicalDisk"));
    set(r, QStringLiteral("SystemCreationClassName"), QStringLiteral("Win32_ComputerSystem"));
    set(r, QStringLiteral("SystemName"), ctx.host().name());
    if (!medium)
        return r;
    // Quota support and file compression both follow from the file system: NTFS in any case has
    // them, and any other name gives false for both.
    const bool ntfs = d.fileSystem.compare(QLatin1String("NTFS"), Qt::CaseInsensitive) == 0;
    set(r, QStringLiteral("Size"), u64(*d.size));
    set(r, QStringLiteral("FreeSpace"), u64(d.freeSpace.value_or(0)));
    set(r, QStringLiteral("FileSystem"), d.fileSystem);
    set(r, QStringLiteral("VolumeName"), d.volumeName);
    if (!d.serialNumber.isEmpty()) // a volume without one shows NULL
        set(r, QStringLiteral("VolumeSerialNumber"), d.serialNumber);
    set(r, QStringLiteral("Compressed"), false);
    set(r, QStringLiteral("SupportsDiskQuotas"), ntfs);
    set(r, QStringLiteral("SupportsFileBasedCompression"), ntfs);
    set(r, QStringLiteral("QuotasDisabled"), true);
    set(r, QStringLiteral("QuotasIncomplete"), false);
    set(r, QStringLiteral("QuotasRebuilding"), false);
    set(r, QStringLiteral("VolumeDirty"), false);
    set(r, QStringLiteral("MaximumComponentLength"), u32(255));
    set(r, QStringLiteral("Access"), u16(0));
    return r;
}

} // namespace

void bindFileClasses(Bindings &b)
{
    b.bind(QStringLiteral("Win32_LogicalDisk"))
        .enumerate([](const ProviderContext &ctx, Rows &rows) {
            for (const StoredDrive &d : ctx.host().files().drives())
                rows.push_back(diskRow(ctx, d));
        });
    // The two file classes share all their handlers. The flag is captured by value because the
    // handlers run after this loop has ended, when a reference to its variable would dangle.
    for (const bool folders : {false, true}) {
        b.bind(folders ? QStringLiteral("Win32_Directory") : QStringLiteral("CIM_DataFile"))
            .enumerate([folders](const ProviderContext &ctx, Rows &rows) { enumerateFiles(ctx, rows, folders); })
            .onGet([folders](const ProviderContext &ctx, const ObjectPath &path) { return getFile(ctx, path, folders); })
            .onMethod(QStringLiteral("Copy"), copyFile)
            .onMethod(QStringLiteral("CopyEx"), copyEx)
            .onMethod(QStringLiteral("Delete"), deleteFile)
            .onMethod(QStringLiteral("Rename"), renameFile);
    }
}

} // namespace hostsim
