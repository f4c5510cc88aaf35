#include "console/dialogs/AdSrvForm.h"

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
    Edit4 = new QLineEdit(this);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Description:"), Edit4);
    form->addRow(QStringLiteral("Name or IP:"), Edit1);
    form->addRow(QStringLiteral("Username:"), Edit2);
    form->addRow(QStringLiteral("Password:"), Edit3);

    auto *buttons = new QDialogButtonBox(this);
    Button1 = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(340);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TAdSrvForm::~TAdSrvForm()
{
    if (AdSrvForm == this)
        AdSrvForm = nullptr;
}
