/*
 * Holds guarded pointers to the forms an owner must free, so a form deleted elsewhere becomes a
 * null entry instead of a dangling one. The application's own list is created on first use, and
 * its main form is remembered beside it without being owned.
 */
#include "console/frame/OwnedForms.h"
#include "console/Logging.h"

void TOwnedForms::Add(QWidget *form)
{
    if (form && !m_forms.contains(form))
        m_forms.append(form);
}

QList<QWidget *> TOwnedForms::Forms() const
{
    QList<QWidget *> alive;
    for (const auto &f : m_forms)
        if (f)
            alive.append(f.data());
    return alive;
}

void TOwnedForms::FreeAll(const QWidget *except)
{
    for (qsizetype i = m_forms.size() - 1; i >= 0; --i) {
        if (i >= m_forms.size())
            continue; // freeing a form may free others it owns
        try {
            QPointer<QWidget> form = m_forms.at(i);
            if (!form || form.data() == except)
                continue;
            // Taken off the list before the delete, so code run by the form's destructor no longer
            // finds it here.
            m_forms.removeAt(i);
            delete form.data();
        } catch (...) {
            // one form that fails to close must not keep the others open
            corvana::LogSwallowed(lcConsole(), QStringLiteral("closing a form"));
        }
    }
    // Clears the null entries left by forms deleted elsewhere; `except` stays listed.
    m_forms.removeAll(QPointer<QWidget>());
}

TOwnedForms &ApplicationForms()
{
    static TOwnedForms forms;
    return forms;
}

namespace {
QPointer<QWidget> &mainForm()
{
    static QPointer<QWidget> f;
    return f;
}
} // namespace

QWidget *ApplicationMainForm()
{
    return mainForm().data();
}

void SetApplicationMainForm(QWidget *form)
{
    mainForm() = form;
}
