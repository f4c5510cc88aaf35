/*
 * Collects what is needed to make a virtual switch and hands it back through its controls; no host
 * is called here. The constructor builds the form and then runs ExtClick, so the adapter box
 * starts in step with the checked kind, and later clicks on a kind run it again. OK passes through
 * accept, which compares the typed name with the names given at construction and keeps the dialog
 * open on a match. ChosenAdapter turns the state of the editable box into a real list entry or
 * nothing. The constructor publishes the dialog in the global pointer and the destructor withdraws
 * it.
 */
#include "console/dialogs/HostNWSForm.h"

#include "console/dialogs/MessageDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

THostNWSForm *HostNWSForm = nullptr;

THostNWSForm::THostNWSForm(const QStringList &UsedNames, QWidget *parent) : QDialog(parent), m_usedNames(UsedNames)
{
    setObjectName(QStringLiteral("HostNWSForm"));
    setWindowTitle(QStringLiteral("Switch"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    nameLabel = new QLabel(QStringLiteral("Switch name"), this);
    NWSwName = new QLineEdit(QStringLiteral("Switch"), this);
    NWSwName->setObjectName(QStringLiteral("NWSwName"));
    nameLabel->setBuddy(NWSwName);

    switchTypeBox = new QGroupBox(QStringLiteral("Swichtype"), this);
    switchTypeBox->setObjectName(QStringLiteral("switchTypeBox"));
    Ext = new QRadioButton(QStringLiteral("External"), switchTypeBox);
    Ext->setObjectName(QStringLiteral("Ext"));
    Int = new QRadioButton(QStringLiteral("Internal"), switchTypeBox);
    Int->setObjectName(QStringLiteral("Int"));
    Priv = new QRadioButton(QStringLiteral("Private"), switchTypeBox);
    Priv->setObjectName(QStringLiteral("Priv"));
    // Has to be checked before ExtClick runs at the end, which reads this state to enable the
    // adapter box.
    Ext->setChecked(true);
    auto *kinds = new QHBoxLayout(switchTypeBox);
    kinds->addWidget(Ext);
    kinds->addWidget(Int);
    kinds->addWidget(Priv);

    networkLabel = new QLabel(QStringLiteral("Network"), this);
    Adapters = new QComboBox(this);
    Adapters->setObjectName(QStringLiteral("Adapters"));
    Adapters->setEditable(true);
    // Return in the box does not add the typed text to the list, so ChosenAdapter can treat the
    // list as the real choices.
    Adapters->setInsertPolicy(QComboBox::NoInsert);
    Adapters->setMinimumWidth(320);
    networkLabel->setBuddy(Adapters);

    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(okButton, &QPushButton::clicked, this, &THostNWSForm::accept);
    // The clicked signal comes from the user's click, not from setChecked: code that changes the
    // kind itself must call ExtClick afterwards.
    for (QRadioButton *b : {Ext, Int, Priv})
        connect(b, &QRadioButton::clicked, this, [this] { ExtClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(nameLabel);
    layout->addWidget(NWSwName);
    layout->addWidget(switchTypeBox);
    layout->addWidget(networkLabel);
    layout->addWidget(Adapters);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ExtClick();
    // The size must be settled before the move, because centring subtracts half of the current
    // size from the middle of the screen.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    HostNWSForm = this;
}

THostNWSForm::~THostNWSForm()
{
    // A dialog created later may have taken the pointer over; it is cleared only while it still
    // means this one.
    if (HostNWSForm == this)
        HostNWSForm = nullptr;
}

void THostNWSForm::ExtClick()
{
    const bool external = Ext->isChecked();
    networkLabel->setEnabled(external);
    Adapters->setEnabled(external);
}

QString THostNWSForm::ChosenAdapter() const
{
    // An edited box keeps its index but shows other text: the chosen entry is the one the
    // box shows, and text that is no entry chooses none.
    const int i = Adapters->currentIndex();
    // With entries "LAN 1" and "LAN 2", index 0 and the text edited to "LAN 2", entry 0 no longer
    // matches the text, so the search by text below finds entry 1.
    if (i >= 0 && i < Adapters->count() && Adapters->itemText(i) == Adapters->currentText())
        return Adapters->itemText(i);
    // This match ignores case: typed "lan 1" finds "LAN 1", and the list's spelling is returned,
    // not the typed one.
    const int typed = Adapters->findText(Adapters->currentText(), Qt::MatchFixedString);
    return typed >= 0 ? Adapters->itemText(typed) : QString();
}

void THostNWSForm::accept()
{
    const QString name = NWSwName->text();
    for (const QString &used : m_usedNames) {
        // Case is ignored, so "lan" is refused when the host has "LAN".
        if (!name.isEmpty() && used.compare(name, Qt::CaseInsensitive) == 0) {
            MessageDlg(QStringLiteral("The host already has a switch named \"%1\". Choose another name.").arg(name),
                       QMessageBox::Warning, QMessageBox::Ok, this);
            NWSwName->setFocus();
            // Returning without QDialog::accept leaves the dialog open with the other choices as
            // they were.
            return;
        }
    }
    QDialog::accept();
}
