/*
 * Builds a one-host lab from JSON text, makes it the WMI backend and puts a browser window on top
 * of it whose message and input boxes are replaced by hooks. A test creates a BrowserLab, calls
 * open() to connect and walk() to reach a path, then drives the browser's own handlers. Answers
 * have to be queued before the handler that asks for them runs. Some helpers read the window's
 * widgets, others read the host's store and call log, so a test can compare what is shown with
 * what happened.
 */
#pragma once
// The remote file browser over a small simulated host: HV1 with a system drive, a data
// drive and an empty CD drive; a running machine holds one disk. The browser's questions
// are answered from queues (Yes or OK when a queue is empty) and recorded.
#include "filebrowser/BrowserPrompts.h"
#include "filebrowser/FrmMain.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/ThreadScope.h"
#include "support/TeardownBound.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QTreeWidget>
#include <memory>
#include <optional>

namespace browsertest {

// In this raw string the doubled backslashes are JSON escapes, so each pair is one backslash in
// the path. Web_1.avhdx is the disk of the machine, and the tests rely on the host refusing to
// rename or delete it. Names are in mixed case here, while the browser's captions come back in
// lower case.
inline const char *kLab = R"({ "hosts": [ {
  "name": "HV1", "version": "6.3.9600",
  "credentials": [ { "user": "LAB\\admin", "password": "pw" } ],
  "os": { "utcOffsetMinutes": 60, "installDate": "2024-05-01T08:00:00Z" },
  "machines": [ { "name": "11111111-2222-3333-4444-555555555555", "elementName": "Web", "enabledState": 2,
                  "disks": ["C:\\VMs\\Disks\\Web_1.avhdx"] } ],
  "fileStore": {
    "drives": [ { "name": "C:", "size": 107374182400, "freeSpace": 53687091200 },
                { "name": "D:", "size": 21474836480, "freeSpace": 5368709120 },
                { "name": "E:", "driveType": 5 } ],
    "folders": [ "C:\\VMs\\Empty", { "path": "C:\\Media\\Undated", "installDate": null } ],
    "files": [
      { "path": "C:\\VMs\\Disks\\Base.vhdx", "vhd": { "type": "dynamic", "maxSize": 136365211648, "fileSize": 1073741824 } },
      { "path": "C:\\VMs\\Disks\\Web_1.avhdx", "vhd": { "type": "differencing", "parent": "C:\\VMs\\Disks\\Base.vhdx" } },
      { "path": "C:\\VMs\\O'Brien's notes.txt", "size": 0 },
      { "path": "C:\\ISO\\Server.iso", "size": 4289536000, "created": "2025-03-04T10:00:00Z" },
      { "path": "C:\\Backup\\a.txt", "size": 100 },
      { "path": "C:\\Backup\\Sub\\b.txt", "size": 200 },
      { "path": "C:\\Media\\a.iso", "size": 1234567, "created": "2025-07-08T23:30:00Z" },
      { "path": "C:\\Media\\b.ISO", "size": 2048 },
      { "path": "C:\\Media\\c.txt", "size": 0 },
      { "path": "C:\\Media\\d.TXT", "size": 10 },
      { "path": "C:\\Media\\e", "size": 10 },
      { "path": "C:\\Media\\f.vhd", "size": 10 },
      { "path": "C:\\Media\\g.VHDX", "size": 10 },
      { "path": "C:\\Media\\h.folder", "size": 10 } ] } } ] })";

// The prompt hooks capture this object's address, which is why it cannot be copied. Members are
// destroyed in reverse order after the destructor body, so the thread scope ends before the lab is
// released.
struct BrowserLab {
    testsupport::TeardownBound teardown; // first, so it goes last
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    // Optional, so that it starts in the constructor body once the other members exist, yet still
    // outlives the browser.
    std::optional<wmi::ThreadScope> scope;
    Waits::InstantPauses instant;
    std::shared_ptr<hostsim::Host> host;
    QStringList messages;
    // Taken from the front, one for each message shown. A failure message uses up an answer just
    // as a question does.
    QList<QMessageBox::StandardButton> answers;
    QStringList prompts;
    // An entry of nullopt stands for a cancelled box; an empty queue accepts the default text.
    QList<std::optional<QString>> inputs;
    std::unique_ptr<TFrmMain> browser;

