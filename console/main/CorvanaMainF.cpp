/*
 * Builds the main content form around a core object it owns: a tree above, a set of pages below,
 * and two overlays placed by hand. The core is made and given its values first, then its signals
 * are connected, and only then are the controls created. User actions reach the form through
 * callbacks and signals of the tree, and news from the core arrives through its signals.
 * Destruction runs the other way: the tree and the core are cut off from the form before the core
 * is freed, and the child widgets go last.
 */
#include "console/main/CorvanaMainF.h"

#include "console/main/MachineCommands.h"
#include "console/main/pages/MachineSummaryPage.h"
#include "console/main/pages/ServerDisksPage.h"
#include "console/main/pages/ServerInfoPage.h"
#include "console/main/pages/ServerSummaryPage.h"
#include "console/main/pages/SnapshotsPage.h"
#include "console/main/pages/VirtualNetworksPage.h"
#include "console/settings/PasswordScrambler.h"
#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "console/widgets/ConsoleImages.h"
#include "console/widgets/PageControl.h"

#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/Waits.h"

#include <QCommandLinkButton>
#include <QLabel>
#include <QMenu>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

TCorvanaMainF *CorvanaMainF = nullptr;

namespace {
TCorvanaMainF::CorvanaFactory &corvanaFactory()
{
    // A static inside the function exists from its first use, whatever the order in which other
    // globals are set up.
    static TCorvanaMainF::CorvanaFactory f;
    return f;
}
} // namespace

// Takes effect for forms constructed afterwards; an existing form keeps its core. An empty factory
// brings back the plain TCorvana.
void TCorvanaMainF::SetCorvanaFactory(CorvanaFactory factory)
{
    corvanaFactory() = std::move(factory);
}

TCorvanaMainF::TCorvanaMainF(QWidget *parent) : QWidget(parent)
{
    CorvanaMainF = this;
    setObjectName(QStringLiteral("CorvanaMainF"));
    setWindowTitle(QStringLiteral("Corvana"));
    // Takes the focus itself while it has no control that would.
    setFocusPolicy(Qt::StrongFocus);
    m_mainImages = ConsoleImages::MainImages();
    m_pageImages = ConsoleImages::PageImages();

    Corvana1 = corvanaFactory() ? corvanaFactory()() : std::make_unique<TCorvana>();
    applyCorvana1Values(*Corvana1);
    BindCorvana1Events();

    CreateControls();
    CreateServerControls();
    // Comes last, when the core, the tree and the pages all exist.
    FormCreate();
}

TCorvanaMainF::~TCorvanaMainF()
{
    FormDestroy();
    // The widgets outlive the core by a little: nothing of theirs may reach it any more.
    if (MainTree) {
        MainTree->disconnect(this);
        // The selection model is a separate sender, so disconnecting the tree does not cover it;
        // without this, a selection change during the teardown would still call the form.
        MainTree->selectionModel()->disconnect(this);
        MainTree->Model()->GetNodeImageIndex = nullptr;
        MainTree->OnCustomDrawDataCell = nullptr;
    }
    // Events of polling threads that are joined now reach no form that is going.
    UnbindCorvana1Events();
    // Freed here and not with the other members, so the core is gone before the base class deletes
    // the child widgets.
    Corvana1.reset();
    if (CorvanaMainF == this)
        CorvanaMainF = nullptr;
}

// The default connection type matters: a signal emitted on another thread is queued and handled on
// the form's own thread, where widgets may be touched.
void TCorvanaMainF::BindCorvana1Events()
{
    TCorvana *c = Corvana1.get();
    connect(c, &TCorvana::OnMachineBitMapUpdated, this, &TCorvanaMainF::onMachineBitMapUpdated);
    connect(c, &TCorvana::OnSelectedMachineUpdated, this, &TCorvanaMainF::onSelectedMachineUpdated);
    connect(c, &TCorvana::OnMachinesUpdated, this, &TCorvanaMainF::onMachinesUpdated);
    connect(c, &TCorvana::OnServerPerfDataUpdated, this, &TCorvanaMainF::onServerPerfDataUpdated);
    connect(c, &TCorvana::OnJobComplete, this, &TCorvanaMainF::onJobComplete);
}

void TCorvanaMainF::UnbindCorvana1Events()
{
    // Cuts every connection from the core to this form in one call, so signals added to the
    // binding need no matching line here.
    if (Corvana1)
        Corvana1->disconnect(this);
}

