/*
 * Browses a computer's drives, folders and files through WMI in a dialog with a folder tree, a
 * file list and a path box. Connecting fills the tree with drives; selecting a node lists its
 * subfolders if it has none yet, refills the file list and writes the path to the box. Node texts
 * make up the path: GetNodePath joins them for the queries, and SetPathClick walks a path back
 * down by selecting node after node. While the shared FWMIService is null, the listings fetch
 * nothing. Listings throw on failure, and the handlers calling them show the error.
 */
#include "filebrowser/FrmMain.h"

#include "filebrowser/BrowserImages.h"
#include "filebrowser/BrowserPrompts.h"
#include "filebrowser/FrmMainShared.h"
#include "filebrowser/RemotePaths.h"
#include "platform/wmi/ValueText.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

using namespace filebrowser;

namespace {

// The tree and the list do not repaint while they are filled.
class Frozen {
public:
    explicit Frozen(std::initializer_list<QWidget *> widgets) : m_widgets(widgets)
    {
        for (QWidget *w : m_widgets)
            w->setUpdatesEnabled(false);
    }
    ~Frozen()
    {
        for (QWidget *w : m_widgets)
            w->setUpdatesEnabled(true);
    }
    // A copy would turn the repainting back on when it ended, while the original still holds the
    // widgets.
    Frozen(const Frozen &) = delete;
    Frozen &operator=(const Frozen &) = delete;

private:
    QList<QWidget *> m_widgets;
};

// A WQL string literal: the value is escaped before the quotes go round it, so backslashes and
// quotes in a path stay part of the text.
QString wqlText(const QString &v) { return QLatin1Char('"') + wmi::escapeWqlString(v) + QLatin1Char('"'); }

QString textOf(const wmi::Object &o, const QString &name) { return wmi::valueToText(o.Get(name)); }

QLineEdit *hiddenEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setVisible(false);
    return e;
}

} // namespace

