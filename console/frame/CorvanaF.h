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
    QLabel *StatusPanel0 = nullptr; // program information, 300 pixels
    QLabel *StatusPanel1 = nullptr; // the installed version
    TApplicationHotKey *JvApplicationHotKey1 = nullptr; // Ctrl+Insert
    TImageList ImageList1; // the start-menu button's pictures

    TStartMenuButton *JvStartMenuButton1 = nullptr;
    QToolButton *SpeedButton1 = nullptr; // Powershell
    QToolButton *SpeedButton2 = nullptr; // Regedit
    QToolButton *SpeedButton3 = nullptr; // Notepad
    QToolButton *SpeedButton4 = nullptr; // CMD
    QToolButton *SpeedButton5 = nullptr; // Logoff
    QToolButton *SpeedButton6 = nullptr; // MS Info
    QToolButton *SpeedButton7 = nullptr; // Taskmanager
    QToolButton *SpeedButton8 = nullptr; // Settings

    QMenu *SettingsPop = nullptr;
    QAction *Regionalsettings1 = nullptr;
    QAction *DateTime1 = nullptr;
    QAction *Display1 = nullptr;
    QAction *ISCSI1 = nullptr;
    QAction *MPIO1 = nullptr;

    QMenu *Application1 = nullptr;
    QAction *Checkforupdates1 = nullptr;
    QAction *About1 = nullptr;
    QAction *Homepage1 = nullptr;
    QAction *Donate1 = nullptr;
    QMenu *View1 = nullptr;
    QAction *ShowStartpanel1 = nullptr;

    TConsoleLinks Links;

    // Forms the frame owns (the console forms), freed first when it closes.
    TOwnedForms Components;

    // How the main content form is made; tests may put a form of their own in its place.
    using MainContentFactory = std::function<TCorvanaMainF *()>;
    static void SetMainContentFactory(MainContentFactory factory); // empty restores the default

    static QString GetEnvVarValue(const QString &VarName);

    void FormCreate();
    void FormClose();
    void JvApplicationHotKey1HotKey();

    void SpeedButton5Click(); // Logoff, after asking
    void SpeedButton8Click(); // the settings popup
    void Checkforupdates1Click();
    void About1Click();
    void Homepage1Click();
    void Donate1Click();
    void View1Click();
    void ShowStartpanel1Click();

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
