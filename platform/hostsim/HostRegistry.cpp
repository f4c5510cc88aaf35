/*
 * Holds a host's registry as a tree of keys under five fixed hive roots and fills it from the
 * host's entry of the lab file. Lookups split a path into parts and walk down one key at a time;
 * writing goes through the creating walk, so a value's key need not exist beforehand. The two
 * loaders take the host's lock themselves, while the store's own methods take none and rely on
 * their caller holding it. Beside the tree stand two text helpers, one replacing environment
 * references from the host's facts and one picking the folder out of a command line, and the
 * loader of the service settings.
 */
#include "platform/hostsim/HostRegistry.h"

#include "platform/hostsim/Host.h"

#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Exception.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace hostsim {

namespace reg {
std::optional<Hive> hiveOfName(const QString &name)
{
    const QString n = name.toUpper();
    if (n == QLatin1String("HKEY_LOCAL_MACHINE") || n == QLatin1String("HKLM"))
        return LocalMachine;
    if (n == QLatin1String("HKEY_CURRENT_USER") || n == QLatin1String("HKCU"))
        return CurrentUser;
    if (n == QLatin1String("HKEY_CLASSES_ROOT") || n == QLatin1String("HKCR"))
        return ClassesRoot;
    if (n == QLatin1String("HKEY_USERS") || n == QLatin1String("HKU"))
        return Users;
    if (n == QLatin1String("HKEY_CURRENT_CONFIG") || n == QLatin1String("HKCC"))
        return CurrentConfig;
    return std::nullopt;
}
} // namespace reg

namespace {
QStringList partsOf(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (QString &p : parts)
        p = p.trimmed();
    // Trimming can leave a part that held only spaces empty, after the split has already skipped
    // the empty ones.
    parts.removeAll(QString());
    return parts;
}

// The hive numbers have a gap (2147483651 is followed by 2147483653), so they are mapped to array
// slots one by one. A number that is no hive gives -1, which hiveRoot turns into null.
int slotOf(reg::Hive hive)
{
    switch (hive) {
    case reg::ClassesRoot: return 0;
    case reg::CurrentUser: return 1;
    case reg::LocalMachine: return 2;
    case reg::Users: return 3;
    case reg::CurrentConfig: return 4;
    }
    return -1;
}
} // namespace

// Each key is owned through its own unique_ptr, so the returned pointer stays valid when siblings
// are added and the vector grows.
RegistryKey *RegistryKey::subkey(const QString &n) const
{
    for (const auto &k : subkeys)
        if (k->name.compare(n, Qt::CaseInsensitive) == 0)
            return k.get();
    return nullptr;
}

