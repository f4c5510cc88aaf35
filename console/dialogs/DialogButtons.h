/*
 * Creates a dialog's button row and connects it to the dialog's accept and reject slots.
 */
#pragma once
// The "OK" (default, accepts) and "Cancel" (rejects) buttons of the console's dialogs.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

// Both references are overwritten. The box owns the buttons and the dialog owns the box, so the
// caller deletes none of them, but must add the returned box to a layout.
inline QDialogButtonBox *OkCancelButtons(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel)
{
    auto *buttons = new QDialogButtonBox(dialog);
    ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
