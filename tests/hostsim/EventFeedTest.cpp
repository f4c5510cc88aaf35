// Event logs whose content grows while the lab runs, and the code Win32_Process.Create is
// set to answer, through the WMI layer as the program reads them.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/EventLogFeed.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Exception.h"
#include "platform/wmi/Processes.h"
#include "platform/wmi/ValueText.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace hosttest;

namespace {

// Checks, through WMI queries, that a simulated host's event logs grow with the simulated clock,
// and that process creation answers the code set for it. FeedLab wraps a log description in the
// JSON of one host, loads it, connects and offers short queries for counts and records. The tests
// move the clock through scope.clock and query again, relying on records coming newest first. One
// test bypasses the lab and gives faulty feed descriptions straight to the parser.
struct FeedLab {
    // Stands before services, so that on destruction the connection goes first and the lab it was
    // made to goes after it.
    LabScope scope{true};
    wmi::Services services;

    explicit FeedLab(const char *logsJson, const char *extraJson = "")
    {
        // extraJson lands between two members of the host object, so it must be empty or a
        // complete member with its trailing comma, as in "processes": {...},. A slip makes
        // fromJson return a null document, whose object() is empty, so the host would be absent
        // without a parse error.
        const QByteArray json = QByteArray(R"({"hosts": [{"name": "HV1", "aliases": ["10.0.0.1", "hv1.lab.test"],
            "credentials": [{"user": "LAB\\admin", "password": "pw"}],
            "machines": [{"name": "0C2B7D11-5E41-4C5A-9F3B-2D1E6A7B8C90", "elementName": "Web01"},
                         {"name": "1D3C8E22-6F52-4D6B-A04C-3E2F7B8C9DA1", "elementName": "Sql01"}],)")
                                + extraJson + R"( "eventLogs": )" + logsJson + "}]}";
        hostsim::addHostsFromJson(*scope.lab, QJsonDocument::fromJson(json).object());
        wmi::Locator locator;
        services = locator.ConnectServer(QStringLiteral("HV1"), QStringLiteral("root\\CIMV2"),
                                         QStringLiteral("LAB\\admin"), QStringLiteral("pw"));
    }

    QVector<wmi::Object> rows(const QString &wql)
    {
        return queryRows(services, wql);
    }
    QString text(const wmi::Object &row, const char *prop) { return row.data().value(QLatin1String(prop)).toString(); }
    // Gives -1 when the log is not listed at all, which keeps that apart from a log with 0
    // records.
    int count(const QString &log)
    {
        for (const wmi::Object &f : rows(QStringLiteral("SELECT * FROM Win32_NTEventlogFile")))
            if (text(f, "LogfileName") == log)
                return text(f, "NumberOfRecords").toInt();
        return -1;
    }
    QVector<wmi::Object> records(const QString &log)
    {
        // The name goes between single quotes as it is, so it must not contain one.
        return rows(QStringLiteral("SELECT * FROM Win32_NTLogEvent Where Logfile = '%1'").arg(log));
    }
};

} // namespace

class EventFeedTest : public QObject {
    Q_OBJECT
private slots:
    // The history is there at once; one record more appears every period of the clock,
    // numbered on, dated when it appeared, and listed first.
    void historyThenOneRecordAPeriod()
    {
        FeedLab lab(R"([{"name": "System", "feed": {"kind": "system", "history": 50, "everySeconds": 30}}])");
        QCOMPARE(lab.count(QStringLiteral("System")), 50);
        // Exact comparison with this time works because the simulated clock has not moved since
        // the lab was built.
        const QDateTime start = corvana::Clock::instance()->wallUtc();
        lab.scope.clock->advanceMs(29 * 1000);
        QCOMPARE(lab.count(QStringLiteral("System")), 50);
        // 29 s plus 65 s makes 94 s, which holds three whole periods of 30 s: 50 + 3 = 53 records,
        // the newest dated at 90 s.
        lab.scope.clock->advanceMs(65 * 1000);
        QCOMPARE(lab.count(QStringLiteral("System")), 53);

        const auto records = lab.records(QStringLiteral("System"));
        QCOMPARE(records.size(), 53);
        QCOMPARE(lab.text(records[0], "RecordNumber"), QStringLiteral("53"));
        QCOMPARE(lab.text(records[52], "RecordNumber"), QStringLiteral("1"));
        const auto generated = [&](int i) {
            return wmi::parseCimDateTime(lab.text(records[i], "TimeGenerated")).toUtc();
        };
        QCOMPARE(generated(0), start.addSecs(90));
        // Indexes 0 to 2 are the three records added since, numbers 53 to 51, so index 3 is number
        // 50, dated when the lab started.
        QCOMPARE(generated(3), start); // the newest of the history
        QVERIFY(generated(52) < generated(3));
    }

