/*
 * Takes Windows paths apart and joins them purely as text, without asking a host whether they
 * exist, and builds the command line that makes a folder. folderCommandProblem must find nothing
 * before folderCommandLine is used, because the latter inserts the path as it stands.
 */
#include "filebrowser/RemotePaths.h"


#include <QStringList>

namespace filebrowser {

QString folderCommandProblem(const QString &path)
{
    for (const QChar c : path) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return QStringLiteral("a control character");
        if (QStringLiteral("\"%<>|?*").contains(c))
            return QStringLiteral("the character ") + c;
    }
    return {};
}

QString folderCommandLine(const QString &path)
{
    // For C:\New Folder this gives cmd /C "MD """C:\New Folder"""". cmd removes the outermost
    // pair, and the three quotes left on each side keep the space inside quotes.
    return QStringLiteral("cmd /C \"MD \"\"\"") + path + QStringLiteral("\"\"\"\"");
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('\\')) ? folder + name : folder + QLatin1Char('\\') + name;
}

QString lastComponent(const QString &path) { return path.section(QLatin1Char('\\'), -1); }

QString folderPartOf(const QString &path)
{
    // The backslash is kept: C:\VMs\a.iso gives C:\VMs\, while C: gives an empty text.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

bool isWithin(const QString &path, const QString &folder)
{
    auto parts = [](const QString &p) {
        QStringList r = p.split(QLatin1Char('\\'));
        while (r.size() > 1 && r.last().isEmpty())
            r.removeLast();
        return r;
    };
    const QStringList inner = parts(path);
    const QStringList outer = parts(folder);
    if (outer.isEmpty() || inner.size() < outer.size())
        return false;
    for (int i = 0; i < outer.size(); ++i)
        if (inner.at(i).compare(outer.at(i), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

} // namespace filebrowser
