#include "console/main/pages/MainPage.h"

#include "console/Logging.h"
#include "console/main/MainContext.h"

TMainPage::TMainPage(TMainContext &context, const QString &name, const QString &caption, int imageIndex)
    : TTabSheet(name, caption, imageIndex), Context(context)
{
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
