#pragma once
// A wizard's frame: its pages one at a time, each with a title and subtitle above its
// controls, a route map of the pages on the left, and the button row "To &Start Page",
// "To &Last Page", "< &Back", "&Next >", "&Finish", "Cancel", "&Help". Each page says which
// buttons it shows; moving between pages tells the owner which page was left and which
// entered, so the owner's page handlers run exactly when the user moves.
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

class TWizardControl : public QWidget {
    Q_OBJECT
public:
    enum Button { ToStart = 1, ToLast = 2, Back = 4, Next = 8, Finish = 16, Cancel = 32, Help = 64 };

    explicit TWizardControl(QWidget *parent = nullptr);

    // Adds a page (the control takes its content); Buttons is the set the page shows.
    int AddPage(const QString &Title, const QString &Subtitle, QWidget *Content, int Buttons);
    int PageCount() const;
    int ActivePage() const { return m_active; }
    QWidget *Page(int index) const;
    // Moves to the page: the active page's exit, then the new page's enter (nothing when
    // it is the active page already).
    void SetActivePage(int index);
    // Enables or disables each button of a set, on every page.
    void SetButtonsEnabled(int Buttons, bool enabled);
    QPushButton *ButtonOf(Button b) const;

    QPushButton *toStartButton = nullptr;
    QPushButton *toLastButton = nullptr;
    QPushButton *backButton = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *finishButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *helpButton = nullptr;

signals:
    void PageExited(int page, int toPage);
    void PageEntered(int page, int fromPage);
    void FinishClicked();
    void CancelClicked();

private:
    struct PageInfo {
        QString Title;
        QString Subtitle;
        int Buttons;
    };
    void showButtons();

    std::vector<PageInfo> m_pages;
    int m_active = -1;
    QListWidget *m_routeMap = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QStackedWidget *m_stack = nullptr;
};
