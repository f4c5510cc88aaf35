#pragma once
// The "Server Summary" page: the group "Connection settings" (description, name or address,
// user name, password; save, connect, disconnect) and the group "Hyper-V Settings" (the
// host's default folders for disks and machines; save), shown while the host is connected.
#include "console/main/pages/MainPage.h"

#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;
class THyperVServerItem;

class TServerSummaryPage : public TMainPage {
    Q_OBJECT
public:
    explicit TServerSummaryPage(TMainContext &context);

    bool TabShown(const TPageSelection &selection) const override;
    void ShowServer(const QString &hostKey) override;
    // Shows the group "Hyper-V Settings" exactly when the host is given and connected.
    void ShowHyperVSettingsFor(const std::shared_ptr<THyperVServerItem> &AServer);

    // "Connection settings"
    QLineEdit *descriptionEdit = nullptr;
    QLineEdit *serverNameEdit = nullptr; // name or address
    QLineEdit *userNameEdit = nullptr;
    QLineEdit *passwordEdit = nullptr; // masked
    QPushButton *saveConnectionButton = nullptr;
    QPushButton *connectButton = nullptr;
    QPushButton *disconnectButton = nullptr;
    // "Hyper-V Settings"
    QGroupBox *HVSettings = nullptr;
    QLineEdit *vhdPath = nullptr;
    QLineEdit *VMpath = nullptr;
    QPushButton *BrowsVhPath = nullptr; // "Browse" next to vhdPath
    QPushButton *BrowseVMPath = nullptr; // "Browse" next to VMpath
    QPushButton *saveHyperVSettingsButton = nullptr;

    // Writes the fields into the current host; a new address first takes the host off its
    // connection, so machines and polling do not stay on the old one.
    void onSaveConnection();
    // Connects the current host again.
    void onConnect();
    // Takes the current host off its connection; it stays current.
    void onDisconnect();
    // Pick the default folder for machines (disks) on the host with the remote file browser,
    // from the field's text; OK puts the chosen folder into the field (nothing is saved).
    void BrowseVMPathClick();
    void BrowsVhPathClick();
    // Writes the default folders to the host, then shows what the host keeps.
    void onSaveHyperVSettings();
};
