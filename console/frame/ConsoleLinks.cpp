/*
 * Reads the frame's two page addresses and its update tool path from the settings file found in
 * the standard configuration folders; a missing file or key leaves the built-in default in place.
 */
#include "console/frame/ConsoleLinks.h"

#include <QSettings>
#include <QStandardPaths>

TConsoleLinks TConsoleLinks::Load()
{
    TConsoleLinks links;
    const QString file = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                QStringLiteral("Zendrik/Corvana.ini"));
    if (file.isEmpty())
        return links;
    const QSettings s(file, QSettings::IniFormat);
    links.HomePage = s.value(QStringLiteral("Links/HomePage"), links.HomePage).toString();
    links.DonatePage = s.value(QStringLiteral("Links/DonatePage"), links.DonatePage).toString();
    links.UpdateTool = s.value(QStringLiteral("Links/UpdateTool"), links.UpdateTool).toString();
    return links;
}
