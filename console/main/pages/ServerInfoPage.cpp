/*
 * Builds the page of a connected host and keeps it in step with the current host. Load curves come
 * from snapshots of the host's stored histories, taken in TreeRefreshed, so drawing them makes no
 * call to the host; the event log part gets the host key passed on by ShowServer. The two buttons
 * look up the current host at the moment of the click and quietly do nothing when there is none.
 */
#include "console/main/pages/ServerInfoPage.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "console/main/RemoteBrowse.h"
#include "console/main/RunOnHost.h"
#include "console/main/pages/EventLogPage.h"
#include "console/widgets/BusyCursor.h"
#include "console/widgets/ConsoleImages.h"
#include "console/widgets/LoadChart.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TServerInfoPage::TServerInfoPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("SrvPerf"), QStringLiteral("Server Info"), ConsoleImages::PerformancePage)
{
    // The colour order fixes the series numbers used below: 0 is the processor, 1 is memory. The
    // chart gets its parent later, when the grid joins the page's layout.
    loadChart =
        new TLoadChart(QStringLiteral("loadChart"), {TLoadChart::ProcessorColour(), TLoadChart::MemoryColour()});
    loadChart->setFixedSize(320, 85);
    RemCMD = new QPushButton(QStringLiteral("Execute CMD Command"), this);
    RemCMD->setObjectName(QStringLiteral("RemCMD"));
    BrowseServ = new QPushButton(QStringLiteral("Browse"), this);
    BrowseServ->setObjectName(QStringLiteral("BrowseServ"));
    EventLog = new TEventLogPage(context, this);

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("CPU/ Memory"), this), 0, 0);
    // The chart spans grid rows 1 and 2, level with the two buttons; the empty third column takes
    // the spare width.
    top->addWidget(loadChart, 1, 0, 2, 1);
    top->addWidget(new QLabel(QStringLiteral("Remote Tools"), this), 0, 1);
    top->addWidget(RemCMD, 1, 1);
    top->addWidget(BrowseServ, 2, 1);
    top->setColumnStretch(2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(new QLabel(QStringLiteral("Eventlog"), this));
    layout->addWidget(EventLog, 1);

    connect(RemCMD, &QPushButton::clicked, this, [this] { RemCMDClick(); });
    connect(BrowseServ, &QPushButton::clicked, this, [this] { BrowseServClick(); });
}

bool TServerInfoPage::TabShown(const TPageSelection &selection) const
{
    return selection.Server && !selection.Machine && selection.Connected;
}

void TServerInfoPage::ShowServer(const QString &hostKey)
{
    // Only an empty key wipes the curves; for a real host TreeRefreshed replaces them.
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
    // Each series has its own try block, so a failure in one still lets the other be drawn and
    // never leaves this method.
    try {
        // The history is turned round to oldest first, then cut from the front: of 150 entries the
        // newest 101 remain.
        loadChart->SetValues(0, LoadValues::Newest(LoadValues::LastToFirst(host->CPUHistory), ChartPoints));
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("drawing the processor load chart"), host->ServerNameOrIP);
    }
    try {
        loadChart->SetValues(1, LoadValues::Newest(LoadValues::LastToFirst(host->MemHistory), ChartPoints));
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("drawing the memory load chart"), host->ServerNameOrIP);
    }
}

// Typing ipconfig starts cmd /C "ipconfig" on the host. The key is taken before the input box
// opens, so a change of selection meanwhile does not redirect the command.
void TServerInfoPage::RemCMDClick()
{
    const QString key = Context.CurrentServerKey();
    const auto shown = Context.Core().hostSnapshot(key);
    if (!shown)
        return;
    const QString hostName = shown->ServerNameOrIP;
    const std::optional<QString> command = InputBox(QStringLiteral("Enter command"),
                                                    QStringLiteral("CMD Command to execute on the server:"),
                                                    QString(), &Context.Form());
    if (!command || command->isEmpty())
        return;
    // The box ran the event loop: the host is looked up again.
    const auto host = Context.ServerByKey(key);
    if (!host)
        return;
    // Running the text on the host is the job: it goes inside the one pair of quotes as typed.
    const QString commandLine = QStringLiteral("cmd /C \"") + *command + QLatin1Char('"');
    HostError failure;
    {
        // The inner scope ends the busy cursor before a message box opens.
        const TBusyCursor busy;
        failure = RunOnHost([&] { host->CreateRemoteProcess(commandLine); });
    }
    // Success means that the process was started; the command's own result is not awaited here.
    if (failure.IsError())
        ShowHostError(QStringLiteral("Starting the command on ") + hostName, failure, &Context.Form());
    else
        MessageDlg(QStringLiteral("The command was started on %1.").arg(hostName), QMessageBox::Information,
                   QMessageBox::Ok, &Context.Form());
}

void TServerInfoPage::BrowseServClick()
{
    if (const auto host = Context.Core().hostSnapshot(Context.CurrentServerKey()))
        BrowseRemoteHost(*host);
}