TFrmMain::TFrmMain(QWidget *parent) : QDialog(parent)
{
    // A thread that already has a WMI scope keeps using it; otherwise the dialog holds its own.
    // This comes before the locator is made further down.
    if (!wmi::ThreadScope::active())
        m_scope.emplace();
    setWindowTitle(QStringLiteral("Remote File Explorer"));
    resize(621, 419);
    treeImages = filebrowser::treeImages();
    fileImages = filebrowser::fileImages();
    // Runs parallel to fileImages: entry i here names the extension of image i there. ".folder"
    // holds index 1, the folder image, so that the later indexes line up.
    FExtensions = {QString(), QStringLiteral(".folder"), QStringLiteral(".ISO"), QStringLiteral(".VHD"),
                   QStringLiteral(".VHDX")};

    TreeViewFolders = new QTreeWidget(this);
    TreeViewFolders->setObjectName(QStringLiteral("TreeViewFolders"));
    TreeViewFolders->setHeaderHidden(true);
    TreeViewFolders->setIndentation(19);
    TreeViewFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeViewFolders->setContextMenuPolicy(Qt::CustomContextMenu);

    ListViewFiles = new QTreeWidget(this);
    ListViewFiles->setObjectName(QStringLiteral("ListViewFiles"));
    ListViewFiles->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Type"), QStringLiteral("Size")});
    const int widths[] = {150, 80, 150, 100};
    for (int column = 0; column < 4; ++column)
        ListViewFiles->setColumnWidth(column, widths[column]);
    ListViewFiles->setRootIsDecorated(false);
    ListViewFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewFiles->setContextMenuPolicy(Qt::CustomContextMenu);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(TreeViewFolders);
    splitter->addWidget(ListViewFiles);
    splitter->setSizes({252, 621 - 252});
    splitter->setStretchFactor(1, 1);

    FullPathText = new QLineEdit(QStringLiteral("FullPathText"), this);
    FullPathText->setObjectName(QStringLiteral("FullPathText"));
    FolderOnly = new QCheckBox(QStringLiteral("Folders only"), this);
    FolderOnly->setObjectName(QStringLiteral("FolderOnly"));
    FolderOnly->setVisible(false);
    SetPath = new QPushButton(QStringLiteral("SetPath"), this);
    SetPath->setObjectName(QStringLiteral("SetPath"));
    // Push buttons in a dialog are auto-default unless told otherwise; switching that off leaves
    // the Enter key to OK.
    SetPath->setAutoDefault(false);
    SetPath->setVisible(false);
    EditComputer = hiddenEdit(this, QStringLiteral("EditComputer"));
    EditComputer->setText(QStringLiteral("localhost"));
    EditUser = hiddenEdit(this, QStringLiteral("EditUser"));
    EditPassword = hiddenEdit(this, QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    for (const QString &caption : {QStringLiteral("Computer"), QStringLiteral("User"), QStringLiteral("Password")}) {
        auto *label = new QLabel(caption, this);
        label->setVisible(false);
        hiddenLabels << label;
    }
    BtnConnect = new QPushButton(this);
    BtnConnect->setObjectName(QStringLiteral("BtnConnect"));
    BtnConnect->setAutoDefault(false);
    BtnConnect->setVisible(false);
    // Sets the edits' enabled state as well as the button, so it can run only after the three
    // edits and BtnConnect exist.
    setConnectButton(0);
    okButton = new QPushButton(treeImages.value(4), QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(treeImages.value(5), QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(FullPathText, 1);
    bottom->addWidget(FolderOnly);
    bottom->addWidget(SetPath);
    // Same order as the captions above, since labels and edits are paired by index.
    const QList<QLineEdit *> edits{EditComputer, EditUser, EditPassword};
    for (int i = 0; i < edits.size(); ++i) {
        bottom->addWidget(hiddenLabels.at(i));
        bottom->addWidget(edits.at(i));
    }
    bottom->addWidget(BtnConnect);
    bottom->addWidget(okButton);
    bottom->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    popupMenu = new QMenu(this);
    renameAction = popupMenu->addAction(QStringLiteral("Rename"));
    popupMenu->addSeparator();
    copyAction = popupMenu->addAction(QStringLiteral("Copy"));
    pasteAction = popupMenu->addAction(QStringLiteral("Paste"));
    popupMenu->addSeparator();
    deleteAction = popupMenu->addAction(QStringLiteral("Delete"));
    newFolderAction = popupMenu->addAction(QStringLiteral("New Folder..."));
    connect(renameAction, &QAction::triggered, this, &TFrmMain::onRename);
    connect(copyAction, &QAction::triggered, this, &TFrmMain::onCopy);
    connect(pasteAction, &QAction::triggered, this, &TFrmMain::onPaste);
    connect(deleteAction, &QAction::triggered, this, &TFrmMain::onDelete);
    connect(newFolderAction, &QAction::triggered, this, &TFrmMain::onNewFolder);
    // A scroll area reports the position in its viewport's coordinates, so the viewport does the
    // mapping; the view itself would be off by its header and frame.
    for (QTreeWidget *view : {TreeViewFolders, ListViewFiles})
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &at) { popupMenu->exec(view->viewport()->mapToGlobal(at)); });

    connect(TreeViewFolders, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { TreeViewFoldersChange(current); });
    connect(ListViewFiles, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { ListViewFilesChange(current); });
    connect(ListViewFiles, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewFilesDblClick(); });
    connect(FolderOnly, &QCheckBox::toggled, this, &TFrmMain::FolderOnlyClick);
    connect(SetPath, &QPushButton::clicked, this, &TFrmMain::SetPathClick);
    connect(BtnConnect, &QPushButton::clicked, this, [this] { BtnConnectClick(BtnConnect); });
    // Connecting uses these fields, not the edits. Setting an edit's text from code does not raise
    // editingFinished, so code that does so must set the field too.
    connect(EditComputer, &QLineEdit::editingFinished, this, [this] { FComputer = EditComputer->text(); });
    connect(EditUser, &QLineEdit::editingFinished, this, [this] { FUser = EditUser->text(); });
    connect(EditPassword, &QLineEdit::editingFinished, this, [this] { FPassword = EditPassword->text(); });
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Takes over the initial texts, "localhost" among them, because filling the edits above raised
    // no editingFinished.
    FComputer = EditComputer->text();
    FUser = EditUser->text();
    FPassword = EditPassword->text();
    try {
        FSWbemLocator.emplace();
    } catch (const std::exception &) {
        // A thread without WMI: ConnectToServer tries again and says why it cannot.
        corvana::LogSwallowed(lcFileBrowser(), QStringLiteral("Making the browser's locator"), FComputer);
    }
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the dialog at its first show only; a later show keeps the place the user moved it
    // to. Spontaneous events come from the window system, such as restoring from minimised, and
    // are passed over.
    if (!event->spontaneous() && !m_placed) {
        m_placed = true;
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect r = frameGeometry();
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
    }
}

