// The host and machine tree: rebuilding it in place from the core's collections, its clean-up
// and placeholders, the node images and the tree's own events.
#include "console/main/CorvanaMainF.h"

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

#include <cmath>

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

TRowTexts TCorvanaMainF::MachineRowTexts(const MachineSnapshot &m, double memoryVirtualQuantity)
{
    TRowTexts t;
    const int state = m.EnabledState;
    const bool running = state == esRunning;
    t[TreeCOL] = m.ElementName;
    t[NameCOL] = m.ElementName;
    t[StateCOL] = m.EnabledStateAsString();
    if (running) {
        t[CPUCol] = rounded(m.CPULoad) + QLatin1Char('%');
        t[MemoryCol] = rounded(memoryVirtualQuantity);
        t[MemoryUsageCOL] = rounded(m.Memory);
        t[UpTimeCOL] = m.UpTimeAsString();
        t[OperatingsystemCOL] = m.GuestOperatingSystem;
    }
    t[DynMemCOL] = m.DynamicMemoryEnabled;
    if (running || state != esOff)
        t[statusCOL] = m.StatusDescriptions;
    const QString job = m.LatestJob.isEmpty() ? QString() : QStringLiteral("[JOB: ") + m.LatestJob + QLatin1Char(']');
    if (running && !m.StatusDescriptionsHB.isEmpty())
        t[InfoCOL] = job + QLatin1Char('[') + m.StatusDescriptionsHB + QLatin1Char(']');
    else
        t[InfoCOL] = job;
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
            TMainTreeModel &model = *MainTree->Model();

            struct HostRow {
                QString key, name, state, os, cpu, memory, upTime, info;
                int stateIndex = ConsoleImages::NotConnectedHost;
                bool connected = false, active = false, stale = false;
            };
            std::vector<HostRow> hosts;
            for (const HostSnapshot &h : Corvana1->hosts()) {
                HostRow r;
                r.key = h.Key;
                r.name = h.Description + QStringLiteral(" (") + h.ServerNameOrIP + QLatin1Char(')');
                const TServerStatusType status = h.Status;
                r.state = ServerStatusText(status);
                r.os = h.OperatingSystem;
                r.stateIndex = status == ssConnected    ? ConsoleImages::ConnectedHost
                               : status == ssConnecting ? ConsoleImages::WaitingDots
                                                        : ConsoleImages::NotConnectedHost;
                r.connected = status == ssConnected;
                r.active = h.Active;
                if (r.connected) {
                    r.cpu = QString::number(h.ServerCPUUsage) + QLatin1Char('%');
                    r.memory = rounded(h.ServerMemory);
                    r.upTime = h.UpTimeAsString();
                }
                // Why the host cannot be worked with: its connection failed, or it stopped
                // answering its polls (its values are then the last read).
                if (r.connected && h.NotAnswering) {
                    r.stale = true;
                    r.state = kNotAnswering;
                    r.info = h.PollFailure.Information();
                } else if (!r.connected && status != ssConnecting) {
                    r.info = h.ConnectFailure.Information();
                } else if (r.connected) {
                    // It answers, but its machines could not be read.
                    r.info = h.MachinesError.Message();
                }
                hosts.push_back(std::move(r));
            }

            // Hosts, in the collection's order.
            QHash<QString, TTreeNode *> hostNodes;
            for (int i = 0; i < MainTree->TopCount(); ++i)
                if (TTreeNode *n = MainTree->Root()->Child(i); n->Kind == TNodeKind::Host)
                    hostNodes.insert(n->Data.HostKey, n);
            QSet<QString> listing; // hosts whose machines the tree lists now
            QSet<QString> staleHosts; // hosts that do not answer: their machines' values are old
            for (const HostRow &r : hosts) {
                TTreeNode *node = hostNodes.value(r.key);
                if (!node) {
                    node = model.AddChild(nullptr, TNodeKind::Host, {r.key, QString()}, r.name);
                    hostNodes.insert(r.key, node);
                }
                TRowTexts t = node->Texts;
                t[TreeCOL] = r.name;
                t[StateCOL] = r.state;
                t[OperatingsystemCOL] = r.os;
                t[CPUCol] = r.cpu;
                t[UpTimeCOL] = r.upTime;
                if (r.connected)
                    t[MemoryCol] = r.memory;
                t[InfoCOL] = r.info;
                model.SetTexts(node, t);
                model.SetImages(node, ConsoleImages::Host, r.stateIndex);
                model.SetStale(node, r.stale);
                if (r.stale)
                    staleHosts.insert(r.key);
                if (r.active && (MainTree->IsExpanded(node) || node->Count() == 0))
                    listing.insert(r.key);
            }

            // Machines of the hosts that list them, in the collection's order.
            struct MachineRow {
                TNodeData key;
                TRowTexts texts;
                bool readMemory = false; // startup memory not read yet
            };
            std::vector<MachineRow> machines;
            if (!listing.isEmpty()) {
                const std::vector<MachineSnapshot> listed = Corvana1->machinesOfHosts(listing);
                machines.reserve(listed.size());
                for (const MachineSnapshot &m : listed) {
                    try {
                        if (m.Name.isEmpty())
                            continue;
                        MachineRow row;
                        row.key = {m.HostKey, m.Name};
                        row.texts = MachineRowTexts(m, m.MemoryVirtualQuantity);
                        row.readMemory = m.EnabledState == esRunning && m.MemoryVirtualQuantity < 1;
                        machines.push_back(std::move(row));
                    } catch (...) {
                        // this machine's row stays as it was
                        corvana::LogSwallowed(lcConsole(), QStringLiteral("reading the row of ") + m.Name,
                                              HostLabelOf(ServerByKey(m.HostKey)));
                    }
                }
            }
            for (MachineRow &row : machines) {
                try {
                    TTreeNode *hostNode = hostNodes.value(row.key.HostKey);
                    if (!hostNode)
                        continue;
                    if (row.readMemory) // may ask the host
                        row.texts[MemoryCol] = rounded(Corvana1->readMemoryVirtualQuantity(MachineOf(row.key)));
                    TTreeNode *node = hostNode->MachineChild(row.key.MachineKey);
                    if (!node)
                        node = model.AddChild(hostNode, TNodeKind::Machine, row.key, row.texts[TreeCOL]);
                    const bool stale = staleHosts.contains(row.key.HostKey);
                    if (stale)
                        row.texts[InfoCOL] = kStale + row.texts[InfoCOL];
                    model.SetTexts(node, row.texts);
                    model.SetImages(node, ConsoleImages::Machine, node->StateIndex);
                    model.SetStale(node, stale);
                } catch (...) {
                    corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the row of ") + row.key.MachineKey,
                                          HostLabelOf(ServerByKey(row.key.HostKey)));
                }
            }

            // The pages that follow the polls: the snapshot tree, the disk lists, the charts.
            for (TMainPage *page : m_pages)
                page->TreeRefreshed();
            CleanupTree(nullptr);
            MainTree->FitColumns();
            AddSvrButt->setVisible(MainTree->TopCount() == 0);
            SelectCurrentServerRow();
        } catch (...) {
            // an error ends the rebuild
            corvana::LogSwallowed(lcConsole(), QStringLiteral("rebuilding the tree"));
        }
    }
    InRefresh = false;
    CloseConsolesOfGoneMachines();
}

