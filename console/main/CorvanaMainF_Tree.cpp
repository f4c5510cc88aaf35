// The host and machine tree: rebuilding it in place from the core's collections, its clean-up
// and placeholders, the node images and the tree's own events.
#include "console/main/CorvanaMainF.h"

#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/MainPage.h"
#include "console/widgets/ConsoleImages.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/MachineStates.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/Waits.h"

#include <QCommandLinkButton>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
const QString kNoMachines = QStringLiteral("No machines were found on this server...");
const QString kCannotConnect = QStringLiteral("Cannot connect to server...");
const QString kNotAnswering = QStringLiteral("Not answering");
const QString kStale = QStringLiteral("[STALE] ");

// What a connected host's placeholder says: no machines, or why none could be read.
QString noMachinesText(const QString &machinesError)
{
    return machinesError.isEmpty() ? kNoMachines : QStringLiteral("The machines cannot be read: ") + machinesError;
}

// Whole numbers as the console rounds them: halves go to the even neighbour.
QString rounded(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("0");
    return QString::number(qint64(std::nearbyint(v)));
}

// Suspends the tree's drawing for a scope; nested scopes keep it suspended.
class DrawingSuspended {
public:
    explicit DrawingSuspended(QWidget *w) : m_w(w), m_was(w->updatesEnabled()) { m_w->setUpdatesEnabled(false); }
    ~DrawingSuspended() { m_w->setUpdatesEnabled(m_was); }
    DrawingSuspended(const DrawingSuspended &) = delete;
    DrawingSuspended &operator=(const DrawingSuspended &) = delete;

private:
    QWidget *m_w;
    bool m_was;
};
} // namespace

// ---- keys and lookups ----

TNodeData TCorvanaMainF::KeyOf(const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!AServer)
        return {};
    return {AServer->InstanceGUID, QString()};
}

TNodeData TCorvanaMainF::KeyOf(const std::shared_ptr<TVirtualMachineItem> &AMachine) const
{
    if (!AMachine || !Corvana1)
        return {};
    const MachineKey key = Corvana1->keyOf(AMachine);
    return {key.HostKey, key.Name};
}

std::shared_ptr<THyperVServerItem> TCorvanaMainF::ServerByKey(const QString &hostKey) const
{
    return Corvana1 ? Corvana1->hostByKey(hostKey) : nullptr;
}

std::shared_ptr<TVirtualMachineItem> TCorvanaMainF::MachineByKey(const TNodeData &key) const
{
    if (!key.IsMachine() || !Corvana1)
        return nullptr;
    return Corvana1->machineByKey(MachineOf(key));
}

std::optional<HostSnapshot> TCorvanaMainF::ServerSnapshot(const QString &hostKey) const
{
    return Corvana1 ? Corvana1->hostSnapshot(hostKey) : std::nullopt;
}

std::optional<MachineSnapshot> TCorvanaMainF::MachineSnapshotOf(const TNodeData &key) const
{
    if (!key.IsMachine() || !Corvana1)
        return std::nullopt;
    return Corvana1->machineSnapshot(MachineOf(key));
}

TTreeNode *TCorvanaMainF::FindDataInTree(const TNodeData &AData, bool SubNodes, TTreeNode *AParentNode) const
{
    const TTreeNode *start = AParentNode ? AParentNode : MainTree->Root();
    for (int i = 0; i < start->Count(); ++i) {
        TTreeNode *n = start->Child(i);
        if (n->Data == AData)
            return n;
        if (SubNodes && n->Count() > 0)
            if (TTreeNode *hit = FindDataInTree(AData, true, n))
                return hit;
    }
    return nullptr;
}

TTreeNode *TCorvanaMainF::FindDataInTree(const std::shared_ptr<THyperVServerItem> &AData, bool SubNodes,
                                         TTreeNode *AParentNode) const
{
    return AData ? FindDataInTree(KeyOf(AData), SubNodes, AParentNode) : nullptr;
}

TTreeNode *TCorvanaMainF::FindDataInTree(const std::shared_ptr<TVirtualMachineItem> &AData, bool SubNodes,
                                         TTreeNode *AParentNode) const
{
    return AData ? FindDataInTree(KeyOf(AData), SubNodes, AParentNode) : nullptr;
}

// ---- row texts and images ----

namespace {
qint64 roundedValue(double v)
{
    return std::isfinite(v) ? qint64(std::nearbyint(v)) : 0;
}
} // namespace

