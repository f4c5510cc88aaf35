#include "console/main/pages/VirtualNetworksPage.h"

#include "console/widgets/ConsoleImages.h"

TVirtualNetworksPage::TVirtualNetworksPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("svrNet"), QStringLiteral("Server Virtual Networks"),
                ConsoleImages::NetworksPage)
{
}

bool TVirtualNetworksPage::TabShown(const TPageSelection &selection) const
{
    return selection.Server && !selection.Machine && selection.Connected;
}

void TVirtualNetworksPage::ShowServer(const QString &hostKey)
{
    if (!hostKey.isEmpty())
        FillWhileActive(QStringLiteral("showing the host's page"), [this] { svrNetShow(); });
}

void TVirtualNetworksPage::Shown()
{
    svrNetShow();
}

void TVirtualNetworksPage::svrNetShow() {}
