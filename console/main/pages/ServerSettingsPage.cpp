/*
 * Builds the summary page as a plain widget without a class of its own: the controls are created
 * here but stored in the form's fields, and each click goes to a handler of the form. The function
 * only lays out and wires; filling the fields, saving and showing the Hyper-V group are left to
 * the form. A second call would point the form's fields at the newer page's controls.
 */
#include "console/main/pages/ServerSettingsPage.h"

#include "console/main/CorvanaMainF.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The object name matches the form's field name, so the control can also be found by name. The
// text is read as Latin-1 and must end in a null character.
QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// Wrapping lets the long hint follow the width of its group instead of forcing the page wider.
QLabel *note(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

} // namespace

QWidget *CreateServerSummaryPage(TCorvanaMainF &Form)
{
    // The page has no parent yet, so the caller must place it in a parent or delete it; everything
    // created below belongs to it through the two groups.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("svrSummary"));

    auto *conn = new QGroupBox(QStringLiteral("Connection settings"), page);
    conn->setObjectName(QStringLiteral("ConnectionSettings"));
    Form.Edit4 = edit(conn, "Edit4");
    Form.Edit1 = edit(conn, "Edit1");
    Form.Edit2 = edit(conn, "Edit2");
    Form.Edit3 = edit(conn, "Edit3");
    Form.Edit3->setEchoMode(QLineEdit::Password);
    auto *connForm = new QFormLayout;
    connForm->addRow(QStringLiteral("Description:"), Form.Edit4);
    connForm->addRow(QStringLiteral("Name or IP:"), Form.Edit1);
    connForm->addRow(QStringLiteral("Username:"), Form.Edit2);
    connForm->addRow(QStringLiteral("Password:"), Form.Edit3);

    Form.Button10 = new QPushButton(QStringLiteral("Save"), conn);
    Form.Button10->setObjectName(QStringLiteral("Button10"));
    // This button and the next carry only an icon, so the tooltip is the only text that tells the
    // user what they do.
    Form.Button11 = new QPushButton(conn);
    Form.Button11->setObjectName(QStringLiteral("Button11"));
    Form.Button11->setIcon(Form.ImageList1.Icon(12));
    Form.Button11->setToolTip(QStringLiteral("Connect"));
    Form.DisconnB = new QPushButton(conn);
    Form.DisconnB->setObjectName(QStringLiteral("DisconnB"));
    Form.DisconnB->setIcon(Form.ImageList1.Icon(10));
    Form.DisconnB->setToolTip(QStringLiteral("Disconnect"));
    auto *connButtons = new QHBoxLayout;
    connButtons->addWidget(Form.Button11);
    connButtons->addWidget(Form.DisconnB);
    // The stretch keeps connect and disconnect at the left and pushes Save to the right edge.
    connButtons->addStretch(1);
    connButtons->addWidget(Form.Button10);
    auto *connLayout = new QVBoxLayout(conn);
    connLayout->addLayout(connForm);
    connLayout->addLayout(connButtons);

    Form.HVSettings = new QGroupBox(QStringLiteral("Hyper-V Settings"), page);
    Form.HVSettings->setObjectName(QStringLiteral("HVSettings"));
    Form.vhdPath = edit(Form.HVSettings, "vhdPath");
    Form.VMpath = edit(Form.HVSettings, "VMpath");
    Form.Button1 = new QPushButton(QStringLiteral("Save"), Form.HVSettings);
    Form.Button1->setObjectName(QStringLiteral("Button1"));
    auto *hvLayout = new QVBoxLayout(Form.HVSettings);
    hvLayout->addWidget(new QLabel(QStringLiteral("Virtual hard disk files:"), Form.HVSettings));
    hvLayout->addWidget(Form.vhdPath);
    hvLayout->addWidget(note(Form.HVSettings, QStringLiteral("Specify the default folder to store virtual harddisk files.")));
    hvLayout->addWidget(new QLabel(QStringLiteral("Virtual machines"), Form.HVSettings));
    hvLayout->addWidget(Form.VMpath);
    hvLayout->addWidget(
        note(Form.HVSettings, QStringLiteral("Specify the default folder to store virtual machine configuration files.")));
    auto *hvButtons = new QHBoxLayout;
    hvButtons->addStretch(1);
    hvButtons->addWidget(Form.Button1);
    hvLayout->addLayout(hvButtons);
    // The group starts hidden because its folders belong to a host; nothing in this function shows
    // it again.
    Form.HVSettings->setVisible(false);

    auto *layout = new QHBoxLayout(page);
    layout->addWidget(conn, 1);
    // Top alignment keeps the group at its natural height beside the connection group, which fills
    // the full height.
    layout->addWidget(Form.HVSettings, 1, Qt::AlignTop);

    // With the form as context object, Qt drops these connections when the form is destroyed, so
    // no click can reach a dead form.
    QObject::connect(Form.Button10, &QPushButton::clicked, &Form, [&Form] { Form.Button10Click(); });
    QObject::connect(Form.Button11, &QPushButton::clicked, &Form, [&Form] { Form.Button11Click(); });
    QObject::connect(Form.DisconnB, &QPushButton::clicked, &Form, [&Form] { Form.DisconnBClick(); });
    QObject::connect(Form.Button1, &QPushButton::clicked, &Form, [&Form] { Form.Button1Click(); });
    return page;
}