// The pointer leads into the values vector: adding or removing a value of this key can invalidate
// it, so don't hold it across a write.
RegistryValue *RegistryKey::value(const QString &n)
{
    for (RegistryValue &v : values)
        if (v.name.compare(n, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

const RegistryValue *RegistryKey::value(const QString &n) const
{
    // Casting const away is sound because the other overload only searches and changes nothing.
    return const_cast<RegistryKey *>(this)->value(n);
}

bool RegistryKey::removeValue(const QString &n)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it->name.compare(n, Qt::CaseInsensitive) == 0) {
            values.erase(it);
            return true;
        }
    return false;
}

RegistryStore::RegistryStore()
{
    // With every root made here, hiveRoot returns null only for a number that is no hive.
    for (auto &h : m_hives)
        h = std::make_unique<RegistryKey>();
}

RegistryKey *RegistryStore::hiveRoot(reg::Hive hive) const
{
    const int i = slotOf(hive);
    return i < 0 ? nullptr : m_hives[i].get();
}

RegistryKey *RegistryStore::find(reg::Hive hive, const QString &path) const
{
    RegistryKey *k = hiveRoot(hive);
    for (const QString &p : partsOf(path)) {
        // Catches an unknown hive on the first pass and a missing key on later ones; a last part
        // that is missing falls out of the loop as null.
        if (!k)
            return nullptr;
        k = k->subkey(p);
    }
    return k;
}

RegistryKey &RegistryStore::create(reg::Hive hive, const QString &path)
{
    RegistryKey *k = hiveRoot(hive);
    if (!k)
        throw corvana::Exception(QStringLiteral("no such hive"));
    for (const QString &p : partsOf(path)) {
        RegistryKey *next = k->subkey(p);
        if (!next) {
            k->subkeys.push_back(std::make_unique<RegistryKey>());
            next = k->subkeys.back().get();
            // The name is set only on a new key, so a later path in other case finds the key and
            // leaves its spelling alone.
            next->name = p;
        }
        k = next;
    }
    return *k;
}

void RegistryStore::write(reg::Hive hive, const QString &path, RegistryValue value)
{
    RegistryKey &k = create(hive, path);
    // An existing value is replaced whole, type and spelling of the name included, so no data of
    // the old type lingers. It keeps its place in the order.
    if (RegistryValue *old = k.value(value.name))
        *old = std::move(value);
    else
        k.values.push_back(std::move(value));
}

// Works in one pass from left to right: text put in for a reference is not searched for further
// references. Names match without regard to case.
QString expandEnvironment(Host &host, const QString &text)
{
    const OsFacts &os = host.os();
    const QString drive = os.systemDrive;
    const QList<QPair<QString, QString>> vars = {
        {QStringLiteral("SystemRoot"), os.windowsDirectory},
        {QStringLiteral("windir"), os.windowsDirectory},
        {QStringLiteral("SystemDrive"), drive},
        {QStringLiteral("ProgramFiles"), drive + QStringLiteral("\\Program Files")},
        {QStringLiteral("ProgramData"), drive + QStringLiteral("\\ProgramData")},
        {QStringLiteral("ALLUSERSPROFILE"), drive + QStringLiteral("\\ProgramData")},
        {QStringLiteral("PUBLIC"), drive + QStringLiteral("\\Users\\Public")},
        {QStringLiteral("COMPUTERNAME"), host.name()},
    };
    QString out;
    int i = 0;
    while (i < text.size()) {
        const int open = int(text.indexOf(QLatin1Char('%'), i));
        if (open < 0)
            break;
        const int close = int(text.indexOf(QLatin1Char('%'), open + 1));
        if (close < 0)
            break;
        out += text.mid(i, open - i);
        const QString name = text.mid(open + 1, close - open - 1);
        bool known = false;
        for (const auto &v : vars)
            if (v.first.compare(name, Qt::CaseInsensitive) == 0) {
                out += v.second;
                known = true;
                break;
            }
        if (known) {
            i = close + 1;
        } else {
            // Not defined: the reference stays, and its closing sign may open the next one.
            out += text.mid(open, close - open);
            // For "%foo%windir%" the first pair spans 0 to 4; "%foo" is copied and the scan
            // resumes at 4, where "%windir%" is found, giving "%fooC:\Windows" with the default
            // facts.
            i = close;
        }
    }
    // Copies what follows the last reference, including a percent sign without a partner, on which
    // the loop stopped.
    out += text.mid(i);
    return out;
}

std::optional<QString> folderOfMdCommand(const QString &commandLine)
{
    static const QRegularExpression md(QString::fromLatin1(R"re(^\s*cmd(?:\.exe)?\s+/c\s+"MD\s+"""(.+)""""\s*$)re"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = md.match(commandLine);
    // The greedy group can take in quotes, as when five instead of four close the line; such a
    // match is refused. cmd /C "MD """C:\Data"""" yields C:\Data.
    if (!m.hasMatch() || m.captured(1).contains(QLatin1Char('"')))
        return std::nullopt;
    return m.captured(1);
}

namespace {
[[noreturn]] void bad(const QString &what)
{
    throw corvana::Exception(QStringLiteral("lab file: registry: ") + what);
}

// A plain text keeps the default type REG_SZ, and so does an object without "type". A "value" of
// the wrong JSON kind is not refused but read as empty text, zero or an empty list, following Qt's
// conversions.
RegistryValue valueOfJson(const QString &name, const QJsonValue &v)
{
    RegistryValue r;
    r.name = name;
    if (v.isString()) {
        r.text = v.toString();
        return r;
    }
    if (!v.isObject())
        bad(QStringLiteral("value \"%1\" is neither a text nor an object").arg(name));
    const QJsonObject o = v.toObject();
    const QString type = o.value(QLatin1String("type")).toString(QStringLiteral("REG_SZ")).toUpper();
    const QJsonValue value = o.value(QLatin1String("value"));
    if (type == QLatin1String("REG_SZ") || type == QLatin1String("REG_EXPAND_SZ")) {
        r.type = type == QLatin1String("REG_SZ") ? reg::Sz : reg::ExpandSz;
        r.text = value.toString();
    } else if (type == QLatin1String("REG_DWORD") || type == QLatin1String("REG_QWORD")) {
        r.type = type == QLatin1String("REG_DWORD") ? reg::DWord : reg::QWord;
        r.number = quint64(value.toDouble());
    } else if (type == QLatin1String("REG_MULTI_SZ")) {
        r.type = reg::MultiSz;
        for (const QJsonValue &t : value.toArray())
            r.texts << t.toString();
    } else if (type == QLatin1String("REG_BINARY")) {
        r.type = reg::Binary;
        for (const QJsonValue &b : value.toArray())
            r.bytes.append(char(b.toInt()));
    } else {
        bad(QStringLiteral("unknown type ") + type);
    }
    return r;
}
} // namespace

// A missing or null entry leaves the registry untouched. A bad entry throws midway, and the keys
// and values written before it remain.
void loadRegistryFromJson(Host &host, const QJsonObject &entry)
{
    const QJsonValue registry = entry.value(QLatin1String("registry"));
    if (registry.isUndefined() || registry.isNull())
        return;
    if (!registry.isObject())
        bad(QStringLiteral("not an object"));
    std::lock_guard lock(host.mutex());
    const QJsonObject keys = registry.toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const QString full = it.key();
        // "HKLM\SOFTWARE\Empty" splits into the hive "HKLM" and the path "SOFTWARE\Empty"; a hive
        // name alone leaves an empty path, so its values land on the root.
        const auto hive = reg::hiveOfName(full.section(QLatin1Char('\\'), 0, 0));
        if (!hive)
            bad(QStringLiteral("\"%1\" does not start with a hive").arg(full));
        const QString path = full.section(QLatin1Char('\\'), 1);
        if (!it.value().isObject())
            bad(QStringLiteral("\"%1\" is not an object of values").arg(full));
        // Made before the values are read, so that a key with an empty object exists too.
        host.registry().create(*hive, path);
        const QJsonObject values = it.value().toObject();
        for (auto v = values.begin(); v != values.end(); ++v)
            host.registry().write(*hive, path, valueOfJson(v.key(), v.value()));
    }
}

} // namespace hostsim

namespace hostsim {

void loadServiceSettingsFromJson(Host &host, const QJsonObject &entry)
{
    const QJsonValue v = entry.value(QLatin1String("hyperVSettings"));
    if (v.isUndefined() || v.isNull())
        return;
    if (!v.isObject())
        throw corvana::Exception(QStringLiteral("lab file: hyperVSettings is not an object"));
    const QJsonObject o = v.toObject();
    std::lock_guard lock(host.mutex());
    ServiceSettings &s = host.hyperV().serviceSettings;
    // Tells three cases apart: a key left out keeps the default, an explicit null clears the
    // field, and anything else sets it, with a value that is no text becoming an empty string.
    auto take = [&o](const char *key, std::optional<QString> &field) {
        const QJsonValue f = o.value(QLatin1String(key));
        if (f.isUndefined())
            return;
        field = f.isNull() ? std::nullopt : std::optional<QString>(f.toString());
    };
    take("defaultExternalDataRoot", s.defaultExternalDataRoot);
    take("defaultVirtualHardDiskPath", s.defaultVirtualHardDiskPath);
}

} // namespace hostsim
