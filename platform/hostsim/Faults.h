#pragma once
// Faults on demand. A test names which calls a fault hits (kind of call, host, and a text
// pattern) and what happens to them: fail with a WMI error, wait a while (on the injectable
// clock or in real time), hang until released, or fail an enumeration after N rows.
//
// A pattern is a case-insensitive substring of the call's subject: the namespace of a
// connection, the query text, the path of a Get or Delete, "Class.Method" of a method call,
// the class name of a Put. An empty pattern matches every call of that kind.
//
// Every wait is abortable: clear() and abortWaits() release all of them, and a hang or a
// delay on the injectable clock gives up with a time-out error after a generous real-time
// bound (a clock that no one moves would hold it for ever), so no test can deadlock.
#include "platform/hostsim/CallLog.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hostsim {

struct FaultMatch {
    std::optional<CallKind> kind; // unset: every kind of call
    QString pattern;
    QString host; // the host's own name or an alias; empty: every host

    static FaultMatch connect(const QString &nameSpace = {}, const QString &host = {}) { return {CallKind::Connect, nameSpace, host}; }
    static FaultMatch query(const QString &pattern = {}, const QString &host = {}) { return {CallKind::Query, pattern, host}; }
    static FaultMatch get(const QString &pattern = {}, const QString &host = {}) { return {CallKind::Get, pattern, host}; }
    static FaultMatch method(const QString &pattern = {}, const QString &host = {}) { return {CallKind::Method, pattern, host}; }
    static FaultMatch put(const QString &pattern = {}, const QString &host = {}) { return {CallKind::Put, pattern, host}; }
    static FaultMatch remove(const QString &pattern = {}, const QString &host = {}) { return {CallKind::Delete, pattern, host}; }
    static FaultMatch any(const QString &pattern = {}, const QString &host = {}) { return {std::nullopt, pattern, host}; }
};

enum class Timing { Clock, RealTime };

class Faults;

// A hang: calls that match wait until release(). waiting() tells a test that a call got there.
class Gate {
public:
    void release();
    bool released() const { return m_released; }
    int waiting() const { return m_waiting; }
    int id() const { return m_id; }

private:
    friend class Faults;
    std::atomic<Faults *> m_faults{nullptr};
    int m_id = 0;
    std::atomic<bool> m_released{false};
    std::atomic<int> m_waiting{0};
};

struct RowFault {
    int rows = 0; // rows delivered before the failure
    quint32 code = 0;
};

class Faults {
public:
    Faults() = default;
    ~Faults();
    Faults(const Faults &) = delete;
    Faults &operator=(const Faults &) = delete;

    // times: how many matching calls the fault hits before it goes (-1: until removed).
    int fail(const FaultMatch &m, quint32 code, int times = -1);
    int delay(const FaultMatch &m, qint64 ms, Timing timing = Timing::Clock, int times = -1);
    std::shared_ptr<Gate> hang(const FaultMatch &m, int times = -1);
    // Query rows: the enumeration delivers `rows` rows, then fetching the next one throws.
    int failAfterRows(const FaultMatch &m, int rows, quint32 code, int times = -1);

    void remove(int id);
    void clear(); // every fault goes and every waiting call is released
    void abortWaits(); // waiting calls end with a time-out error
    // The real-time bound of a hang or a clock delay; new instances take the default.
    std::atomic<qint64> hangLimitMs{defaultWaitLimitMs()};
    static qint64 defaultWaitLimitMs();
    static void setDefaultWaitLimitMs(qint64 ms); // 0 or less: back to 120000

    // Used by the connections.
    void before(CallKind kind, const QStringList &hostNames, const QString &subject);
    std::optional<RowFault> rowFault(const QStringList &hostNames, const QString &subject);
    // A wait that clear() and abortWaits() cut short (a slow host's latency).
    void sleep(qint64 ms, Timing timing) { waitDelay(ms, timing); }

private:
    friend class Gate;
    enum class Action { Fail, Delay, Hang, FailAfterRows };
    struct Rule {
        int id = 0;
        FaultMatch match;
        Action action = Action::Fail;
        quint32 code = 0;
        qint64 ms = 0;
        Timing timing = Timing::Clock;
        int rows = 0;
        int remaining = -1;
        std::shared_ptr<Gate> gate;
    };
    int add(Rule r);
    static bool matches(const Rule &r, std::optional<CallKind> kind, const QStringList &hostNames, const QString &subject);
    void waitDelay(qint64 ms, Timing timing);
    void waitGate(const std::shared_ptr<Gate> &gate);
    void notifyAll();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Rule> m_rules;
    int m_nextId = 1;
    quint64 m_abortEpoch = 0;
};

} // namespace hostsim