// Tag is the button's state: 0 offers to connect, 1 to disconnect. BtnConnectClick reads it back
// to choose its action. The computer and login edits are locked while the tag is 1.
void TFrmMain::setConnectButton(int Tag)
{
    BtnConnect->setProperty("Tag", Tag);
    BtnConnect->setText(Tag == 0 ? QStringLiteral("Connect") : QStringLiteral("Disconnect"));
    BtnConnect->setIcon(treeImages.value(Tag == 0 ? 2 : 3));
    for (QLineEdit *e : {EditComputer, EditUser, EditPassword})
        e->setEnabled(Tag == 0);
}

// ---- connection ----

void TFrmMain::BtnConnectClick(QObject *Sender)
{
    // Without a sender the tag is -1 and nothing happens. A sender that has no Tag property reads
    // as 0 and so connects.
    const int tag = Sender ? Sender->property("Tag").toInt() : -1;
    if (tag == 0) {
        if (!ConnectToServer()) {
            ask(this,
                QStringLiteral("can't establish a WMI connection to the %1 server, check the log for more details")
                        .arg(FComputer) +
                    QStringLiteral("\n\n") + m_connectFailure,
                QMessageBox::Warning, QMessageBox::Ok);
            return;
        }
        try {
            // Lives inside the try block, so it has ended by the time the handler shows its
            // message.
            const BusyCursor busy;
            ListFolders();
        } catch (...) {
            showListingFailure(failureText(QStringLiteral("Listing the drives")), failureTrace());
        }
        // Reached also when listing the drives failed: the connection itself stands, so the button
        // must offer to end it.
        setConnectButton(1);
    } else if (tag == 1) {
        // Dropped before the views are cleared, so a selection change raised by the clearing finds
        // no connection and starts no query.
        FWMIService = wmi::Services();
        TreeViewFolders->clear();
        ListViewFiles->clear();
        setConnectButton(0);
    }
}

// Connects with the stored fields and reports the outcome as a bool. The reason for a failure is
// left in m_connectFailure, which the caller shows after the busy pointer here is gone.
bool TFrmMain::ConnectToServer()
{
    const BusyCursor busy;
    try {
        // Empty when the constructor could not make the locator; a second failure here is caught
        // below and explained to the user.
        if (!FSWbemLocator)
            FSWbemLocator.emplace();
        FWMIService = FSWbemLocator->ConnectServer(FComputer, QStringLiteral("root\\CIMV2"), FUser, FPassword);
        m_connectFailure.clear();
        return true;
    } catch (...) {
        // A failed attempt leaves no earlier connection behind, so later listings see a null
        // service.
        FWMIService = wmi::Services();
        m_connectFailure = failureText(QStringLiteral("Connecting to root\\CIMV2"));
        return false;
    }
}

// ---- listings ----

QString TFrmMain::GetNodePath(const QTreeWidgetItem *Node) const
{
    // Climbs from the node to its drive, putting each parent's text in front: "System32", then
    // "Windows\System32", then "C:\Windows\System32". A null node gives an empty path.
    QString path;
    for (const QTreeWidgetItem *n = Node; n; n = n->parent())
        path = path.isEmpty() ? n->text(0) : n->text(0) + QLatin1Char('\\') + path;
    return path;
}

