#pragma once
// The desktop's application entries (freedesktop .desktop files), the stand-in for the
// user's Start menu. Only entries of type Application that the desktop would show are read.
#include <QList>
#include <QString>
#include <QStringList>

namespace corvana {

struct DesktopEntry {
    QString id;       // desktop file id, e.g. "org.gnome.gedit.desktop"
    QString filePath;
    QString name;     // localised when the file has a name for the current locale
    QString iconName; // theme icon name or absolute path
    QString category; // the first main category of the entry, "Other" when it has none
    QStringList command; // program and arguments, field codes expanded
    bool terminal = false;
};

class DesktopEntries {
public:
    // The entries of the default application folders ($XDG_DATA_HOME and $XDG_DATA_DIRS),
    // an id found in an earlier folder hiding the same id in later ones; sorted by name.
    static QList<DesktopEntry> load();
    static QList<DesktopEntry> load(const QStringList &applicationDirs, const QString &currentDesktop);

    // An entry with an empty command when the file is not an application the desktop shows.
    static DesktopEntry parse(const QString &filePath, const QString &id, const QString &currentDesktop);

    // Splits an Exec value into program and arguments by the desktop entry rules (double
    // quotes, backslash escapes inside them) and expands the field codes for no files.
    static QStringList splitExec(const QString &exec, const QString &name, const QString &icon,
                                 const QString &filePath);
};

} // namespace corvana