TMachineRowValues TCorvanaMainF::MachineRowValues(const MachineRowSnapshot &m, double memoryVirtualQuantity, bool stale)
{
    TMachineRowValues v;
    v.ElementName = m.ElementName;
    v.EnabledState = m.EnabledState;
    v.HostConnected = m.HostConnected;
    v.CPULoad = roundedValue(m.CPULoad);
    v.MemoryVirtualQuantity = roundedValue(memoryVirtualQuantity);
    v.Memory = roundedValue(m.Memory);
    v.UptimeSeconds = m.Uptime / 1000;
    v.GuestOperatingSystem = m.GuestOperatingSystem;
    v.DynamicMemoryEnabled = m.DynamicMemoryEnabled;
    v.StatusDescriptions = m.StatusDescriptions;
    v.StatusDescriptionsHB = m.StatusDescriptionsHB;
    v.LatestJob = m.LatestJob;
    v.Stale = stale;
    return v;
}

void TCorvanaMainF::FillMachineRowTexts(TRowTexts &t, const TMachineRowValues &v, const TMachineRowValues *before)
{
    const bool running = v.EnabledState == esRunning;
    // A row that starts or stops running shows other columns: all are built again.
    if (before && (before->EnabledState == esRunning) != running)
        before = nullptr;
    const auto changed = [&](auto field) { return !before || before->*field != v.*field; };
    using V = TMachineRowValues;
    if (changed(&V::ElementName)) {
        t[TreeCOL] = v.ElementName;
        t[NameCOL] = v.ElementName;
    }
    const bool stateChanged = changed(&V::EnabledState) || changed(&V::HostConnected);
    if (stateChanged)
        t[StateCOL] = MachineFields::EnabledStateText(v.EnabledState, v.HostConnected);
    if (running) {
        if (changed(&V::CPULoad))
            t[CPUCol] = QString::number(v.CPULoad) + QLatin1Char('%');
        if (changed(&V::MemoryVirtualQuantity))
            t[MemoryCol] = QString::number(v.MemoryVirtualQuantity);
        if (changed(&V::Memory))
            t[MemoryUsageCOL] = QString::number(v.Memory);
        if (changed(&V::UptimeSeconds))
            t[UpTimeCOL] = UpTimeText(v.UptimeSeconds);
        if (changed(&V::GuestOperatingSystem))
            t[OperatingsystemCOL] = v.GuestOperatingSystem;
    } else if (!before) {
        t[CPUCol].clear();
        t[MemoryCol].clear();
        t[MemoryUsageCOL].clear();
        t[UpTimeCOL].clear();
        t[OperatingsystemCOL].clear();
    }
    if (changed(&V::DynamicMemoryEnabled))
        t[DynMemCOL] = v.DynamicMemoryEnabled;
    if (stateChanged || changed(&V::StatusDescriptions))
        t[statusCOL] = running || v.EnabledState != esOff ? v.StatusDescriptions : QString();
    if (changed(&V::LatestJob) || changed(&V::StatusDescriptionsHB) || changed(&V::Stale)) {
        QString info = v.LatestJob.isEmpty() ? QString() : QStringLiteral("[JOB: ") + v.LatestJob + QLatin1Char(']');
        if (running && !v.StatusDescriptionsHB.isEmpty())
            info += QLatin1Char('[') + v.StatusDescriptionsHB + QLatin1Char(']');
        t[InfoCOL] = v.Stale ? kStale + info : info;
    }
}

TRowTexts TCorvanaMainF::MachineRowTexts(const MachineSnapshot &m, double memoryVirtualQuantity)
{
    TRowTexts t;
    FillMachineRowTexts(t, MachineRowValues(MachineRowSnapshot::Of(m), memoryVirtualQuantity, false), nullptr);
    return t;
}

int TCorvanaMainF::MachineImageIndex(int AEnabledState)
{
    using namespace ConsoleImages;
    switch (AEnabledState) {
    case esRunning:
        return RunningMachine;
    case esOff:
        return StoppedMachine;
    case esSaved:
        return SavedMachine;
    case esInTest:
    case esDeferred:
        return ChangingMachine;
    case esPaused:
        return PausedMachine;
    case esStarting:
    case esReset:
        return StartingMachine;
    default:
        return OtherStateMachine;
    }
}

