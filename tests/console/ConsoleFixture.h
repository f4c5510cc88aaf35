#pragma once
// The program's forms built as the entry point builds them, with every platform layer
// replaced by a fake the test controls: the local registry, the file version, the shell
// launcher, the message boxes and the clock.
#include "console/dialogs/MessageDlg.h"
#include "console/frame/CorvanaF.h"
#include "console/frame/Program.h"
#include "console/frame/SplashF.h"
#include "console/main/CorvanaMainF.h"
#include "platform/localreg/LocalRegistry.h"
#include "platform/localreg/VersionResource.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Waits.h"
#include "platform/shell/ShellLauncher.h"
#include "support/TeardownBound.h"

#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

struct FakeVersionResource final : corvana::VersionResource {
    std::optional<FileVersion> version;
    std::optional<FileVersion> fixedFileVersion() const override { return version; }
};

struct FakeLauncher final : corvana::ShellLauncher {
    QList<QStringList> started; // program first, then its arguments
    QList<QUrl> opened;
    bool startSucceeds = true;
    bool startProgram(const QString &program, const QStringList &arguments) override
    {
        started << (QStringList{program} + arguments);
        return startSucceeds;
    }
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

class ConsoleFixture {
public:
    testsupport::TeardownBound teardown; // first, so it goes last

    ConsoleFixture()
    {
        QStandardPaths::setTestModeEnabled(true);
        corvana::Clock::setInstance(clock);
        corvana::VersionResource::setInstance(version);
        corvana::ShellLauncher::setInstance(launcher);
        useRegistryFile(dir.filePath(QStringLiteral("no-registry.ini")));
        SetMessageDlgHook([this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return answer;
        });
    }
    ~ConsoleFixture()
    {
        teardown.begin("the program's forms");
        FreeProgramForms();
        TCorvanaForm::SetMainContentFactory({});
        SetMessageDlgHook({});
        corvana::ShellLauncher::setInstance(nullptr);
        corvana::VersionResource::setInstance(nullptr);
        corvana::LocalRegistry::setInstance(nullptr);
        corvana::Clock::setInstance(nullptr);
    }
    ConsoleFixture(const ConsoleFixture &) = delete;
    ConsoleFixture &operator=(const ConsoleFixture &) = delete;

    // Reads the local registry from this one file (which need not exist).
    void useRegistryFile(const QString &file)
    {
        corvana::LocalRegistry::setInstance(std::make_shared<corvana::IniRegistry>(QStringList{file}));
    }

    // Steps up to the message loop, then the main window shown as the loop shows it.
    void start()
    {
        CreateProgramForms();
        CorvanaForm->show();
    }

    QTemporaryDir dir;
    // The main content form connects the local computer while it is made; its pauses
    // must not wait for a clock that only the test moves.
    Waits::InstantPauses instantPauses;
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    std::shared_ptr<FakeVersionResource> version = std::make_shared<FakeVersionResource>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};