void TCorvanaMainF::CleanupTree(TTreeNode *StartNode)
{
    // Which rows still have their item, taken once under the lock.
    QSet<QString> hostKeys, machineKeys;
    QHash<QString, TServerStatusType> status;
    QHash<QString, QString> machinesErrors;
    for (const HostSnapshot &h : Corvana1->hosts()) {
        hostKeys.insert(h.Key);
        status.insert(h.Key, h.Status);
        machinesErrors.insert(h.Key, h.MachinesError.Message());
    }
    for (const MachineKey &m : Corvana1->machineKeys())
        machineKeys.insert(m.HostKey + QLatin1Char('/') + m.Name);
    const auto known = [&](const TTreeNode &n) {
        return n.Data.IsMachine() ? machineKeys.contains(n.Data.HostKey + QLatin1Char('/') + n.Data.MachineKey)
                                  : hostKeys.contains(n.Data.HostKey);
    };

    TMainTreeModel &model = *MainTree->Model();
    DrawingSuspended suspended(MainTree);
    const std::function<void(TTreeNode *)> clean = [&](TTreeNode *parent) {
        for (int i = parent->Count() - 1; i >= 0; --i) {
            if (i >= parent->Count())
                continue;
            TTreeNode *n = parent->Child(i);
            if (n->Count() > 0)
                clean(n);
            if (n->IsPlaceholder()) {
                if (parent->Count() > 1)
                    model.DeleteNode(n);
                else if (n->Kind == TNodeKind::NoMachines)
                    model.SetText(n, TreeCOL, noMachinesText(machinesErrors.value(n->Data.HostKey)));
                continue;
            }
            if (!known(*n)) {
                model.DeleteNode(n);
                continue;
            }
            if (n->Kind == TNodeKind::Host && n->Count() == 0) {
                const TServerStatusType s = status.value(n->Data.HostKey, ssUnknown);
                const TNodeData hostData{n->Data.HostKey, QString()};
                if (s == ssConnected)
                    model.SetImages(model.AddChild(n, TNodeKind::NoMachines, hostData,
                                                   noMachinesText(machinesErrors.value(n->Data.HostKey))),
                                    ConsoleImages::InformationSign, ConsoleImages::NoImage);
                else if (s == ssOffline)
                    model.SetImages(model.AddChild(n, TNodeKind::CannotConnect, hostData, kCannotConnect),
                                    ConsoleImages::ErrorCross, ConsoleImages::NoImage);
                // An open row without children shows no expander; closed, it offers one again,
                // and expanding it connects the host.
                else if (s != ssConnecting && n->Data.HostKey != m_expandingHost && MainTree->IsExpanded(n))
                    MainTree->SetExpanded(n, false);
            }
        }
    };
    clean(StartNode ? StartNode : MainTree->Root());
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
