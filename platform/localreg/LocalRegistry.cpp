/*
 * Looks up string values in INI files and writes single values into one. A lookup walks the files
 * in order and stops at the first that has the key's section; a write loads the whole file as
 * lines, edits them in memory and swaps the file. Both compare keys through normalisedKey(), so a
 * written key is found again whatever its case or slashes. The shared instance lives in slot(),
 * used under g_registryMutex; that mutex does not cover the file work.
 */
#include "platform/localreg/LocalRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <mutex>

namespace corvana {

namespace {
std::mutex g_registryMutex;
// Hold g_registryMutex for as long as the returned reference is used.
std::shared_ptr<LocalRegistry> &slot()
{
    static std::shared_ptr<LocalRegistry> r = std::make_shared<IniRegistry>();
    return r;
}

// Gives both sides of a comparison one form: "/SOFTWARE/Zendrik/" becomes "software\zendrik".
// Doubled separators inside the path are kept, so they still make a different key.
QString normalisedKey(QString path)
{
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.toCaseFolded();
}

// Looks for the key's section in one file; nullopt when the file lacks the key.
std::optional<LocalRegistry::StringRead> readFromFile(const QString &file, const QString &key,
                                                      const QString &valueName)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    const QString wantedValue = valueName.toCaseFolded();
    bool inKey = false;
    std::optional<LocalRegistry::StringRead> found;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inKey = normalisedKey(line.mid(1, line.size() - 2).trimmed()) == key;
            // A repeated header of the same key must not reset what an earlier section gave, hence
            // the check on found.
            if (inKey && !found)
                found = LocalRegistry::StringRead{true, std::nullopt};
            continue;
        }
        if (!inKey)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Drops lines with no "=" and lines with an empty name. Only the first "=" splits, so
        // "A=b=c" gives the value "b=c".
        if (eq <= 0)
            continue;
        // There is no early exit, so the last duplicate wins. found is set here because inKey only
        // becomes true together with it.
        if (line.left(eq).trimmed().toCaseFolded() == wantedValue)
            found->value = line.mid(eq + 1).trimmed();
    }
    return found;
}
} // namespace

std::shared_ptr<LocalRegistry> LocalRegistry::instance()
{
    std::lock_guard lock(g_registryMutex);
    return slot();
}

void LocalRegistry::setInstance(std::shared_ptr<LocalRegistry> registry)
{
    std::lock_guard lock(g_registryMutex);
    slot() = registry ? std::move(registry) : std::make_shared<IniRegistry>();
}

IniRegistry::IniRegistry(QStringList files) : m_files(std::move(files)) {}

QStringList IniRegistry::defaultFiles()
{
    QStringList files;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files << dir + QStringLiteral("/Zendrik/local-registry.ini");
    return files;
}

QString IniRegistry::userFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Zendrik/local-registry.ini");
}

bool IniRegistry::writeString(const QString &file, const QString &keyPath, const QString &valueName,
                              const QString &value, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QStringList lines;
    // A missing file just leaves lines empty, but one that exists and cannot be read ends the
    // write here; going on would replace its content with the new entry alone.
    if (QFile in(file); in.exists()) {
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(in.errorString());
        QTextStream text(&in);
        text.setEncoding(QStringConverter::Utf8);
        while (!text.atEnd())
            lines << text.readLine();
    }
    const QString key = normalisedKey(keyPath);
    const QString wanted = valueName.toCaseFolded();
    const QString entry = valueName + QLatin1Char('=') + value;
    qsizetype section = -1; // the key's header line
    qsizetype sectionEnd = lines.size();
    // Finds the first section of the key and the header after it; sectionEnd stays at the end of
    // the file when no header follows.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (!line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']')))
            continue;
        if (section >= 0) {
            sectionEnd = i;
            break;
        }
        if (normalisedKey(line.mid(1, line.size() - 2).trimmed()) == key)
            section = i;
    }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + keyPath + QLatin1Char(']') << entry;
    } else {
        bool replaced = false;
        // Every duplicate is replaced, not just the first, because readFromFile() takes the last
        // one.
        for (qsizetype i = section + 1; i < sectionEnd; ++i) {
            const QString line = lines[i].trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0 && !line.startsWith(QLatin1Char(';')) && !line.startsWith(QLatin1Char('#'))
                && line.left(eq).trimmed().toCaseFolded() == wanted) {
                lines[i] = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            // Steps back over blank lines so the entry joins its section: with headers at 0 and 3,
            // a value at 1 and a blank at 2, it goes in at 2.
            qsizetype at = sectionEnd;
            while (at > section + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, entry);
        }
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return fail(QStringLiteral("The folder of \"%1\" cannot be made.").arg(file));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(out.errorString());
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // commit() also fails when an earlier write() did, so the result of write() needs no check of
    // its own. Until it succeeds the old file stays in place.
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

LocalRegistry::StringRead IniRegistry::readString(const QString &keyPath, const QString &valueName) const
{
    const QString key = normalisedKey(keyPath);
    for (const QString &file : m_files) {
        // A file that has the key but not the value still ends the search, with keyOpened true and
        // no value; later files are not asked.
        if (auto r = readFromFile(file, key, valueName))
            return *r;
    }
    return {};
}

} // namespace corvana
