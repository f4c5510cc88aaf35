/*
 * Keeps hosts and machines as a tree of owned nodes, offers it to Qt as an item model and shows it
 * with its own delegate and view. Model indexes carry raw node pointers, so a node keeps its
 * address while it lives, even when its row moves. Changes go through the model, which alters the
 * nodes between Qt's begin and end calls and then renumbers the rows behind the change. The
 * delegate reads images and staleness straight from the node, because the model itself answers
 * only for text. The view measures texts for the column widths and keeps those measurements in the
 * nodes until a text or the font changes.
 */
#include "console/main/MainTree.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyle>

namespace {
// Zero comes back only for identical texts: names that differ just in case get a fixed order from
// the second comparison, so "Alpha" sorts before "alpha".
int compareText(const QString &a, const QString &b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c ? c : QString::compare(a, b, Qt::CaseSensitive);
}

// In the order of TTreeColumn. These are the starting widths and, through LeastWidth, also the
// lower limits when the columns are fitted.
constexpr int kColumnWidths[TreeColumnCount] = {270, 100, 71, 38, 75, 75, 75, 100, 120, 404, 100};
} // namespace

const char *const TMainTreeModel::ColumnCaptions[TreeColumnCount] = {
    "Name", "Name", "State", "CPU", "Memory", "Memory Load", "Up Time", "Operatingsystem", "Status", "Information",
    "Dyn. Memory"};

// The root has no parent and so does not count as top level itself; its direct children do.
bool TTreeNode::IsTopLevel() const
{
    return m_parent && !m_parent->m_parent;
}

TMainTreeModel::TMainTreeModel(QObject *parent) : QAbstractItemModel(parent), m_root(std::make_unique<TTreeNode>())
{
}

TMainTreeModel::~TMainTreeModel() = default;

