#pragma once
// Which forms an owner frees, kept apart from where the forms are shown: a console form
// lives in a tab of the frame but belongs to the frame, the main content form lives in the
// "Management" tab but belongs to the application.
#include <QList>
#include <QPointer>
#include <QWidget>

class TOwnedForms {
public:
    void Add(QWidget *form);
    // The forms still alive, in the order they were added.
    QList<QWidget *> Forms() const;
    // Frees the forms from the last to the first, leaving out `except`; an error while
    // freeing one form is swallowed and the next is freed all the same.
    void FreeAll(const QWidget *except = nullptr);

private:
    QList<QPointer<QWidget>> m_forms;
};

// The forms the application owns (the splash window, the main content form, dialogs that
// outlive their handler).
TOwnedForms &ApplicationForms();

// The application's main form: set once the outer frame is fully created, so a window that
// closes while the frame is still being created finds none.
QWidget *ApplicationMainForm();
void SetApplicationMainForm(QWidget *form);
