// The door to a host's event log component: logs and records as copies that later reads
// leave alone, changes under its lock, and a read whose failure reaches the caller with the
// host's text and code.
#include "support/TeardownBound.h"
#include "support/TestRegistry.h"
#include "support/UnpolledCorvana.h"

#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "eventlog/zkWMIEventLogList.h"
#include "platform/hostsim/EventLogProvider.h"
#include "platform/hostsim/Lab.h"
#include "platform/wmi/ThreadScope.h"
#include "platform/wmi/WmiError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

struct Lab {
    testsupport::TeardownBound teardown; // first, so it goes last
    wmi::ThreadScope scope;
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<hostsim::Host> sim;
    UnpolledCorvana core;
    QString key;

    Lab()
    {
        hostsim::HostConfig c;
        c.name = QStringLiteral("HV1");
        c.credentials = {{QStringLiteral("LAB\\admin"), QStringLiteral("pw")}};
        c.data.insert(QStringLiteral("eventLogs"),
                      QJsonDocument::fromJson(R"([{"name": "System"}, {"name": "Application"}])").array());
        sim = lab->addHost(c);
        wmi::setBackend(lab);
        key = core.addHost([](THyperVServerItem &h) { h.ServerNameOrIP = QStringLiteral("HV1"); });
        core.updateEventLogs(key, [](TzkWMIEventLogList &l) {
            l.Computer = QStringLiteral("HV1");
            l.User = QStringLiteral("LAB\\admin");
            l.Pass = QStringLiteral("pw");
        });
        for (int i = 1; i <= 5; ++i) {
            hostsim::EventRecordEntry e;
            e.eventType = 1;
            e.message = QStringLiteral("error %1").arg(i);
            hostsim::addEventRecord(*sim, QStringLiteral("System"), e);
        }
    }
    ~Lab()
    {
        teardown.begin("the event log door lab");
        lab->faults().clear();
        wmi::setBackend(nullptr);
    }
    // Lists the logs (a read with none monitored), then marks one for monitoring.
    void monitor(const QString &log)
    {
        core.readEventLogs(key);
        core.updateEventLogs(key, [&](TzkWMIEventLogList &l) {
            if (auto item = l.EventLogs.GetItemByLogName(log))
                item->DoMonitor = true;
        });
    }
    QStringList messages(const QString &log) const
    {
        QStringList out;
        for (const EventRecordSnapshot &r : core.eventRecordsOf(key, log))
            out << r.AMessage;
        return out;
    }
};

} // namespace

class TstEventLogDoor : public QObject {
    Q_OBJECT

private slots:
    // The logs as listed, a monitored log's records newest first; a copy taken before a
    // later read is unchanged by it.
    void logsAndRecordsAreCopies()
    {
        Lab l;
        l.monitor(QStringLiteral("System"));
        QVERIFY(l.core.readEventLogs(l.key));
        QStringList names;
        for (const EventLogSnapshot &s : l.core.eventLogsOf(l.key))
            names << s.LogName;
        QCOMPARE(names, (QStringList{"System", "Application"}));
        const auto before = l.core.eventRecordsOf(l.key, QStringLiteral("System"));
        QCOMPARE(l.messages(QStringLiteral("System")),
                 (QStringList{"error 5", "error 4", "error 3", "error 2", "error 1"}));

        hostsim::EventRecordEntry e;
        e.eventType = 1;
        e.message = QStringLiteral("error 6");
        hostsim::addEventRecord(*l.sim, QStringLiteral("System"), e);
        QVERIFY(l.core.readEventLogs(l.key));
        QCOMPARE(l.messages(QStringLiteral("System")).first(), QStringLiteral("error 6"));
        QCOMPARE(int(before.size()), 5);
        QCOMPARE(before.front().AMessage, QStringLiteral("error 5"));
    }

    // A listing or a read the host refuses reaches the caller with the host's text and
    // code; the read of the logs that did not fail goes through.
    void failedReadReachesTheCaller_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("operation");
        QTest::newRow("listing") << "FROM Win32_NTEventlogFile" << "Win32_NTEventlogFile";
        QTest::newRow("records") << "FROM Win32_NTLogEvent" << "Win32_NTLogEvent";
    }
    void failedReadReachesTheCaller()
    {
        QFETCH(QString, failing);
        QFETCH(QString, operation);
        Lab l;
        l.monitor(QStringLiteral("System"));
        l.lab->faults().fail(hostsim::FaultMatch::query(failing), wmi::wbem::AccessDenied, 1);
        HostErrorScope errors;
        QVERIFY(l.core.readEventLogs(l.key));
        QVERIFY(errors.Failed());
        QCOMPARE(errors.Error().Operation, operation);
        QCOMPARE(errors.Error().CodeText(), QStringLiteral("0x80041003"));
        QVERIFY2(!errors.Error().Text.isEmpty(), qPrintable(errors.Error().Message()));
    }

    void unknownHostReadsNothing()
    {
        Lab l;
        QVERIFY(!l.core.readEventLogs(QStringLiteral("no such host")));
        QVERIFY(l.core.eventLogsOf(QStringLiteral("no such host")).empty());
        QVERIFY(!l.core.updateEventLogs(QStringLiteral("no such host"), [](TzkWMIEventLogList &) {}));
    }
};

CORVANA_TEST(TstEventLogDoor)
#include "tst_eventlogdoor.moc"
