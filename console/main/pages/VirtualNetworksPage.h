#pragma once
// The "Server Virtual Networks" page of a connected host: its virtual switches grouped by
// kind ("External" with the physical adapter each is bound to, "Internal", "Private"), and
// the buttons (and the list's menu) to add a switch through the dialog "Switch", to remove
// the selected one and to read the list again.
//
// The list shows the host's switch collection. Showing the page (and Refresh, and every
// change) reads switches and ports from the host first, on the GUI thread behind a busy
// cursor or "Please wait..."; a new current host while the page is active is shown from
// what the polling thread read, without asking the host. Every failure is shown with the
// host's text and code.
#include "console/main/pages/MainPage.h"

#include "core/hosts/HostError.h"

class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TVirtualNetworksPage : public TMainPage {
    Q_OBJECT
public:
    explicit TVirtualNetworksPage(TMainContext &context);

    bool TabShown(const TPageSelection &selection) const override;
    void ShowServer(const QString &hostKey) override;
    void Shown() override;

    // Re-reads the current host's switches and ports (when it is connected), then rebuilds.
    void svrNetShow();
    // Rebuilds the list from the current host's switch collection.
    void UpdateNWSwTree();
    // The switch node's switch Name (its GUID); empty for a group node or none.
    static QString SwitchNameOf(const QTreeWidgetItem *node);

    QWidget *buttonPanel = nullptr;
    QPushButton *addSwitchButton = nullptr;
    QPushButton *RemController = nullptr;
    QPushButton *RefrNW = nullptr;
    QTreeWidget *HostNWSwitches = nullptr; // columns "Name" and "Connection"
    QMenu *NetWPop = nullptr;

    // A new switch through the dialog "Switch".
    void onAddSwitch();
    // Removes the selected switch after asking.
    void RemControllerClick();
    void RefrNWClick();

private:
    // Reads the host's switches and ports again; the first failure, or none.
    HostError ReadSwitches(const QString &hostKey);
    // After a change: reads the list again and shows it, then the change's failure (or the
    // read's) with What.
    void ShowAfterChange(const QString &hostKey, const QString &What, const HostError &changeFailure);
    void ShowUpdating();
};
