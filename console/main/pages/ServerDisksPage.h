#pragma once
// The "Server disks" page of a connected host: its disks and the companion service's
// assignments. The lists and their commands come with the work that builds this page;
// UpdateServerDrives is where they fill.
#include "console/main/pages/MainPage.h"

class TServerDisksPage : public TMainPage {
    Q_OBJECT
public:
    explicit TServerDisksPage(TMainContext &context);

    bool TabShown(const TPageSelection &selection) const override;
    // A new current host is shown at once while the page is active.
    void ShowServer(const QString &hostKey) override;
    // Follows the polls while the page is active.
    void TreeRefreshed() override;

    // Fills the disk lists from the current host.
    void UpdateServerDrives();
};