// Binary search that needs the children, leaving out except, to be sorted already. The result
// counts positions as if except were not there.
int TMainTreeModel::sortedRow(const TTreeNode *parent, const QString &text, const TTreeNode *except) const
{
    // Upper bound among the children other than except: a new row goes after its equals.
    const int skip = except ? except->m_row : -1;
    const int n = parent->Count() - (except ? 1 : 0);
    // Closes the gap left by the skipped row. With four children and row 1 skipped, positions 0,
    // 1, 2 read rows 0, 2, 3.
    const auto at = [&](int i) { return parent->m_children[size_t(skip >= 0 && i >= skip ? i + 1 : i)].get(); };
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (compareText(text, at(mid)->Texts[TreeCOL]) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Nodes store their row so that IndexOf and parent need no search. Insertions, moves and removals
// must call this before the matching end call, since views ask for indexes as soon as that runs.
void TMainTreeModel::renumber(TTreeNode *parent, int from)
{
    for (int i = std::max(from, 0); i < parent->Count(); ++i)
        parent->m_children[size_t(i)]->m_row = i;
}

// Returns a pointer the model still owns; it is good until the row is deleted or the model
// cleared.
TTreeNode *TMainTreeModel::AddChild(TTreeNode *parent, TNodeKind kind, const TNodeData &data, const QString &text)
{
    if (!parent)
        parent = m_root.get();
    const int row = sortedRow(parent, text, nullptr);
    // The place is worked out first because Qt wants the final row announced before the children
    // change.
    beginInsertRows(IndexOf(parent), row, row);
    auto node = std::make_unique<TTreeNode>();
    TTreeNode *raw = node.get();
    raw->Kind = kind;
    raw->Data = data;
    raw->Texts[TreeCOL] = text;
    raw->m_parent = parent;
    parent->m_children.insert(parent->m_children.begin() + row, std::move(node));
    renumber(parent, row);
    // Gives MachineChild its lookup without a search. A second row with the same key under this
    // host takes over the entry, which DeleteNode allows for.
    if (kind == TNodeKind::Machine)
        parent->m_machines.insert(data.MachineKey, raw);
    endInsertRows();
    return raw;
}

// Moves one row whose first text has changed back to its sorted place. The siblings are taken to
// be in order, so looking at the two neighbours is enough to tell whether anything must move.
void TMainTreeModel::keepSorted(TTreeNode *node)
{
    TTreeNode *parent = node->m_parent;
    const int row = node->m_row;
    const QString &text = node->Texts[TreeCOL];
    const bool inOrder = (row == 0 || compareText(parent->Child(row - 1)->Texts[TreeCOL], text) <= 0) &&
                         (row == parent->Count() - 1 || compareText(text, parent->Child(row + 1)->Texts[TreeCOL]) <= 0);
    if (inOrder)
        return;
    const int target = sortedRow(parent, text, node); // position once the row is out
    const QModelIndex p = IndexOf(parent);
    // Qt counts the destination before the row is taken out. Moving row 1 to final place 3
    // therefore passes 4, while moving row 3 up to place 0 passes 0. Qt refuses a move that would
    // leave the row where it is.
    if (!beginMoveRows(p, row, row, p, target > row ? target + 1 : target))
        return;
    // Only the owning pointer moves, not the node, so indexes and the machine lookup still point
    // at the right object.
    auto owned = std::move(parent->m_children[size_t(row)]);
    parent->m_children.erase(parent->m_children.begin() + row);
    parent->m_children.insert(parent->m_children.begin() + target, std::move(owned));
    // Rows above the lower of the two places have not shifted.
    renumber(parent, std::min(row, target));
    endMoveRows();
}

// Compares column by column and announces one span from the first to the last change. If only
// columns 3 and 6 differ, 3 to 6 are announced and columns 4 and 5 are merely measured again.
void TMainTreeModel::SetTexts(TTreeNode *node, const TRowTexts &texts)
{
    int first = -1, last = -1;
    for (int c = 0; c < TreeColumnCount; ++c)
        if (node->Texts[size_t(c)] != texts[size_t(c)]) {
            node->Texts[size_t(c)] = texts[size_t(c)];
            if (first < 0)
                first = c;
            last = c;
        }
    if (first < 0)
        return;
    // Must happen before the signal, so that a listener fitting the columns does not use widths of
    // the old texts.
    for (int c = first; c <= last; ++c)
        node->TextWidths[size_t(c)] = -1;
    emit dataChanged(IndexOf(node, first), IndexOf(node, last), {Qt::DisplayRole});
    // Only the first column decides the order. The move comes after dataChanged, whose indexes
    // were made with the row's present place.
    if (first == TreeCOL)
        keepSorted(node);
}

void TMainTreeModel::SetText(TTreeNode *node, int column, const QString &text)
{
    if (node->Texts[size_t(column)] == text)
        return;
    // The texts no longer match the stored values. Left in place, those could make the next update
    // believe the row is current and keep the text written here.
    node->Built.reset();
    // Works on a copy, because SetTexts finds changes by comparing with what the node still holds.
    TRowTexts texts = node->Texts;
    texts[size_t(column)] = text;
    SetTexts(node, texts);
}

// Stores the images used when no GetNodeImageIndex handler is set. The signal makes the view
// repaint the first cell, where the delegate fetches them.
void TMainTreeModel::SetImages(TTreeNode *node, int imageIndex, int stateIndex)
{
    if (node->ImageIndex == imageIndex && node->StateIndex == stateIndex)
        return;
    node->ImageIndex = imageIndex;
    node->StateIndex = stateIndex;
    const QModelIndex i = IndexOf(node);
    emit dataChanged(i, i, {Qt::DecorationRole});
}

void TMainTreeModel::SetStale(TTreeNode *node, bool stale)
{
    if (node->Stale == stale)
        return;
    node->Stale = stale;
    // The whole row is announced because the delegate dims and slants the text in all its cells.
    emit dataChanged(IndexOf(node, 0), IndexOf(node, TreeColumnCount - 1), {Qt::ForegroundRole, Qt::FontRole});
}

// Destroys the row together with everything below it, so pointers to any of these nodes are dead
// afterwards. Null and the root are ignored.
void TMainTreeModel::DeleteNode(TTreeNode *node)
{
    if (!node || node == m_root.get())
        return;
    TTreeNode *parent = node->m_parent;
    const int row = node->m_row;
    beginRemoveRows(IndexOf(parent), row, row);
    // The entry may belong to a later row with the same key; removing it by key alone would hide
    // that row from MachineChild.
    if (node->Kind == TNodeKind::Machine && parent->m_machines.value(node->Data.MachineKey) == node)
        parent->m_machines.remove(node->Data.MachineKey);
    parent->m_children.erase(parent->m_children.begin() + row);
    renumber(parent, row);
    endRemoveRows();
}

// Replacing the root frees all nodes at once; a pointer taken from Root() earlier must be fetched
// again.
void TMainTreeModel::Clear()
{
    beginResetModel();
    m_root = std::make_unique<TTreeNode>();
    endResetModel();
}

// The model check matters because the internal pointer of another model's index would not be a
// TTreeNode.
TTreeNode *TMainTreeModel::NodeOf(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this ? static_cast<TTreeNode *>(index.internalPointer()) : nullptr;
}

// The root maps to the invalid index, Qt's way of naming the top, so the result can be passed as a
// parent as it is.
QModelIndex TMainTreeModel::IndexOf(const TTreeNode *node, int column) const
{
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->m_row, column, const_cast<TTreeNode *>(node));
}

// The handler may change a node but must not add, delete or reorder rows: the walk fetches the
// child by position again after the handler returns.
void TMainTreeModel::ForEach(const std::function<void(TTreeNode &)> &fn) const
{
    const std::function<void(TTreeNode &)> walk = [&](TTreeNode &n) {
        for (int i = 0; i < n.Count(); ++i) {
            fn(*n.Child(i));
            walk(*n.Child(i));
        }
    };
    walk(*m_root);
}

QModelIndex TMainTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const TTreeNode *p = parent.isValid() ? NodeOf(parent) : m_root.get();
    if (!p || row < 0 || row >= p->Count() || column < 0 || column >= TreeColumnCount)
        return {};
    return createIndex(row, column, p->Child(row));
}

