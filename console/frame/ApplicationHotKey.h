#pragma once
// A key that works anywhere in the application and takes precedence over what the focused
// control would do with it (Ctrl+Insert is "copy" in text fields).
#include <QKeySequence>
#include <QObject>

class TApplicationHotKey : public QObject {
    Q_OBJECT
public:
    explicit TApplicationHotKey(const QKeySequence &key, QObject *parent = nullptr);
    ~TApplicationHotKey() override;

    bool Active() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    QKeySequence HotKey() const { return m_key; }

signals:
    void Pressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QKeySequence m_key;
    bool m_active = true;
    bool m_handling = false;
};
