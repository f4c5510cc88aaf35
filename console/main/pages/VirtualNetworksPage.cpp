/*
 * Lists a host's virtual switches in three groups and adds or removes switches. There are two ways
 * to fill the list: a new selection shows only what the core already holds, while showing the
 * page, Refresh and every completed change first read the host through ReadSwitches and then
 * redraw with UpdateNWSwTree. The redraw follows the current host, whereas reads and changes use a
 * host key taken before any dialog. Hosts are looked up again after each dialog, because its event
 * loop may have changed them.
 */
#include "console/main/pages/VirtualNetworksPage.h"

#include "console/Logging.h"
#include "console/dialogs/HostNWSForm.h"
#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/ConsoleImages.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "platform/runtime/Waits.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int NameColumn = 0;
constexpr int ConnectionColumn = 1;
// Holds the switch's Name, while the column shows its ElementName. Group nodes and the
// "Updating..." node never get it, which is how the remove command tells them from switches.
constexpr int SwitchNameRole = Qt::UserRole;

// The busy cursor for as long as it lives.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // gives it on every way out, and copying is barred because a copy would restore once too
    // often.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

TVirtualNetworksPage::TVirtualNetworksPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("svrNet"), QStringLiteral("Server Virtual Networks"),
                ConsoleImages::NetworksPage)
{
    buttonPanel = new QWidget(this);
    buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    addSwitchButton = PageButton(buttonPanel, "addSwitchButton", QStringLiteral("Add"));
    RemController = PageButton(buttonPanel, "RemController", QStringLiteral("Remove"));
    RefrNW = PageButton(buttonPanel, "RefrNW", QStringLiteral("Refresh"));
    auto *buttons = new QVBoxLayout(buttonPanel);
    buttons->addWidget(addSwitchButton);
    buttons->addWidget(RemController);
    buttons->addWidget(RefrNW);
    buttons->addStretch(1);

    HostNWSwitches = new QTreeWidget(this);
    HostNWSwitches->setObjectName(QStringLiteral("HostNWSwitches"));
    HostNWSwitches->setColumnCount(2);
    HostNWSwitches->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Connection")});
    HostNWSwitches->header()->resizeSection(NameColumn, 200);
    HostNWSwitches->header()->resizeSection(ConnectionColumn, 500);
    HostNWSwitches->setSortingEnabled(true);
    HostNWSwitches->sortByColumn(NameColumn, Qt::AscendingOrder);
    HostNWSwitches->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HostNWSwitches->setIconSize(Context.MainImages().Size);
    // The selection shows only while the list has the focus.
    ShowSelectionOnlyWithFocus(HostNWSwitches);

    NetWPop = new QMenu(this);
    NetWPop->setObjectName(QStringLiteral("NetWPop"));
    HostNWSwitches->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(HostNWSwitches, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { NetWPop->popup(HostNWSwitches->viewport()->mapToGlobal(at)); });

    const std::pair<QPushButton *, void (TVirtualNetworksPage::*)()> commands[] = {
        {addSwitchButton, &TVirtualNetworksPage::onAddSwitch},
        {RemController, &TVirtualNetworksPage::RemControllerClick},
        {RefrNW, &TVirtualNetworksPage::RefrNWClick}};
    // The menu items take their captions from the buttons, so a changed button text changes the
    // menu too.
    for (const auto &[b, handler] : commands) {
        connect(b, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
        QAction *item = NetWPop->addAction(b->text());
        item->setObjectName(b->objectName() + QStringLiteral("Item"));
        connect(item, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
    }

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(buttonPanel);
    layout->addWidget(HostNWSwitches, 1);
}

bool TVirtualNetworksPage::TabShown(const TPageSelection &selection) const
{
    return selection.Server && !selection.Machine && selection.Connected;
}

// An empty key leaves the list as it is.
void TVirtualNetworksPage::ShowServer(const QString &hostKey)
{
    // A new selection is background work: the list shows what the polling thread read.
    if (!hostKey.isEmpty())
        FillWhileActive(QStringLiteral("showing the host's switches"), [this] { UpdateNWSwTree(); });
}

void TVirtualNetworksPage::Shown()
{
    svrNetShow();
}

void TVirtualNetworksPage::RefrNWClick()
{
    svrNetShow();
}

QString TVirtualNetworksPage::SwitchNameOf(const QTreeWidgetItem *node)
{
    return node ? node->data(NameColumn, SwitchNameRole).toString() : QString();
}

void TVirtualNetworksPage::ShowUpdating()
{
    HostNWSwitches->clear();
    auto *updating = new QTreeWidgetItem(HostNWSwitches, QStringList{QStringLiteral("Updating...")});
    updating->setIcon(NameColumn, Context.MainImages().Icon(ConsoleImages::Hourglass));
    // The read that follows keeps the GUI thread busy, so the text is painted at once; a mere
    // update() would wait for the event loop and come too late.
    HostNWSwitches->repaint();
}

// A host that is gone or not connected is no failure: nothing is read, the empty error is
// returned, and the caller goes on to show what the core holds.
HostError TVirtualNetworksPage::ReadSwitches(const QString &hostKey)
{
    const auto host = Context.ServerByKey(hostKey);
    if (!host || host->Status != ssConnected)
        return {};
    const BusyCursor busy;
    return RunOnHost([&] {
        // Both reads go to the host on the calling thread, under the busy cursor.
        host->UpdateNWSwitches(wmi::Services());
        host->UpdateNWSwitchPorts(wmi::Services());
    });
}

void TVirtualNetworksPage::svrNetShow()
{
    ShowUpdating();
    const QString hostKey = Context.CurrentServerKey();
    if (hostKey.isEmpty())
        return; // no host: "Updating..." stays
    const HostError failure = ReadSwitches(hostKey);
    // The redraw comes before the failure is shown and does not depend on success, so
    // "Updating..." does not stay behind the message.
    UpdateNWSwTree();
    if (failure.IsError())
        ShowHostError(QStringLiteral("Reading the virtual switches"), failure, &Context.Form());
}

void TVirtualNetworksPage::UpdateNWSwTree()
{
    const QString hostKey = Context.CurrentServerKey();
    if (hostKey.isEmpty())
        return;
    // The list is taken by value before the old nodes are cleared.
    const std::vector<SwitchSnapshot> switches = Context.Core().switchesOf(hostKey);
    HostNWSwitches->setUpdatesEnabled(false);
    HostNWSwitches->clear();
    // The three groups are made even when they have no switches, so an empty host still shows all
    // of them.
    auto group = [this](const char *text) { return new QTreeWidgetItem(HostNWSwitches, QStringList{QLatin1String(text)}); };
    QTreeWidgetItem *external = group("External");
    QTreeWidgetItem *internal = group("Internal");
    QTreeWidgetItem *isolated = group("Private");
    const QIcon icon = Context.PageImages().Icon(ConsoleImages::NetworksPage);
    for (const SwitchSnapshot &sw : switches) {
        // The external test comes first: a switch with both an external and an internal interface
        // stands under External, one with only the internal one under Internal, and one with
        // neither under Private.
        QTreeWidgetItem *parent = sw.HasExternalInterFace ? external : sw.HasInternalInterface ? internal : isolated;
        auto *node = new QTreeWidgetItem(parent, QStringList{sw.ElementName});
        // Removal needs this Name; the shown text would not tell apart two switches with the same
        // ElementName.
        node->setData(NameColumn, SwitchNameRole, sw.Name);
        node->setIcon(NameColumn, icon);
        if (sw.HasExternalInterFace)
            node->setText(ConnectionColumn, sw.ExtNWCardName);
    }
    HostNWSwitches->expandAll();
    HostNWSwitches->setUpdatesEnabled(true);
}

// Brings the list up to date after a change, whether it succeeded or not. The read goes to the
// host that was changed, but the redraw shows the current one, so a selection that moved on
// meanwhile is respected. At most one message appears, and a failed change takes precedence over a
// failed read.
void TVirtualNetworksPage::ShowAfterChange(const QString &hostKey, const QString &What, const HostError &changeFailure)
{
    Waits::processGuiEvents();
    const HostError readFailure = ReadSwitches(hostKey);
    Waits::processGuiEvents();
    UpdateNWSwTree();
    if (changeFailure.IsError())
        ShowHostError(What, changeFailure, &Context.Form());
    else if (readFailure.IsError())
        ShowHostError(QStringLiteral("Reading the virtual switches"), readFailure, &Context.Form());
}

// Collects the names in use and the adapters, runs the dialog, asks about an external switch and
// then creates the chosen kind. Once the dialog is accepted, every way through ends in
// ShowAfterChange, so the list is read again even when nothing was created.
void TVirtualNetworksPage::onAddSwitch()
{
    const QString hostKey = Context.CurrentServerKey();
    const auto host = Context.ServerByKey(hostKey);
    if (!host)
        return;
    QStringList usedNames;
    for (const SwitchSnapshot &sw : Context.Core().switchesOf(hostKey))
        usedNames << sw.ElementName;

    // The dialog is built before the adapters are read because they go straight into its combo
    // box. It is only shown further down.
    THostNWSForm dialog(usedNames, &Context.Form());
    QStringList adapters;
    HostError listFailure;
    {
        const BusyCursor busy;
        listFailure = RunOnHost([&] { Context.Core().EnumerateNWCards(host, adapters, true); });
    }
    dialog.Adapters->addItems(adapters);
    // An index of -1 means no current entry, the only fitting one for an empty box.
    dialog.Adapters->setCurrentIndex(adapters.isEmpty() ? -1 : 0);
    // The dialog still opens after this failure, since internal and private switches need no
    // adapter.
    if (listFailure.IsError())
        ShowHostError(QStringLiteral("Reading the host's network adapters"), listFailure, &Context.Form());

    int answer = QDialog::Rejected;
    {
        // exec() runs its own event loop, and this object lives exactly as long as that loop.
        const Waits::Pumping counted;
        answer = dialog.exec();
    }
    if (answer != QDialog::Accepted)
        return;
    const QString adapter = dialog.ChosenAdapter();
    const QString name = dialog.NWSwName->text();
    // Private is what remains when neither of the other two buttons is checked.
    enum class Kind { External, Internal, Private } kind =
        dialog.Ext->isChecked() ? Kind::External : dialog.Int->isChecked() ? Kind::Internal : Kind::Private;

    // An external switch without an adapter is not created: with an empty adapter create is false,
    // the question below is skipped and no call goes to the host. The other kinds start with true
    // and need no confirmation.
    bool create = kind != Kind::External || !adapter.isEmpty();
    if (kind == Kind::External && create) {
        create = MessageDlg(QStringLiteral("Warning connection to the server will be lost if you are currently "
                                           "connected through the selected interface (\"%1\")! Proceed?")
                                .arg(adapter),
                            QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, &Context.Form()) ==
                 QMessageBox::Yes;
    }

    // Unlike the busy cursor above, this stays until the function returns and so also covers the
    // read and redraw in ShowAfterChange.
    const TPleaseWait wait(Context);
    HostError failure;
    // The host is looked up again: the dialog and the question ran the event loop.
    if (const auto current = Context.ServerByKey(hostKey); current && create) {
        TCorvana &core = Context.Core();
        failure = RunOnHost([&] {
            switch (kind) {
            case Kind::External: core.CreateExternalSwitchInt(wmi::Services(), current, adapter, name); break;
            case Kind::Internal: core.CreateInternalSwitchInt(wmi::Services(), current, name); break;
            case Kind::Private: core.CreateSwitchInt(wmi::Services(), current, name); break;
            }
        });
    }
    ShowAfterChange(hostKey, QStringLiteral("Creating the switch"), failure);
}

void TVirtualNetworksPage::RemControllerClick()
{
    const QTreeWidgetItem *node = HostNWSwitches->currentItem();
    // The Name is copied before the question, because a redraw during it would delete the node.
    const QString switchName = SwitchNameOf(node);
    if (switchName.isEmpty())
        return; // a group node, or nothing selected
    const QString hostKey = Context.CurrentServerKey();
    // Copied for the same reason; the node is not touched once the question has been asked.
    const QString shown = node->text(NameColumn);
    if (MessageDlg(QStringLiteral("Remove switch \"%1\"?").arg(shown), QMessageBox::Warning,
                   QMessageBox::Yes | QMessageBox::No, &Context.Form()) != QMessageBox::Yes)
        return;

    const TPleaseWait wait(Context);
    HostError failure;
    const auto host = Context.ServerByKey(hostKey);
    // If another host was selected while the question was open, nothing is removed: the answer was
    // given for a list that is no longer on display.
    if (!host || hostKey != Context.CurrentServerKey())
        return;
    failure = RunOnHost([&] { Context.Core().RemovewitchInt(wmi::Services(), host, switchName); });
    ShowAfterChange(hostKey, QStringLiteral("Removing the switch"), failure);
}