    BrowserLab()
    {
        scope.emplace();
        wmi::setBackend(lab);
        hostsim::addHostsFromJson(*lab, QJsonDocument::fromJson(kLab).object());
        host = lab->host(QStringLiteral("HV1"));
        // Both hooks are in place before the window is built, so no real dialog can block the test
        // run.
        filebrowser::setPromptHooks(
            [this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons buttons) {
                messages << text;
                if (!answers.isEmpty())
                    return answers.takeFirst();
                // With nothing queued a question is agreed to, so a test that wants a refusal must
                // queue No or Cancel.
                return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
            },
            [this](const QString &caption, const QString &prompt, const QString &defaultText) {
                // Recorded as caption, prompt and default text joined by pipes, which lets a test
                // compare the three as one string.
                prompts << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + defaultText;
                return inputs.isEmpty() ? std::optional<QString>(defaultText) : inputs.takeFirst();
            });
        browser = std::make_unique<TFrmMain>();
    }
    ~BrowserLab()
    {
        teardown.begin("the file browser");
        // The window goes while the hooks and the backend still stand, so whatever it does on
        // closing meets the simulated host. The hooks are cleared next because they point into
        // this object.
        browser.reset();
        filebrowser::setPromptHooks({}, {});
        lab->faults().clear();
        wmi::setBackend(nullptr);
    }
    BrowserLab(const BrowserLab &) = delete;
    BrowserLab &operator=(const BrowserLab &) = delete;

    // As every caller opens it.
    void open(const QString &password = QStringLiteral("pw"))
    {
        browser->FComputer = QStringLiteral("HV1");
        browser->FUser = QStringLiteral("LAB\\admin");
        browser->FPassword = password;
        // The button is a toggle: a second click on a connected browser disconnects it, so open()
        // is meant for a browser that is not connected.
        browser->BtnConnectClick(browser->BtnConnect);
    }
    void walk(const QString &path)
    {
        browser->FullPathText->setText(path);
        // Replaces the typed text with the path actually reached, so path() afterwards gives the
        // host's spelling: C:\ISO\Server.iso reads back as C:\iso\server.iso.
        browser->SetPathClick();
    }
    QString path() const { return browser->FullPathText->text(); }
    QString selectedNode() const
    {
        const QTreeWidgetItem *n = browser->TreeViewFolders->currentItem();
        return n ? browser->GetNodePath(n) : QString();
    }
    QString selectedFile() const
    {
        const QTreeWidgetItem *i = browser->ListViewFiles->currentItem();
        return i ? i->text(0) : QString();
    }
    QTreeWidgetItem *listItem(const QString &caption) const
    {
        // The comparison is exact, so the caption must be given in lower case, as listed. The
        // result is null when nothing matches.
        for (int i = 0; i < browser->ListViewFiles->topLevelItemCount(); ++i)
            if (browser->ListViewFiles->topLevelItem(i)->text(0) == caption)
                return browser->ListViewFiles->topLevelItem(i);
        return nullptr;
    }
    QStringList listCaptions() const
    {
        QStringList r;
        for (int i = 0; i < browser->ListViewFiles->topLevelItemCount(); ++i)
            r << browser->ListViewFiles->topLevelItem(i)->text(0);
        return r;
    }
    QStringList children(const QTreeWidgetItem *node) const
    {
        QStringList r;
        // A null node means the top level of the tree, which holds the drives.
        const int n = node ? node->childCount() : browser->TreeViewFolders->topLevelItemCount();
        for (int i = 0; i < n; ++i)
            r << (node ? node->child(i) : browser->TreeViewFolders->topLevelItem(i))->text(0);
        return r;
    }
    bool exists(const QString &path) const
    {
        std::lock_guard lock(host->mutex());
        return host->files().find(path) != nullptr;
    }
    bool isFolder(const QString &path) const
    {
        std::lock_guard lock(host->mutex());
        // The pointer belongs to the store, so it is used only while the lock is held. A missing
        // path gives false, the same as a file.
        const hostsim::StoredFile *f = host->files().find(path);
        return f && f->folder;
    }
    // The names of the methods called on the host, in order.
    QStringList methods() const
    {
        QStringList r;
        for (const hostsim::CallRecord &c : lab->log().of(hostsim::CallKind::Method, QStringLiteral("HV1")))
            r << c.method;
        return r;
    }
};

} // namespace browsertest
