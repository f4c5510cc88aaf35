#include "console/main/pages/ServerInfoPage.h"

#include "console/main/MainContext.h"
#include "console/main/pages/EventLogPage.h"
#include "console/widgets/ConsoleImages.h"
#include "console/widgets/LoadChart.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"

#include <QVBoxLayout>

TServerInfoPage::TServerInfoPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("SrvPerf"), QStringLiteral("Server Info"), ConsoleImages::PerformancePage)
{
    loadChart =
        new TLoadChart(QStringLiteral("loadChart"), {TLoadChart::ProcessorColour(), TLoadChart::MemoryColour()});
    EventLog = new TEventLogPage(context, this);
    // Nothing of it shows until it lists the host's events.
    EventLog->setVisible(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(loadChart);
    layout->addWidget(EventLog);
}

bool TServerInfoPage::TabShown(const TPageSelection &selection) const
{
    return selection.Server && !selection.Machine && selection.Connected;
}

void TServerInfoPage::ShowServer(const QString &hostKey)
{
    if (hostKey.isEmpty()) {
        loadChart->SetValues(0, {});
        loadChart->SetValues(1, {});
    }
    EventLog->ShowServer(hostKey);
}

void TServerInfoPage::TreeRefreshed()
{
    const auto host = Context.Core().hostSnapshot(Context.CurrentServerKey());
    if (!host)
        return;
    try {
        loadChart->SetValues(0, LoadValues::LastToFirst(host->CPUHistory));
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("drawing the processor load chart"), host->ServerNameOrIP);
    }
    try {
        loadChart->SetValues(1, LoadValues::LastToFirst(host->MemHistory));
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("drawing the memory load chart"), host->ServerNameOrIP);
    }
}