// Parents are reported in column 0, the only column for which rowCount and hasChildren admit
// children.
QModelIndex TMainTreeModel::parent(const QModelIndex &child) const
{
    const TTreeNode *node = NodeOf(child);
    if (!node || !node->m_parent || node->m_parent == m_root.get())
        return {};
    return createIndex(node->m_parent->m_row, 0, node->m_parent);
}

int TMainTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TTreeNode *p = parent.isValid() ? NodeOf(parent) : m_root.get();
    return p ? p->Count() : 0;
}

int TMainTreeModel::columnCount(const QModelIndex &) const
{
    return TreeColumnCount;
}

// Can be true while rowCount is 0: a host without rows still gets its expand arrow.
bool TMainTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root->Count() > 0;
    if (parent.column() != 0)
        return false;
    const TTreeNode *p = NodeOf(parent);
    // A host row always offers to expand: expanding it is what connects the host.
    return p && (p->Kind == TNodeKind::Host || p->Count() > 0);
}

// Gives out text only. Icon, font and colour are set by the delegate, so a view with another
// delegate would show plain rows.
QVariant TMainTreeModel::data(const QModelIndex &index, int role) const
{
    const TTreeNode *node = NodeOf(index);
    if (!node)
        return {};
    if (role == Qt::DisplayRole)
        return node->Texts[size_t(index.column())];
    return {};
}

QVariant TMainTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < TreeColumnCount)
        return QString::fromLatin1(ColumnCaptions[section]);
    return {};
}

Qt::ItemFlags TMainTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- delegate ----

TMainTreeDelegate::TMainTreeDelegate(TMainTree *tree) : QStyledItemDelegate(tree), m_tree(tree) {}

// Order matters: the base class fills the option from the model, then the node's images and stale
// look go on top, and the form's handler comes last so that it can override them.
void TMainTreeDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const TTreeNode *node = m_tree->NodeAt(index);
    if (!node)
        return;
    if (index.column() == TreeCOL) {
        const auto &images = m_tree->Model()->GetNodeImageIndex;
        const int state = images ? images(*node, TImageKind::State) : node->StateIndex;
        const int image = images ? images(*node, TImageKind::Image) : node->ImageIndex;
        // Every row has both places, its images or blanks, so the names stay in line.
        const QIcon icon = m_tree->RowIcon(state, image);
        // The model supplies no decoration, so without this flag the style would leave out the
        // icon and its space.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = icon;
        option->decorationSize = icon.availableSizes().value(0, QSize(16, 16));
    }
    if (node->Stale) {
        option->font.setItalic(true);
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
    }
    if (m_tree->OnCustomDrawDataCell)
        m_tree->OnCustomDrawDataCell(*option, *node, option->state & QStyle::State_Selected);
}

// The cell is painted first; its background would otherwise cover the grid line.
void TMainTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // Vertical grid lines between the columns.
    painter->save();
    painter->setPen(QColor(0xdc, 0xdf, 0xe4));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

