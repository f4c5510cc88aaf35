/*
 * Builds the application's outer frame: a tab holding the main content form, a panel of program
 * launchers, the menus and the status bar. The constructor creates the controls in order and ends
 * with FormCreate, which makes the content form through a replaceable factory and registers it
 * with the application's forms. Launchers and menu entries start programs through the shared
 * ShellLauncher. Closing runs through closeEvent to FormClose, which frees the forms once; while a
 * handler is still waiting, the close is put off and tried again. The update check looks for its
 * tool only below known program folders and closes the frame after starting it.
 */
#include "console/frame/CorvanaF.h"

#include "console/dialogs/MessageDlg.h"
#include "console/frame/ApplicationHotKey.h"
#include "console/frame/SplashF.h"
#include "console/frame/StartMenuButton.h"
#include "console/main/CorvanaMainF.h"
#include "console/widgets/ConsoleImages.h"
#include "platform/runtime/Waits.h"
#include "platform/shell/ShellLauncher.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor, so it is null whenever no frame exists.
TCorvanaForm *CorvanaForm = nullptr;

namespace {
// A static inside the function is created on first use, so the factory can be set before any frame
// exists and from any file's start-up code.
TCorvanaForm::MainContentFactory &mainContentFactory()
{
    static TCorvanaForm::MainContentFactory f;
    return f;
}

// The path `relative` below `folder`, or empty when `folder` is not an absolute folder or
// the relative path would lead out of it.
QString below(const QString &folder, const QString &relative)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || relative.isEmpty() || QDir::isAbsolutePath(relative))
        return {};
    const QString base = QDir::cleanPath(folder);
    // Cleaning resolves ".." before the test: "/opt" with "../etc/x" becomes "/etc/x" and is
    // refused. The slash in the prefix matters too, as without it "../opt2/x" would pass as
    // "/opt2/x".
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + relative);
    if (!path.startsWith(base + QLatin1Char('/')))
        return {};
    return path;
}

// The file test is needed beside the execute test, because folders usually carry the execute
// permission as well.
bool isProgram(const QString &path)
{
    const QFileInfo fi(path);
    return !path.isEmpty() && fi.isFile() && fi.isExecutable();
}
} // namespace

