/*
 * Holds rules that make matching simulated calls fail, wait, hang or break off after some rows.
 * Tests add rules; before() applies the first three kinds to a call, while rowFault() hands the
 * row limit to its caller. One mutex guards the rules and an abort counter, and one condition
 * variable wakes the waiting calls, which compare the counter with the value they started from.
 */
#include "platform/hostsim/Faults.h"

#include "platform/runtime/Clock.h"
#include "platform/wmi/WmiError.h"

#include <chrono>

namespace hostsim {

using namespace std::chrono_literals;

// The flag is set before the wake-up, so a woken waiter sees it. A gate that belongs to no Faults
// has nobody to wake, but stays released for later waits.
void Gate::release()
{
    m_released = true;
    if (Faults *f = m_faults.load())
        f->notifyAll();
}

namespace {
std::atomic<qint64> g_defaultWaitLimitMs{120000};
}

qint64 Faults::defaultWaitLimitMs() { return g_defaultWaitLimitMs.load(); }

// Zero or a negative value restores the built-in 120000 ms instead of turning the limit off.
void Faults::setDefaultWaitLimitMs(qint64 ms) { g_defaultWaitLimitMs = ms > 0 ? ms : 120000; }

Faults::~Faults() { clear(); }

int Faults::add(Rule r)
{
    std::lock_guard lock(m_mutex);
    r.id = m_nextId++;
    // The gate learns its owner before the rule can be matched, so release() can wake the first
    // call that hangs on it.
    if (r.gate) {
        r.gate->m_faults = this;
        r.gate->m_id = r.id;
    }
    m_rules.push_back(std::move(r));
    return m_rules.back().id;
}

// The rule is used up after the given number of hits: with times 2 the third call passes. Zero or
// less is not counted down, so the rule stays until it is removed or cleared.
int Faults::fail(const FaultMatch &m, quint32 code, int times)
{
    Rule r;
    r.match = m;
    r.action = Action::Fail;
    r.code = code;
    r.remaining = times;
    return add(std::move(r));
}

int Faults::delay(const FaultMatch &m, qint64 ms, Timing timing, int times)
{
    Rule r;
    r.match = m;
    r.action = Action::Delay;
    r.ms = ms;
    r.timing = timing;
    r.remaining = times;
    return add(std::move(r));
}

std::shared_ptr<Gate> Faults::hang(const FaultMatch &m, int times)
{
    Rule r;
    r.match = m;
    r.action = Action::Hang;
    r.remaining = times;
    r.gate = std::make_shared<Gate>();
    // Copied first because the rule is moved away below. All hits of the rule share this gate, so
    // once it is released later hits pass straight through.
    auto gate = r.gate;
    add(std::move(r));
    return gate;
}

int Faults::failAfterRows(const FaultMatch &m, int rows, quint32 code, int times)
{
    Rule r;
    r.match = m;
    // The caller's kind is overwritten, since rowFault() asks for queries.
    r.match.kind = CallKind::Query;
    r.action = Action::FailAfterRows;
    r.rows = qMax(0, rows);
    r.code = code;
    r.remaining = times;
    return add(std::move(r));
}

void Faults::remove(int id)
{
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_rules.begin(); it != m_rules.end(); ++it)
            if (it->id == id) {
                gate = it->gate;
                m_rules.erase(it);
                break;
            }
    }
    // Released outside the block because release() locks m_mutex again through notifyAll(). Calls
    // hanging on the rule then go on normally.
    if (gate)
        gate->release();
}

void Faults::clear()
{
    std::vector<Rule> rules;
    {
        std::lock_guard lock(m_mutex);
        rules.swap(m_rules);
        ++m_abortEpoch; // delays end early too
    }
    for (Rule &r : rules)
        if (r.gate) {
            r.gate->m_released = true;
            // The caller may keep the gate, so it is cut off from this object.
            r.gate->m_faults = nullptr;
        }
    notifyAll();
}

