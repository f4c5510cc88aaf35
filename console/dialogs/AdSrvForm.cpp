/*
 * Builds the modal form in which a host to register is described, and publishes it through
 * AdSrvForm while it exists. It only collects text: nothing is checked or stored here, and
 * accepting it leaves the entries in the public edit fields.
 */
#include "console/dialogs/AdSrvForm.h"

#include "console/dialogs/DialogButtons.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAdSrvForm *AdSrvForm = nullptr;

TAdSrvForm::TAdSrvForm(QWidget *parent) : QDialog(parent)
{
    AdSrvForm = this;
    setObjectName(QStringLiteral("AdSrvForm"));
    setWindowTitle(QStringLiteral("Add Server"));
    setModal(true);

    auto *form = new QFormLayout;
    descriptionEdit = new QLineEdit(this);
    descriptionEdit->setObjectName(QStringLiteral("descriptionEdit"));
    serverNameEdit = new QLineEdit(this);
    serverNameEdit->setObjectName(QStringLiteral("serverNameEdit"));
    userNameEdit = new QLineEdit(this);
    userNameEdit->setObjectName(QStringLiteral("userNameEdit"));
    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Description:"), descriptionEdit);
    form->addRow(QStringLiteral("Name or IP:"), serverNameEdit);
    form->addRow(QStringLiteral("Username:"), userNameEdit);
    form->addRow(QStringLiteral("Password:"), passwordEdit);

    // Fills okButton and cancelButton by reference; both are null before this call.
    QDialogButtonBox *buttons = OkCancelButtons(this, okButton, cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(340);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TAdSrvForm::~TAdSrvForm()
{
    // Clears the pointer only if it is still this dialog's, so one opened later stays reachable.
    if (AdSrvForm == this)
        AdSrvForm = nullptr;
}
