/*
 * Gives the content form's pages their common base: the tab's show event is routed to the Shown
 * hook, and fills run only on the active page, with failures logged.
 */
#include "console/main/pages/MainPage.h"

#include "console/Logging.h"
#include "console/main/MainContext.h"

#include <QPushButton>

TMainPage::TMainPage(TMainContext &context, const QString &name, const QString &caption, int imageIndex)
    : TTabSheet(name, caption, imageIndex), Context(context)
{
    // The virtual call happens when the tab is shown, after construction, so it reaches the
    // derived page's override.
    OnShow = [this] { Shown(); };
}

bool TMainPage::IsActive() const
{
    return Context.ActivePage() == this;
}

void TMainPage::FillWhileActive(const QString &operation, const std::function<void()> &fill)
{
    if (!IsActive())
        return;
    try {
        fill();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), operation, HostLabelOf(Context.CurrentServer()));
    }
}

QPushButton *TMainPage::PageButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

void TMainPage::ShowSelectionOnlyWithFocus(QWidget *view)
{
    QPalette palette = view->palette();
    // Without focus, selected lines take the ordinary background and text colours and so look
    // unselected.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Inactive, QPalette::Text));
    view->setPalette(palette);
}
