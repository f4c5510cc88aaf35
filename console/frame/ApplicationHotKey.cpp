#include "console/frame/ApplicationHotKey.h"

#include <QCoreApplication>
#include <QKeyEvent>

TApplicationHotKey::TApplicationHotKey(const QKeySequence &key, QObject *parent) : QObject(parent), m_key(key)
{
    QCoreApplication::instance()->installEventFilter(this);
}

TApplicationHotKey::~TApplicationHotKey()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool TApplicationHotKey::eventFilter(QObject *watched, QEvent *event)
{
    if (m_active && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat() && QKeySequence(key->keyCombination()) == m_key) {
            if (event->type() == QEvent::ShortcutOverride) {
                // Claimed here, so the key arrives as a key press this filter sees first.
                event->accept();
                return true;
            }
            // Key presses travel up from the focus widget to its parents; act only once.
            if (watched->isWidgetType() || watched->isWindowType()) {
                if (!m_handling) {
                    m_handling = true;
                    emit Pressed();
                    m_handling = false;
                }
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
