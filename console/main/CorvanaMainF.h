#pragma once
// The main content form, docked into the outer frame's "Management" tab: the host and
// machine tree above, the pages of the selected host or machine below, and the program's one
// core component, Corvana1.
//
// The form keeps keys of model items, never the items: the current host by its InstanceGUID,
// the current machine by its host's InstanceGUID and its Name. Every use looks the item up
// again, so nothing is touched after a poll or a host removal freed it.
#include "console/main/MainTree.h"
#include "console/settings/SettingsStore.h"
#include "console/widgets/ImageList.h"

#include "core/hosts/HostError.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/ModelKeys.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCorvana;
class THyperVServerItem;
class TSecretStore;
class TVigenereCipher;
class QAction;
class QMenu;
class TVirtualMachineItem;
struct JobSnapshot;
class TPageControl;
class TTabSheet;
class TLoadChart;
class QCheckBox;
class QComboBox;
class QCommandLinkButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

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

    // ---- the core and the selection ----

    // The core a new form runs with (tests give one of their own); empty: a plain TCorvana.
    using CorvanaFactory = std::function<std::unique_ptr<TCorvana>()>;
    static void SetCorvanaFactory(CorvanaFactory factory);

    std::unique_ptr<TCorvana> Corvana1;

    std::shared_ptr<THyperVServerItem> CurrentServer() const;
    std::shared_ptr<TVirtualMachineItem> CurrentMachine() const;
    void SetCServer(const std::shared_ptr<THyperVServerItem> &AServer);
    void SetCMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine);
    // Highlights the current host's row unless the highlighted row is of that host already,
    // so the highlight and the current host never differ.
    void SelectCurrentServerRow();

    // Model items by the keys a row or the selection holds, for the core's operations that
    // take one; null when gone. What the form shows it reads from snapshots.
    std::shared_ptr<THyperVServerItem> ServerByKey(const QString &hostKey) const;
    std::shared_ptr<TVirtualMachineItem> MachineByKey(const TNodeData &key) const;
    std::optional<HostSnapshot> ServerSnapshot(const QString &hostKey) const;
    std::optional<MachineSnapshot> MachineSnapshotOf(const TNodeData &key) const;
    static MachineKey MachineOf(const TNodeData &key) { return {key.HostKey, key.MachineKey}; }
    static TNodeData KeyOf(const std::shared_ptr<THyperVServerItem> &AServer);
    TNodeData KeyOf(const std::shared_ptr<TVirtualMachineItem> &AMachine) const;

    bool InRefresh = false;
    bool InSnaptreeUpdate = false;
    bool GettingDVD = false;

    // ---- the tree ----

    TMainTree *MainTree = nullptr;
    QCommandLinkButton *AddSvrButt = nullptr;

    // Rebuilds the tree from the core's collections; virtual so a test can watch it.
    virtual void RefreshClick();
    void CleanupTree(TTreeNode *StartNode);
    TTreeNode *FindDataInTree(const TNodeData &AData, bool SubNodes, TTreeNode *AParentNode) const;
    TTreeNode *FindDataInTree(const std::shared_ptr<THyperVServerItem> &AData, bool SubNodes,
                              TTreeNode *AParentNode) const;
    TTreeNode *FindDataInTree(const std::shared_ptr<TVirtualMachineItem> &AData, bool SubNodes,
                              TTreeNode *AParentNode) const;

    void MainTreeSelectionChanged();
    void MainTreeExpanding(TTreeNode *ANode);
    void MainTreeExpanded(TTreeNode *ANode);
    void MainTreeDblClick();
    bool MainTreeEditing(const TTreeNode &ANode);
    void MainTreeCustomDrawDataCell(QStyleOptionViewItem &option, const TTreeNode &ANode, bool selected);
    int MainTreeGetNodeImageIndex(const TTreeNode &ANode, TImageKind AKind) const;

    // The row texts of a machine, as the tree shows them.
    static TRowTexts MachineRowTexts(const MachineSnapshot &AMachine, double memoryVirtualQuantity);
    // The image a machine row shows for its EnabledState (-1: none).
    static int MachineImageIndex(int AEnabledState);

    // ---- the core's events ----

    // Each may come after the form let the core go (a queued event): then it does nothing.
    void Corvana1MachinesUpdated(const QString &AServer);
    void Corvana1SelectedMachineUpdated(const MachineKey &AMachine);
    void Corvana1MachineBitMapUpdated(const MachineKey &AMachine, const QImage &AThumb);
    void Corvana1ServerPerfDataUpdated(const QString &AServer);
    void Corvana1JobComplete(const QString &AServer, const JobSnapshot &AJob);

    // ---- the pages ----

    TPageControl *PageControl1 = nullptr;
    TTabSheet *svrSummary = nullptr;
    TTabSheet *SrvPerf = nullptr;
    TTabSheet *vmSummary = nullptr;
    TTabSheet *svrNet = nullptr;
    TTabSheet *SnapTab = nullptr;
    TTabSheet *SvrDisks = nullptr;

    void ShowHidePages();
    void vmSummaryShow();

    // The machine summary page.
    QLabel *Image1 = nullptr;
    QComboBox *RadioGroup1 = nullptr; // the preview size: 80 x 60, 160 x 120, 320 x 240
    TLoadChart *Chart1 = nullptr;
    QPlainTextEdit *StatusEd = nullptr;
    QGroupBox *VMGroup = nullptr;
    QLineEdit *ElementName = nullptr;
    QPlainTextEdit *NotesMemo = nullptr;
    QPushButton *Button2 = nullptr; // "Save" of the name and notes
    QPushButton *Refresh = nullptr;
    QCheckBox *ClientSide = nullptr;
    void Image1DblClick();

    // The server information page's load chart: processor, then memory.
    TLoadChart *Chart2 = nullptr;

    // ---- settings file and registered hosts (CorvanaMainF_Servers.cpp) ----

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

    // ---- machine commands (CorvanaMainF_Commands.cpp) ----

    // The tree's menu items besides AddServer1 and RemoveServer1, in menu order.
    QAction *Connect = nullptr;
    QAction *Settings1 = nullptr;
    QMenu *CDDVD1 = nullptr; // "CD/DVD drives"
    QAction *Start1 = nullptr;
    QAction *ShutdownOS1 = nullptr;
    QAction *PowerOFFVM1 = nullptr;
    QAction *PauseVM1 = nullptr;
    QAction *SuspendVM1 = nullptr;
    QAction *RebootVM1 = nullptr;
    QAction *ResetVM1 = nullptr;
    QAction *Snapshot1 = nullptr;
    QAction *NewVM1 = nullptr;
    QAction *RemoveVM1 = nullptr;
    // ActionList1, category "VM": the seven state commands.
    QList<QAction *> ActionList1;
    QAction *StartVM = nullptr;
    QAction *ShutdownOS = nullptr;
    QAction *PowerOFffVM = nullptr;
    QAction *PauseVM = nullptr;
    QAction *SuspendVM = nullptr;
    QAction *RebootVM = nullptr;
    QAction *ResetVM = nullptr;

    void PopupMenu1Popup();
    void ConnectClick();
    void StartVMExecute();
    void ShutdownOSExecute();
    void PowerOFffVMExecute();
    void PauseVMExecute();
    void SuspendVMExecute();
    void RebootVMExecute();
    void ResetVMExecute();
    void NewVM1Click();
    void RemoveVM1Click();
    void Settings1Click();
    void CDDVD1Click();
    void Snapshot1Click();
    void Button2Click();
    void RadioGroup1CloseUp();
    // Where the console tab and the settings dialog hook in once they exist: reconnect the
    // machine's open console tab after a start, and let go of a removed machine.
    void ReconnectConsoleTab(const TNodeData &machineKey);
    void ForgetRemovedMachine(const TNodeData &machineKey);

    // Work of the pages that later pages bring (CorvanaMainF_Later.cpp).
    void UpdateSnapShotTree();
    void UpdateServerDrives();
    void svrNetShow();
    void ConnectRDP(const std::shared_ptr<TVirtualMachineItem> &AMachine);

    // ---- "Please wait..." ----

    QLabel *ProgressPanel = nullptr;
    // Shows the panel with one pass of message processing while it lives; hides it in
    // every case.
    class TPleaseWait {
    public:
        explicit TPleaseWait(TCorvanaMainF &form);
        ~TPleaseWait();
        TPleaseWait(const TPleaseWait &) = delete;
        TPleaseWait &operator=(const TPleaseWait &) = delete;

    private:
        TCorvanaMainF &m_form;
    };

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateServerControls();
    void DisconnectHost(const std::shared_ptr<THyperVServerItem> &AServer);
    void ReloadSettingsFile();
    void NoticeNoSecretStore();
    bool FlushSettings();
    bool m_secretStoreNoticeShown = false;
    QString m_lastSaveFailureTold;
    // Host entries of the file that could not be read at start: written back as they stood.
    std::vector<TSettingsStore::Node> m_unreadEntries;

    void CreateControls();
    void CreateCommands();
    // Runs a call of the core and gives back the host's refusal or failure it reported (or
    // raised); none when it went through.
    HostError RunOnHost(const std::function<void()> &call);
    // A state command on the current machine; the call gets the machine's host and Name.
    // A refusal is shown with the host's text and code, and the row shows the state the
    // machine has.
    using TStateCall =
        std::function<void(const std::shared_ptr<THyperVServerItem> &host, const QString &machineName)>;
    void RunStateCommand(const QString &command, const QString &stateText, const TStateCall &call,
                         bool reconnectConsole);
    void CreatePages();
    QWidget *CreateSummaryPage();
    void BindCorvana1Events();
    void UnbindCorvana1Events();
    void PlaceOverlays();
    // The machine summary fill of SetCMachine and vmSummaryShow.
    void FillMachineSummary(const TNodeData &machineKey, bool pleaseWait);
    void ShowThumb(const QImage &AThumb);
    void DrawProcessorChart();
    void FillServerCharts();

    void ClearServerFields();
    void ClearMachineFields();
    QString FCurrentServer; // InstanceGUID of the selected host
    bool m_selectingServerRow = false;
    // The row the selection handler acted on last: the view also reports selections that
    // did not change (rows inserted before the selected one).
    std::optional<TNodeData> m_handledSelection;
    QString m_expandingHost; // the host row whose expansion runs now
    TNodeData FCurrentMachine; // the selected machine
    QSplitter *m_splitter = nullptr;
    bool m_shown = false;
};

extern TCorvanaMainF *CorvanaMainF;
