#pragma once
// The start-menu button: a menu of the desktop's application entries, grouped by their main
// category and read each time it opens; choosing an entry starts it.
#include "console/widgets/ImageList.h"
#include "platform/shell/DesktopEntries.h"

#include <QToolButton>
#include <functional>

class QMenu;

class TStartMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit TStartMenuButton(QWidget *parent = nullptr);

    // Image 0 is the normal picture, image 1 the one shown under the mouse.
    void SetImages(const TImageList &images);

    // Where the entries come from; the desktop's folders unless a test set another source.
    using EntrySource = std::function<QList<corvana::DesktopEntry>()>;
    void SetEntrySource(EntrySource source) { m_source = std::move(source); }

    QMenu *Menu() const { return m_menu; }
    static bool Open(const corvana::DesktopEntry &entry);

private:
    void fillMenu();

    QMenu *m_menu = nullptr;
    EntrySource m_source;
};
