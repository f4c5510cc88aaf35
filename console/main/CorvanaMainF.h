#pragma once
// The main content form, docked into the outer frame's "Management" tab: the host and
// machine tree above, the pages of the selected host or machine below, and the program's one
// core component, Corvana1.
//
// The form keeps keys of model items, never the items: the current host by its InstanceGUID,
// the current machine by its host's InstanceGUID and its Name. Every use looks the item up
// again, so nothing is touched after a poll or a host removal freed it.
//
// The pages are classes of their own (console/main/pages), given the form as their context
// (TMainContext); the commands of the tree's menu are one table (TMachineCommands).
#include "console/main/MainContext.h"
#include "console/main/MainTree.h"
#include "console/settings/SettingsStore.h"
#include "console/widgets/ImageList.h"

#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/ModelKeys.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCorvana;
class THyperVServerItem;
class TSecretStore;
class TVigenereCipher;
class TVirtualMachineItem;
struct JobSnapshot;
class TPageControl;
class TMainPage;
class TServerSummaryPage;
class TServerInfoPage;
class TMachineSummaryPage;
class TVirtualNetworksPage;
class TSnapshotsPage;
class TServerDisksPage;
class TMachineCommands;
class TRDPForm;
class QMenu;
class QCommandLinkButton;
class QLabel;
class QSplitter;
class QTimer;

class TCorvanaMainF : public QWidget, public TMainContext {
    Q_OBJECT
public:
    explicit TCorvanaMainF(QWidget *parent = nullptr);
    ~TCorvanaMainF() override;

    void FormCreate();
    void FormShow();
    void FormDestroy();

    // ---- the core and the selection ----

    // The core a new form runs with (tests give one of their own); empty: a plain TCorvana.
    using CorvanaFactory = std::function<std::unique_ptr<TCorvana>()>;
    static void SetCorvanaFactory(CorvanaFactory factory);

    std::unique_ptr<TCorvana> Corvana1;

    TCorvana &Core() const override { return *Corvana1; }
    const TImageList &MainImages() const override { return m_mainImages; }
    const TImageList &PageImages() const override { return m_pageImages; }