// ---- view ----

TMainTree::TMainTree(QWidget *parent) : QTreeView(parent), m_model(new TMainTreeModel(this))
{
    setObjectName(QStringLiteral("MainTree"));
    // The header has no sections until it has a model, so the sizing and hiding of columns below
    // must come later.
    setModel(m_model);
    setItemDelegate(new TMainTreeDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setRootIsDecorated(true);
    setAlternatingRowColors(false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    // Runs before sectionResized is connected, so these widths are not taken for the user's.
    for (int c = 0; c < TreeColumnCount; ++c)
        header()->resizeSection(c, kColumnWidths[c]);
    setColumnHidden(NameCOL, true);
    setColumnHidden(DynMemCOL, true);
    // The signal also comes for widths set by code. While FitColumns works, m_fitting keeps its
    // own changes from marking a column as user-sized, which would exclude it from later fits.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (!m_fitting && column >= 0 && column < TreeColumnCount)
            m_userSized[size_t(column)] = true;
    });
    // Rows that come into view or go may change what the columns must hold.
    connect(this, &QTreeView::expanded, this, [this] { FitColumns(); });
    connect(this, &QTreeView::collapsed, this, [this] { FitColumns(); });
}

int TMainTree::LeastWidth(int column)
{
    return column >= 0 && column < TreeColumnCount ? kColumnWidths[column] : 0;
}

// Starts from the header captions, widens the need by walking the visible rows, then applies the
// limits and resizes. Widths are cached twice, per node and per text, so a repeated call mostly
// compares numbers.
void TMainTree::FitColumns()
{
    // Selected rows are drawn in bold: measure so, and what fits in bold fits plain too.
    QFont bold = font();
    bold.setBold(true);
    if (bold != m_measuredFont) {
        m_measuredFont = bold;
        m_widths.clear();
        // Reaches collapsed rows too; they would otherwise bring widths of the old font when they
        // are next expanded.
        m_model->ForEach([](TTreeNode &n) { n.TextWidths.fill(-1); });
    }
    // Most texts recur (loads, states, memory sizes): each is measured once.
    if (m_widths.size() > 50000)
        m_widths.clear();
    const QFontMetrics fm(bold);
    const auto measure = [&](const QString &text) {
        if (text.isEmpty())
            return 0;
        auto it = m_widths.constFind(text);
        if (it == m_widths.constEnd())
            it = m_widths.insert(text, fm.horizontalAdvance(text));
        return *it;
    };
    // Room around the text: with a style margin of 2 this is 2 * (2 + 1) + 6 = 12 pixels.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 6;
    std::array<int, TreeColumnCount> need{};
    for (int c = 0; c < TreeColumnCount; ++c)
        need[size_t(c)] = fm.horizontalAdvance(QString::fromLatin1(TMainTreeModel::ColumnCaptions[c])) + margin + 8;
    const int iconPlace = RowIconSize().width() + 4;
    const std::function<void(const TTreeNode &, int)> walk = [&](const TTreeNode &parent, int depth) {
        for (int i = 0; i < parent.Count(); ++i) {
            const TTreeNode &n = *parent.Child(i);
            for (int c = 0; c < TreeColumnCount; ++c) {
                // A reference into the node's mutable cache, so the measured width is kept for the
                // next call.
                int &w = n.TextWidths[size_t(c)];
                if (w < 0)
                    w = measure(n.Texts[size_t(c)]);
                int width = w + margin;
                // The first column also holds the icons and the indentation. At depth 1 with an
                // indentation of 20 and a decorated root, the text starts 2 * 20 = 40 pixels
                // further in, plus the icon place.
                if (c == TreeCOL)
                    width += iconPlace + indentation() * (depth + (rootIsDecorated() ? 1 : 0));
                need[size_t(c)] = std::max(need[size_t(c)], width);
            }
            // Rows under a collapsed node are left out, which is why expanding and collapsing
            // trigger a new fit.
            if (n.Count() > 0 && isExpanded(m_model->IndexOf(&n)))
                walk(n, depth + 1);
        }
    };
    walk(*m_model->Root(), 0);
    m_fitting = true;
    for (int c = 0; c < TreeColumnCount; ++c) {
        if (isColumnHidden(c) || m_userSized[size_t(c)])
            continue;
        int width = std::max(LeastWidth(c), need[size_t(c)]);
        // A long text is capped and a short one still gets the design width: a need of 900 gives
        // 500, a need of 300 gives 404.
        if (c == InfoCOL)
            width = std::max(LeastWidth(c), std::min(width, MostInformationWidth));
        if (header()->sectionSize(c) != width)
            header()->resizeSection(c, width);
    }
    m_fitting = false;
}