int TCorvanaMainF::MainTreeGetNodeImageIndex(const TTreeNode &ANode, TImageKind AKind) const
{
    if (AKind == TImageKind::State) {
        if (ANode.Kind == TNodeKind::Machine)
            return ANode.StateIndex;
        const auto host = ServerSnapshot(ANode.Data.HostKey);
        if (!host)
            return ANode.StateIndex;
        using namespace ConsoleImages;
        switch (host->Status) {
        case ssNotConnected:
            // The row is marked as connecting while its expansion connects the host.
            return ANode.StateIndex == Hourglass ? Hourglass : NotConnectedHost;
        case ssConnected:
            return host->NotAnswering ? NotAnsweringHost : ConnectedHost;
        case ssConnecting:
            return Hourglass;
        case ssNoHyperV:
            return ErrorCross;
        case ssUnknown:
            return InformationSign;
        case ssOffline:
            return OfflineHost;
        }
        return ANode.StateIndex;
    }
    if (ANode.Kind == TNodeKind::Machine) {
        // What the row was built from is what it shows; asking the model again for every
        // painted row would contend with the polls for the lock.
        if (ANode.Built)
            return MachineImageIndex(ANode.Built->EnabledState);
        const auto m = MachineSnapshotOf(ANode.Data);
        if (!m)
            return ANode.ImageIndex;
        return MachineImageIndex(m->EnabledState);
    }
    return ANode.ImageIndex;
}

void TCorvanaMainF::MainTreeCustomDrawDataCell(QStyleOptionViewItem &option, const TTreeNode &ANode, bool selected)
{
    if (selected)
        option.font.setBold(true);
    else if (ANode.IsTopLevel())
        option.backgroundBrush = QColor(0xCE, 0xCE, 0xFF);
}

bool TCorvanaMainF::MainTreeEditing(const TTreeNode &)
{
    return false;
}

// ---- the rebuild ----

void TCorvanaMainF::RefreshClick()
{
    if (InRefresh || !MainTree)
        return;
    InRefresh = true;
    {
        DrawingSuspended suspended(MainTree);
        try {
            // Hosts, in the collection's order, each with its machines.
            const std::vector<HostSnapshot> hosts = Corvana1->hosts();
            QSet<QString> known;
            for (const HostSnapshot &h : hosts) {
                known.insert(h.Key);
                UpdateServerRows(h, true);
            }
            // Rows of hosts that are gone.
            TMainTreeModel &model = *MainTree->Model();
            for (int i = MainTree->TopCount() - 1; i >= 0; --i)
                if (TTreeNode *n = MainTree->Root()->Child(i); !known.contains(n->Data.HostKey))
                    model.DeleteNode(n);
            TreeUpdated(true);
        } catch (...) {
            // an error ends the rebuild
            corvana::LogSwallowed(lcConsole(), QStringLiteral("rebuilding the tree"));
        }
    }
    InRefresh = false;
    CloseConsolesOfGoneMachines();
}

TTreeNode *TCorvanaMainF::UpdateServerRows(const HostSnapshot &h, bool withMachines)
{
    TMainTreeModel &model = *MainTree->Model();
    const QString name = h.Description + QStringLiteral(" (") + h.ServerNameOrIP + QLatin1Char(')');
    const TServerStatusType status = h.Status;
    const bool connected = status == ssConnected;
    // Why the host cannot be worked with: its connection failed, or it stopped answering its
    // polls (its values are then the last read).
    const bool stale = connected && h.NotAnswering;

    TTreeNode *node = FindDataInTree(TNodeData{h.Key, QString()}, false, nullptr);
    if (!node)
        node = model.AddChild(nullptr, TNodeKind::Host, {h.Key, QString()}, name);
    TRowTexts t = node->Texts;
    t[TreeCOL] = name;
    t[StateCOL] = stale ? kNotAnswering : ServerStatusText(status);
    t[OperatingsystemCOL] = h.OperatingSystem;
    if (connected) {
        t[CPUCol] = QString::number(h.ServerCPUUsage) + QLatin1Char('%');
        t[MemoryCol] = rounded(h.ServerMemory);
        t[UpTimeCOL] = h.UpTimeAsString();
    } else {
        t[CPUCol].clear();
        t[UpTimeCOL].clear();
    }
    if (stale)
        t[InfoCOL] = h.PollFailure.Information();
    else if (!connected && status != ssConnecting)
        t[InfoCOL] = h.ConnectFailure.Information();
    else if (connected)
        t[InfoCOL] = h.MachinesError.Message(); // it answers, but its machines could not be read
    else
        t[InfoCOL].clear();
    model.SetTexts(node, t);
    model.SetImages(node, ConsoleImages::Host,
                    connected                ? ConsoleImages::ConnectedHost
                    : status == ssConnecting ? ConsoleImages::WaitingDots
                                             : ConsoleImages::NotConnectedHost);
    model.SetStale(node, stale);
    if (!withMachines)
        return node;

    // The host's machines: rows are updated while the host lists them (its row is open, or
    // has no children yet); rows of machines that are gone go in any case.
    const bool listing = h.Active && (MainTree->IsExpanded(node) || node->Count() == 0);
    const unsigned pass = ++m_updatePass;
    for (const MachineRowSnapshot &m : Corvana1->machineRowsOfHost(h.Key)) {
        if (m.Name.isEmpty())
            continue;
        TTreeNode *row = node->MachineChild(m.Name);
        if (row)
            row->Seen = pass;
        if (!listing)
            continue;
        try {
            row = UpdateMachineRow(node, row, m, stale);
            if (row)
                row->Seen = pass;
        } catch (...) {
            // this machine's row stays as it was
            corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the row of ") + m.Name, h.ServerNameOrIP);
        }
    }
    CleanupServerRow(node, h, pass);
    return node;
}

