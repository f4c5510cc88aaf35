#pragma once
// The outer frame with the main content form, against a simulated host "HV" whose machines'
// consoles are served on the loopback (the lab's console services, routed as start-up does).
// HV (LAB\admin / pw) holds Web (running), Build (off) and Mail (running); the host is
// registered, expanded and connected, and no poll runs unless a test runs one.
#include "rdp/ConsoleLab.h"
#include "tree/TreeFixture.h"

#include "console/consoleclient/ConsoleClient.h"
#include "console/consoletab/RDPF.h"
#include "console/dialogs/PasswordDlg.h"
#include "console/frame/CorvanaF.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QToolButton>

namespace tabtest {

inline const QString kWeb = QStringLiteral("E0000000-0000-0000-0000-000000000001");
inline const QString kBuild = QStringLiteral("E0000000-0000-0000-0000-000000000002");
inline const QString kMail = QStringLiteral("E0000000-0000-0000-0000-000000000003");

inline const char *const kMachines = R"([
  { "name": "E0000000-0000-0000-0000-000000000001", "elementName": "Web", "enabledState": 2 },
  { "name": "E0000000-0000-0000-0000-000000000002", "elementName": "Build", "enabledState": 3 },
  { "name": "E0000000-0000-0000-0000-000000000003", "elementName": "Mail", "enabledState": 2 }
])";

struct TabFixture : treetest::Fixture {
    std::shared_ptr<hostsim::Host> sim;
    std::unique_ptr<hostsim::LabConsoles> consoles;
    std::unique_ptr<TCorvanaForm> frame;
    std::shared_ptr<THyperVServerItem> host;
    int certificateQuestions = 0;
    // What the logon dialog is answered with, when it comes: nullopt cancels it.
    std::optional<QString> logonPassword;
    QStringList logonUsersShown; // the user name each logon dialog came with

    TabFixture()
    {
        rdptest::privateFreeRdpConfig();
        sim = simHost(QStringLiteral("HV"), kMachines);
        hostsim::ConsoleServer::Options options;
        options.tickMs = 20;
        consoles = std::make_unique<hostsim::LabConsoles>(lab, settings.filePath(QStringLiteral("lab")), options);
        consoles->Route();
        // Certificate questions are answered for the one connection; every other message
        // is recorded and answered OK.
        SetMessageDlgHook([this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            if (text.contains(QLatin1String("Fingerprint (SHA-256)"))) {
                ++certificateQuestions;
                return QMessageBox::Ignore;
            }
            messages << text;
            return QMessageBox::Ok;
        });
        TCorvanaMainF *made = form.get();
        TCorvanaForm::SetMainContentFactory([made] { return made; });
        frame = std::make_unique<TCorvanaForm>();
        TCorvanaForm::SetMainContentFactory({});
        frame->resize(1200, 900);
        frame->show();
        host = registerHost(QStringLiteral("HV"));
        expand(host);
    }
    ~TabFixture()
    {
        // The console forms, then the main content form, then the frame that shows them.
        frame->Components.FreeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host.reset(); // the core's item: let go before the core
        form.reset();
        frame.reset();
        consoles.reset();
        corvana::ConsoleRoutes::Clear();
    }

    QTabWidget &tabs() const { return *frame->HVTabsheetControl; }
    TNodeData key(const QString &name) const { return {host->InstanceGUID, name}; }
    TRDPForm *console(const QString &name) const { return form->ConsoleFormOf(key(name)); }
    hostsim::ConsoleServer &server() { return *consoles->Server(QStringLiteral("HV")); }

    void select(const QString &name)
    {
        TTreeNode *n = machineNode(name);
        QVERIFY(n);
        tree().Select(n);
        QCOMPARE(form->CurrentMachineKey(), key(name));
    }
    void setGuest(const QString &name, const QString &guest)
    {
        core().updateMachine(MachineOf(key(name)), [&](TVirtualMachineItem &m) { m.GuestOperatingSystem = guest; });
    }

    // Until the console of that machine shows its first frame.
    bool showsScreen(const QString &name)
    {
        return QTest::qWaitFor(
            [&] {
                const TRDPForm *f = console(name);
                return f && f->RDP && !f->RDP->ScreenImage().isNull();
            },
            20000);
    }

    // Answers logon dialogs as they open, while it lives.
    struct LogonAnswers {
        TabFixture &f;
        QTimer timer;
        explicit LogonAnswers(TabFixture &fixture) : f(fixture)
        {
            QObject::connect(&timer, &QTimer::timeout, [this] {
                auto *dialog = qobject_cast<TPasswordDlg *>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return;
                f.logonUsersShown << dialog->Username->text();
                if (!f.logonPassword) {
                    dialog->cancelButton->click();
                    return;
                }
                dialog->Password->setText(*f.logonPassword);
                dialog->okButton->click();
            });
            timer.start(20);
        }
    };
};

} // namespace tabtest
