/*
 * Offers the desktop's applications in a popup menu and starts the one chosen. Each opening asks
 * the entry source again and rebuilds the menu, so newly installed programs appear without a
 * restart. Entries are grouped under readable captions, and a chosen entry goes to the shell
 * launcher, inside a terminal window if it needs one.
 */
#include "console/frame/StartMenuButton.h"

#include "platform/shell/ShellLauncher.h"

#include <QFileInfo>
#include <QMap>
#include <QMenu>
#include <QStandardPaths>

namespace {
QString categoryCaption(const QString &category)
{
    // The doubled ampersand shows as a single one, since a menu takes a lone one as a shortcut
    // mark. A category not in the table is used as its own caption.
    static const QMap<QString, QString> captions{
        {"AudioVideo", "Sound && Video"}, {"Development", "Programming"}, {"Education", "Education"},
        {"Game", "Games"},               {"Graphics", "Graphics"},       {"Network", "Internet"},
        {"Office", "Office"},            {"Science", "Science"},         {"Settings", "Settings"},
        {"System", "System Tools"},      {"Utility", "Accessories"},     {"Other", "Other"}};
    return captions.value(category, category);
}

QIcon entryIcon(const QString &name)
{
    if (name.isEmpty())
        return {};
    // An absolute path is loaded as a picture file; other names are looked up in the icon theme.
    if (QFileInfo(name).isAbsolute())
        return QIcon(name);
    return QIcon::fromTheme(name);
}
} // namespace

TStartMenuButton::TStartMenuButton(QWidget *parent)
    : QToolButton(parent), m_source([] { return corvana::DesktopEntries::load(); })
{
    setObjectName(QStringLiteral("startMenuButton"));
    setAutoRaise(true);
    setToolTip(QStringLiteral("Applications"));
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_menu = new QMenu(this);
    // aboutToShow comes before the menu is displayed, so it can still be filled at that point.
    connect(m_menu, &QMenu::aboutToShow, this, &TStartMenuButton::fillMenu);
    setMenu(m_menu);
}

void TStartMenuButton::SetImages(const TImageList &images)
{
    QIcon icon;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active})
        icon.addPixmap(images.Pixmap(mode == QIcon::Normal ? 0 : 1), mode);
    setIcon(icon);
    setIconSize(images.Size);
}

void TStartMenuButton::fillMenu()
{
    m_menu->clear();
    // Keyed by caption, so the submenus are sorted by the text shown: "Utility" comes first as
    // "Accessories", ahead of "Games".
    QMap<QString, QList<corvana::DesktopEntry>> byCategory;
    for (const auto &e : m_source())
        byCategory[categoryCaption(e.category)].append(e);
    if (byCategory.isEmpty()) {
        // A disabled line keeps the popup from being empty.
        m_menu->addAction(QStringLiteral("(no applications)"))->setEnabled(false);
        return;
    }
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it) {
        QMenu *sub = m_menu->addMenu(it.key());
        for (const auto &e : it.value()) {
            QString caption = e.name;
            // Keeps ampersands in names visible: "Cut & Join" becomes "Cut && Join" and is
            // displayed as written.
            caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction *a = sub->addAction(entryIcon(e.iconName), caption);
            // The entry is captured by value, because the map it comes from is gone when this
            // method returns.
            connect(a, &QAction::triggered, this, [e] { Open(e); });
        }
    }
}

bool TStartMenuButton::Open(const corvana::DesktopEntry &entry)
{
    // The program name is the first item of the command, so an empty list has nothing to start.
    if (entry.command.isEmpty())
        return false;
    const auto launcher = corvana::ShellLauncher::instance();
    if (entry.terminal) {
        // A terminal program gets a terminal window of its own.
        return launcher->startProgram(QStringLiteral("x-terminal-emulator"),
                                      QStringList{QStringLiteral("-e")} + entry.command);
    }
    // The first item is the program and the rest are its arguments: {"edit", "-n", "a.txt"} starts
    // "edit" with "-n" and "a.txt". With the terminal flag, the whole list follows "-e" instead.
    return launcher->startProgram(entry.command.first(), entry.command.mid(1));
}