    QString CurrentServerKey() const override { return FCurrentServer; }
    TNodeData CurrentMachineKey() const override { return FCurrentMachine; }
    void SetCServer(const std::shared_ptr<THyperVServerItem> &AServer) override;
    void SetCMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine) override;
    // Highlights the current host's row unless the highlighted row is of that host already,
    // so the highlight and the current host never differ.
    void SelectCurrentServerRow();
    void SelectTreeRow(const TNodeData &key) override;
    void DisconnectHost(const std::shared_ptr<THyperVServerItem> &AServer) override;

    // Model items by the keys a row or the selection holds, for the core's operations that
    // take one; null when gone. What the form shows it reads from snapshots.
    std::shared_ptr<THyperVServerItem> ServerByKey(const QString &hostKey) const override;
    std::shared_ptr<TVirtualMachineItem> MachineByKey(const TNodeData &key) const override;
    std::optional<HostSnapshot> ServerSnapshot(const QString &hostKey) const;
    std::optional<MachineSnapshot> MachineSnapshotOf(const TNodeData &key) const;
    static TNodeData KeyOf(const std::shared_ptr<THyperVServerItem> &AServer);
    TNodeData KeyOf(const std::shared_ptr<TVirtualMachineItem> &AMachine) const;

    bool InRefresh = false;

    // ---- the tree ----

    TMainTree *MainTree = nullptr;
    QCommandLinkButton *AddSvrButt = nullptr;

    // Rebuilds the tree from the core's collections; virtual so a test can watch it.
    void RefreshClick() override;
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
    static TMachineRowValues MachineRowValues(const MachineRowSnapshot &AMachine, double memoryVirtualQuantity,
                                              bool stale);
    // Builds the texts of the values into t: all of them without before, else only those
    // whose values differ from before.
    static void FillMachineRowTexts(TRowTexts &t, const TMachineRowValues &values, const TMachineRowValues *before);

    // Runs the tree updates the core's hand-offs asked for, now; else the form runs them at
    // the next frame (hosts that report together are shown in one update). Within a frame,
    // the hosts that do not fit in its budget are left for the next. False: none waited.
    bool RunPendingTreeUpdates(bool withinFrame = false);
    // The frame the hand-offs' updates are gathered in, and the share of it they may take.
    static constexpr int kFrameMs = 16;
    static constexpr int kFrameBudgetMs = 8;
    // The image a machine row shows for its EnabledState (-1: none).
    static int MachineImageIndex(int AEnabledState);

    // ---- the core's events ----

    // Each may come after the form let the core go (a queued event): then it does nothing.
    void onMachinesUpdated(const QString &AServer);
    void onSelectedMachineUpdated(const MachineKey &AMachine);
    void onMachineBitMapUpdated(const MachineKey &AMachine, const QImage &AThumb);
    void onServerPerfDataUpdated(const QString &AServer);
    void onJobComplete(const QString &AServer, const JobSnapshot &AJob);

    // ---- the pages, in tab order ----

    TPageControl *Pages = nullptr;
    TServerSummaryPage *svrSummary = nullptr;
    TServerInfoPage *SrvPerf = nullptr;
    TMachineSummaryPage *vmSummary = nullptr;
    TVirtualNetworksPage *svrNet = nullptr;
    TSnapshotsPage *SnapTab = nullptr;
    TServerDisksPage *SvrDisks = nullptr;

    void ShowHidePages() override;
    TMainPage *ActivePage() const override;
    void SetActivePage(TMainPage *page) override;
    void ClearMachinePages() override;
    void FillMachineSummary(bool pleaseWait) override;

    // ---- the commands of the tree's menu ----

    std::unique_ptr<TMachineCommands> Commands;

    // ---- console tabs ----

    // A machine's console tab (CorvanaMainF_Console.cpp): opened or reused and connected,
    // reconnected after a start, closed when its machine or host leaves the model.
    void ConnectRDP(const TNodeData &machineKey) override;
    // The tab of the outer frame whose console form shows that machine (the last of several).
    QWidget *FindRdpTabSheet(const TNodeData &machineKey) const;
    TRDPForm *ConsoleFormOf(const TNodeData &machineKey) const;
    void ConnectClick();
    void ReconnectConsoleTab(const TNodeData &machineKey);
    void ForgetRemovedMachine(const TNodeData &machineKey);
    // Closes the console tabs whose machine is no longer in the model.
    void CloseConsolesOfGoneMachines();
    QMenu *MachineMenu() const override;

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
    // Registers a host (the add-host dialog); removes the current host.
    void onAddServer();
    void onRemoveServer();
    // The window whose placement is stored: the outer frame, or this form standing alone.
    QWidget *MainWindow() const;

    // ---- "Please wait..." ----

    QLabel *ProgressPanel = nullptr;
    QWidget &Form() override { return *this; }
    void ShowPleaseWait(bool shown) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateServerControls();
    void ReloadSettingsFile();
    void NoticeNoSecretStore();
    bool FlushSettings();
    bool m_secretStoreNoticeShown = false;
    QString m_lastSaveFailureTold;
    // Host entries of the file that could not be read at start: written back as they stood.
    std::vector<TSettingsStore::Node> m_unreadEntries;

    // The tree's updates: a host's row (and its machines' rows), one machine's row.
    TTreeNode *UpdateServerRows(const HostSnapshot &AServer, bool withMachines);
    TTreeNode *UpdateMachineRow(TTreeNode *hostNode, TTreeNode *row, const MachineRowSnapshot &AMachine, bool stale);
    void UpdateMachineRowByKey(const TNodeData &key);
    // Below a host row: deletes the machine rows the update pass did not see, manages the
    // placeholders.
    void CleanupServerRow(TTreeNode *hostNode, const HostSnapshot &AServer, unsigned pass);
    void TreeUpdated(bool pages);
    void QueueTreeUpdate();
    // What the hand-offs since the last update asked for.
    struct TPendingTreeUpdate {
        QSet<QString> Hosts; // a host's row and its machines' rows
        QSet<QString> HostRows; // a host's row only
        QSet<MachineKey> Machines; // one machine's row
        bool ProcessorChart = false;
        bool Empty() const { return Hosts.isEmpty() && HostRows.isEmpty() && Machines.isEmpty() && !ProcessorChart; }
    };
    TPendingTreeUpdate m_pendingTree;
    QTimer *m_treeUpdateTimer = nullptr;
    QElapsedTimer m_lastTreeUpdate;
    unsigned m_updatePass = 0;

    void CreateControls();
    void CreatePages();
    void BindCorvana1Events();
    void UnbindCorvana1Events();
    void PlaceOverlays();

    TImageList m_mainImages; // tree, menus, buttons, the frame's tabs
    TImageList m_pageImages; // the page tabs
    std::vector<TMainPage *> m_pages; // in tab order
    QString FCurrentServer; // InstanceGUID of the selected host
    bool m_selectingServerRow = false;
    // The row the selection handler acted on last: the view also reports selections that
    // did not change (rows inserted before the selected one).
    std::optional<TNodeData> m_handledSelection;
    QString m_expandingHost; // the host row whose expansion runs now
    TNodeData FCurrentMachine; // the selected machine
    // While a selection fills the pages: a page shown by it asks the host nothing (its
    // host's polling thread reads the machine).
    bool FSelecting = false;
    QSplitter *m_splitter = nullptr;
    bool m_shown = false;
};

extern TCorvanaMainF *CorvanaMainF;
