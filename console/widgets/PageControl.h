#pragma once
// A page control as the forms use it: pages with a caption, a tab image and a tab that can
// be hidden on its own. The active page may be one whose tab is hidden; it is shown all the
// same, and then no tab is marked.
#include "console/widgets/ImageList.h"

#include <QWidget>
#include <functional>
#include <vector>

class QStackedWidget;
class QTabBar;

class TTabSheet : public QWidget {
    Q_OBJECT
public:
    TTabSheet(const QString &name, const QString &caption, int imageIndex, QWidget *parent = nullptr);

    QString Caption;
    int ImageIndex = -1;
    bool TabVisible() const { return m_tabVisible; }
    // Runs each time the page becomes the active page.
    std::function<void()> OnShow;

private:
    friend class TPageControl;
    bool m_tabVisible = true;
};

class TPageControl : public QWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);

    void SetImages(const TImageList &images);
    // Appends a page; the first page added becomes the active one.
    void AddPage(TTabSheet *page);
    int PageCount() const { return int(m_pages.size()); }
    TTabSheet *Page(int index) const;

    TTabSheet *ActivePage() const { return m_active; }
    // Shows the page (also one whose tab is hidden) and runs its OnShow when it changed.
    void SetActivePage(TTabSheet *page);
    void SetTabVisible(TTabSheet *page, bool visible);

    QTabBar *TabBar() const { return m_bar; }

private:
    void syncBar();

    QTabBar *m_bar;
    QStackedWidget *m_stack;
    std::vector<TTabSheet *> m_pages;
    TTabSheet *m_active = nullptr;
    TImageList m_images;
};
