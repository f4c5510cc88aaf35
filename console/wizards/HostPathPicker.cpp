#include "console/wizards/HostPathPicker.h"

#include "core/Corvana.h"

#include "filebrowser/FrmMain.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace hostpaths {

namespace {

std::function<int(TFrmMain &)> &browserHook()
{
    static std::function<int(TFrmMain &)> hook;
    return hook;
}

} // namespace

QString FolderText(const QString &text) { return text == QLatin1String("NULL") ? QString() : text; }

void Browse(TCorvana &Core, const QString &HostKey, QLineEdit *Edit, bool FoldersOnly)
{
    const auto host = Core.hostSnapshot(HostKey);
    if (!host)
        return;
    TFrmMain browser;
    browser.FComputer = host->ServerNameOrIP;
    browser.FUser = host->UserName;
    browser.FPassword = host->Password;
    browser.BtnConnectClick(browser.BtnConnect);
    browser.FolderOnly->setChecked(FoldersOnly);
    browser.FullPathText->setText(FolderText(Edit->text()));
    browser.SetPathClick();
    const int result = browserHook() ? browserHook()(browser) : browser.exec();
    if (result == QDialog::Accepted)
        Edit->setText(browser.FullPathText->text());
}

void SetBrowserHook(std::function<int(TFrmMain &)> hook) { browserHook() = std::move(hook); }

} // namespace hostpaths