// The order matters: addLauncher needs StartPanel with its layout, addPopupLauncher needs
// SettingsPop, and FormCreate needs the tab sheet and the status panels, so it comes last.
TCorvanaForm::TCorvanaForm(QWidget *parent) : QMainWindow(parent)
{
    CorvanaForm = this;
    setObjectName(QStringLiteral("CorvanaForm"));
    setWindowTitle(QStringLiteral("Zendrik Corvana"));
    Links = TConsoleLinks::Load();
    startButtonImages = ConsoleImages::StartButtonImages();

    auto *client = new QWidget(this);
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);

    HVTabsheetControl = new QTabWidget(client);
    HVTabsheetControl->setObjectName(QStringLiteral("HVTabsheetControl"));
    HVTabsheetControl->setDocumentMode(true);
    QFont tabFont = HVTabsheetControl->tabBar()->font();
    tabFont.setBold(true);
    HVTabsheetControl->tabBar()->setFont(tabFont);
    // Created without a parent; addTab hands it over to the tab control.
    HVTabSheet = new QWidget();
    HVTabSheet->setObjectName(QStringLiteral("HVTabSheet"));
    auto *sheetLayout = new QVBoxLayout(HVTabSheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    HVTabsheetControl->addTab(HVTabSheet, QStringLiteral("Management"));
    clientLayout->addWidget(HVTabsheetControl, 1);

    StartPanel = new QFrame(client);
    StartPanel->setObjectName(QStringLiteral("StartPanel"));
    StartPanel->setFixedHeight(38);
    StartPanel->setFrameShape(QFrame::StyledPanel);
    StartPanel->setFrameShadow(QFrame::Raised);
    auto *panelLayout = new QHBoxLayout(StartPanel);
    panelLayout->setContentsMargins(2, 0, 2, 0);
    panelLayout->setSpacing(0);
    clientLayout->addWidget(StartPanel);

    startMenuButton = new TStartMenuButton(StartPanel);
    startMenuButton->SetImages(startButtonImages);
    startMenuButton->setFixedSize(38, 36);
    panelLayout->addWidget(startMenuButton);
    powershellButton = addLauncher(QStringLiteral("powershellButton"),
                                   QStringLiteral("Powershell"), QStringLiteral("Powershell.exe"));
    regeditButton = addLauncher(QStringLiteral("regeditButton"),
                                QStringLiteral("Regedit"), QStringLiteral("Regedit.exe"));
    notepadButton = addLauncher(QStringLiteral("notepadButton"),
                                QStringLiteral("Notepad"), QStringLiteral("Notepad.exe"));
    cmdButton = addLauncher(QStringLiteral("cmdButton"), QStringLiteral("CMD"), QStringLiteral("cmd.exe"));
    // With an empty target addLauncher connects nothing; this button and the settings button get
    // their own handlers below.
    logoffButton = addLauncher(QStringLiteral("logoffButton"), QStringLiteral("Logoff"), {});
    msInfoButton = addLauncher(QStringLiteral("msInfoButton"),
                               QStringLiteral("MS Info"), QStringLiteral("MSinfo32.exe"));
    taskManagerButton = addLauncher(QStringLiteral("taskManagerButton"),
                                    QStringLiteral("Taskmanager"), QStringLiteral("Taskmgr.exe"));
    settingsButton = addLauncher(QStringLiteral("settingsButton"), QStringLiteral("Settings"), {});
    connect(logoffButton, &QToolButton::clicked, this, &TCorvanaForm::onLogoff);
    connect(settingsButton, &QToolButton::clicked, this, &TCorvanaForm::onSettingsMenu);
    panelLayout->addStretch(1);

    SettingsPop = new QMenu(this);
    SettingsPop->setObjectName(QStringLiteral("SettingsPop"));
    regionalSettingsAction = addPopupLauncher(QStringLiteral("regionalSettingsAction"),
                                              QStringLiteral("Regional settings"), QStringLiteral("control.exe"),
                                              QStringLiteral("intl.cpl"));
    // The doubled ampersand shows as a single one; one alone would mark a shortcut letter.
    dateTimeAction = addPopupLauncher(QStringLiteral("dateTimeAction"), QStringLiteral("Date && Time"),
                                      QStringLiteral("control.exe"), QStringLiteral("timedate.cpl"));
    displayAction = addPopupLauncher(QStringLiteral("displayAction"), QStringLiteral("Display"),
                                     QStringLiteral("control.exe"), QStringLiteral("Desk.cpl"));
    displayAction->setVisible(false);
    SettingsPop->addSeparator();
    iscsiAction = addPopupLauncher(QStringLiteral("iscsiAction"), QStringLiteral("ISCSI"),
                                   QStringLiteral("iscsicpl.exe"), {});
    mpioAction = addPopupLauncher(QStringLiteral("mpioAction"), QStringLiteral("MPIO"), QStringLiteral("mpiocpl.exe"), {});
    mpioAction->setVisible(false);

    applicationMenu = menuBar()->addMenu(QStringLiteral("Application"));
    applicationMenu->setObjectName(QStringLiteral("applicationMenu"));
    checkForUpdatesAction =
        applicationMenu->addAction(QStringLiteral("Check for updates"), this, &TCorvanaForm::onCheckForUpdates);
    aboutAction = applicationMenu->addAction(QStringLiteral("About"), this, &TCorvanaForm::onAbout);
    homepageAction = applicationMenu->addAction(QStringLiteral("Homepage"), this, &TCorvanaForm::onHomepage);
    donateAction = applicationMenu->addAction(QStringLiteral("Donate"), this, &TCorvanaForm::onDonate);
    viewMenu = menuBar()->addMenu(QStringLiteral("View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    connect(viewMenu, &QMenu::aboutToShow, this, &TCorvanaForm::onViewMenu);
    showStartPanelAction = viewMenu->addAction(QStringLiteral("Show Startpanel"));
    showStartPanelAction->setCheckable(true);
    showStartPanelAction->setChecked(true);
    // The triggered signal comes from the user's choice and not from setChecked, so onViewMenu can
    // update the mark without switching the panel.
    connect(showStartPanelAction, &QAction::triggered, this, &TCorvanaForm::onShowStartPanel);

    StatusBar = statusBar();
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    infoPanel = new QLabel(QStringLiteral("PrgInfo"), StatusBar);
    infoPanel->setFixedWidth(300);
    versionPanel = new QLabel(StatusBar);
    // The version text is longer than the panel's 100 pixels; it may widen, never narrow.
    versionPanel->setMinimumWidth(100);
    StatusBar->addWidget(infoPanel);
    StatusBar->addWidget(versionPanel);

    hotKey = new TApplicationHotKey(QKeySequence(Qt::CTRL | Qt::Key_Insert), this);
    connect(hotKey, &TApplicationHotKey::Pressed, this, &TCorvanaForm::onHotKey);

    setCentralWidget(client);
    // Called after the menus are filled, because the design height includes the menu bar's size
    // hint.
    placeOnItsScreen();

    FormCreate();
}

// Covers a frame destroyed without having been closed. The two pointers are cleared only if they
// still refer to this frame, so another one that has taken its place is left alone.
TCorvanaForm::~TCorvanaForm()
{
    if (!m_closed)
        FormClose();
    if (CorvanaForm == this)
        CorvanaForm = nullptr;
    if (ApplicationMainForm() == this)
        SetApplicationMainForm(nullptr);
}

void TCorvanaForm::placeOnItsScreen()
{
    // A share of the screen it opens on, so the tree shows more than a handful of rows; the
    // design size when that is larger and fits. A stored placement replaces it when the main
    // content form is first shown.
    const QSize design(884, 562 + menuBar()->sizeHint().height());
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) {
        resize(design);
        return;
    }
    const QRect area = s->availableGeometry();
    // Four fifths of the free area, at least the design size, at most the area itself. With 1920 x
    // 1040 free this gives 1536 x 832. With 1024 x 768 free, 819 is below the design width, so the
    // width becomes 884 and the height about 614.
    const QSize size =
        QSize(area.width() * 4 / 5, area.height() * 4 / 5).expandedTo(design).boundedTo(area.size());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
}

// Has to be called before the frame is constructed, since the constructor already uses the factory
// through FormCreate. An empty factory brings back the plain TCorvanaMainF.
void TCorvanaForm::SetMainContentFactory(MainContentFactory factory)
{
    mainContentFactory() = std::move(factory);
}

// An unset variable gives an empty string, which FindUpdateTool relies on to pass over that
// folder.
QString TCorvanaForm::GetEnvVarValue(const QString &VarName)
{
    return qEnvironmentVariable(VarName.toLocal8Bit().constData());
}

// Buttons appear in the panel in the order of these calls. The click handler keeps its own copies
// of target and parameters, so the arguments may be temporaries.
QToolButton *TCorvanaForm::addLauncher(const QString &name, const QString &caption, const QString &target,
                                       const QString &parameters)
{
    auto *b = new QToolButton(StartPanel);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    b->setMinimumWidth(64);
    if (!target.isEmpty())
        connect(b, &QToolButton::clicked, this, [this, target, parameters] { shellOpen(target, parameters); });
    StartPanel->layout()->addWidget(b);
    return b;
}

QAction *TCorvanaForm::addPopupLauncher(const QString &name, const QString &caption, const QString &target,
                                        const QString &parameters)
{
    QAction *a = SettingsPop->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, target, parameters] { shellOpen(target, parameters); });
    return a;
}

