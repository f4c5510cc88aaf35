#pragma once
// A form timer that counts on the injectable clock, so tests move its time instead of
// waiting. Like a form's timer it fires every interval while enabled; enabling it starts
// a new interval.
#include "platform/runtime/Clock.h"

#include <QObject>
#include <QTimer>

class TClockTimer : public QObject {
    Q_OBJECT
public:
    explicit TClockTimer(QObject *parent = nullptr);

    int Interval() const { return m_interval; }
    void SetInterval(int ms);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

signals:
    void Timer();

private:
    void check();

    int m_interval = 1000;
    bool m_enabled = false;
    corvana::Clock::TimePoint m_due{};
    QTimer m_tick; // how often the clock is looked at
};
