#pragma once
// The addresses and the update tool the outer frame opens. They are settings: values stored
// in "Zendrik/Corvana.ini" in the user's configuration folder, group "Links" (keys
// HomePage, DonatePage, UpdateTool), override these defaults; reading stores nothing.
#include <QString>

struct TConsoleLinks {
    QString HomePage = QStringLiteral("https://www.zendrik.example/");
    QString DonatePage = QStringLiteral("https://www.zendrik.example/donate");
    // Below the program files folder.
    QString UpdateTool = QStringLiteral("Zendrik/Updater/corvana-update");

    static TConsoleLinks Load();
};
