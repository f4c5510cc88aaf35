#include "console/dialogs/MessageDlg.h"

#include "platform/runtime/Waits.h"

#include <QGuiApplication>

namespace {
MessageDlgHook &hook()
{
    static MessageDlgHook h;
    return h;
}

QString &title()
{
    static QString t;
    return t;
}
} // namespace

QMessageBox::StandardButton MessageDlg(const QString &text, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons, QWidget *parent)
{
    if (hook())
        return hook()(text, icon, buttons);
    QMessageBox box(icon, ApplicationTitle(), text, buttons, parent);
    const Waits::Pumping counted;
    return QMessageBox::StandardButton(box.exec());
}

void ShowHostError(const QString &What, const HostError &Error, QWidget *parent)
{
    MessageDlg(What + QStringLiteral(" failed.\n\n") + Error.Message(), QMessageBox::Critical, QMessageBox::Ok, parent);
}

void SetMessageDlgHook(MessageDlgHook h)
{
    hook() = std::move(h);
}

QString ApplicationTitle()
{
    return title().isEmpty() ? QGuiApplication::applicationDisplayName() : title();
}

void SetApplicationTitle(const QString &t)
{
    title() = t;
}