// With a null Node the tree is emptied and refilled with the drives. With a node its subfolders
// are appended without clearing, so calling this for a node that already has children would double
// them. Errors from WMI pass through to the caller.
void TFrmMain::ListFolders(QTreeWidgetItem *Node)
{
    const Frozen frozen{TreeViewFolders};
    if (!Node) {
        TreeViewFolders->clear();
        if (FWMIService.isNull())
            return;
        wmi::ObjectSet disks = FWMIService.ExecQuery(QStringLiteral("SELECT Name FROM Win32_LogicalDisk"),
                                                     QStringLiteral("WQL"), wmi::flags::ForwardOnly);
        wmi::Object disk;
        while (disks.Next(disk)) {
            auto *item = new QTreeWidgetItem(TreeViewFolders, {textOf(disk, QStringLiteral("Name")).trimmed()});
            item->setIcon(0, treeImages.value(1));
        }
        return;
    }
    if (FWMIService.isNull())
        return;
    const QString path = GetNodePath(Node);
    // The first two characters are the drive and the rest is the folder, closed with a backslash:
    // "C:\Windows" asks for Drive "C:" and Path "\Windows\". A bare "C:" leaves nothing after the
    // drive, so Path becomes "\", the root.
    wmi::ObjectSet folders = FWMIService.ExecQuery(QStringLiteral("SELECT Name FROM CIM_Directory Where Drive=") +
                                                       wqlText(path.left(2)) + QStringLiteral(" AND Path=") +
                                                       wqlText(path.mid(2) + QLatin1Char('\\')),
                                                   QStringLiteral("WQL"), wmi::flags::ForwardOnly);
    wmi::Object folder;
    while (folders.Next(folder)) {
        // Name holds the full path; only its last part may become the node text, because
        // GetNodePath puts the parents in front again.
        auto *item = new QTreeWidgetItem(Node, {lastComponent(textOf(folder, QStringLiteral("Name")).trimmed())});
        item->setIcon(0, treeImages.value(0));
    }
}

void TFrmMain::ListFiles(QTreeWidgetItem *Node)
{
    const Frozen frozen{ListViewFiles};
    // Cleared before the checks, so no node or no connection leaves an empty list rather than the
    // previous folder's files.
    ListViewFiles->clear();
    if (!Node || FWMIService.isNull())
        return;
    const QString path = GetNodePath(Node);
    const QString where = QStringLiteral(" Where Drive=") + wqlText(path.left(2)) + QStringLiteral(" AND Path=") +
                          wqlText(path.mid(2) + QLatin1Char('\\'));
    const QLocale locale;
    // Makes one row from a folder or a file. The date property is passed in because the two
    // queries fetch different ones; a folder gets no size and keeps image 1.
    auto add = [&](const wmi::Object &o, const QString &dateProperty, bool folder) {
        const QString caption = lastComponent(textOf(o, QStringLiteral("Name")));
        auto *item = new QTreeWidgetItem(ListViewFiles);
        item->setText(0, caption);
        item->setText(1, locale.toString(SWbemDateToDateTime(o.Get(dateProperty)).date(), QLocale::ShortFormat));
        item->setText(2, textOf(o, QStringLiteral("FileType")));
        int image = 1;
        if (!folder) {
            const wmi::WmiValue size = o.Get(QStringLiteral("FileSize"));
            // A missing size counts as 0, and 0 is shown as blank, so an empty file has no size
            // text either.
            const quint64 bytes = size.isNull() ? 0 : size.toUInt64();
            item->setText(3, bytes == 0 ? QString() : locale.toString(qulonglong(bytes)));
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
            // The extension runs from the last dot: "a.tar.gz" gives ".gz". A name without a dot
            // gives the empty extension, which is index 0, the plain page.
            const qsizetype dot = caption.lastIndexOf(QLatin1Char('.'));
            image = GetIconIndex(dot < 0 ? QString() : caption.mid(dot));
        }
        if (image >= 0)
            item->setIcon(0, fileImages.value(image));
        item->setData(0, ImageRole, image);
        // Tells folders from files later on: a double click opens only folders, and the path walk
        // matches only files in this list.
        item->setData(0, FolderRole, folder);
    };
    // Folders are queried first and so stand above the files. Each query has to name the
    // properties that add reads from its rows.
    wmi::ObjectSet folders = FWMIService.ExecQuery(QStringLiteral("SELECT Name,Installdate,FileType FROM CIM_Directory") + where,
                                                   QStringLiteral("WQL"), wmi::flags::ForwardOnly);
    wmi::Object o;
    while (folders.Next(o))
        add(o, QStringLiteral("InstallDate"), true);
    wmi::ObjectSet files = FWMIService.ExecQuery(
        QStringLiteral("SELECT Name,FileSize,CreationDate,FileType FROM CIM_DataFile") + where, QStringLiteral("WQL"),
        wmi::flags::ForwardOnly);
    while (files.Next(o))
        add(o, QStringLiteral("CreationDate"), false);
}