TTreeNode *TCorvanaMainF::UpdateMachineRow(TTreeNode *hostNode, TTreeNode *row, const MachineRowSnapshot &m,
                                           bool stale)
{
    // The startup memory as stored: the host's polling thread reads it while it is not known.
    const TMachineRowValues values = MachineRowValues(m, m.MemoryVirtualQuantity, stale);
    TMainTreeModel &model = *MainTree->Model();
    if (!row)
        row = model.AddChild(hostNode, TNodeKind::Machine, {m.HostKey, m.Name}, values.ElementName);
    else if (row->Built && *row->Built == values)
        return row;
    TRowTexts t = row->Texts;
    const std::optional<TMachineRowValues> before = std::move(row->Built);
    FillMachineRowTexts(t, values, before ? &*before : nullptr);
    const bool imageChanged = !before || MachineImageIndex(before->EnabledState) != MachineImageIndex(values.EnabledState);
    row->Built = values;
    model.SetTexts(row, t);
    model.SetImages(row, ConsoleImages::Machine, row->StateIndex);
    if (imageChanged) {
        // The picture follows the state; the stored image stays the machine's.
        const QModelIndex i = model.IndexOf(row);
        emit model.dataChanged(i, i, {Qt::DecorationRole});
    }
    model.SetStale(row, stale);
    return row;
}

void TCorvanaMainF::CleanupServerRow(TTreeNode *node, const HostSnapshot &h, unsigned pass)
{
    TMainTreeModel &model = *MainTree->Model();
    const QString noMachines = noMachinesText(h.MachinesError.Message());
    for (int i = node->Count() - 1; i >= 0; --i) {
        if (i >= node->Count())
            continue;
        TTreeNode *n = node->Child(i);
        if (n->IsPlaceholder()) {
            if (node->Count() > 1)
                model.DeleteNode(n);
            else if (n->Kind == TNodeKind::NoMachines)
                model.SetText(n, TreeCOL, noMachines);
        } else if (n->Seen != pass) {
            model.DeleteNode(n);
        }
    }
    if (node->Count() > 0)
        return;
    const TNodeData hostData{h.Key, QString()};
    if (h.Status == ssConnected)
        model.SetImages(model.AddChild(node, TNodeKind::NoMachines, hostData, noMachines),
                        ConsoleImages::InformationSign, ConsoleImages::NoImage);
    else if (h.Status == ssOffline)
        model.SetImages(model.AddChild(node, TNodeKind::CannotConnect, hostData, kCannotConnect),
                        ConsoleImages::ErrorCross, ConsoleImages::NoImage);
    // An open row without children shows no expander; closed, it offers one again, and
    // expanding it connects the host.
    else if (h.Status != ssConnecting && h.Key != m_expandingHost && MainTree->IsExpanded(node))
        MainTree->SetExpanded(node, false);
}