void TCorvanaForm::shellOpen(const QString &target, const QString &parameters)
{
    // Splits at spaces but keeps quoted parts together; an empty string gives an empty list, so a
    // launcher without parameters passes no argument.
    const QStringList args = QProcess::splitCommand(parameters);
    const auto launcher = corvana::ShellLauncher::instance();
    if (!launcher->startProgram(target, args))
        MessageDlg(launcher->notStartedText(target, args), QMessageBox::Warning, QMessageBox::Ok, this);
}

void TCorvanaForm::openAddress(const QString &address)
{
    corvana::ShellLauncher::instance()->openUrl(QUrl(address));
}

// Takes the version texts from the splash form if there is one; otherwise the title and status
// panels keep what the constructor gave them. Then it creates the content form and puts it into
// the tab sheet.
void TCorvanaForm::FormCreate()
{
    if (SplashForm) {
        Version = SplashForm->Version;
        setWindowTitle(QStringLiteral("Velmora (Version: ") + Version + QStringLiteral(")"));
        versionPanel->setText(QStringLiteral("Installed Version: ") + Version + QStringLiteral(" (")
                              + SplashForm->GetExeVersion() + QStringLiteral(")"));
        infoPanel->setText(QString());
    }

    TCorvanaMainF *form = mainContentFactory() ? mainContentFactory()() : new TCorvanaMainF();
    // Registered so that FormClose frees it together with the application's other forms, before
    // the frame itself is destroyed.
    ApplicationForms().Add(form);

    HVTabSheet->layout()->addWidget(form);
    form->setVisible(true);
    HVTabsheetControl->setTabIcon(HVTabsheetControl->indexOf(HVTabSheet),
                                  form->MainImages().Icon(ConsoleImages::Management));
}

// While a wait is being pumped the close is refused and a timer calls close() again, which comes
// back here. This repeats every StepMs milliseconds until the depth is 0, and only then are the
// forms freed.
void TCorvanaForm::closeEvent(QCloseEvent *event)
{
    // A handler that waits (a host connecting) still uses its form: the close comes after.
    if (Waits::pumpDepth() > 0) {
        event->ignore();
        // However often the user tries to close during the wait, a single timer is pending at a
        // time.
        if (!m_closeDeferred) {
            m_closeDeferred = true;
            // Passing this as the context drops the pending call if the frame is destroyed first.
            QTimer::singleShot(Waits::StepMs, this, [this] {
                m_closeDeferred = false;
                close();
            });
        }
        return;
    }
    FormClose();
    event->accept();
}

