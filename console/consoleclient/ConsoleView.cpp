/*
 * Paints the session's desktop and hands keyboard, mouse and focus events on to the ConsoleClient,
 * which holds the state both widgets work from. Painting reads the session's frame under its lock,
 * or shows the client's status text while there is no picture. The full-screen window takes the
 * view in through Hold() and turns its buttons and its own closing into calls and signals of the
 * client.
 */
#include "console/consoleclient/ConsoleView.h"

#include "console/consoleclient/ConsoleClient.h"
#include "console/consoleclient/RdpSession.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvana {

ConsoleView::ConsoleView(ConsoleClient *client) : QWidget(nullptr), m_client(client)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Keys go to the session as keys, not through an input method.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Qt does not clear the background before painting, so paintEvent() has to cover the whole
    // area it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("consoleView"));
}

bool ConsoleView::event(QEvent *e)
{
    // While the console has the focus, the program's shortcuts do not take keys from it.
    if (e->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination as an ordinary key press, which
        // then reaches keyPressEvent().
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void ConsoleView::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    const QRect target = m_client->desktopRectIn(rect());
    bool drawn = false;
    if (m_client->m_hasFrame && m_client->m_session) {
        // The function runs at once, with the frame locked, so the session's thread cannot change
        // the picture halfway through the drawing.
        m_client->m_session->Frame().Read([&](const QImage &image) {
            if (image.isNull())
                return;
            drawn = true;
            if (target.size() == image.size()) {
                // At equal size only the exposed part is copied, unscaled. With the target at
                // (100, 50), an exposed part at (120, 60) is read from (20, 10) of the picture.
                const QRect part = e->rect().intersected(target);
                p.drawImage(part.topLeft(), image, part.translated(-target.topLeft()));
            } else {
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                p.drawImage(target, image);
            }
        });
    }
    if (drawn) {
        // Around a desktop smaller than the view.
        const QRegion around = QRegion(e->rect()).subtracted(target);
        for (const QRect &r : around)
            p.fillRect(r, Qt::black);
        return;
    }
    p.fillRect(e->rect(), QColor(0x20, 0x20, 0x28));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_client->statusText());
}

void ConsoleView::keyPressEvent(QKeyEvent *e) { m_client->keyEvent(e, true); }
void ConsoleView::keyReleaseEvent(QKeyEvent *e) { m_client->keyEvent(e, false); }
void ConsoleView::mousePressEvent(QMouseEvent *e) { m_client->mouseEvent(e, true, false); }
void ConsoleView::mouseReleaseEvent(QMouseEvent *e) { m_client->mouseEvent(e, false, true); }
void ConsoleView::mouseDoubleClickEvent(QMouseEvent *e) { m_client->mouseEvent(e, true, false); }
void ConsoleView::mouseMoveEvent(QMouseEvent *e) { m_client->mouseEvent(e, false, false); }
void ConsoleView::wheelEvent(QWheelEvent *e) { m_client->wheelEvent(e); }

void ConsoleView::focusInEvent(QFocusEvent *e)
{
    QWidget::focusInEvent(e);
    emit m_client->OnEnter();
}

void ConsoleView::focusOutEvent(QFocusEvent *e)
{
    QWidget::focusOutEvent(e);
    // The client deals with the lost focus before listeners hear of it through OnExit.
    m_client->focusLeft();
    emit m_client->OnExit();
}

ConsoleFullScreenWindow::ConsoleFullScreenWindow(ConsoleClient *client)
    : QWidget(nullptr, Qt::Window), m_client(client), m_title(new QLabel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("consoleFullScreenWindow"));
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("connectionBar"));
    bar->setAutoFillBackground(true);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 2, 8, 2);
    m_title->setObjectName(QStringLiteral("connectionBarTitle"));
    barLayout->addStretch(1);
    // The label was created as a child of the window; adding it to this layout makes it a child of
    // the bar.
    barLayout->addWidget(m_title);
    barLayout->addStretch(1);
    auto button = [&](const char *name, const QString &text, const QString &tip) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(tip);
        // A click on the bar leaves the keyboard focus with the view.
        b->setFocusPolicy(Qt::NoFocus);
        barLayout->addWidget(b);
        return b;
    };
    QToolButton *minimise = button("minimiseButton", QStringLiteral("_"), QStringLiteral("Minimize"));
    QToolButton *restore = button("restoreButton", QStringLiteral("[ ]"), QStringLiteral("Restore Down"));
    QToolButton *close = button("closeButton", QStringLiteral("X"), QStringLiteral("Close"));
    connect(minimise, &QToolButton::clicked, this, [this] {
        emit m_client->OnRequestContainerMinimize();
        showMinimized();
    });
    connect(restore, &QToolButton::clicked, this, [this] { m_client->leaveFullScreen(true); });
    // Only asks: the window stays open until something else takes the console out of full screen.
    connect(close, &QToolButton::clicked, this, [this] { emit m_client->OnConfirmClose(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
}

void ConsoleFullScreenWindow::SetTitle(const QString &title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

void ConsoleFullScreenWindow::Hold(QWidget *view)
{
    view->setParent(this);
    // The constructor installed a QVBoxLayout, which the cast relies on. The stretch of 1 gives
    // the view the height the bar does not need.
    static_cast<QVBoxLayout *>(layout())->addWidget(view, 1);
    // setParent() hides a widget, so it has to be shown again.
    view->show();
}

void ConsoleFullScreenWindow::closeEvent(QCloseEvent *e)
{
    // Closing the window (the desktop's close) leaves full screen; the view stays the
    // console's.
    if (m_client && m_client->m_fullScreenWindow == this) {
        // While the client still points to this window a close is refused, so the pointer must be
        // changed before the window can really close and, by WA_DeleteOnClose, be deleted.
        e->ignore();
        m_client->leaveFullScreen(true);
        return;
    }
    QWidget::closeEvent(e);
}

} // namespace corvana
