/*
 * Keeps a tab bar and a stack of pages in step while letting the active page be one without a
 * visible tab. m_active decides, and the bar and the stack follow it: a click on the bar and a
 * call from code both end in SetActivePage, which switches the stack, corrects the bar and then
 * runs the page's OnShow. A page has the same index in m_pages and in the bar, since both are only
 * appended to.
 */
#include "console/widgets/PageControl.h"

#include <QSignalBlocker>
#include <algorithm>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

TTabSheet::TTabSheet(const QString &name, const QString &caption, int imageIndex, QWidget *parent)
    : QWidget(parent), Caption(caption), ImageIndex(imageIndex)
{
    setObjectName(name);
}

TPageControl::TPageControl(QWidget *parent) : QWidget(parent), m_bar(new QTabBar(this)), m_stack(new QStackedWidget(this))
{
    m_bar->setDrawBase(true);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(true);
    m_stack->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);
    // When the bar reports -1, Page gives null and SetActivePage merely sets the bar right again.
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) { SetActivePage(Page(index)); });
}

void TPageControl::SetImages(const TImageList &images)
{
    m_images = images;
    // Serves the pages added before the images were set; later ones take their icon in AddPage.
    for (int i = 0; i < PageCount(); ++i)
        m_bar->setTabIcon(i, m_images.Icon(m_pages[size_t(i)]->ImageIndex));
}

void TPageControl::AddPage(TTabSheet *page)
{
    m_pages.push_back(page);
    m_stack->addWidget(page);
    {
        // The first tab added becomes the bar's current one, and without the block that signal
        // would reach SetActivePage and run OnShow.
        const QSignalBlocker block(m_bar);
        const int i = m_bar->addTab(m_images.Icon(page->ImageIndex), page->Caption);
        m_bar->setTabVisible(i, page->m_tabVisible);
    }
    // Set directly and not through SetActivePage, so the first page becomes active without its
    // OnShow.
    if (!m_active) {
        m_active = page;
        m_stack->setCurrentWidget(page);
    }
    syncBar();
}

TTabSheet *TPageControl::Page(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[size_t(index)] : nullptr;
}

void TPageControl::SetActivePage(TTabSheet *page)
{
    if (!page || page == m_active) {
        syncBar();
        return;
    }
    m_active = page;
    m_stack->setCurrentWidget(page);
    syncBar();
    // Runs last, so the handler finds the page, the stack and the bar already switched.
    if (page->OnShow)
        page->OnShow();
}

void TPageControl::SetTabVisible(TTabSheet *page, bool visible)
{
    const auto it = std::find(m_pages.begin(), m_pages.end(), page);
    if (it == m_pages.end() || page->m_tabVisible == visible)
        return;
    page->m_tabVisible = visible;
    {
        // Hiding the bar's current tab makes the bar pick another one; the active page
        // stays what it was.
        const QSignalBlocker block(m_bar);
        m_bar->setTabVisible(int(it - m_pages.begin()), visible);
    }
    // A bar that is not shown yet does not tell the layouts that its size changed.
    m_bar->updateGeometry();
    updateGeometry();
    syncBar();
}

void TPageControl::syncBar()
{
    // Before the first AddPage m_active is null and is not found, so the bar is left alone.
    const auto it = std::find(m_pages.begin(), m_pages.end(), m_active);
    if (it == m_pages.end())
        return;
    const QSignalBlocker block(m_bar);
    // The bar marks the active page's tab; a hidden one is current without being drawn.
    m_bar->setCurrentIndex(int(it - m_pages.begin()));
}
