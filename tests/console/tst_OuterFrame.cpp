// The outer frame: the start panel switch, the hot key, the log-off question, the ordered
// close and the update check.
#include "console/frame/OwnedForms.h"
#include "ConsoleFixture.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A console form as a machine's console tab holds it: owned by the frame, docked in a tab.
QWidget *addConsoleTab(const QString &name, QStringList *freed = nullptr)
{
    // The sheet has no parent until addTab hands it to the tab widget. The form is a child of the
    // sheet and is also listed in the frame's Components, which is the order the close test
    // watches.
    auto *sheet = new QWidget;
    auto *layout = new QVBoxLayout(sheet);
    auto *form = new QWidget(sheet);
    form->setObjectName(name);
    auto *edit = new QLineEdit(form);
    edit->setObjectName(name + QStringLiteral("Edit"));
    layout->addWidget(form);
    CorvanaForm->HVTabsheetControl->addTab(sheet, name);
    CorvanaForm->Components.Add(form);
    // The name is captured by value, but the list by pointer: it has to outlive the form, because
    // the entry is written while the form is being destroyed.
    if (freed)
        QObject::connect(form, &QObject::destroyed, [freed, name] { *freed << name; });
    return form;
}

// Sets (or, for nullopt, unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // qgetenv gives an empty array both for an unset and for an empty variable, so m_had keeps the
    // two apart for the destructor. Only the pointer to the name is stored, so the name must
    // outlive the object; a literal does.
    ScopedEnv(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, at the end of its own lifetime.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const QString &dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~ScopedCurrentDir() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

// Creates the missing folders on the way and returns false if the file cannot be opened or made
// executable, so that a test can stop before it relies on the program.
bool makeProgram(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

class OuterFrameTest : public QObject {
    Q_OBJECT
private slots:
    void showStartpanelAfterThePanelWasHidden()
    {
        ConsoleFixture fx;
        fx.start();
        // The panel is hidden behind the action's back, so the action's check mark can be out of
        // date until the menu is about to show.
        CorvanaForm->StartPanel->setVisible(false); // as the settings file restores it

        // The menu is never opened here, so its signal is emitted by hand. The check mark must
        // follow the panel at that moment, because the next trigger acts on it: unchecked shows
        // the panel, checked hides it.
        emit CorvanaForm->viewMenu->aboutToShow();
        QVERIFY(!CorvanaForm->showStartPanelAction->isChecked());
        CorvanaForm->showStartPanelAction->trigger();
        QVERIFY(CorvanaForm->StartPanel->isVisible());

        emit CorvanaForm->viewMenu->aboutToShow();
        QVERIFY(CorvanaForm->showStartPanelAction->isChecked());
        CorvanaForm->showStartPanelAction->trigger();
        QVERIFY(CorvanaForm->StartPanel->isHidden());
    }

    void hotKeyFocusesTheActiveTabsForm_data()
    {
        QTest::addColumn<bool>("consoleTab");
        QTest::newRow("console tab") << true;
        QTest::newRow("Management") << false;
    }

    void hotKeyFocusesTheActiveTabsForm()
    {
        QFETCH(bool, consoleTab);
        ConsoleFixture fx;
        fx.start();
        SplashForm->hide();
        QWidget *console = addConsoleTab(QStringLiteral("ConsoleForm"));
        // Focus starts in a field that belongs to neither form, so the test cannot pass merely
        // because the focus was already in the right place.
        auto *outside = new QLineEdit(CorvanaForm->StartPanel);
        outside->setObjectName(QStringLiteral("outside"));
        outside->show();
        CorvanaForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(CorvanaForm));
        CorvanaForm->HVTabsheetControl->setCurrentIndex(consoleTab ? 1 : 0);
        // The focus is set after the tab is switched, since changing the page can move the focus
        // by itself.
        outside->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), outside, 5000);

        // Through the window, as the platform delivers keys, so application shortcuts apply.
        QTest::keyClick(CorvanaForm->windowHandle(), Qt::Key_Insert, Qt::ControlModifier);

        // Focus on the form or on anything inside it counts. The console form is a plain widget,
        // so its line edit is the natural place for the focus to land.
        QWidget *form = consoleTab ? console : static_cast<QWidget *>(CorvanaMainF);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus && (focus == form || form->isAncestorOf(focus)),
                 qPrintable(QStringLiteral("focus is on %1").arg(focus ? focus->objectName() : "nothing")));
    }

    void logOffAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("starts");
        QTest::newRow("No starts nothing") << int(QMessageBox::No) << 0;
        QTest::newRow("Yes logs off") << int(QMessageBox::Yes) << 1;
    }

    void logOffAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(int, starts);
        ConsoleFixture fx;
        fx.answer = QMessageBox::StandardButton(answer);
        fx.start();

        CorvanaForm->logoffButton->click();

        QCOMPARE(fx.messages, QStringList{QStringLiteral("Log off?")});
        QCOMPARE(fx.launcher->started.size(), starts);
        if (starts)
            QCOMPARE(fx.launcher->started.first(), QStringList{QStringLiteral("logoff.exe")});
    }

    void closeFreesConsoleFormsBeforeTheMainContentForm()
    {
        ConsoleFixture fx;
        fx.start();
        QStringList freed;
        addConsoleTab(QStringLiteral("console 1"), &freed);
        addConsoleTab(QStringLiteral("console 2"), &freed);
        // The handler looks at CorvanaForm while the main content form is being destroyed, so a
        // frame that went too early shows up as a different entry in the list.
        connect(CorvanaMainF, &QObject::destroyed, [&] {
            // The main content form stores the frame's placement while it is freed.
            freed << (CorvanaForm ? QStringLiteral("main content") : QStringLiteral("main content without frame"));
        });
        connect(SplashForm, &QObject::destroyed, [&] { freed << QStringLiteral("splash"); });

        QVERIFY(CorvanaForm->close());

        // Console forms go in the reverse of the order they were added, then the main content
        // form, and the splash window last.
        QCOMPARE(freed, (QStringList{"console 2", "console 1", "main content", "splash"}));
        QVERIFY(!CorvanaMainF);
    }

    // Closing the window while a handler of the main content form pumps the GUI (waiting for
    // a worker, or one plain pass of its events) must not free the form under that
    // handler; the close follows the pump.
    void closeDuringAPumpComesAfterIt_data()
    {
        QTest::addColumn<QString>("pump");
        QTest::newRow("waiting for a worker") << "wait";
        QTest::newRow("expanding a host row") << "expand";
        QTest::newRow("Please wait...") << "please wait";
    }
    void closeDuringAPumpComesAfterIt()
    {
        QFETCH(QString, pump);
        ConsoleFixture fx;
        fx.start();
        // A QPointer turns null when the form is deleted, so the test can ask whether it still
        // exists without touching freed memory.
        QPointer<TCorvanaMainF> mainContent = CorvanaMainF;
        if (pump == QLatin1String("expand")) {
            auto host = mainContent->Corvana1->HyperVServerCollection->Add();
            // The name is written under the model lock, and the guard ends with this block, so the
            // lock is released before RefreshClick runs.
            TModelGuard guard(mainContent->Corvana1->ModelLock);
            host->ServerNameOrIP = QStringLiteral("nowhere");
        }
        mainContent->RefreshClick();
        bool closeAsked = false;
        bool formLivedThroughThePump = false;
        // The outer timer plays the handler of the main content form. The inner one is only queued
        // there, so it can fire no sooner than when that handler pumps events, which puts the
        // close in the middle of the pump.
        QTimer::singleShot(0, mainContent, [&] {
            QTimer::singleShot(0, CorvanaForm, [&] {
                CorvanaForm->close();
                closeAsked = true;
            });
            if (pump == QLatin1String("wait")) {
                // The limit is counted on the fixture's clock, which this test never advances, so
                // it is closeAsked that ends the wait.
                Waits::pumpUntil([&] { return closeAsked; }, fx.clock->steady() + std::chrono::seconds(30));
            } else if (pump == QLatin1String("expand")) {
                TTreeNode *row = mainContent->MainTree->Root()->Child(0);
                mainContent->MainTreeExpanding(row);
            } else {
                TPleaseWait wait(*mainContent);
            }
            // Read after the pump but still inside the handler: the close has been asked for by
            // now, and the form must not be gone yet.
            formLivedThroughThePump = bool(mainContent);
        });
        QTRY_VERIFY_WITH_TIMEOUT(closeAsked, 5000);
        // Once the handler has returned to the event loop, the postponed close has to go through
        // and free the form.
        QTRY_VERIFY_WITH_TIMEOUT(!mainContent, 5000);
        QVERIFY(formLivedThroughThePump);
        QVERIFY(!CorvanaForm->isVisible());
    }

    void updateCheck_data()
    {
        QTest::addColumn<QString>("programFiles"); // "-" unset; else relative to the test folder,
                                                   // absolute when it starts with "/"
        QTest::addColumn<bool>("toolExists");
        QTest::addColumn<bool>("started");

        QTest::newRow("tool below PROGRAMFILES") << "/pf" << true << true;
        QTest::newRow("no tool") << "/pf" << false << false;
        QTest::newRow("PROGRAMFILES unset") << "-" << false << false;
        // A relative folder would make the working folder decide what runs.
        QTest::newRow("relative PROGRAMFILES is not searched") << "pf" << true << false;
    }

    void updateCheck()
    {
        QFETCH(QString, programFiles);
        QFETCH(bool, toolExists);
        QFETCH(bool, started);
        ConsoleFixture fx;
        const QString base = fx.dir.path();
        const QString tool = base + QStringLiteral("/pf/Zendrik/Update Tool/update");
        if (toolExists)
            QVERIFY(makeProgram(tool));
        // The working folder is the test folder, so the relative value "pf" would lead to the
        // existing tool; that row shows it is refused all the same. Declared after fx, this object
        // leaves the folder before fx removes it.
        ScopedCurrentDir cwd(base);
        std::optional<QByteArray> value;
        // "/pf" becomes the test folder followed by /pf, "pf" stays relative, and "-" leaves the
        // value empty, which makes ScopedEnv unset the variable.
        if (programFiles.startsWith(QLatin1Char('/')))
            value = (base + programFiles).toLocal8Bit();
        else if (programFiles != QLatin1String("-"))
            value = programFiles.toLocal8Bit();
        ScopedEnv env("PROGRAMFILES", value);
        fx.start();
        // A path of its own, so that no tool installed on this computer answers.
        CorvanaForm->Links.UpdateTool = QStringLiteral("Zendrik/Update Tool/update");
        QPointer<TCorvanaMainF> mainContent = CorvanaMainF;

        CorvanaForm->checkForUpdatesAction->trigger();

        // Either outcome shows exactly one message: the notice that the program closes, or the one
        // that the tool was not found.
        QCOMPARE(fx.messages.size(), 1);
        if (started) {
            QCOMPARE(fx.launcher->started, QList<QStringList>{QStringList{tool}});
            QVERIFY(fx.messages.first().startsWith("This application will now close"));
            // Hiding the window would not be enough: the main content form must have been freed,
            // as the ordered close does it.
            QVERIFY2(!mainContent, "the program did not close through its normal close");
            QVERIFY(!CorvanaForm->isVisible());
        } else {
            QVERIFY(fx.launcher->started.isEmpty());
            QVERIFY2(fx.messages.first().contains("not found"), qPrintable(fx.messages.first()));
            QVERIFY(mainContent);
            QVERIFY(CorvanaForm->isVisible());
        }
    }
};

CORVANA_TEST(OuterFrameTest)
#include "tst_OuterFrame.moc"
