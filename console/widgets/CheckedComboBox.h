#pragma once
// A drop-down list whose items each carry a check box: a click on an item checks or
// unchecks it and leaves the list open; the box shows the checked items' texts, joined
// with commas. Its menu checks all, none, or inverts every item.
#include <QComboBox>

class QAction;
class QStandardItemModel;

class TCheckedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TCheckedComboBox(QWidget *parent = nullptr);

    // Replaces the items; none checked.
    void SetItems(const QStringList &texts);
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    void SetCheckedAll();
    void SetUnCheckedAll();
    void InvertAll();
    // The texts of the checked items, in order.
    QStringList CheckedTexts() const;

    QAction *selectAllAction = nullptr;   // "&Select all"
    QAction *deselectAllAction = nullptr; // "&Deselect all"
    QAction *invertAllAction = nullptr;   // "&Invert all"

signals:
    // An item's check changed (by the user or in code).
    void CheckedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QStandardItemModel *m_model = nullptr;
};
