/*
 * Serves registry values and files from the lab's local host. Each operation first asks host() for
 * it and, when there is none, gives up with an empty result, false or an error text; otherwise it
 * locks the host's mutex and works on the registry or the file store. Pointers found there are
 * used only while the lock is held, and callers get values, not pointers. Registry paths are all
 * looked up under reg::LocalMachine.
 */
#include "platform/hostsim/SimulatedLocalSide.h"

#include "platform/hostsim/Host.h"
#include "platform/hostsim/HostRegistry.h"
#include "platform/hostsim/Lab.h"

namespace hostsim {

namespace {

// Returns false so that a caller can set the text and leave in one statement; the text is dropped
// when error is null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

const char *resultText(FileStore::Result r)
{
    // There is no default label, so a compiler that checks switches can point out a new result
    // without a text.
    switch (r) {
    case FileStore::Result::Done: return "done";
    case FileStore::Result::AccessDenied: return "Access is denied.";
    case FileStore::Result::NotFound: return "The system cannot find the path specified.";
    case FileStore::Result::InvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case FileStore::Result::AlreadyExists: return "Cannot create a file when that file already exists.";
    case FileStore::Result::NotSameDrive: return "The system cannot move the file to a different disk drive.";
    case FileStore::Result::InUse:
        return "The process cannot access the file because it is being used by another process.";
    case FileStore::Result::NoSpace: return "There is not enough space on the disk.";
    case FileStore::Result::IntoItself: return "The destination is a subfolder of the source.";
    case FileStore::Result::NotAFolder: return "The directory name is invalid.";
    }
    return "failed";
}

} // namespace

// Held weakly, so that the process-wide local side does not keep the lab alive.
SimulatedLocalSide::SimulatedLocalSide(std::weak_ptr<Lab> lab) : m_lab(std::move(lab)) {}

std::shared_ptr<Host> SimulatedLocalSide::host() const
{
    // The lab is pinned just for this call, but the returned pointer keeps the host alive for the
    // rest of the operation.
    const auto lab = m_lab.lock();
    return lab ? lab->localHost() : nullptr;
}

std::optional<QStringList> SimulatedLocalSide::valueNames(const QString &keyPath) const
{
    const auto h = host();
    if (!h)
        return std::nullopt;
    // Declared after h, so the mutex is released before the host can be destroyed.
    std::lock_guard lock(h->mutex());
    const RegistryKey *k = h->registry().find(reg::LocalMachine, keyPath);
    if (!k)
        return std::nullopt;
    QStringList names;
    // The unnamed value is left out, so a key holding nothing else gives an empty list, whereas a
    // missing key gives nullopt.
    for (const RegistryValue &v : k->values)
        if (!v.name.isEmpty())
            names << v.name;
    return names;
}

std::optional<QString> SimulatedLocalSide::expandedString(const QString &keyPath, const QString &valueName) const
{
    const auto h = host();
    if (!h)
        return std::nullopt;
    std::lock_guard lock(h->mutex());
    const RegistryKey *k = h->registry().find(reg::LocalMachine, keyPath);
    const RegistryValue *v = k ? k->value(valueName) : nullptr;
    // A value of a type other than these two strings gives the same nullopt as a missing one.
    if (!v || (v->type != reg::Sz && v->type != reg::ExpandSz))
        return std::nullopt;
    return v->type == reg::ExpandSz ? expandEnvironment(*h, v->text) : v->text;
}

bool SimulatedLocalSide::setExpandedString(const QString &keyPath, const QString &valueName, const QString &value,
                                           QString *error)
{
    const auto h = host();
    if (!h)
        return fail(error, QStringLiteral("The local computer is not part of the lab."));
    if (keyPath.trimmed().isEmpty())
        return fail(error, QStringLiteral("The parameter is incorrect."));
    std::lock_guard lock(h->mutex());
    RegistryValue v;
    v.name = valueName;
    // The text is stored unexpanded and expandedString expands it at each read, so reading back
    // may give something other than what was set.
    v.type = reg::ExpandSz;
    v.text = value;
    h->registry().write(reg::LocalMachine, keyPath, std::move(v));
    return true;
}

bool SimulatedLocalSide::deleteValue(const QString &keyPath, const QString &valueName, QString *error)
{
    const auto h = host();
    if (!h)
        return fail(error, QStringLiteral("The local computer is not part of the lab."));
    std::lock_guard lock(h->mutex());
    RegistryKey *k = h->registry().find(reg::LocalMachine, keyPath);
    // A missing key and a missing value give the same error.
    if (!k || !k->removeValue(valueName))
        return fail(error, QStringLiteral("The system cannot find the file specified."));
    return true;
}

bool SimulatedLocalSide::fileExists(const QString &path) const
{
    const auto h = host();
    if (!h)
        return false;
    std::lock_guard lock(h->mutex());
    const StoredFile *f = h->files().find(path);
    return f && !f->folder;
}

std::optional<QByteArray> SimulatedLocalSide::readFile(const QString &path) const
{
    const auto h = host();
    if (!h)
        return std::nullopt;
    std::lock_guard lock(h->mutex());
    const StoredFile *f = h->files().find(path);
    // An empty file gives an empty array, which callers can tell from the nullopt of a missing
    // file or a folder.
    if (!f || f->folder)
        return std::nullopt;
    return f->content;
}

bool SimulatedLocalSide::replaceFile(const QString &path, const QByteArray &content, QString *error)
{
    const auto h = host();
    if (!h)
        return fail(error, QStringLiteral("The local computer is not part of the lab."));
    std::lock_guard lock(h->mutex());
    // Any result but Done becomes the error text; on success error is left untouched.
    const FileStore::Result r = h->files().writeContent(path, content);
    if (r != FileStore::Result::Done)
        return fail(error, QLatin1String(resultText(r)));
    return true;
}

void installLocalSide(const std::shared_ptr<Lab> &lab)
{
    corvana::LocalSide::setInstance(std::make_shared<SimulatedLocalSide>(lab));
}

} // namespace hostsim
