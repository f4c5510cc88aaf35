#pragma once
// The "Server Info" page of a connected host: its processor and memory load history, two
// remote tools (one command run on the host; the host's files in the remote file browser)
// and below them the host's event logs (TEventLogPage).
#include "console/main/pages/MainPage.h"

class QPushButton;
class TLoadChart;
class TEventLogPage;

class TServerInfoPage : public TMainPage {
    Q_OBJECT
public:
    explicit TServerInfoPage(TMainContext &context);

    // The chart's horizontal axis runs from 0 to 100: it shows the newest this many entries
    // of each history, the newest at the right.
    static constexpr int ChartPoints = 101;

    bool TabShown(const TPageSelection &selection) const override;
    void ShowServer(const QString &hostKey) override;
    // The chart follows the current host's histories at every rebuild of the tree, whatever
    // page is shown.
    void TreeRefreshed() override;

    // "Execute CMD Command": asks for a command and starts it on the current host, hidden,
    // inside "cmd /C "..."", as typed; says whether the host started it.
    void RemCMDClick();
    // "Browse" (and the disks page's "Browse server"): the current host's files in the
    // remote file browser, at no path; nothing comes back.
    void BrowseServClick();

    // Processor history (series 0) and memory history (series 1), oldest first.
    TLoadChart *loadChart = nullptr;
    QPushButton *RemCMD = nullptr;
    QPushButton *BrowseServ = nullptr;
    TEventLogPage *EventLog = nullptr;
};
