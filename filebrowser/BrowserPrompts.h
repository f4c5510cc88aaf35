#pragma once
// The browser's questions and messages: message boxes and one-line input boxes, captioned
// with the browser's title. A test answers them through hooks instead of modal loops.
#include <QMessageBox>
#include <functional>
#include <optional>

class QWidget;

namespace filebrowser {

QMessageBox::StandardButton ask(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons);
// The text typed, or nullopt when the user cancelled.
std::optional<QString> inputText(QWidget *parent, const QString &caption, const QString &prompt,
                                 const QString &defaultText);

using AskHook = std::function<QMessageBox::StandardButton(const QString &text, QMessageBox::Icon icon,
                                                          QMessageBox::StandardButtons buttons)>;
using InputHook = std::function<std::optional<QString>(const QString &caption, const QString &prompt,
                                                       const QString &defaultText)>;
// Empty hooks restore the real dialogs.
void setPromptHooks(AskHook ask, InputHook input);

} // namespace filebrowser
