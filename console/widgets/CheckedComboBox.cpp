/*
 * Keeps the check marks of a combo box in an item model of its own and lets the user flip them
 * without closing the list. Clicks caught by eventFilter, the three menu actions and direct calls
 * all end in SetChecked, and the model's itemChanged then repaints the box and emits
 * CheckedChanged. The painted text is built from the marks, not from the combo's current item.
 */
#include "console/widgets/CheckedComboBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

TCheckedComboBox::TCheckedComboBox(QWidget *parent) : QComboBox(parent), m_model(new QStandardItemModel(this))
{
    setModel(m_model);
    // An item view gets its mouse events on the viewport, so a filter on the view itself would
    // miss the clicks.
    view()->viewport()->installEventFilter(this);
    connect(m_model, &QStandardItemModel::itemChanged, this, [this] {
        update();
        emit CheckedChanged();
    });

    selectAllAction = new QAction(QStringLiteral("&Select all"), this);
    deselectAllAction = new QAction(QStringLiteral("&Deselect all"), this);
    invertAllAction = new QAction(QStringLiteral("&Invert all"), this);
    selectAllAction->setObjectName(QStringLiteral("selectAllAction"));
    deselectAllAction->setObjectName(QStringLiteral("deselectAllAction"));
    invertAllAction->setObjectName(QStringLiteral("invertAllAction"));
    connect(selectAllAction, &QAction::triggered, this, &TCheckedComboBox::SetCheckedAll);
    connect(deselectAllAction, &QAction::triggered, this, &TCheckedComboBox::SetUnCheckedAll);
    connect(invertAllAction, &QAction::triggered, this, &TCheckedComboBox::InvertAll);
    // The box and its open list are separate widgets, so each needs the actions for its own
    // context menu.
    for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(view())}) {
        w->addActions({selectAllAction, deselectAllAction, invertAllAction});
        w->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

void TCheckedComboBox::SetItems(const QStringList &texts)
{
    m_model->clear();
    for (const QString &t : texts) {
        auto *item = new QStandardItem(t);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // Without a value in this role no check box is drawn. It is set before the item joins the
        // model, so filling the list emits no CheckedChanged.
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        m_model->appendRow(item);
    }
    update();
}

bool TCheckedComboBox::Checked(int index) const
{
    const QStandardItem *item = m_model->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TCheckedComboBox::SetChecked(int index, bool checked)
{
    // An index outside the list gives no item and is ignored; setting the state an item already
    // has emits nothing.
    if (QStandardItem *item = m_model->item(index))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TCheckedComboBox::SetCheckedAll()
{
    // CheckedChanged comes once per changed item: with 2 of 5 checked, three times.
    for (int i = 0; i < count(); ++i)
        SetChecked(i, true);
}

void TCheckedComboBox::SetUnCheckedAll()
{
    for (int i = 0; i < count(); ++i)
        SetChecked(i, false);
}

void TCheckedComboBox::InvertAll()
{
    for (int i = 0; i < count(); ++i)
        SetChecked(i, !Checked(i));
}

QStringList TCheckedComboBox::CheckedTexts() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        if (Checked(i))
            out << itemText(i);
    return out;
}

bool TCheckedComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // A click on an item toggles it; the list stays open for the next one.
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            if (index.isValid())
                SetChecked(index.row(), !Checked(index.row()));
            // Swallowing the release, even beside an item, keeps the popup from closing on it.
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void TCheckedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = CheckedTexts().join(QStringLiteral(", "));
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
