#pragma once
// The console's message boxes, captioned with the application title. A test can answer
// them through a hook instead of a modal loop.
#include "core/hosts/HostError.h"

#include <QMessageBox>
#include <functional>
#include <optional>

QMessageBox::StandardButton MessageDlg(const QString &text, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons, QWidget *parent = nullptr);

using MessageDlgHook = std::function<QMessageBox::StandardButton(const QString &text, QMessageBox::Icon icon,
                                                                 QMessageBox::StandardButtons buttons)>;
// An empty hook restores the real message boxes.
void SetMessageDlgHook(MessageDlgHook hook);

// A one-line input box: the text typed, or nullopt when the user cancelled. A test answers
// it through a hook instead of a modal loop.
std::optional<QString> InputBox(const QString &caption, const QString &prompt, const QString &defaultText,
                                QWidget *parent = nullptr);
using InputBoxHook =
    std::function<std::optional<QString>(const QString &caption, const QString &prompt, const QString &defaultText)>;
// An empty hook restores the real input boxes.
void SetInputBoxHook(InputBoxHook hook);

// A host's refusal or failure of what the user asked for: What (the action, as the user
// named it) on a first line, then the host's text and code.
void ShowHostError(const QString &What, const HostError &Error, QWidget *parent = nullptr);

// The application title. Kept apart from the platform's display name, which the desktop
// would append to the title bar of every window.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);