void TCorvanaMainF::CleanupTree(TTreeNode *StartNode)
{
    // Each host row below the start (the whole tree for none) against its host's machines.
    TMainTreeModel &model = *MainTree->Model();
    DrawingSuspended suspended(MainTree);
    const auto cleanHost = [&](TTreeNode *n) {
        const auto h = ServerSnapshot(n->Data.HostKey);
        if (!h) {
            model.DeleteNode(n);
            return;
        }
        const unsigned pass = ++m_updatePass;
        for (const MachineRowSnapshot &m : Corvana1->machineRowsOfHost(h->Key))
            if (TTreeNode *row = n->MachineChild(m.Name))
                row->Seen = pass;
        CleanupServerRow(n, *h, pass);
    };
    if (StartNode && StartNode->Kind == TNodeKind::Host) {
        cleanHost(StartNode);
        return;
    }
    TTreeNode *parent = StartNode ? StartNode : MainTree->Root();
    for (int i = parent->Count() - 1; i >= 0; --i)
        if (TTreeNode *n = parent->Child(i); n->Kind == TNodeKind::Host)
            cleanHost(n);
}

void TCorvanaMainF::TreeUpdated(bool pages)
{
    // The pages that follow the polls: the snapshot tree, the disk lists, the charts.
    if (pages)
        for (TMainPage *page : m_pages)
            page->TreeRefreshed();
    MainTree->FitColumns();
    AddSvrButt->setVisible(MainTree->TopCount() == 0);
    SelectCurrentServerRow();
}

// ---- hand-offs of the polls ----

void TCorvanaMainF::QueueTreeUpdate()
{
    if (!m_treeUpdateTimer) {
        m_treeUpdateTimer = new QTimer(this);
        m_treeUpdateTimer->setSingleShot(true);
        connect(m_treeUpdateTimer, &QTimer::timeout, this, [this] { RunPendingTreeUpdates(true); });
    }
    if (m_treeUpdateTimer->isActive())
        return;
    // At most one update a frame: hosts that report together are shown together.
    const qint64 since = m_lastTreeUpdate.isValid() ? m_lastTreeUpdate.elapsed() : kFrameMs;
    m_treeUpdateTimer->start(int(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
}

bool TCorvanaMainF::RunPendingTreeUpdates(bool withinFrame)
{
    if (!Corvana1 || !MainTree)
        return false;
    if (InRefresh) {
        // A rebuild runs (this one came from a wait inside it): after it, then.
        if (!m_pendingTree.Empty())
            QueueTreeUpdate();
        return false;
    }
    if (m_treeUpdateTimer)
        m_treeUpdateTimer->stop();
    TPendingTreeUpdate pending = std::exchange(m_pendingTree, {});
    if (pending.Empty())
        return false;
    m_lastTreeUpdate.start();
    InRefresh = true;
    {
        // Drawing is not suspended: that would repaint the whole tree after it, where the
        // rows that changed repaint only what shows of them.
        try {
            TMainTreeModel &model = *MainTree->Model();
            bool currentTouched = false;
            const auto hostDone = [&](const QString &key, bool withMachines) {
                if (key == FCurrentServer)
                    currentTouched = true;
                if (const auto h = ServerSnapshot(key))
                    UpdateServerRows(*h, withMachines);
                else if (TTreeNode *n = FindDataInTree(TNodeData{key, QString()}, false, nullptr))
                    model.DeleteNode(n); // the host went
            };
            // Hosts that report together share the frame: those that do not fit in its
            // budget wait for the next one (their rows show the last values until then).
            // A host is taken when the longest host so far still fits in what is left.
            QElapsedTimer budget;
            budget.start();
            qint64 longestNs = 0;
            for (auto it = pending.Hosts.cbegin(); it != pending.Hosts.cend(); ++it) {
                const qint64 startNs = budget.nsecsElapsed();
                if (withinFrame && it != pending.Hosts.cbegin() && startNs + longestNs > kFrameBudgetMs * 1'000'000) {
                    for (; it != pending.Hosts.cend(); ++it)
                        m_pendingTree.Hosts.insert(*it);
                    break;
                }
                hostDone(*it, true);
                longestNs = std::max(longestNs, budget.nsecsElapsed() - startNs);
            }
            for (const QString &key : std::as_const(pending.HostRows))
                if (!pending.Hosts.contains(key))
                    hostDone(key, false);
            for (const MachineKey &machine : std::as_const(pending.Machines)) {
                const TNodeData key{machine.HostKey, machine.Name};
                if (key == FCurrentMachine)
                    currentTouched = true;
                if (pending.Hosts.contains(key.HostKey))
                    continue;
                try {
                    UpdateMachineRowByKey(key);
                } catch (...) {
                    corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the row of ") + key.MachineKey,
                                          HostLabelOf(ServerByKey(key.HostKey)));
                }
            }
            // The pages show the current host and machine: they follow what concerns them.
            TreeUpdated(currentTouched);
        } catch (...) {
            corvana::LogSwallowed(lcConsole(), QStringLiteral("updating the tree"));
        }
    }
    InRefresh = false;
    if (!pending.Hosts.isEmpty())
        CloseConsolesOfGoneMachines();
    if (pending.ProcessorChart)
        vmSummary->DrawProcessorChart();
    if (!m_pendingTree.Empty())
        QueueTreeUpdate();
    return true;
}

void TCorvanaMainF::UpdateMachineRowByKey(const TNodeData &key)
{
    const auto h = ServerSnapshot(key.HostKey);
    TTreeNode *hostNode = h ? FindDataInTree(TNodeData{key.HostKey, QString()}, false, nullptr) : nullptr;
    if (!hostNode || !h->Active || !(MainTree->IsExpanded(hostNode) || hostNode->Count() == 0))
        return;
    TTreeNode *row = hostNode->MachineChild(key.MachineKey);
    const auto m = Corvana1->machineRow(MachineOf(key));
    if (!m) {
        if (row)
            MainTree->Model()->DeleteNode(row);
        CleanupTree(hostNode);
        return;
    }
    UpdateMachineRow(hostNode, row, *m, h->Status == ssConnected && h->NotAnswering);
    // A new row replaces the placeholder.
    for (int i = hostNode->Count() - 1; !row && i >= 0 && hostNode->Count() > 1; --i)
        if (hostNode->Child(i)->IsPlaceholder())
            MainTree->Model()->DeleteNode(hostNode->Child(i));
}

// ---- the tree's events ----

void TCorvanaMainF::MainTreeSelectionChanged()
{
    try {
        const TTreeNode *n = MainTree->FirstSelected();
        const TNodeData selected = n ? n->Data : TNodeData{};
        if (m_handledSelection && *m_handledSelection == selected)
            return;
        m_handledSelection = selected;
        if (n && n->Kind == TNodeKind::Machine) {
            if (const auto machine = MachineByKey(n->Data)) {
                // The host first: making a host current clears the core's machine, so the
                // machine that follows is the one the host's thread polls.
                SetCServer(ServerByKey(n->Data.HostKey));
                SetCMachine(machine);
                return;
            }
        } else if (n) {
            if (const auto host = ServerByKey(n->Data.HostKey)) {
                SetCMachine(nullptr);
                SetCServer(host);
                return;
            }
        }
        SetCMachine(nullptr);
        SetCServer(nullptr);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("taking the tree's selection"));
    }
}