void TCorvanaMainF::CreateControls()
{
    MainTree = new TMainTree(this);
    MainTree->SetImages(m_mainImages);

    auto *lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("lowerPanel"));
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    // Creates Pages, which the next line puts into the lower panel; the order cannot be swapped.
    CreatePages();
    lowerLayout->addWidget(Pages);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("treeSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(MainTree);
    m_splitter->addWidget(lower);
    // Extra height goes to the tree, while the pages keep theirs when the window grows.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setSizes({300, 311});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // A child of the viewport, so the button lies over the tree's rows and not in the layout.
    AddSvrButt = new QCommandLinkButton(QStringLiteral("Add server"), MainTree->viewport());
    AddSvrButt->setObjectName(QStringLiteral("AddSvrButt"));
    AddSvrButt->setIcon(m_mainImages.Icon(ConsoleImages::Host));
    AddSvrButt->adjustSize();
    AddSvrButt->hide();

    // Also outside the layout, so it can float over the tree and the pages; PlaceOverlays keeps it
    // centred.
    ProgressPanel = new QLabel(QStringLiteral("Please wait..."), this);
    ProgressPanel->setObjectName(QStringLiteral("ProgressPanel"));
    ProgressPanel->setAlignment(Qt::AlignCenter);
    ProgressPanel->setFrameShape(QFrame::Panel);
    ProgressPanel->setFrameShadow(QFrame::Raised);
    ProgressPanel->setAutoFillBackground(true);
    QFont f = ProgressPanel->font();
    f.setBold(true);
    ProgressPanel->setFont(f);
    ProgressPanel->resize(220, 56);
    ProgressPanel->hide();

    // The tree and its model call back through these function objects, which hold a plain pointer
    // to the form.
    MainTree->Model()->GetNodeImageIndex = [this](const TTreeNode &n, TImageKind k) {
        return MainTreeGetNodeImageIndex(n, k);
    };
    MainTree->OnCustomDrawDataCell = [this](QStyleOptionViewItem &o, const TTreeNode &n, bool s) {
        MainTreeCustomDrawDataCell(o, n, s);
    };
    MainTree->OnEditing = [this](const TTreeNode &n) { return MainTreeEditing(n); };
    connect(MainTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { MainTreeSelectionChanged(); });
    connect(MainTree, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (TTreeNode *node = MainTree->NodeAt(index)) {
            // The row may go while the expansion connects its host; the key stays.
            const TNodeData key = node->Data;
            const TNodeKind kind = node->Kind;
            MainTreeExpanding(node);
            // Looks the row up again by its copied key, since the old node pointer may be dangling
            // by now. The kind is compared too, so a different sort of row found under the same
            // key is not taken for it. If the row is gone, the tree is refreshed.
            TTreeNode *again = FindDataInTree(key, kind != TNodeKind::Host, nullptr);
            if (again && again->Kind == kind)
                MainTreeExpanded(again);
            else
                RefreshClick();
        }
    });
    connect(MainTree, &QTreeView::doubleClicked, this, [this] { MainTreeDblClick(); });

    // Must exist before the context menu can be asked for, because the handler below uses it.
    Commands = std::make_unique<TMachineCommands>(*this);
    MainTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MainTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { Commands->Menu()->popup(MainTree->viewport()->mapToGlobal(at)); });
    PlaceOverlays();
}

void TCorvanaMainF::CreatePages()
{
    Pages = new TPageControl(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->SetImages(m_pageImages);
    svrSummary = new TServerSummaryPage(*this);
    SrvPerf = new TServerInfoPage(*this);
    vmSummary = new TMachineSummaryPage(*this);
    svrNet = new TVirtualNetworksPage(*this);
    SnapTab = new TSnapshotsPage(*this);
    SvrDisks = new TServerDisksPage(*this);
    // The order of this list is the order in which the pages are added to the control.
    m_pages = {svrSummary, SrvPerf, vmSummary, svrNet, SnapTab, SvrDisks};
    for (TMainPage *page : m_pages)
        Pages->AddPage(page);
}

TMainPage *TCorvanaMainF::ActivePage() const
{
    // The unchecked cast holds because CreatePages adds nothing but TMainPage objects; a page of
    // another type must not be put into this control. A null page stays null.
    return static_cast<TMainPage *>(Pages->ActivePage());
}

void TCorvanaMainF::SetActivePage(TMainPage *page)
{
    Pages->SetActivePage(page);
}

// Called on each resize as well, possibly before the overlays exist, hence the null checks. In a
// form of 1000x700 the 220x56 panel goes to ((1000 - 220) / 2, (700 - 56) / 2), which is (390,
// 322).
void TCorvanaMainF::PlaceOverlays()
{
    if (AddSvrButt)
        AddSvrButt->move(24, 16);
    if (ProgressPanel)
        ProgressPanel->move((width() - ProgressPanel->width()) / 2, (height() - ProgressPanel->height()) / 2);
}

void TCorvanaMainF::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceOverlays();
}

void TCorvanaMainF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The form's show event runs once, when it is first shown inside the frame.
    if (!m_shown && !event->spontaneous()) {
        // Set before FormShow, so a show event arriving while that runs does not start it again.
        // Spontaneous events, such as the window system restoring a minimised window, do not count
        // as the first show.
        m_shown = true;
        FormShow();
    }
}

// Meant to be called around long work on the GUI thread. Hiding returns at once and leaves the
// painting to the message loop.
void TCorvanaMainF::ShowPleaseWait(bool shown)
{
    if (!ProgressPanel)
        return;
    if (!shown) {
        ProgressPanel->hide();
        return;
    }
    PlaceOverlays();
    // Brings the panel above sibling widgets that would otherwise cover it.
    ProgressPanel->raise();
    ProgressPanel->show();
    // Painted at once, because a busy caller may not return to the message loop for a while. The
    // next line handles waiting events, so other handlers may run before this method returns.
    ProgressPanel->repaint();
    Waits::processGuiEvents();
}

