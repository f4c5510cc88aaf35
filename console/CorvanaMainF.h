#pragma once
// The main content form, docked into the outer frame's "Management" tab. It holds the
// host and machine tree, the pages and the core; for now it is the empty working surface
// with the image list the frame and the tree draw from.
#include "ImageList.h"

#include <QWidget>
#include <memory>

class QAction;
class QCommandLinkButton;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class TCorvana;
class THyperVServerItem;
class TSecretStore;
class TSettingsStore;
class TVigenereCipher;

class TCorvanaMainF : public QWidget {
    Q_OBJECT
public:
    explicit TCorvanaMainF(QWidget *parent = nullptr);
    ~TCorvanaMainF() override;

    TImageList ImageList1; // tree, menus, buttons, the frame's tabs
    TImageList ImageList2; // the other lists

    void FormCreate();
    void FormShow();
    void FormDestroy();

    // The core, and the selection every command and page acts on.
    std::unique_ptr<TCorvana> Corvana1;
    std::shared_ptr<THyperVServerItem> CurrentServer() const;
    void SetCServer(const std::shared_ptr<THyperVServerItem> &AServer);
    // Rebuilds the tree from the core's collections; virtual so a test can watch it.
    virtual void RefreshClick();
    void ShowHidePages();
    bool InRefresh = false;
    bool GettingDVD = false;

    // Settings file and registered hosts (CorvanaMainF_Servers.cpp).
    QString Key; // the scrambling key of passwords in older files
    std::unique_ptr<TSettingsStore> SettingsXML;
    std::unique_ptr<TVigenereCipher> JvVigenereCipher1;
    // Where host passwords are kept; the process-wide store unless a test set another first.
    std::shared_ptr<TSecretStore> SecretStore;
    void SkrambleKey(const QString &AStr);
    void SaveServers();
    void LoadServers();
    void SaveSettings();
    void LoadSettings();
    void AddServer1Click();
    void Button10Click();
    void Button11Click();
    void DisconnBClick();
    void Button1Click();
    void RemoveServer1Click();
    // The window whose placement is stored: the outer frame, or this form standing alone.
    QWidget *MainWindow() const;

    QTabWidget *PageControl1 = nullptr;
    QWidget *svrSummary = nullptr; // "Server Summary"
    QCommandLinkButton *AddSvrButt = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *AddServer1 = nullptr;
    QAction *RemoveServer1 = nullptr;
    // "Connection settings"
    QLineEdit *Edit1 = nullptr; // Name or IP
    QLineEdit *Edit2 = nullptr; // Username
    QLineEdit *Edit3 = nullptr; // Password, masked
    QLineEdit *Edit4 = nullptr; // Description
    QPushButton *Button10 = nullptr; // Save
    QPushButton *Button11 = nullptr; // connect
    QPushButton *DisconnB = nullptr;
    // "Hyper-V Settings"
    QGroupBox *HVSettings = nullptr;
    QLineEdit *vhdPath = nullptr;
    QLineEdit *VMpath = nullptr;
    QPushButton *Button1 = nullptr; // Save
    // The event page's page size and (hidden) refresh interval in seconds.
    QLineEdit *NrRecords = nullptr;
    QLineEdit *Refreshintv = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void CreateServerControls();
    void DisconnectHost(const std::shared_ptr<THyperVServerItem> &AServer);
    void ReloadSettingsFile();
    void NoticeNoSecretStore();
    bool FlushSettings();

    bool m_shown = false;
    std::weak_ptr<THyperVServerItem> FCurrentServer;
    bool m_secretStoreNoticeShown = false;
    QString m_lastSaveFailureTold;
};

extern TCorvanaMainF *CorvanaMainF;
