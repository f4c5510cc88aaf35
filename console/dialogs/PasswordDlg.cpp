/*
 * Builds the modal logon form in the constructor and finishes it at each show, when showEvent
 * centres the window and chooses the field to type in. The entered values stay in the controls,
 * where the code that opened the dialog can read them.
 */
#include "console/dialogs/PasswordDlg.h"

#include <QCheckBox>
#include "console/dialogs/DialogButtons.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

TPasswordDlg::TPasswordDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("Password Dialog"));
    setModal(true);

    auto *form = new QFormLayout;
    Username = new QLineEdit(this);
    Username->setObjectName(QStringLiteral("Username"));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    // The style sheet takes the mask as a character code: 42 is "*".
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    form->addRow(QStringLiteral("Username"), Username);
    form->addRow(QStringLiteral("Password:"), Password);
    saveCredentialsBox = new QCheckBox(QStringLiteral("Save credentials"), this);
    saveCredentialsBox->setObjectName(QStringLiteral("saveCredentialsBox"));

    QDialogButtonBox *buttons = OkCancelButtons(this, okButton, cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(saveCredentialsBox);
    layout->addWidget(buttons);
    setMinimumWidth(300);
    // The layout holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TPasswordDlg::showEvent(QShowEvent *event)
{
    // Runs at each show, so a dialog shown again is centred again. The focus goes to the user name
    // while that is empty, otherwise to the password, so a repeated logon with the name filled in
    // starts at the password.
    QDialog::showEvent(event);
    // The dialog's own screen comes first and the primary one is the fallback; the available
    // geometry leaves out space the desktop reserves, such as a task bar.
    if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()).topLeft());
    (Username->text().isEmpty() ? Username : Password)->setFocus(Qt::OtherFocusReason);
}