void TCorvanaMainF::MainTreeExpanding(TTreeNode *ANode)
{
    if (!ANode || ANode->Kind != TNodeKind::Host)
        return;
    const QString key = ANode->Data.HostKey;
    const QString expandingBefore = m_expandingHost;
    m_expandingHost = key;
    const auto restore = qScopeGuard([&] { m_expandingHost = expandingBefore; });
    MainTree->Model()->SetImages(ANode, ANode->ImageIndex, ConsoleImages::Hourglass);
    MainTree->Model()->SetText(ANode, StateCOL, QStringLiteral("Connecting..."));
    MainTree->viewport()->repaint();
    Waits::processGuiEvents();
    // Messages ran: the row may be gone, so only the key is used from here on.
    const auto host = ServerSnapshot(key);
    if (!host)
        return;
    if (host->Status == ssOffline || host->Status == ssNotConnected) {
        SetCServer(nullptr);
        try {
            if (const auto item = ServerByKey(key))
                item->Connect();
        } catch (...) {
            corvana::LogSwallowed(lcConsole(), QStringLiteral("connecting on expanding"), host->ServerNameOrIP);
        }
        SetCServer(ServerByKey(key));
    }
}

void TCorvanaMainF::MainTreeExpanded(TTreeNode *ANode)
{
    if (ANode && ANode->Kind == TNodeKind::Host)
        SetCServer(ServerByKey(ANode->Data.HostKey));
    RefreshClick();
}

void TCorvanaMainF::MainTreeDblClick()
{
    const auto machine = CurrentMachine();
    if (machine && FindDataInTree(machine, true, nullptr))
        ConnectRDP(FCurrentMachine);
}
