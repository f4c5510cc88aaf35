/*
 * Opens the file browser on a host in two ways, as a plain browser or as a path picker. Both take
 * a browser already given the host's credentials and connected, set its controls, walk to the path
 * and then run it. The run goes to the hook when one is set, so callers need not know which
 * answered.
 */
#include "console/main/RemoteBrowse.h"

#include "filebrowser/FrmMain.h"
#include "platform/runtime/Waits.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

RemoteBrowserHook &hook()
{
    static RemoteBrowserHook h;
    return h;
}

// No owner: the browser is a window of its own, as every caller opens it.
std::unique_ptr<TFrmMain> connectedBrowser(const HostSnapshot &Host)
{
    auto browser = std::make_unique<TFrmMain>();
    browser->FComputer = Host.ServerNameOrIP;
    browser->FUser = Host.UserName;
    browser->FPassword = Host.Password;
    browser->BtnConnectClick(browser->BtnConnect);
    return browser;
}

int run(TFrmMain &browser)
{
    if (hook())
        return hook()(browser);
    const Waits::Pumping counted;
    return browser.exec();
}

} // namespace

void BrowseRemoteHost(const HostSnapshot &Host)
{
    const auto browser = connectedBrowser(Host);
    browser->FullPathText->clear();
    browser->FolderOnly->setChecked(false);
    browser->cancelButton->setVisible(false);
    browser->SetPathClick();
    run(*browser);
}

std::optional<QString> PickRemotePath(const HostSnapshot &Host, const QString &Start, bool FolderOnly)
{
    const auto browser = connectedBrowser(Host);
    browser->FullPathText->setText(Start);
    browser->FolderOnly->setChecked(FolderOnly);
    browser->SetPathClick();
    // Any other result yields no value, which differs from an accepted but empty path.
    if (run(*browser) != QDialog::Accepted)
        return std::nullopt;
    return browser->FullPathText->text();
}

void SetRemoteBrowserHook(RemoteBrowserHook Hook)
{
    hook() = std::move(Hook);
}
