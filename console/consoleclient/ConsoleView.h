#pragma once
// The parts of a ConsoleClient: the view that paints the session's desktop and takes the
// keyboard and mouse, and the full-screen window that holds the view while in full screen,
// under a connection bar (title, restore, minimise, close).
#include <QLabel>
#include <QWidget>

namespace corvana {

class ConsoleClient;

class ConsoleView final : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleView(ConsoleClient *client);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab belongs to the session

private:
    ConsoleClient *m_client;
};

class ConsoleFullScreenWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleFullScreenWindow(ConsoleClient *client);
    void SetTitle(const QString &title);
    void Hold(QWidget *view);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    ConsoleClient *m_client;
    QLabel *m_title;
};

} // namespace corvana
