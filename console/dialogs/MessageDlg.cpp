/*
 * Asks the user through modal boxes, or asks a hook in their place when one is set. The two hooks
 * and the title are function-local statics made at first use, so they can be set before any box is
 * shown. ShowHostError goes through MessageDlg and so reaches the same hook.
 */
#include "console/dialogs/MessageDlg.h"

#include "platform/runtime/Waits.h"

#include <QGuiApplication>
#include <QInputDialog>

namespace {
MessageDlgHook &hook()
{
    static MessageDlgHook h;
    return h;
}

InputBoxHook &inputHook()
{
    static InputBoxHook h;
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
    // The hook is asked before a box is built, so no window is needed; the parent is not passed
    // on.
    if (hook())
        return hook()(text, icon, buttons);
    QMessageBox box(icon, ApplicationTitle(), text, buttons, parent);
    // A named local lives until the function returns and so covers the whole modal loop; a
    // temporary would end before exec.
    const Waits::Pumping counted;
    return QMessageBox::StandardButton(box.exec());
}

void ShowHostError(const QString &What, const HostError &Error, QWidget *parent)
{
    MessageDlg(What + QStringLiteral(" failed.\n\n") + Error.Message(), QMessageBox::Critical, QMessageBox::Ok, parent);
}

std::optional<QString> InputBox(const QString &caption, const QString &prompt, const QString &defaultText,
                                QWidget *parent)
{
    if (inputHook())
        return inputHook()(caption, prompt, defaultText);
    QInputDialog box(parent);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(defaultText);
    const Waits::Pumping counted;
    // Cancel gives nullopt, which stays distinct from an empty text confirmed with OK.
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

void SetInputBoxHook(InputBoxHook h)
{
    inputHook() = std::move(h);
}

void SetMessageDlgHook(MessageDlgHook h)
{
    hook() = std::move(h);
}

QString ApplicationTitle()
{
    // An empty title counts as none, so setting one brings the display name back.
    return title().isEmpty() ? QGuiApplication::applicationDisplayName() : title();
}

void SetApplicationTitle(const QString &t)
{
    title() = t;
}