void TMainTree::SetImages(const TImageList &images)
{
    m_images = images;
    // The cached pictures were composed from the previous list, and their keys are only positions
    // in it.
    m_icons.clear();
    viewport()->update();
}

QSize TMainTree::RowIconSize() const
{
    const QSize s = m_images.Size.isValid() ? m_images.Size : QSize(16, 16);
    // Two images side by side with a gap of 2: images of 16 x 16 give 34 x 16. The gap must agree
    // with the one in RowIcon.
    return QSize(2 * s.width() + 2, s.height());
}

bool TMainTree::IsExpanded(const TTreeNode *node) const
{
    return node && isExpanded(m_model->IndexOf(node));
}

void TMainTree::SetExpanded(TTreeNode *node, bool expanded)
{
    if (node)
        setExpanded(m_model->IndexOf(node), expanded);
}

// Selection is by single rows, so there is at most one to return.
TTreeNode *TMainTree::FirstSelected() const
{
    if (!selectionModel())
        return nullptr;
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    return rows.isEmpty() ? nullptr : m_model->NodeOf(rows.first());
}

bool TMainTree::IsSelected(const TTreeNode *node) const
{
    return node && selectionModel() && selectionModel()->isRowSelected(node->Row(), m_model->IndexOf(node->Parent()));
}

// Null clears the selection. Otherwise the Rows flag extends the selection over all columns, which
// selectedRows and isRowSelected depend on.
void TMainTree::Select(TTreeNode *node)
{
    if (!selectionModel())
        return;
    if (!node) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex i = m_model->IndexOf(node);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QIcon TMainTree::RowIcon(int stateIndex, int imageIndex) const
{
    const bool hasState = m_images.Icon(stateIndex).isNull() == false;
    const bool hasImage = m_images.Icon(imageIndex).isNull() == false;
    // A missing image counts as -1, so all indexes without a picture share one entry. State 3 with
    // image 7 gives 4 * 100000 + 8 = 400008; with neither, the key is 0. Keys stay distinct while
    // image indexes are below 99999.
    const qint64 key = (qint64(hasState ? stateIndex : -1) + 1) * 100000 + (hasImage ? imageIndex : -1) + 1;
    if (const auto it = m_icons.constFind(key); it != m_icons.constEnd())
        return *it;
    const QSize s = m_images.Size.isValid() ? m_images.Size : QSize(16, 16);
    const int gap = 2;
    // The state image's place first, then the image's; a missing one leaves its place blank.
    QPixmap pm(RowIconSize());
    // A new pixmap has undefined content, which would show where an image is missing.
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter p(&pm);
        if (hasState)
            p.drawPixmap(0, 0, m_images.Pixmap(stateIndex));
        if (hasImage)
            p.drawPixmap(s.width() + gap, 0, m_images.Pixmap(imageIndex));
    }
    QIcon icon;
    icon.addPixmap(pm);
    m_icons.insert(key, icon);
    return icon;
}

// The handler can only veto: without one, or for an index without a node, the base class decides.
bool TMainTree::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (const TTreeNode *node = NodeAt(index); node && OnEditing && !OnEditing(*node))
        return false;
    return QTreeView::edit(index, trigger, event);
}

void TMainTree::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // A selected row that goes takes the selection with it; the view would otherwise select
    // a neighbour the user never chose.
    const auto goes = [&](QModelIndex i) {
        // Climbs through the ancestors, so a selected machine is also found when its host is the
        // row being removed.
        for (; i.isValid(); i = i.parent())
            if (i.parent() == parent && i.row() >= start && i.row() <= end)
                return true;
        return false;
    };
    bool selectedGoes = goes(currentIndex());
    for (const QModelIndex &i : selectionModel()->selectedRows(0))
        selectedGoes = selectedGoes || goes(i);
    // Has to come before the base class call, which would move the current index to a remaining
    // row. Unlike clearSelection, clear also drops the current index.
    if (selectedGoes)
        selectionModel()->clear();
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}
