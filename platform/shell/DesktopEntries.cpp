/*
 * Reads .desktop files into a list of launchable commands sorted by name. load() walks the folders
 * in order, makes an id from the path below the folder and passes the first file with that id to
 * parse(). That collects the keys of the main group, applies the visibility tests and hands Exec
 * to splitExec(). An empty command is the sign of a rejected entry: parse() returns before setting
 * it, and load() drops the entry. Exec is unescaped twice, first as a plain string value and then
 * by its own quoting rules, so the order of the two passes matters.
 */
#include "platform/shell/DesktopEntries.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <algorithm>

namespace corvana {

namespace {
const char *const kMainCategories[] = {"AudioVideo", "Development", "Education", "Game",   "Graphics", "Network",
                                       "Office",     "Science",     "Settings",  "System", "Utility"};

// The escapes of string values: \s \n \t \r \\ (other backslashes stay for the Exec rules).
QString unescapeValue(const QString &v)
{
    QString out;
    out.reserve(v.size());
    // A single pass from left to right, so the output of one escape is not read as the start of
    // another: two backslashes and an n give a backslash and an n, not a line break. An unknown
    // pair such as \" keeps both characters, and a backslash at the very end stays.
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v.at(i + 1);
            if (n == QLatin1Char('s')) { out += QLatin1Char(' '); ++i; continue; }
            if (n == QLatin1Char('n')) { out += QLatin1Char('\n'); ++i; continue; }
            if (n == QLatin1Char('t')) { out += QLatin1Char('\t'); ++i; continue; }
            if (n == QLatin1Char('r')) { out += QLatin1Char('\r'); ++i; continue; }
            if (n == QLatin1Char('\\')) { out += QLatin1Char('\\'); ++i; continue; }
        }
        out += c;
    }
    return out;
}

// A closing semicolon adds no part: "GNOME;KDE;" gives GNOME and KDE.
QStringList listValue(const QString &v)
{
    QStringList parts = v.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &p : parts)
        p = p.trimmed();
    return parts;
}

// currentDesktop may name several desktops: "ubuntu:GNOME" matches a list holding "gnome". An
// empty list or an empty currentDesktop matches nothing, so without a known desktop OnlyShowIn
// rejects an entry and NotShowIn does not.
bool desktopMatches(const QStringList &desktops, const QString &currentDesktop)
{
    const QStringList current = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return std::any_of(desktops.begin(), desktops.end(),
                       [&](const QString &d) { return current.contains(d, Qt::CaseInsensitive); });
}

// Expands the field codes of one argument; returns false when the argument vanishes.
bool expandFieldCodes(const QString &arg, const QString &name, const QString &icon, const QString &filePath,
                      QStringList &out)
{
    // Only a %i that is the whole argument becomes two arguments; inside a longer one it expands
    // to nothing.
    if (arg == QLatin1String("%i")) {
        if (!icon.isEmpty())
            out << QStringLiteral("--icon") << icon;
        return false;
    }
    // With no files to pass, an argument that is just one of these codes must disappear; an empty
    // string in its place would reach the program as a file name.
    static const QSet<QString> fileCodes{"%f", "%F", "%u", "%U", "%d", "%D", "%n", "%N", "%v", "%m"};
    if (fileCodes.contains(arg))
        return false;
    QString r;
    for (qsizetype i = 0; i < arg.size(); ++i) {
        const QChar c = arg.at(i);
        // A percent sign at the very end has no code after it and is kept as it is.
        if (c != QLatin1Char('%') || i + 1 >= arg.size()) {
            r += c;
            continue;
        }
        // The increment consumes the code letter too. With the name Kate, "--title=%c" gives
        // "--title=Kate", "100%%" gives "100%" and "a%fb" gives "ab".
        const QChar code = arg.at(++i);
        if (code == QLatin1Char('%'))
            r += QLatin1Char('%');
        else if (code == QLatin1Char('c'))
            r += name;
        else if (code == QLatin1Char('k'))
            r += filePath;
        // every other code expands to nothing within an argument
    }
    out << r;
    return true;
}
} // namespace

QStringList DesktopEntries::splitExec(const QString &exec, const QString &name, const QString &icon,
                                      const QString &filePath)
{
    QStringList raw;
    QString cur;
    bool inQuotes = false;
    // Tells an empty quoted argument from no argument: a "" b gives three arguments, while several
    // blanks in a row add none.
    bool haveArg = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            // Within quotes a backslash escapes only the double quote, backquote, dollar sign and
            // backslash; before another character it is ordinary text.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()
                && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                cur += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                // The closing quote does not end the argument, only a blank or the end of the
                // value does: "a b"c gives the one argument a bc.
                inQuotes = false;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            haveArg = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (haveArg || !cur.isEmpty())
                raw << cur;
            cur.clear();
            haveArg = false;
        } else {
            cur += c;
        }
    }
    if (inQuotes)
        return {}; // an unterminated quote makes the whole value invalid
    // The last argument has no blank after it to push it out.
    if (haveArg || !cur.isEmpty())
        raw << cur;

    // Codes are expanded after splitting, so a name with blanks put in for %c stays within one
    // argument.
    QStringList out;
    for (const QString &a : raw)
        expandFieldCodes(a, name, icon, filePath, out);
    return out;
}