// Ends the current waits but keeps the rules: a delayed call goes on early, while a hanging one
// throws TimedOut unless its gate was released.
void Faults::abortWaits()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_abortEpoch;
    }
    notifyAll();
}

void Faults::notifyAll()
{
    // m_released changes without this lock. Taking it here keeps the wake-up from falling between
    // a waiter's check and its sleep, where it would be lost.
    std::lock_guard lock(m_mutex);
    m_cv.notify_all();
}

// Empty conditions match anything. The host must equal one of the names as a whole; the pattern
// may occur anywhere in the subject.
bool Faults::matches(const Rule &r, std::optional<CallKind> kind, const QStringList &hostNames, const QString &subject)
{
    if (r.match.kind && kind != r.match.kind)
        return false;
    if (!r.match.host.isEmpty() && !hostNames.contains(r.match.host, Qt::CaseInsensitive))
        return false;
    return r.match.pattern.isEmpty() || subject.contains(r.match.pattern, Qt::CaseInsensitive);
}

void Faults::before(CallKind kind, const QStringList &hostNames, const QString &subject)
{
    // Take the matching rules first, then act outside the lock: a delay or hang must not
    // hold up calls that no fault hits.
    std::vector<Rule> hits;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_rules.begin(); it != m_rules.end();) {
            if (it->action != Action::FailAfterRows && matches(*it, kind, hostNames, subject)) {
                // The copy shares the gate, so it outlives the rule if this was the last hit.
                hits.push_back(*it);
                if (it->remaining > 0 && --it->remaining == 0) {
                    it = m_rules.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
    // Hits act in the order they were added: a delay before a failure waits first, then throws.
    // Rules after the failure do not act, though their hit is already counted.
    for (const Rule &r : hits) {
        switch (r.action) {
        case Action::Fail: throw wmi::WmiError(r.code);
        case Action::Delay: waitDelay(r.ms, r.timing); break;
        case Action::Hang: waitGate(r.gate); break;
        case Action::FailAfterRows: break;
        }
    }
}

std::optional<RowFault> Faults::rowFault(const QStringList &hostNames, const QString &subject)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (it->action == Action::FailAfterRows && matches(*it, CallKind::Query, hostNames, subject)) {
            // Copied before the erase, which ends the iterator. The hit counts when asked for, not
            // when the rows are reached.
            RowFault f{it->rows, it->code};
            if (it->remaining > 0 && --it->remaining == 0)
                m_rules.erase(it);
            return f;
        }
    }
    return std::nullopt;
}

void Faults::waitDelay(qint64 ms, Timing timing)
{
    std::unique_lock lock(m_mutex);
    const quint64 epoch = m_abortEpoch;
    if (timing == Timing::RealTime) {
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_abortEpoch != epoch; });
        return;
    }
    // The injectable clock has no notification: look at it every few milliseconds.
    const auto clock = corvana::Clock::instance();
    const auto deadline = clock->steady() + corvana::Clock::Duration(ms);
    // Measured in real time, so a test clock that stands still cannot block the call forever.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangLimitMs.load());
    while (m_abortEpoch == epoch && clock->steady() < deadline) {
        if (std::chrono::steady_clock::now() >= giveUp)
            throw wmi::WmiError(wmi::wbem::TimedOut);
        m_cv.wait_for(lock, 2ms);
    }
}

void Faults::waitGate(const std::shared_ptr<Gate> &gate)
{
    ++gate->m_waiting;
    std::unique_lock lock(m_mutex);
    const quint64 epoch = m_abortEpoch;
    const bool done = m_cv.wait_for(lock, std::chrono::milliseconds(hangLimitMs.load()),
                                    [&] { return gate->m_released.load() || m_abortEpoch != epoch; });
    --gate->m_waiting;
    // An abort also ends the wait with done set, so the gate itself is checked.
    if (!done || !gate->m_released)
        throw wmi::WmiError(wmi::wbem::TimedOut);
}

} // namespace hostsim
