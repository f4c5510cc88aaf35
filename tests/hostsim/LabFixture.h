/*
 * Stands up a simulated WMI environment for one test and takes it down afterwards. Constructing a
 * LabScope creates a fresh lab, optionally swaps in a manual clock, and installs the lab as the
 * process-wide backend; its destructor removes both again. Tests then add hosts and read them
 * either straight through the lab's connections or through the scripting objects, while the free
 * functions turn thrown errors and row streams into plain values a test can compare.
 */
#pragma once
// Small labs for the simulated-host tests, and helpers to call them.
#include "platform/hostsim/Lab.h"
#include "platform/runtime/Clock.h"
#include "platform/wmi/Scripting.h"
#include "platform/wmi/ThreadScope.h"
#include "support/TeardownBound.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace hosttest {

// Zero means nothing was thrown, so one comparison covers both success and failure rows of a data
// table. Only WmiError is caught; another exception passes through to the caller.
inline quint32 codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const wmi::WmiError &e) {
        return e.code();
    }
    return 0;
}

inline QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const wmi::WmiError &e) {
        return e.message();
    }
    return {};
}

// Reads until next() returns false; row is reused between reads and push_back stores a copy of
// each.
inline QVector<wmi::ObjectData> drain(wmi::RowStream &rows)
{
    QVector<wmi::ObjectData> r;
    wmi::ObjectData row;
    while (rows.next(row))
        r.push_back(row);
    return r;
}

inline QStringList column(const QVector<wmi::ObjectData> &rows, const QString &prop)
{
    QStringList r;
    for (const auto &row : rows)
        r << row.value(prop).toString();
    return r;
}

// Every row of a query, as a caller reads it through the scripting objects (flags 48).
inline QVector<wmi::Object> queryRows(wmi::Services &services, const QString &wql)
{
    QVector<wmi::Object> r;
    wmi::ObjectSet set = services.ExecQuery(wql, QStringLiteral("WQL"), 48);
    wmi::Object o;
    while (set.Next(o))
        r.push_back(o);
    return r;
}

// The process-wide pieces a test changes: the backend, the clock, a thread scope.
struct LabScope {
    testsupport::TeardownBound teardown; // first, so it goes last
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<corvana::ManualClock> clock;
    std::optional<wmi::ThreadScope> scope;

    explicit LabScope(bool manualClock = false)
    {
        if (manualClock) {
            clock = std::make_shared<corvana::ManualClock>();
            corvana::Clock::setInstance(clock);
        }
        scope.emplace();
        wmi::setBackend(lab);
    }
    // The lab must leave the process-wide backend here, because the members, scope first and
    // teardown last, are destroyed only after this body.
    ~LabScope()
    {
        teardown.begin("the simulated lab");
        lab->faults().clear();
        wmi::setBackend(nullptr);
        // clock is null unless the constructor installed one, so a test on the real clock leaves
        // the instance alone.
        if (clock)
            corvana::Clock::setInstance(nullptr);
    }

    // HV1 (6.3 with Hyper-V, credentials admin / pw) and the local computer.
    void standardHosts()
    {
        hostsim::HostConfig local;
        local.name = QStringLiteral("LOCALHV");
        local.local = true;
        lab->addHost(local);
        hostsim::HostConfig hv;
        hv.name = QStringLiteral("HV1");
        hv.aliases = {QStringLiteral("10.0.0.1"), QStringLiteral("hv1.lab.test")};
        hv.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw-HV1")}};
        lab->addHost(hv);
    }

    std::shared_ptr<wmi::Connection> connect(const QString &server, const QString &ns, const QString &user = {},
                                             const QString &password = {})
    {
        wmi::ConnectParams p;
        p.server = server;
        p.nameSpace = ns;
        p.user = user;
        p.password = password;
        return lab->connect(p);
    }
    std::shared_ptr<wmi::Connection> hv1(const QString &ns)
    {
        return connect(QStringLiteral("HV1"), ns, QStringLiteral("LAB\\admin"), QStringLiteral("pw-HV1"));
    }
    QVector<wmi::ObjectData> query(wmi::Connection &c, const QString &wql)
    {
        auto rows = c.execQuery(wql, QStringLiteral("WQL"), 48);
        return drain(*rows);
    }
};

} // namespace hosttest