// Finds the extension regardless of case, or makes its icon and remembers it. The first file with
// a new extension is given the next free index, 5 to begin with, and later ones find it there.
// Both lists must grow together, or the indexes after that point show the wrong images.
int TFrmMain::GetIconIndex(const QString &extension)
{
    for (int i = 0; i < FExtensions.size(); ++i)
        if (FExtensions.at(i).compare(extension, Qt::CaseInsensitive) == 0)
            return i;
    const QIcon icon = iconForExtension(extension);
    if (icon.isNull())
        return -1;
    fileImages.push_back(icon);
    FExtensions.push_back(extension);
    return int(FExtensions.size()) - 1;
}

QDateTime TFrmMain::SWbemDateToDateTime(const wmi::WmiValue &value)
{
    // A missing date becomes day zero of the automation date type, 30 December 1899, so the row
    // shows that date instead of failing.
    if (value.isNull())
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    // Dt is a member reused for one value after another, so it must be set right before it is
    // read. Passing true asks for the time in the local zone.
    Dt.SetValue(wmi::valueToText(value));
    return Dt.GetVarDate(true);
}

// ---- events ----

void TFrmMain::TreeViewFoldersChange(QTreeWidgetItem *Node)
{
    // The tree reports a null current item when it loses its selection, for example on being
    // cleared.
    if (!Node)
        return;
    const Frozen frozen{TreeViewFolders, ListViewFiles};
    const QString path = GetNodePath(Node);
    if (FWMIService.isNull()) {
        FullPathText->setText(path);
        return;
    }
    try {
        const BusyCursor busy;
        // Subfolders are kept once fetched, so revisiting a node queries only its contents. A node
        // without any subfolders is asked again at each visit.
        if (Node->childCount() == 0)
            ListFolders(Node);
        ListFiles(Node);
        // Written only after both listings succeeded; on a failure the box keeps its previous
        // text.
        FullPathText->setText(path);
    } catch (...) {
        showListingFailure(failureText(QStringLiteral("Listing ") + path), failureTrace());
    }
}

void TFrmMain::ListViewFilesChange(QTreeWidgetItem *Item)
{
    const QTreeWidgetItem *node = TreeViewFolders->currentItem();
    if (Item && node)
        FullPathText->setText(joinPath(GetNodePath(node), Item->text(0)));
}

void TFrmMain::ListViewFilesDblClick()
{
    // The click that selected the row has already put the folder's path into the box through
    // ListViewFilesChange, so walking that path opens the folder.
    const QTreeWidgetItem *item = ListViewFiles->currentItem();
    if (item && item->data(0, FolderRole).toBool())
        SetPathClick();
}

void TFrmMain::FolderOnlyClick()
{
    // The splitter shows the tree alone while the list is hidden; the list is filled all the same.
    ListViewFiles->setVisible(!FolderOnly->isChecked());
}

// ---- the path walk ----

void TFrmMain::SplitPath(const QString &Path, QStringList &sl)
{
    sl.clear();
    // Splitting an empty string would yield one empty part; an empty path is to have none.
    if (!Path.isEmpty())
        sl = Path.split(QLatin1Char('\\'));
}

