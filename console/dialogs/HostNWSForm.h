#pragma once
// The new-switch dialog "Switch": the new switch's name, its kind (external, internal,
// private) and, for an external switch, the physical adapter it is bound to. Fixed size,
// centred on the screen. OK is refused for a name that a switch of the host already has.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class THostNWSForm : public QDialog {
    Q_OBJECT
public:
    // UsedNames: the friendly names of the host's switches.
    explicit THostNWSForm(const QStringList &UsedNames = {}, QWidget *parent = nullptr);
    ~THostNWSForm() override;

    QLabel *nameLabel = nullptr;
    QLineEdit *NWSwName = nullptr;
    QGroupBox *switchTypeBox = nullptr;
    QRadioButton *Ext = nullptr;
    QRadioButton *Int = nullptr;
    QRadioButton *Priv = nullptr;
    QLabel *networkLabel = nullptr;
    QComboBox *Adapters = nullptr; // editable; only an entry of the list counts
    QPushButton *cancelButton = nullptr;
    QPushButton *okButton = nullptr;

    // "Network" and the adapter box are enabled exactly while "External" is checked.
    void ExtClick();
    // The adapter entry chosen from the list; empty when none is (typed text is not used).
    QString ChosenAdapter() const;

    void accept() override;

private:
    QStringList m_usedNames;
};

// The dialog while one is open, else null.
extern THostNWSForm *HostNWSForm;
