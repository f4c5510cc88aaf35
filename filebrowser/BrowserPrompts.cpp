/*
 * Puts questions to the user through modal boxes, or through a hook when one is set. The hook is
 * tried first and its answer returned as it is, so neither the pointer nor a dialog is touched
 * then.
 */
#include "filebrowser/BrowserPrompts.h"

#include "platform/runtime/Waits.h"

#include <QGuiApplication>
#include <QInputDialog>

namespace filebrowser {

namespace {
AskHook &askHook()
{
    static AskHook h;
    return h;
}
InputHook &inputHook()
{
    static InputHook h;
    return h;
}

const QString kCaption = QStringLiteral("Remote File Explorer");

// A question is answered with the ordinary pointer, also inside a busy stretch.
struct ArrowCursor {
    // Override cursors stack, so the destructor's restore brings back the busy pointer that was
    // there before.
    ArrowCursor() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursor() { QGuiApplication::restoreOverrideCursor(); }
};
} // namespace

QMessageBox::StandardButton ask(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons)
{
    if (askHook())
        return askHook()(text, icon, buttons);
    const ArrowCursor arrow;
    QMessageBox box(icon, kCaption, text, buttons, parent);
    const Waits::Pumping counted;
    return QMessageBox::StandardButton(box.exec());
}

std::optional<QString> inputText(QWidget *parent, const QString &caption, const QString &prompt,
                                 const QString &defaultText)
{
    if (inputHook())
        return inputHook()(caption, prompt, defaultText);
    const ArrowCursor arrow;
    const Waits::Pumping counted;
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    // Cancel is told apart from OK on an empty line, which returns an empty string rather than
    // nullopt.
    if (!ok)
        return std::nullopt;
    return text;
}

void setPromptHooks(AskHook a, InputHook i)
{
    askHook() = std::move(a);
    inputHook() = std::move(i);
}

} // namespace filebrowser