// The leading parts two paths share, compared without case, spelled as in path1 and ending in a
// backslash: "C:\Data\A" and "c:\data\B" give "C:\Data\". Paths with nothing in common give an
// empty string.
QString TFrmMain::ExtractBasePath(const QString &path1, const QString &path2)
{
    QStringList a, b;
    SplitPath(path1, a);
    SplitPath(path2, b);
    QString base;
    for (int i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a.at(i).compare(b.at(i), Qt::CaseInsensitive) != 0)
            break;
        base += a.at(i) + QLatin1Char('\\');
    }
    return base;
}

QTreeWidgetItem *TFrmMain::FindChildNode(QTreeWidgetItem *Node, const QString &Text)
{
    if (Node) {
        // Opens the branch even when no child matches, so the user sees how far a walk came.
        Node->setExpanded(true);
        for (int i = 0; i < Node->childCount(); ++i)
            if (sameName(Node->child(i)->text(0), Text))
                return Node->child(i);
        return nullptr;
    }
    // Without a node the whole tree is searched from the top, parents before their children, not
    // just the drives.
    for (QTreeWidgetItemIterator it(TreeViewFolders); *it; ++it)
        if (sameName((*it)->text(0), Text))
            return *it;
    return nullptr;
}

// Follows a path built by GetNodePath, which is why the texts are compared exactly here while
// FindChildNode uses sameName. An empty path or a missing part gives null.
QTreeWidgetItem *TFrmMain::nodeOfPath(const QString &Path) const
{
    QStringList parts;
    SplitPath(Path, parts);
    QTreeWidgetItem *node = nullptr;
    for (const QString &p : parts) {
        QTreeWidgetItem *next = nullptr;
        const int count = node ? node->childCount() : TreeViewFolders->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem *c = node ? node->child(i) : TreeViewFolders->topLevelItem(i);
            if (c->text(0) == p)
                next = c;
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

void TFrmMain::selectNode(QTreeWidgetItem *Node)
{
    // Setting the item that is already current raises no change signal, so the listing is called
    // directly. In the other case the signal leads to the same handler.
    if (TreeViewFolders->currentItem() == Node)
        TreeViewFoldersChange(Node); // selected already: listed again
    else
        TreeViewFolders->setCurrentItem(Node);
    TreeViewFolders->scrollToItem(Node);
}

void TFrmMain::SetPathClick()
{
    QStringList parts;
    // The box is read once, before the walk, because selecting a node overwrites its text. For
    // "C:\Windows\notes.txt" the walk selects "C:", then "Windows", and then finds "notes.txt" in
    // the file list.
    SplitPath(FullPathText->text(), parts);
    // Nodes are found again by their path after each step: a step lists, and a failure it
    // shows runs the event loop.
    QString current;
    for (int i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        // The last part may be a file, so the list filled by the step before is tried first.
        // Folder rows are skipped there; a folder is reached through the tree below.
        if (i == parts.size() - 1) {
            QTreeWidgetItem *file = nullptr;
            for (int k = 0; k < ListViewFiles->topLevelItemCount() && !file; ++k) {
                QTreeWidgetItem *item = ListViewFiles->topLevelItem(k);
                if (!item->data(0, FolderRole).toBool() && item->text(0).compare(part, Qt::CaseInsensitive) == 0)
                    file = item;
            }
            if (file) {
                ListViewFiles->setCurrentItem(file);
                ListViewFiles->scrollToItem(file);
                break;
            }
        }
        // Stays null for the first part only, which makes FindChildNode search the whole tree.
        QTreeWidgetItem *at = nullptr;
        if (!current.isEmpty()) {
            at = nodeOfPath(current);
            if (!at)
                break; // the tree changed under the walk
        }
        QTreeWidgetItem *node = FindChildNode(at, part);
        if (!node)
            break; // a part that matches nothing ends the walk there
        // The path is taken before the selection, as the node may no longer exist once the listing
        // has run.
        current = GetNodePath(node);
        selectNode(node);
    }
}
