/*
 * Fires Timer() by polling the injectable clock from a short QTimer tick, so it needs a running
 * event loop even when the clock is moved by hand.
 */
#include "platform/runtime/ClockTimer.h"

namespace {
constexpr int kTickMs = 20;
}

TClockTimer::TClockTimer(QObject *parent) : QObject(parent)
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &TClockTimer::check);
}

void TClockTimer::SetInterval(int ms)
{
    m_interval = ms;
    if (m_enabled)
        m_due = corvana::Clock::instance()->steady() + corvana::Clock::Duration(m_interval);
}

void TClockTimer::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled) {
        m_due = corvana::Clock::instance()->steady() + corvana::Clock::Duration(m_interval);
        m_tick.start();
    } else {
        m_tick.stop();
    }
}

void TClockTimer::check()
{
    const auto now = corvana::Clock::instance()->steady();
    if (!m_enabled || now < m_due)
        return;
    // Set before the signal, so a slot may change the interval or disable the timer. Counting from
    // now means a 5000 ms jump with a 1000 ms interval fires once, not five times.
    m_due = now + corvana::Clock::Duration(m_interval);
    emit Timer();
}
