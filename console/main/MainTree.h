#pragma once
// The host and machine tree of the main content form: a tree list with eleven text columns.
// Rows hold keys of the model items they show, never the items: a host row its host's
// InstanceGUID, a machine row that and the machine's Name. Rows are found by key and
// updated in place, so the view keeps its scroll position, expansion and selection.
//
// Children are kept sorted ascending by the first column (case-insensitively).
#include "console/main/NodeData.h"
#include "console/widgets/ImageList.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum TTreeColumn {
    TreeCOL,
    NameCOL,
    StateCOL,
    CPUCol,
    MemoryCol,
    MemoryUsageCOL,
    UpTimeCOL,
    OperatingsystemCOL,
    statusCOL,
    InfoCOL,
    DynMemCOL,
    TreeColumnCount
};

enum class TNodeKind { Host, Machine, NoMachines, CannotConnect };

// The two image kinds the tree asks for: the node's own image and its state image.
enum class TImageKind { Image, State };

using TRowTexts = std::array<QString, TreeColumnCount>;

// The values a machine row's texts are built from, as the row shows them (numbers rounded,
// the uptime in whole seconds): a hand-off that brings the same values builds no text, and
// one that changes a value rebuilds only the texts that show it.
struct TMachineRowValues {
    QString ElementName;
    int EnabledState = 0;
    bool HostConnected = false;
    qint64 CPULoad = 0;
    qint64 MemoryVirtualQuantity = 0;
    qint64 Memory = 0;
    qint64 UptimeSeconds = 0;
    QString GuestOperatingSystem, DynamicMemoryEnabled, StatusDescriptions, StatusDescriptionsHB, LatestJob;
    bool Stale = false; // its host does not answer: the values are the last read
    friend bool operator==(const TMachineRowValues &, const TMachineRowValues &) = default;
};

class TTreeNode {
public:
    TNodeKind Kind = TNodeKind::Host;
    TNodeData Data;
    TRowTexts Texts;
    int ImageIndex = -1;
    int StateIndex = -1;
    // The row shows values that are no longer current (drawn dimmed).
    bool Stale = false;
    // The width of each text in the tree's font; -1 until measured after a change.
    mutable std::array<int, TreeColumnCount> TextWidths{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // A machine row: the values its texts were built from; empty once a text was written
    // from elsewhere (a command's state text), so the next update builds them all again.
    std::optional<TMachineRowValues> Built;
    // The update pass that last found this row's item (rows it did not find are gone).
    unsigned Seen = 0;

    TTreeNode *Parent() const { return m_parent; }
    int Count() const { return int(m_children.size()); }
    TTreeNode *Child(int i) const { return m_children[size_t(i)].get(); }
    int Row() const { return m_row; }
    bool IsTopLevel() const;
    bool IsPlaceholder() const { return Kind == TNodeKind::NoMachines || Kind == TNodeKind::CannotConnect; }
    // The machine row below this host row with that Name, or null.
    TTreeNode *MachineChild(const QString &name) const { return m_machines.value(name); }

private:
    friend class TMainTreeModel;
    TTreeNode *m_parent = nullptr;
    int m_row = 0;
    std::vector<std::unique_ptr<TTreeNode>> m_children;
    QHash<QString, TTreeNode *> m_machines;
};

class TMainTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TMainTreeModel(QObject *parent = nullptr);
    ~TMainTreeModel() override;

    // The invisible root; its children are the top-level rows.
    TTreeNode *Root() const { return m_root.get(); }

    // A new row below parent (the root for top level), at its sorted place.
    TTreeNode *AddChild(TTreeNode *parent, TNodeKind kind, const TNodeData &data, const QString &text);
    // Replaces the row's texts; only a change is announced (and may move the row).
    void SetTexts(TTreeNode *node, const TRowTexts &texts);
    // One text written over what the row was built from (its Built values are dropped).
    void SetText(TTreeNode *node, int column, const QString &text);
    void SetImages(TTreeNode *node, int imageIndex, int stateIndex);
    void SetStale(TTreeNode *node, bool stale);
    void DeleteNode(TTreeNode *node);
    void Clear();

    TTreeNode *NodeOf(const QModelIndex &index) const;
    QModelIndex IndexOf(const TTreeNode *node, int column = 0) const;
    // Every row, depth-first in pre-order.
    void ForEach(const std::function<void(TTreeNode &)> &fn) const;

    // The images the view shows for a row (the image event); null: the stored ones.
    std::function<int(const TTreeNode &, TImageKind)> GetNodeImageIndex;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    static const char *const ColumnCaptions[TreeColumnCount];

private:
    int sortedRow(const TTreeNode *parent, const QString &text, const TTreeNode *except) const;
    void renumber(TTreeNode *parent, int from);
    void keepSorted(TTreeNode *node);

    std::unique_ptr<TTreeNode> m_root;
};

class TMainTree;

// Draws a cell with the form's custom drawing, the row's images and a vertical grid line.
class TMainTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TMainTreeDelegate(TMainTree *tree);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    TMainTree *m_tree;
};

class TMainTree : public QTreeView {
    Q_OBJECT
public:
    explicit TMainTree(QWidget *parent = nullptr);

    TMainTreeModel *Model() const { return m_model; }
    void SetImages(const TImageList &images);
    const TImageList &Images() const { return m_images; }

    TTreeNode *Root() const { return m_model->Root(); }
    int TopCount() const { return m_model->Root()->Count(); }
    bool IsExpanded(const TTreeNode *node) const;
    void SetExpanded(TTreeNode *node, bool expanded);
    // The first selected row, or null.
    TTreeNode *FirstSelected() const;
    bool IsSelected(const TTreeNode *node) const;
    void Select(TTreeNode *node);
    TTreeNode *NodeAt(const QModelIndex &index) const { return m_model->NodeOf(index); }

    // The form's handlers of the tree's events.
    std::function<void(QStyleOptionViewItem &option, const TTreeNode &node, bool selected)> OnCustomDrawDataCell;
    std::function<bool(const TTreeNode &node)> OnEditing; // true allows the edit

    // The columns' best fit: each shown column as wide as its widest text among the rows
    // that show (its header's too), never narrower than its width at design, the
    // information column at most 500 wide. A column the user sized keeps the user's width.
    void FitColumns();
    static int LeastWidth(int column);
    static constexpr int MostInformationWidth = 500;

    // The two images of a row as one picture of RowIconSize(): the state image's place
    // first, then the image's, each blank when the row has none.
    QIcon RowIcon(int stateIndex, int imageIndex) const;
    QSize RowIconSize() const;

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    TMainTreeModel *m_model;
    TImageList m_images;
    mutable QHash<qint64, QIcon> m_icons;
    bool m_fitting = false;
    QFont m_measuredFont; // the font the rows' text widths were measured in
    QHash<QString, int> m_widths; // text widths in that font
    std::array<bool, TreeColumnCount> m_userSized{};
};
