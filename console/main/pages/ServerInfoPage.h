#pragma once
// The "Server Info" page of a connected host: its processor and memory load history, and
// below it the host's event logs (TEventLogPage).
#include "console/main/pages/MainPage.h"

class TLoadChart;
class TEventLogPage;

class TServerInfoPage : public TMainPage {
    Q_OBJECT
public:
    explicit TServerInfoPage(TMainContext &context);

    bool TabShown(const TPageSelection &selection) const override;
    void ShowServer(const QString &hostKey) override;
    // The chart follows the current host's histories at every rebuild of the tree, whatever
    // page is shown.
    void TreeRefreshed() override;

    // Processor history (series 0) and memory history (series 1), oldest first.
    TLoadChart *loadChart = nullptr;
    TEventLogPage *EventLog = nullptr;
};