    // A log with fixed records and a feed: the feed numbers on after the fixed ones.
    void feedFollowsFixedRecords()
    {
        // One fixed record and five of history make six. The fixed one is number 1 and, as the
        // oldest, comes last; the feed has 2 to 6.
        FeedLab lab(R"([{"name": "Application", "records": [{"eventType": 1, "message": "fixed"}],
                         "feed": {"kind": "application", "history": 5, "everySeconds": 60}}])");
        const auto records = lab.records(QStringLiteral("Application"));
        QCOMPARE(records.size(), 6);
        QCOMPARE(lab.text(records.back(), "RecordNumber"), QStringLiteral("1"));
        QCOMPARE(lab.text(records.back(), "Message"), QStringLiteral("fixed"));
        QCOMPARE(lab.text(records.front(), "RecordNumber"), QStringLiteral("6"));
    }

    // A busy Hyper-V log reads like a host's: every event type, texts on several lines with
    // their inserted strings in them, categories, users and none, the host's full name, its
    // machines; and the same content in every run.
    void hyperVLogReadsLikeAHosts()
    {
        const char *logs =
            R"([{"name": "Microsoft-Windows-Hyper-V-VMMS-Admin", "feed": {"kind": "hyperv", "history": 600, "everySeconds": 20}}])";
        // Kept outside the block so that the first lab is gone before the second is built and just
        // its messages remain to compare.
        QStringList firstRun;
        {
            FeedLab lab(logs);
            const auto records = lab.records(QStringLiteral("Microsoft-Windows-Hyper-V-VMMS-Admin"));
            QCOMPARE(records.size(), 600);
            QSet<QString> types;
            // Gathered over the whole log, since a single record cannot have both a user and none;
            // they are checked once after the loop.
            bool multiLine = false, withUser = false, withoutUser = false, withCategory = false, namesMachine = false;
            for (const wmi::Object &r : records) {
                const wmi::ObjectData &d = r.data();
                types << d.value(QStringLiteral("EventType")).toString();
                const QString message = lab.text(r, "Message");
                multiLine |= message.contains(QLatin1String("\r\n"));
                // Whatever was inserted must be readable in the message itself, so the two cannot
                // drift apart.
                for (const wmi::WmiValue &s : d.value(QStringLiteral("InsertionStrings")).elements())
                    QVERIFY2(message.contains(s.toString()), qPrintable(message));
                withUser |= !d.value(QStringLiteral("User")).isNull();
                withoutUser |= d.value(QStringLiteral("User")).isNull();
                withCategory |= !d.value(QStringLiteral("CategoryString")).isNull();
                namesMachine |= message.contains(QLatin1String("'Web01'")) || message.contains(QLatin1String("'Sql01'"));
                // The alias is written hv1.lab.test, but the expected full name has the capitals
                // of the host's own name.
                QCOMPARE(lab.text(r, "ComputerName"), QStringLiteral("HV1.lab.test"));
                QCOMPARE(lab.text(r, "SourceName"), QStringLiteral("Microsoft-Windows-Hyper-V-VMMS"));
                firstRun << message;
            }
            QCOMPARE(types, (QSet<QString>{"0", "1", "2", "3", "4", "5"}));
            QVERIFY(multiLine && withUser && withoutUser && withCategory && namesMachine);
        }
        FeedLab again(logs);
        QStringList secondRun;
        for (const wmi::Object &r : again.records(QStringLiteral("Microsoft-Windows-Hyper-V-VMMS-Admin")))
            secondRun << again.text(r, "Message");
        // Compares the texts in order, so a feed that drew different content in a new run would
        // fail here.
        QCOMPARE(secondRun, firstRun);
    }

    void feedMistakesAreNamed_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown kind") << R"({"kind": "audit"})"
                                      << "The feed of the event log X has an unknown kind \"audit\"";
        // The history is left out and the rate alone is wrong, yet the message names both rules.
        QTest::newRow("no rate") << R"({"kind": "system", "everySeconds": 0})"
                                 << "The feed of the event log X needs a history of 0 or more and everySeconds above 0";
    }
    void feedMistakesAreNamed()
    {
        QFETCH(QString, feed);
        QFETCH(QString, message);
        try {
            hostsim::eventFeedFromJson(QStringLiteral("X"), QJsonDocument::fromJson(feed.toUtf8()).object());
            // QFAIL returns from the function and does not throw, so the catch below is reached
            // just by the parser's exception.
            QFAIL("no exception");
        } catch (const corvana::Exception &e) {
            QCOMPARE(e.message(), message);
        }
    }

    // The lab sets the code Create answers; a refused start records nothing as started.
    void labSetsTheCodeCreateAnswers()
    {
        FeedLab lab("[]", R"("processes": {"createReturnValue": 9},)");
        wmi::Object out = wmi::createHiddenProcess(lab.services, QStringLiteral("cmd /C \"dir\""));
        QCOMPARE(out.data().value(QStringLiteral("ReturnValue")).toString(), QStringLiteral("9"));
        const auto host = lab.scope.lab->host(QStringLiteral("HV1"));
        // The list is read directly from the host, so its mutex is needed. Declared after host,
        // the lock is released before the pointer that keeps the mutex alive.
        std::lock_guard lock(host->mutex());
        QVERIFY(host->processes().started.empty());
    }
};

CORVANA_TEST(EventFeedTest)
#include "EventFeedTest.moc"
