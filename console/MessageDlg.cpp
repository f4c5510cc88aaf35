/*
 * Asks the user through a modal message box and returns the chosen button, unless a hook is set,
 * which then answers without any box being created.
 */
#include "MessageDlg.h"

#include <QGuiApplication>

namespace {
MessageDlgHook &hook()
{
    static MessageDlgHook h;
    return h;
}
} // namespace

QMessageBox::StandardButton MessageDlg(const QString &text, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons, QWidget *parent)
{
    if (hook())
        return hook()(text, icon, buttons);
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

// Passing an empty hook brings the real box back.
void SetMessageDlgHook(MessageDlgHook h)
{
    hook() = std::move(h);
}
