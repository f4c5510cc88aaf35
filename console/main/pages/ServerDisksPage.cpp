#include "console/main/pages/ServerDisksPage.h"

#include "console/main/MainContext.h"
#include "console/Logging.h"
#include "console/widgets/ConsoleImages.h"

TServerDisksPage::TServerDisksPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("SvrDisks"), QStringLiteral("Server disks"), ConsoleImages::DisksPage)
{
}

bool TServerDisksPage::TabShown(const TPageSelection &selection) const
{
    return selection.Server && !selection.Machine && selection.Connected;
}

void TServerDisksPage::ShowServer(const QString &hostKey)
{
    if (hostKey.isEmpty() || !IsActive())
        return;
    try {
        UpdateServerDrives();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the host's page"), HostLabelOf(Context.ServerByKey(hostKey)));
    }
}

void TServerDisksPage::TreeRefreshed()
{
    if (!Context.CurrentServer() || !IsActive())
        return;
    try {
        UpdateServerDrives();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the disks"), HostLabelOf(Context.CurrentServer()));
    }
}

void TServerDisksPage::UpdateServerDrives() {}