void TCorvanaForm::FormClose()
{
    if (m_closed)
        return;
    // Set before anything is freed, so a second call, from a nested close or from the destructor,
    // returns at once and no form is freed twice.
    m_closed = true;
    // Console forms first, then the application's forms: the main content form writes the
    // settings file while the frame, whose placement it stores, still exists.
    Components.FreeAll();
    ApplicationForms().FreeAll(this);
}

// Moves the focus into the form on the current tab, wherever it was before. The form is taken to
// be the tab sheet's first direct child widget; a sheet without one is left alone.
void TCorvanaForm::onHotKey()
{
    QWidget *sheet = HVTabsheetControl->currentWidget();
    if (!sheet)
        return;
    QWidget *form = sheet->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (!form)
        return;
    // The form's own focus control when it has one, else its first control that takes focus.
    QWidget *target = form->focusWidget();
    if (!target || !form->isAncestorOf(target)) {
        target = nullptr;
        // The focus chain is a ring, so the walk ends when it is back at the form. It also passes
        // through widgets outside the form, which the ancestor test skips.
        for (QWidget *w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
            // Visibility is judged relative to the form, so controls on its hidden pages are
            // passed over. Controls that take focus only by mouse are skipped as well.
            if (form->isAncestorOf(w) && w->isVisibleTo(form) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                target = w;
                break;
            }
        }
    }
    (target ? target : form)->setFocus(Qt::ShortcutFocusReason);
}

void TCorvanaForm::onLogoff()
{
    if (MessageDlg(QStringLiteral("Log off?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, this)
        == QMessageBox::Yes)
        shellOpen(QStringLiteral("logoff.exe"));
}

void TCorvanaForm::onSettingsMenu()
{
    SettingsPop->popup(QCursor::pos());
}

QString TCorvanaForm::FixedProgramFilesFolder()
{
    // This platform's folder for programs installed apart from the system.
    return QStringLiteral("/opt");
}

// Tries the folder from the environment first, then the fixed one; the first that holds an
// executable file wins. With the variable unset and the default tool path, the candidate is
// "/opt/Zendrik/Updater/corvana-update". An empty result means that no tool was found.
QString TCorvanaForm::FindUpdateTool() const
{
    for (const QString &folder : {GetEnvVarValue(QStringLiteral("PROGRAMFILES")), FixedProgramFilesFolder()}) {
        const QString path = below(folder, Links.UpdateTool);
        if (isProgram(path))
            return path;
    }
    return {};
}

void TCorvanaForm::onCheckForUpdates()
{
    // The tool started is exactly the file checked here, run directly; without one the
    // program stays open.
    const QString tool = FindUpdateTool();
    if (tool.isEmpty()) {
        MessageDlg(QStringLiteral("The update tool was not found, so no update search can be started."),
                   QMessageBox::Information, QMessageBox::Ok, this);
        return;
    }
    MessageDlg(QStringLiteral("This application will now close and the updator will search for updates."),
               QMessageBox::Information, QMessageBox::Ok, this);
    // Started before the frame closes, so that a failed start can still be reported and the
    // program goes on running.
    if (!corvana::ShellLauncher::instance()->startProgram(tool, {})) {
        MessageDlg(QStringLiteral("The update tool \"%1\" could not be started.").arg(tool), QMessageBox::Warning,
                   QMessageBox::Ok, this);
        return;
    }
    // The normal close path, so the registered hosts are saved.
    close();
}

void TCorvanaForm::onAbout()
{
    // The About box is the splash form shown again, so the entry does nothing when no splash form
    // exists.
    if (SplashForm) {
        SplashForm->show();
        SplashForm->raise();
    }
}

void TCorvanaForm::onHomepage()
{
    openAddress(Links.HomePage);
}

void TCorvanaForm::onDonate()
{
    openAddress(Links.DonatePage);
}

void TCorvanaForm::onViewMenu()
{
    // isHidden() looks only at the panel's own state, whereas isVisible() would also be false
    // whenever the frame itself is not shown.
    showStartPanelAction->setChecked(!StartPanel->isHidden());
}

void TCorvanaForm::onShowStartPanel()
{
    // The menu has already turned the check mark over: the panel takes the opposite of the
    // mark it showed, which the View menu set from the panel when it opened.
    StartPanel->setVisible(showStartPanelAction->isChecked());
}