DesktopEntry DesktopEntries::parse(const QString &filePath, const QString &id, const QString &currentDesktop)
{
    DesktopEntry e;
    e.id = id;
    e.filePath = filePath;
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return e;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);

    const QLocale locale;
    const QString lang = locale.name();               // e.g. de_DE
    // For de_DE this is de, which lets Name[de] serve when the file has no Name[de_DE].
    const QString langOnly = lang.section(QLatin1Char('_'), 0, 0);
    QString nameFor[3]; // exact locale, language only, untranslated
    QString type, exec, tryExec;
    QStringList categories, onlyShowIn, notShowIn;
    bool hidden = false;
    bool inMain = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Other groups, such as the desktop actions, have Name and Exec keys of their own, which
        // would overwrite those of the entry if they were read.
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips a line without an equals sign and one with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Trimmed before unescaping, so a blank written as \s at either end of the value survives.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Name"))
            nameFor[2] = value;
        else if (key == QStringLiteral("Name[%1]").arg(lang))
            nameFor[0] = value;
        else if (key == QStringLiteral("Name[%1]").arg(langOnly))
            nameFor[1] = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("TryExec"))
            tryExec = value;
        else if (key == QLatin1String("Icon"))
            e.iconName = value;
        else if (key == QLatin1String("Categories"))
            categories = listValue(value);
        else if (key == QLatin1String("OnlyShowIn"))
            onlyShowIn = listValue(value);
        else if (key == QLatin1String("NotShowIn"))
            notShowIn = listValue(value);
        else if (key == QLatin1String("Terminal"))
            e.terminal = value == QLatin1String("true");
        else if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) && value == QLatin1String("true"))
            hidden = true;
    }
    // The first filled slot wins. Under de_DE, Name=Editor with Name[de]=Bearbeiter gives
    // Bearbeiter.
    for (const QString &n : nameFor) {
        if (!n.isEmpty()) {
            e.name = n;
            break;
        }
    }
    // Tested after the whole file is read, since keys may come in any order. This return and those
    // below leave the command empty, which marks the entry as rejected.
    if (type != QLatin1String("Application") || hidden || e.name.isEmpty() || exec.isEmpty())
        return e;
    if (!onlyShowIn.isEmpty() && !desktopMatches(onlyShowIn, currentDesktop))
        return e;
    if (desktopMatches(notShowIn, currentDesktop))
        return e;
    // A TryExec given as a bare name has to be found on PATH; an entry without the key passes.
    if (!tryExec.isEmpty() && QStandardPaths::findExecutable(tryExec).isEmpty()
        && !(tryExec.startsWith(QLatin1Char('/')) && QFile::exists(tryExec)))
        return e;

    // The order in the file decides, not that of the table, and case counts:
    // "GTK;Utility;Development;" gives Utility.
    e.category = QStringLiteral("Other");
    for (const QString &c : categories) {
        if (std::find(std::begin(kMainCategories), std::end(kMainCategories), c) != std::end(kMainCategories)) {
            e.category = c;
            break;
        }
    }
    // Needs the final name and icon for %c and %i. An Exec with an unterminated quote gives an
    // empty list, so such an entry is rejected as well.
    e.command = splitExec(exec, e.name, e.iconName, filePath);
    return e;
}

QList<DesktopEntry> DesktopEntries::load()
{
    // The user's own folder comes first in this list, which lets a user's file replace a system
    // one of the same id.
    return load(QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation),
                qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QList<DesktopEntry> DesktopEntries::load(const QStringList &applicationDirs, const QString &currentDesktop)
{
    QList<DesktopEntry> entries;
    QSet<QString> seen;
    for (const QString &dir : applicationDirs) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // The id is cut at the folder's length plus one for the slash, so the folder has to be
            // given without a trailing slash.
            const QString path = it.next();
            // Files in subfolders get ids with '-' for '/', e.g. kde4-kate.desktop.
            QString id = path.mid(dir.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Recorded before parsing and even when the entry is then rejected: a user's file with
            // Hidden=true thus also removes the system entry of the same id.
            seen.insert(id);
            DesktopEntry e = parse(path, id, currentDesktop);
            if (!e.command.isEmpty())
                entries << e;
        }
    }
    // Compares by the rules of the user's locale; entries with equal names have no fixed order
    // between them.
    std::sort(entries.begin(), entries.end(), [](const DesktopEntry &a, const DesktopEntry &b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return entries;
}

} // namespace corvana
