#pragma once
// The "Server Virtual Networks" page of a connected host: its virtual switches. The list and
// its commands come with the work that builds this page; svrNetShow is where it fills.
#include "console/main/pages/MainPage.h"

class TVirtualNetworksPage : public TMainPage {
    Q_OBJECT
public:
    explicit TVirtualNetworksPage(TMainContext &context);

    bool TabShown(const TPageSelection &selection) const override;
    // A new current host is shown at once while the page is active.
    void ShowServer(const QString &hostKey) override;
    void Shown() override;

    // Fills the page from the current host.
    void svrNetShow();
};
