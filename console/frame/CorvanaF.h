#pragma once
// The outer frame, the program's main window: the tab control whose "Management" tab holds
// the main content form (console tabs are added beside it), the start panel of local tools,
// the main menu, the status bar and the application-wide hot key.
#include "console/frame/ConsoleLinks.h"
#include "console/frame/OwnedForms.h"
#include "console/widgets/ImageList.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolButton;
class TApplicationHotKey;
class TCorvanaMainF;
class TStartMenuButton;

class TCorvanaForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TCorvanaForm(QWidget *parent = nullptr);
    ~TCorvanaForm() override;

    QString Version; // copied from the splash window

    QTabWidget *HVTabsheetControl = nullptr;
    QWidget *HVTabSheet = nullptr; // "Management"
    QFrame *StartPanel = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *infoPanel = nullptr; // program information, 300 pixels
    QLabel *versionPanel = nullptr; // the installed version
    TApplicationHotKey *hotKey = nullptr; // Ctrl+Insert
    TImageList startButtonImages; // the start-menu button's pictures

    TStartMenuButton *startMenuButton = nullptr;
    QToolButton *powershellButton = nullptr;
    QToolButton *regeditButton = nullptr;
    QToolButton *notepadButton = nullptr;
    QToolButton *cmdButton = nullptr;
    QToolButton *logoffButton = nullptr;
    QToolButton *msInfoButton = nullptr;
    QToolButton *taskManagerButton = nullptr;
    QToolButton *settingsButton = nullptr;

    QMenu *SettingsPop = nullptr;
    QAction *regionalSettingsAction = nullptr;
    QAction *dateTimeAction = nullptr;
    QAction *displayAction = nullptr;
    QAction *iscsiAction = nullptr;
    QAction *mpioAction = nullptr;

    QMenu *applicationMenu = nullptr;
    QAction *checkForUpdatesAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *homepageAction = nullptr;
    QAction *donateAction = nullptr;
    QMenu *viewMenu = nullptr;
    QAction *showStartPanelAction = nullptr;

    TConsoleLinks Links;

    // Forms the frame owns (the console forms), freed first when it closes.
    TOwnedForms Components;

    // How the main content form is made; tests may put a form of their own in its place.
    using MainContentFactory = std::function<TCorvanaMainF *()>;
    static void SetMainContentFactory(MainContentFactory factory); // empty restores the default

    static QString GetEnvVarValue(const QString &VarName);

    void FormCreate();
    void FormClose();
    void onHotKey();

    void onLogoff(); // Logoff, after asking
    void onSettingsMenu(); // the settings popup
    void onCheckForUpdates();
    void onAbout();
    void onHomepage();
    void onDonate();
    void onViewMenu();
    void onShowStartPanel();

    // The update tool that the update check would start: below the program files folder
    // named by "PROGRAMFILES", else below the fixed one; empty when neither holds it.
    QString FindUpdateTool() const;
    static QString FixedProgramFilesFolder();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void placeOnItsScreen();
    QToolButton *addLauncher(const QString &name, const QString &caption, const QString &target,
                             const QString &parameters = {});
    QAction *addPopupLauncher(const QString &name, const QString &caption, const QString &target,
                              const QString &parameters);
    void shellOpen(const QString &target, const QString &parameters = {});
    void openAddress(const QString &address);

    bool m_closed = false;
    bool m_closeDeferred = false;
};

extern TCorvanaForm *CorvanaForm;
