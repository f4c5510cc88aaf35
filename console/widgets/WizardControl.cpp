/*
 * Shows one page at a time with its title, its buttons and its place in the route map, and reports
 * each move to the owner. Every move goes through SetActivePage, whether it comes from a button,
 * from the owner or from the first AddPage. It emits PageExited, switches the display, and then
 * emits PageEntered. The page list, the stack and the route map share one index, so they have to
 * grow together.
 */
#include "console/widgets/WizardControl.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TWizardControl::TWizardControl(QWidget *parent) : QWidget(parent)
{
    m_routeMap = new QListWidget(this);
    m_routeMap->setObjectName(QStringLiteral("routeMap"));
    m_routeMap->setFixedWidth(150);
    // The route map only displays: it takes neither selection nor focus, and clicking an entry
    // does not move the wizard.
    m_routeMap->setSelectionMode(QAbstractItemView::NoSelection);
    m_routeMap->setFocusPolicy(Qt::NoFocus);
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    m_title->setFont(bold);
    m_subtitle = new QLabel(this);
    m_subtitle->setWordWrap(true);
    m_stack = new QStackedWidget(this);

    auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    toStartButton = button(QStringLiteral("To &Start Page"), "toStartButton");
    toLastButton = button(QStringLiteral("To &Last Page"), "toLastButton");
    backButton = button(QStringLiteral("< &Back"), "backButton");
    nextButton = button(QStringLiteral("&Next >"), "nextButton");
    finishButton = button(QStringLiteral("&Finish"), "finishButton");
    cancelButton = button(QStringLiteral("Cancel"), "cancelButton");
    helpButton = button(QStringLiteral("&Help"), "helpButton");
    connect(toStartButton, &QPushButton::clicked, this, [this] { SetActivePage(0); });
    connect(toLastButton, &QPushButton::clicked, this, [this] { SetActivePage(PageCount() - 1); });
    // On the first page this asks for -1, which SetActivePage ignores; Next on the last page is
    // ignored in the same way.
    connect(backButton, &QPushButton::clicked, this, [this] { SetActivePage(m_active - 1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { SetActivePage(m_active + 1); });
    connect(finishButton, &QPushButton::clicked, this, &TWizardControl::FinishClicked);
    connect(cancelButton, &QPushButton::clicked, this, &TWizardControl::CancelClicked);

    auto *header = new QVBoxLayout;
    header->addWidget(m_title);
    header->addWidget(m_subtitle);
    auto *right = new QVBoxLayout;
    right->addLayout(header);
    right->addWidget(m_stack, 1);
    auto *body = new QHBoxLayout;
    body->addWidget(m_routeMap);
    body->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {toStartButton, toLastButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    for (QPushButton *b : {backButton, nextButton, finishButton, cancelButton, helpButton})
        buttons->addWidget(b);
    auto *all = new QVBoxLayout(this);
    all->addLayout(body, 1);
    all->addLayout(buttons);
}

int TWizardControl::AddPage(const QString &Title, const QString &Subtitle, QWidget *Content, int Buttons)
{
    // All three entries must exist before SetActivePage is called below, because it reads the page
    // under this index in each of them.
    m_pages.push_back({Title, Subtitle, Buttons});
    m_stack->addWidget(Content);
    m_routeMap->addItem(Title);
    // Wide enough for the longest title in bold (the active page's), so none is cut off.
    QFont bold = m_routeMap->font();
    bold.setBold(true);
    // The text's width plus the frame on both sides and 16 pixels of room. The maximum width is
    // the one last fixed, so the map only ever grows: from 150, a title that needs 180 widens it
    // and a later one that needs 160 changes nothing.
    const int needed = QFontMetrics(bold).horizontalAdvance(Title) + 2 * m_routeMap->frameWidth() + 16;
    if (needed > m_routeMap->maximumWidth())
        m_routeMap->setFixedWidth(needed);
    const int index = int(m_pages.size()) - 1;
    // The first page is entered at once with -1 as the page left; an owner that connects to
    // PageEntered after adding its pages does not hear of it.
    if (m_active < 0)
        SetActivePage(index);
    return index;
}

int TWizardControl::PageCount() const { return int(m_pages.size()); }

QWidget *TWizardControl::Page(int index) const { return m_stack->widget(index); }

void TWizardControl::SetActivePage(int index)
{
    if (index < 0 || index >= PageCount() || index == m_active)
        return;
    // PageExited goes out while m_active is still the old page, so a handler can read the old
    // page's controls and ActivePage as they were.
    const int from = m_active;
    if (from >= 0)
        emit PageExited(from, index);
    m_active = index;
    m_stack->setCurrentIndex(index);
    m_title->setText(m_pages[size_t(index)].Title);
    m_subtitle->setText(m_pages[size_t(index)].Subtitle);
    for (int i = 0; i < m_routeMap->count(); ++i) {
        QFont f = m_routeMap->item(i)->font();
        f.setBold(i == index);
        m_routeMap->item(i)->setFont(f);
    }
    // Comes after m_active is set, which it reads, and before PageEntered, so that the owner's
    // handler has the last word on the buttons.
    showButtons();
    emit PageEntered(index, from);
}

void TWizardControl::SetButtonsEnabled(int Buttons, bool enabled)
{
    // Buttons is a sum of flags: Back | Next is 12 and touches those two only. The enabled state
    // outlasts a change of page, since showButtons sets visibility alone.
    for (Button b : {ToStart, ToLast, Back, Next, Finish, Cancel, Help})
        if (Buttons & b)
            ButtonOf(b)->setEnabled(enabled);
}

QPushButton *TWizardControl::ButtonOf(Button b) const
{
    switch (b) {
    case ToStart: return toStartButton;
    case ToLast: return toLastButton;
    case Back: return backButton;
    case Next: return nextButton;
    case Finish: return finishButton;
    case Cancel: return cancelButton;
    case Help: return helpButton;
    }
    // Reached for a value that is not a single flag, such as two flags combined.
    return nullptr;
}

void TWizardControl::showButtons()
{
    // Needs an active page; SetActivePage calls it only after checking the index.
    const int shown = m_pages[size_t(m_active)].Buttons;
    for (Button b : {ToStart, ToLast, Back, Next, Finish, Cancel, Help})
        ButtonOf(b)->setVisible(shown & b);
}
