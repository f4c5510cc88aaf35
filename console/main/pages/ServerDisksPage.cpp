#include "console/main/pages/ServerDisksPage.h"

#include "console/main/MainContext.h"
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
    if (!hostKey.isEmpty())
        FillWhileActive(QStringLiteral("showing the host's page"), [this] { UpdateServerDrives(); });
}

void TServerDisksPage::TreeRefreshed()
{
    if (Context.CurrentServer())
        FillWhileActive(QStringLiteral("showing the disks"), [this] { UpdateServerDrives(); });
}

void TServerDisksPage::UpdateServerDrives() {}
