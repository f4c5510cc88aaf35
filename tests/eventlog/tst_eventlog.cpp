// The event log component against a simulated host.
#include "support/TeardownBound.h"
#include "support/NapUntil.h"
#include "support/TestRegistry.h"

#include "eventlog/zkWMIEventLogList.h"
#include "platform/hostsim/EventLogProvider.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/wmi/Scripting.h"
#include "platform/wmi/ThreadScope.h"
#include "platform/wmi/WmiError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <set>
#include <thread>

using hostsim::CallKind;
using hostsim::EventRecordEntry;
using hostsim::FaultMatch;

namespace {

// Used both for the simulated host and for the list under test, so name and credentials match and
// the connection is accepted.
const QString kHost = QStringLiteral("HV1");
const QString kUser = QStringLiteral("LAB\\admin");
const QString kPass = QStringLiteral("pw");

// Members are destroyed in reverse order: the list goes first, then host and lab, then the thread
// scope, so the list under test never outlives the scope or the simulated host it reads from.
struct Fixture {
    testsupport::TeardownBound teardown; // first, so it goes last
    wmi::ThreadScope scope;
    std::shared_ptr<hostsim::Lab> lab = hostsim::Lab::create();
    std::shared_ptr<hostsim::Host> host;
    TzkWMIEventLogList list;

    explicit Fixture(const char *eventLogsJson = "[{\"name\": \"System\"}, {\"name\": \"Application\"}]")
    {
        hostsim::HostConfig c;
        c.name = kHost;
        c.version = QStringLiteral("6.3.9600");
        c.credentials = {{kUser, kPass}};
        c.os.utcOffsetMinutes = 60;
        c.data.insert(QStringLiteral("eventLogs"), QJsonDocument::fromJson(eventLogsJson).array());
        host = lab->addHost(c);
        // The backend is process-wide, not part of the list, so the destructor has to take it back
        // or the next test would still reach this lab.
        wmi::setBackend(lab);
        list.Computer = kHost;
        list.User = kUser;
        list.Pass = kPass;
    }
    ~Fixture()
    {
        // This body runs before any member is destroyed, so the lab is still there while faults
        // are cleared and the backend is detached. The list, and any thread it runs, is freed
        // right after.
        teardown.begin("the event log lab");
        lab->faults().clear();
        wmi::setBackend(nullptr);
    }

    quint32 add(const QString &log, int type, const QString &message = {})
    {
        EventRecordEntry s;
        s.eventType = type;
        s.message = message;
        return hostsim::addEventRecord(*host, log, s);
    }
    // The listing has to run first, because items exist only for logs that it found; an unknown
    // name gives null. LastRecordCount is still 0 afterwards, so a log that already has records is
    // read by the next UpdateEventLogValues().
    std::shared_ptr<TzkWMIEventLogsItem> monitor(const QString &log)
    {
        list.GetAllLogs(true);
        auto item = list.EventLogs.GetItemByLogName(log);
        if (item)
            item->DoMonitor = true;
        return item;
    }
    // Keeps the order of sending, so last() is the newest read. The listing's own query does not
    // name this class and drops out, which lets tests tell a mere count check from a read of
    // records.
    QStringList recordQueries() const
    {
        QStringList out;
        for (const QString &q : lab->log().texts(CallKind::Query, kHost))
            if (q.contains(QLatin1String("Win32_NTLogEvent")))
                out << q;
        return out;
    }
};

QVector<double> numbers(const TzkWMIEventLogsItem &log)
{
    // Keeps the order in which the items are held, so comparing the result checks sorting and
    // trimming as well as content.
    QVector<double> out;
    for (const auto &r : log.EventLogRecords.All())
        out << r->RecordNumber;
    return out;
}

// The flags of a table row: bit 0 ShowError ... bit 4 SecurityFailure.
void setFlags(TzkWMIEventLogsItem &log, int mask)
{
    // The masked value converts to bool, so any nonzero result sets the flag. Mask 19 is 1 + 2 +
    // 16 and turns on errors, warnings and security failures, the same choice a new item starts
    // with.
    log.ShowError = mask & 1;
    log.ShowWarning = mask & 2;
    log.ShowInformation = mask & 4;
    log.SecuritySuccess = mask & 8;
    log.SecurityFailure = mask & 16;
}

} // namespace

class TstEventLog : public QObject {
    Q_OBJECT
    std::shared_ptr<corvana::ManualClock> clock;

private slots:
    // Qt Test runs this before each test function and data row, and cleanup() after it. The manual
    // clock stands still unless moved, so nothing becomes due by real time passing during a test.
    void init()
    {
        clock = std::make_shared<corvana::ManualClock>();
        corvana::Clock::setInstance(clock);
    }
    void cleanup() { corvana::Clock::setInstance(nullptr); }

    // Looks at fresh objects with no host behind them, so a changed constructor value shows here
    // and not as an odd result in another test.
    void defaults()
    {
        TzkWMIEventLogList list;
        QCOMPARE(list.UpdateIntervall, 10000);
        QCOMPARE(list.Computer, QStringLiteral("."));
        QCOMPARE(list.NameSpace, QStringLiteral("root\\CIMV2"));
        QCOMPARE(list.PageSize, 50.0);
        QCOMPARE(list.CurrentPage, 1.0);
        QVERIFY(list.User.isEmpty() && list.Pass.isEmpty());
        QCOMPARE(list.EventLogs.Count(), 0);
        QVERIFY(!list.ThreadRunning());
        TzkWMIEventLogsItem log;
        QVERIFY(log.ShowError && log.ShowWarning && !log.ShowInformation && !log.SecuritySuccess && log.SecurityFailure);
        QVERIFY(!log.DoMonitor);
        QCOMPARE(log.LastRecordCount, 0.0);
        QCOMPARE(log.EventLogData->MaxFileSize, QStringLiteral("0"));
        QCOMPARE(log.EventLogData->NumberOfRecords, QStringLiteral("0"));
        QVERIFY(log.EventLogData->LogfileName.isEmpty());
    }

    // Both collections: positions out of range are brought in or ignored.
    void collectionPositions()
    {
        // Traced by number: Add gives 2; Insert(0) gives 3, 2; Insert(99) is brought in to the
        // end, giving 3, 2, 1; Insert(-4) is brought in to the front, giving 4, 3, 2, 1. Delete(4)
        // and Delete(-1) do nothing, and Delete(1) removes 3, leaving 4, 2, 1.
        TzkWMIEventLogRecords records;
        records.Add()->RecordNumber = 2;
        records.Insert(0)->RecordNumber = 3;
        records.Insert(99)->RecordNumber = 1;
        records.Insert(-4)->RecordNumber = 4;
        QCOMPARE(records.Count(), 4);
        QCOMPARE(records.GetItem(0)->RecordNumber, 4.0);
        QCOMPARE(records.Items(3)->RecordNumber, 1.0);
        QVERIFY(!records.Items(4) && !records.Items(-1));
        records.Delete(4);
        records.Delete(-1);
        records.Delete(1);
        QCOMPARE(records.Count(), 3);
        QCOMPARE(records.Items(1)->RecordNumber, 2.0);

        TzkWMIEventLogs logs;
        logs.Add()->SetLogName(QStringLiteral("System"));
        logs.Insert(0)->SetLogName(QStringLiteral("Setup"));
        QCOMPARE(logs.Items(0)->LogName(), QStringLiteral("Setup"));
        // The lookup returns the held item itself, not a copy, so flags set through it take effect
        // in the collection.
        QCOMPARE(logs.GetItemByLogName(QStringLiteral("System")), logs.Items(1));
        logs.Delete(0);
        QVERIFY(!logs.GetItemByLogName(QStringLiteral("Setup")));
        logs.Clear();
        QCOMPARE(logs.Count(), 0);
    }

    void listingFillsLogsAndKeepsTheirState()
    {
        Fixture f("[{\"name\": \"System\", \"maxFileSize\": 1048576, \"sources\": [\"Disk\", \"Ntfs\"]}]");
        f.add(QStringLiteral("System"), 1);
        f.add(QStringLiteral("System"), 2);
        f.list.GetAllLogs(true);
        QCOMPARE(f.list.EventLogs.Count(), 1);
        auto sys = f.list.EventLogs.Items(0);
        QCOMPARE(sys->LogName(), QStringLiteral("System"));
        QCOMPARE(sys->GetDisplayName(), QStringLiteral("System"));
        const auto &d = *sys->EventLogData;
        QCOMPARE(d.NumberOfRecords, QStringLiteral("2"));
        QCOMPARE(d.MaxFileSize, QStringLiteral("1048576"));
        // An array property is flattened into one text with "|" between its elements, and a
        // boolean such as Archive below becomes "True".
        QCOMPARE(d.Sources, QStringLiteral("Disk|Ntfs"));
        QCOMPARE(d.CSName, kHost);
        QCOMPARE(d.Archive, QStringLiteral("True"));
        QVERIFY(d.Name.endsWith(QLatin1String("system.evtx")));
        QVERIFY(d.Version == QLatin1String("NULL")); // a null value's text

        // State that belongs to the user of the list and not to the host. The second listing must
        // refresh the host's values around it.
        sys->DoMonitor = true;
        sys->ShowInformation = true;
        sys->LastRecordCount = 2;
        hostsim::addEventLog(*f.host, QStringLiteral("Setup"));
        f.add(QStringLiteral("System"), 3);
        f.list.GetAllLogs(true);
        QCOMPARE(f.list.EventLogs.Count(), 2);
        QCOMPARE(f.list.EventLogs.Items(0), sys); // the same item, its flags kept
        QVERIFY(sys->DoMonitor && sys->ShowInformation);
        // NumberOfRecords has gone to 3 while LastRecordCount stays 2. This difference is how the
        // next update knows that the log needs reading, so a listing that also moved
        // LastRecordCount would make new records go unread.
        QCOMPARE(sys->LastRecordCount, 2.0);
        QCOMPARE(sys->EventLogData->NumberOfRecords, QStringLiteral("3"));
        QVERIFY(f.list.EventLogs.GetItemByLogName(QStringLiteral("Setup")));
        QVERIFY(!f.list.EventLogs.GetItemByLogName(QStringLiteral("system"))); // case-sensitive
    }

    void unreachableHostChangesNothing()
    {
        Fixture f;
        f.list.GetAllLogs(true);
        QCOMPARE(f.list.EventLogs.Count(), 2);
        f.host->setReachable(false);
        f.list.GetAllLogs(true);
        QCOMPARE(f.list.EventLogs.Count(), 2);
        // False because no log is monitored here. With a monitored log whose count is still
        // unread, the result is true even when the host cannot be reached, as
        // connectionFailureIsTriedAgain() shows.
        QVERIFY(!f.list.UpdateEventLogValues(false));
    }

    // A log whose count did not change is not queried again; the result says only
    // whether a monitored log changed its count.
    void unchangedCountSendsNoQuery()
    {
        Fixture f;
        f.add(QStringLiteral("System"), 1);
        f.add(QStringLiteral("Application"), 1);
        auto sys = f.monitor(QStringLiteral("System"));
        // The listing reports 1 record against a LastRecordCount of 0, so the log is read and the
        // count becomes 1. On the second call below both are 1 and no record query goes out,
        // although the Application log has grown from 1 to 2.
        QVERIFY(f.list.UpdateEventLogValues(false));
        QCOMPARE(f.recordQueries().size(), 1);
        QCOMPARE(sys->EventLogRecords.Count(), 1);
        QCOMPARE(sys->LastRecordCount, 1.0);

        f.lab->log().clear();
        f.add(QStringLiteral("Application"), 1); // not monitored
        QVERIFY(!f.list.UpdateEventLogValues(false));
        QVERIFY(f.recordQueries().isEmpty());
        QCOMPARE(f.lab->log().count(CallKind::Query, kHost), 1); // only the listing
        QCOMPARE(sys->EventLogRecords.Count(), 1);
    }

    void newEmptyLogIsNotQueried()
    {
        Fixture f;
        f.monitor(QStringLiteral("System"));
        // A new item starts with LastRecordCount 0 and an empty log also reports 0, so the two
        // agree and no read is needed.
        QVERIFY(!f.list.UpdateEventLogValues(false));
        QVERIFY(f.recordQueries().isEmpty());
    }

    void filter_data()
    {
        QTest::addColumn<int>("mask");
        for (int mask = 0; mask < 32; ++mask)
            QTest::addRow("flags %02d", mask) << mask;
    }
    // Every combination of the five flags reads exactly the chosen types; with none chosen,
    // only records of other types.
    void filter()
    {
        QFETCH(int, mask);
        Fixture f("[{\"name\": \"Mixed\"}]");
        // One record of each type, with 0 and 6 lying outside the five flags. Seven records fit
        // well within the default page of 50, so trimming cannot hide a type that was read.
        for (int type : {0, 1, 2, 3, 4, 5, 6})
            f.add(QStringLiteral("Mixed"), type);
        auto log = f.monitor(QStringLiteral("Mixed"));
        setFlags(*log, mask);
        f.list.UpdateEventLogValues(false);

        std::set<int> expected;
        // Type t belongs to bit t - 1. Mask 19 has bits 0, 1 and 4 set and so expects types 1, 2
        // and 5.
        for (int t = 1; t <= 5; ++t)
            if (mask & (1 << (t - 1)))
                expected.insert(t);
        if (expected.empty())
            expected = {0, 6};
        std::set<int> got;
        // insert() reports false in second when the type is already there. As the log has just one
        // record of each type, a repeat means that the same record was held twice.
        for (const auto &r : log->EventLogRecords.All())
            QVERIFY2(got.insert(r->EventType).second, "a type read twice");
        QCOMPARE(got, expected);

        QStringList terms;
        // The set runs in ascending order, which is also the order of the terms in the query. With
        // mask 0 these terms are left unused, since that query excludes types 1 to 5 instead of
        // naming 0 and 6.
        for (int t : expected)
            terms << QStringLiteral("EventType = %1").arg(t);
        const QString filter = mask == 0 ? QStringLiteral(" AND (EventType <> 1 AND EventType <> 2 AND EventType <> 3"
                                                          " AND EventType <> 4 AND EventType <> 5)")
                                         : QStringLiteral(" AND (") + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        QCOMPARE(log->LastQuery, QStringLiteral("SELECT * FROM Win32_NTLogEvent Where Logfile = 'Mixed'") + filter);
    }

    void queryTexts_data()
    {
        QTest::addColumn<QString>("name");
        // The highest record number already held. 0 means a full read and leaves the Recordnumber
        // condition out; 1234.0 must appear as 1234, with no decimals, although the parameter is a
        // double.
        QTest::addColumn<double>("above");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("text");
        const QString base = QStringLiteral("SELECT * FROM Win32_NTLogEvent Where Logfile = ");
        QTest::newRow("defaults, full read") << "System" << 0.0 << (1 | 2 | 16)
            << base + "'System' AND (EventType = 1 OR EventType = 2 OR EventType = 5)";
        QTest::newRow("incremental") << "System" << 1234.0 << 31
            << base + "'System' AND (Recordnumber > 1234) AND (EventType = 1 OR EventType = 2 OR EventType = 3 OR "
                      "EventType = 4 OR EventType = 5)";
        QTest::newRow("error cleared, warning set") << "System" << 0.0 << 2
            << base + "'System' AND (EventType = 2)";
        QTest::newRow("none") << "System" << 0.0 << 0
            << base + "'System' AND (EventType <> 1 AND EventType <> 2 AND EventType <> 3 AND EventType <> 4 AND "
                      "EventType <> 5)";
        // Both characters get a backslash in front: Bob's\Log becomes Bob\'s\\Log inside the
        // quotes. An unescaped quote would end the text early, and a single backslash would be
        // taken as the start of an escape.
        QTest::newRow("quote and backslash") << "Bob's\\Log" << 0.0 << 1
            << base + "'Bob\\'s\\\\Log' AND (EventType = 1)";
    }
    void queryTexts()
    {
        QFETCH(QString, name);
        QFETCH(double, above);
        QFETCH(int, mask);
        QFETCH(QString, text);
        // A static call that needs neither host nor connection, so the exact text is checked apart
        // from how a provider understands it.
        QCOMPARE(TzkWMIEventLogList::RecordsQuery(name, above, mask & 1, mask & 2, mask & 4, mask & 8, mask & 16), text);
    }

    // A log name with quotes and backslashes is escaped and still reads its own records.
    void logNameWithQuote()
    {
        // The backslash is escaped twice, for C++ and for JSON, and arrives as one character. The
        // second log, named Bob, is there to be told apart: its message must not turn up in the
        // result.
        Fixture f("[{\"name\": \"Bob's \\\\ Log\"}, {\"name\": \"Bob\"}]");
        f.add(QStringLiteral("Bob's \\ Log"), 1, QStringLiteral("mine"));
        f.add(QStringLiteral("Bob"), 1, QStringLiteral("not mine"));
        auto log = f.monitor(QStringLiteral("Bob's \\ Log"));
        QVERIFY(log);
        QVERIFY(f.list.UpdateEventLogValues(false));
        QCOMPARE(log->EventLogRecords.Count(), 1);
        QCOMPARE(log->EventLogRecords.Items(0)->AMessage, QStringLiteral("mine"));
        QVERIFY(log->LastQuery.contains(QLatin1String("'Bob\\'s \\\\ Log'")));
    }

    // Records stay newest first; each read asks only above the highest held and never
    // holds a record twice.
    void incrementalReadsWithoutDuplicates()
    {
        Fixture f;
        for (int i = 0; i < 3; ++i)
            f.add(QStringLiteral("System"), 1);
        auto log = f.monitor(QStringLiteral("System"));
        log->ShowInformation = true;
        // The page of 5 is what trims the later reads. ShowInformation is on so that record 5, of
        // type 3, comes in as well.
        f.list.PageSize = 5;
        f.list.UpdateEventLogValues(false);
        QCOMPARE(numbers(*log), (QVector<double>{3, 2, 1}));

        f.add(QStringLiteral("System"), 1);
        f.add(QStringLiteral("System"), 3);
        f.list.UpdateEventLogValues(false);
        QCOMPARE(numbers(*log), (QVector<double>{5, 4, 3, 2, 1}));
        QVERIFY(f.recordQueries().last().contains(QLatin1String("(Recordnumber > 3)")));

        for (int i = 0; i < 4; ++i)
            f.add(QStringLiteral("System"), 2);
        f.list.UpdateEventLogValues(false);
        // Records 6 to 9 join 5 to 1, making nine, and the page of 5 drops the oldest four. The
        // query started above 5, the highest number held before this read.
        QCOMPARE(numbers(*log), (QVector<double>{9, 8, 7, 6, 5}));
        QVERIFY(f.recordQueries().last().contains(QLatin1String("(Recordnumber > 5)")));

        // A forced read of an unchanged log reads nothing new and holds nothing twice.
        log->LastRecordCount = -1;
        f.list.UpdateEventLogValues(false);
        QCOMPARE(numbers(*log), (QVector<double>{9, 8, 7, 6, 5}));
        QVERIFY(f.recordQueries().last().contains(QLatin1String("(Recordnumber > 9)")));

        // Records of an unchosen type do not come in, but do move the count.
        f.add(QStringLiteral("System"), 4);
        f.add(QStringLiteral("System"), 1);
        f.list.UpdateEventLogValues(false);
        // Record 10 has type 4, whose flag is off, so only 11 is added and 5 falls off the page. A
        // gap in the held numbers is therefore normal and does not mean a lost record.
        QCOMPARE(numbers(*log), (QVector<double>{11, 9, 8, 7, 6}));
    }

    void clearedLogGetsAFullRead()
    {
        Fixture f;
        for (int i = 0; i < 4; ++i)
            f.add(QStringLiteral("System"), 1);
        auto log = f.monitor(QStringLiteral("System"));
        f.list.UpdateEventLogValues(false);
        log->EventLogRecords.Clear();
        // Needed along with Clear(): the host still reports 4 records, so with the old count of 4
        // kept no query would be sent. As nothing is held there is also no highest number, and the
        // Recordnumber condition disappears.
        log->LastRecordCount = -1;
        f.lab->log().clear();
        QVERIFY(f.list.UpdateEventLogValues(false));
        QCOMPARE(f.recordQueries().size(), 1);
        QVERIFY(!f.recordQueries().first().contains(QLatin1String("Recordnumber")));
        QCOMPARE(numbers(*log), (QVector<double>{4, 3, 2, 1}));
    }

    void pageTrimming_data()
    {
        QTest::addColumn<double>("pageSize");
        QTest::addColumn<QVector<double>>("held");
        QTest::newRow("page 10 of 30") << 10.0 << QVector<double>{30, 29, 28, 27, 26, 25, 24, 23, 22, 21};
        QTest::newRow("page 1") << 1.0 << QVector<double>{30};
        QTest::newRow("page 0") << 0.0 << QVector<double>{};
        QTest::newRow("negative page") << -5.0 << QVector<double>{};
        // Held is left empty here because the test does not use it for pages of 30 or more; it
        // checks the count and the newest record instead.
        QTest::newRow("page larger than log") << 50.0 << QVector<double>{};
    }
    void pageTrimming()
    {
        QFETCH(double, pageSize);
        QFETCH(QVector<double>, held);
        Fixture f;
        for (int i = 0; i < 30; ++i)
            f.add(QStringLiteral("System"), 1);
        auto log = f.monitor(QStringLiteral("System"));
        f.list.PageSize = pageSize;
        QVERIFY(f.list.UpdateEventLogValues(false));
        if (pageSize >= 30) {
            QCOMPARE(log->EventLogRecords.Count(), 30);
            QCOMPARE(log->EventLogRecords.Items(0)->RecordNumber, 30.0);
        } else {
            QCOMPARE(numbers(*log), held);
        }
        // The count is taken over whatever the page size, even when a page of 0 or less keeps
        // nothing. The log is then not read again until it changes.
        QCOMPARE(log->LastRecordCount, 30.0);
    }

    // A failed read keeps what it took, trims it, and leaves the count so that the next
    // call tries again.
    void failedReadIsTriedAgain()
    {
        Fixture f;
        for (int i = 0; i < 6; ++i)
            f.add(QStringLiteral("System"), 1);
        auto log = f.monitor(QStringLiteral("System"));
        f.list.PageSize = 2;
        f.list.UpdateEventLogValues(false);
        QCOMPARE(numbers(*log), (QVector<double>{6, 5}));
        QCOMPARE(log->LastRecordCount, 6.0);

        for (int i = 0; i < 3; ++i)
            f.add(QStringLiteral("System"), 1);
        // Record 9 and then 8 arrive before the error, since rows come newest first. They go in
        // front of 6 and 5, and the page of 2 cuts that down to 9 and 8. The last argument limits
        // the fault to one query, so a later one can succeed.
        f.lab->faults().failAfterRows(FaultMatch::query(QStringLiteral("Win32_NTLogEvent")), 2, wmi::wbem::Failed, 1);
        QVERIFY(f.list.UpdateEventLogValues(false));
        QCOMPARE(numbers(*log), (QVector<double>{9, 8})); // taken so far, then trimmed
        // Still 6 although records up to 9 are held: LastRecordCount tells how far a completed
        // read got, not what is in the list. Moving it here would make the log look up to date and
        // stop the retry.
        QCOMPARE(log->LastRecordCount, 6.0);

        // This time the query fails at once and brings no rows, so the list stays as it was. The
        // update still returns true, as the result speaks of the count and not of success.
        f.lab->faults().fail(FaultMatch::query(QStringLiteral("Win32_NTLogEvent")), wmi::wbem::AccessDenied, 1);
        f.add(QStringLiteral("System"), 1);
        QVERIFY(f.list.UpdateEventLogValues(false));
        QCOMPARE(numbers(*log), (QVector<double>{9, 8}));
        QCOMPARE(log->LastRecordCount, 6.0);

        f.lab->log().clear();
        // The host's count is 10 both times, but LastRecordCount is still 6, so the log counts as
        // changed. The query starts above 9, the highest held, and brings just record 10.
        QVERIFY(f.list.UpdateEventLogValues(false)); // count unchanged since, read anyway
        QCOMPARE(f.recordQueries().size(), 1);
        QVERIFY(f.recordQueries().first().contains(QLatin1String("(Recordnumber > 9)")));
        QCOMPARE(numbers(*log), (QVector<double>{10, 9}));
        QCOMPARE(log->LastRecordCount, 10.0);
    }

    void connectionFailureIsTriedAgain()
    {
        Fixture f;
        f.add(QStringLiteral("System"), 1);
        // Has to come before the fault, as the listing inside needs a working connection. It
        // leaves a known count of 1 against a LastRecordCount of 0, and that pending difference
        // drives both updates below.
        auto log = f.monitor(QStringLiteral("System"));
        // Every connection fails: the listing keeps the count it had, and the read fails.
        f.lab->faults().fail(FaultMatch::connect(), wmi::wbem::RpcServerUnavailable, -1);
        QVERIFY(f.list.UpdateEventLogValues(false)); // the listing failed too: its data stays
        QCOMPARE(log->EventLogRecords.Count(), 0);
        QCOMPARE(log->LastRecordCount, 0.0);
        f.lab->faults().clear();
        QVERIFY(f.list.UpdateEventLogValues(false));
        QCOMPARE(log->EventLogRecords.Count(), 1);
    }

    // A host connection sets the computer and credentials on its worker thread under the
    // data lock; a read that starts meanwhile waits for them and uses them whole.
    void readWaitsForTheConnectionSettings()
    {
        Fixture f;
        f.add(QStringLiteral("System"), 1);
        auto log = f.monitor(QStringLiteral("System"));
        // monitor() has connected already, so without this the worker would find an old connection
        // and report it as one made while the lock was held.
        f.lab->log().clear();
        std::atomic<bool> held{false};
        // Starts at -1 so that the 0 expected at the end can only come from the worker having
        // really counted.
        std::atomic<int> connectsWhileHeld{-1};
        std::thread connection([&] {
            // Held to the end of the lambda, over both the wrong and the right computer name. The
            // other thread can thus see only the final value.
            std::lock_guard lock(f.list.DataLock());
            f.list.Computer = QStringLiteral("NOWHERE");
            held = true;
            // Nothing may reach a host while the settings are half written: a connection the
            // monitor made meanwhile would show within these naps.
            testsupport::napUntil([&] { return f.lab->log().count(CallKind::Connect) > 0; }, 300);
            connectsWhileHeld = f.lab->log().count(CallKind::Connect);
            f.list.Computer = kHost;
        });
        // The update must not start before the worker owns the lock; otherwise it could finish
        // first, and the test would pass without any waiting having taken place.
        QTRY_VERIFY_WITH_TIMEOUT(held.load(), 10000);
        QVERIFY(f.list.UpdateEventLogValues(false));
        connection.join();
        QCOMPARE(connectsWhileHeld.load(), 0);
        QCOMPARE(numbers(*log), (QVector<double>{1}));
    }

    // A value that does not convert gives that field 0; the record and the read go on.
    void nullNumbersGiveZero()
    {
        Fixture f;
        EventRecordEntry s;
        s.eventType = 1;
        // With these reset, the host delivers null for the three numbers. The category text is not
        // set either and is expected as "NULL", since text fields keep that marker while numbers
        // fall back to 0.
        s.eventCode.reset();
        s.category.reset();
        s.eventIdentifier.reset();
        s.message = QStringLiteral("no numbers");
        hostsim::addEventRecord(*f.host, QStringLiteral("System"), s);
        f.add(QStringLiteral("System"), 1, QStringLiteral("later"));
        auto log = f.monitor(QStringLiteral("System"));
        f.list.UpdateEventLogValues(false);
        QCOMPARE(log->EventLogRecords.Count(), 2);
        // Newest first, so position 1 is the record without numbers and position 0 the one added
        // after it. Having both shows that the read did not stop at the values it could not
        // convert.
        const auto r = log->EventLogRecords.Items(1);
        QCOMPARE(r->EventCode, 0u);
        QCOMPARE(r->Category, 0);
        QCOMPARE(r->EventIdentifier, 0u);
        QCOMPARE(r->AMessage, QStringLiteral("no numbers"));
        QCOMPARE(r->CategoryString, QStringLiteral("NULL"));
        QCOMPARE(log->LastRecordCount, 2.0);
    }

    // The fields of a record. The event numbers are read whole as the platform's unsigned
    // values: an error's identifier (a uint32) carries its severity in the top bits, above 2^31.
    void recordFields_data()
    {
        QTest::addColumn<qint64>("eventCode");
        QTest::addColumn<qint64>("eventIdentifier");
        // 1073748860 is 2^30 + 7036 and 3221232472 is 3 * 2^30 + 7000, the event code in the low
        // bits below the severity. The second exceeds the signed 32-bit range, and 4294967295, the
        // uint32 maximum, would turn into -1 there.
        QTest::newRow("information") << qint64(7036) << qint64(1073748860);
        QTest::newRow("error, above 2^31") << qint64(7000) << qint64(3221232472);
        QTest::newRow("largest") << qint64(65535) << qint64(4294967295); // EventCode is a uint16
    }
    void recordFields()
    {
        QFETCH(qint64, eventCode);
        QFETCH(qint64, eventIdentifier);
        Fixture f;
        EventRecordEntry s;
        s.eventType = 2;
        s.eventCode = int(eventCode);
        s.eventIdentifier = eventIdentifier;
        s.category = 4;
        s.categoryString = QStringLiteral("Disk");
        s.sourceName = QStringLiteral("Service Control Manager");
        s.message = QStringLiteral("entered the running state");
        s.insertionStrings = {QStringLiteral("Hyper-V"), QStringLiteral("running")};
        // The length is given explicitly because these are raw bytes, not text. The last byte must
        // come out as 255 in the joined "1|2|255", so it has to be read as unsigned.
        s.data = QByteArray("\x01\x02\xff", 3);
        s.user = QStringLiteral("NT AUTHORITY\\SYSTEM");
        // 09:30 UTC, written by a host one hour east of UTC as 10:30+060.
        s.timeGeneratedUtc = QDateTime(QDate(2026, 1, 5), QTime(9, 30, 15), Qt::UTC);
        s.timeWrittenUtc = s.timeGeneratedUtc.addSecs(2);
        hostsim::addEventRecord(*f.host, QStringLiteral("System"), s);
        auto log = f.monitor(QStringLiteral("System"));
        // This flag has no bearing on the record here, which is a warning of type 2 and is covered
        // by the default choice.
        log->ShowInformation = true;
        f.list.UpdateEventLogValues(false);
        QCOMPARE(log->EventLogRecords.Count(), 1);
        const auto r = log->EventLogRecords.Items(0);
        QCOMPARE(r->EventType, 2);
        QCOMPARE(r->GetEventTypeAsString(), QStringLiteral("Warning"));
        QCOMPARE(r->EventCode, quint32(eventCode));
        QCOMPARE(r->EventIdentifier, quint32(eventIdentifier));
        QCOMPARE(r->Category, 4);
        QCOMPARE(r->CategoryString, QStringLiteral("Disk"));
        QCOMPARE(r->SourceName, QStringLiteral("Service Control Manager"));
        QCOMPARE(r->InsertionStrings, QStringLiteral("Hyper-V|running"));
        QCOMPARE(r->Data, QStringLiteral("1|2|255"));
        QCOMPARE(r->User, QStringLiteral("NT AUTHORITY\\SYSTEM"));
        QCOMPARE(r->Logfile, QStringLiteral("System"));
        QCOMPARE(r->ComputerName, kHost);
        QCOMPARE(r->AType, QStringLiteral("Warning"));
        QCOMPARE(r->RecordNumber, 1.0);
        // The moment by the text's own offset, shown as local time.
        QCOMPARE(r->TimeGenerated.toUTC(), s.timeGeneratedUtc);
        QCOMPARE(r->TimeWritten.toUTC(), s.timeWrittenUtc);
        // Equal moments can still carry different time specs, so the form used for display is
        // checked separately.
        QCOMPARE(r->TimeGenerated.timeSpec(), Qt::LocalTime);
    }

    void eventTypeText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        // The wording is the item's own, worked out from the number alone. It can differ from the
        // host's Type text: type 4 is "Security Audit Success" here, while the simulated provider
        // reports "Audit Success".
        QTest::newRow("1") << 1 << "Error";
        QTest::newRow("2") << 2 << "Warning";
        QTest::newRow("3") << 3 << "Information";
        QTest::newRow("4") << 4 << "Security Audit Success";
        QTest::newRow("5") << 5 << "Security Audit Failure";
        QTest::newRow("0") << 0 << "";
        QTest::newRow("6") << 6 << "";
    }
    void eventTypeText()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        TzkWMIEventLogRecordItem r;
        r.EventType = type;
        QCOMPARE(r.GetEventTypeAsString(), text);
    }

    void lockFlagsAndIdleThread()
    {
        TzkWMIEventLogList list;
        // UnLock() without a Lock() stays at 0. Later two locks are followed by three unlocks and
        // the count again ends at 0; a negative value would swallow the next real Lock().
        list.UnLock();
        QCOMPARE(list.LockCount(), 0);
        list.Lock();
        list.Lock();
        QCOMPARE(list.LockCount(), 2);
        list.UnLock();
        list.UnLock();
        list.UnLock();
        QCOMPARE(list.LockCount(), 0);
        list.BeginUpdate();
        QVERIFY(list.InUpdate());
        list.EndUpdate();
        QVERIFY(!list.InUpdate());

        list.UpdateIntervall = 30000;
        list.Start();
        QVERIFY(list.ThreadRunning());
        // Exact equality works because the manual clock does not move between Start() and this
        // line. The first update is 30 seconds away on a clock nobody advances, so the thread
        // needs no host here.
        QCOMPARE(list.NextUpdate(), clock->steady() + std::chrono::milliseconds(30000));
        list.Start(); // one thread at most
        list.Stop();
        QVERIFY(!list.ThreadRunning());
        // Stopping a list that is not running must simply return, since the destructor may follow
        // a Stop() made by the caller.
        list.Stop();
        list.Start(); // freeing the component stops it
    }
};

// The simulated provider itself: lab-file records, keys, types and counts.
class TstEventLogProvider : public QObject {
    Q_OBJECT
private slots:
    void labFileRecords()
    {
        wmi::ThreadScope scope;
        // The first record brings its own number, 7, and a null event code; the second gives
        // neither number nor time. The host writes its times five hours behind UTC.
        const QByteArray json = "{\"hosts\": [{\"name\": \"HV9\", \"credentials\": [{\"user\": \"u\", \"password\": \"p\"}],"
                                " \"os\": {\"utcOffsetMinutes\": -300},"
                                " \"eventLogs\": [{\"name\": \"System\", \"records\": ["
                                "  {\"recordNumber\": 7, \"eventType\": 1, \"eventCode\": null, \"message\": \"old\","
                                "   \"insertionStrings\": [\"a\", \"b\"], \"data\": [1, 2],"
                                "   \"timeGenerated\": \"2026-01-05T08:00:00Z\"},"
                                "  {\"eventType\": 4, \"message\": \"new\"}]}]}]}";
        auto lab = hostsim::labFromJson(json);
        wmi::setBackend(lab);
        wmi::Locator locator;
        wmi::Services svc = locator.ConnectServer(QStringLiteral("HV9"), QStringLiteral("root\\CIMV2"),
                                                  QStringLiteral("u"), QStringLiteral("p"));
        // The key is the file's full path. Inside a WMI object path each backslash is doubled, and
        // the C++ literal doubles it again, so four here stand for one.
        wmi::Object file = svc.Get(QStringLiteral("Win32_NTEventlogFile.Name=\"c:\\\\windows\\\\system32\\\\winevt\\\\logs\\\\system.evtx\""));
        QCOMPARE(file.Get(QStringLiteral("NumberOfRecords")).toInt64(), 2);
        QCOMPARE(file.Get(QStringLiteral("NumberOfRecords")).type(), wmi::CimType::UInt32);

        wmi::Object rec = svc.Get(QStringLiteral("Win32_NTLogEvent.Logfile=\"System\",RecordNumber=7"));
        QCOMPARE(rec.Get(QStringLiteral("Message")).toString(), QStringLiteral("old"));
        QVERIFY(rec.Get(QStringLiteral("EventCode")).isNull());
        QCOMPARE(rec.Get(QStringLiteral("EventType")).type(), wmi::CimType::UInt8);
        QCOMPARE(rec.Get(QStringLiteral("Data")).type(), wmi::CimType::UInt8);
        QVERIFY(rec.Get(QStringLiteral("Data")).isArray());
        QVERIFY(rec.Get(QStringLiteral("InsertionStrings")).isArray());
        // 08:00 UTC less 300 minutes is 03:00 local time, and the text ends with that same offset
        // in minutes, -300, so the moment can be recovered from it.
        QCOMPARE(rec.Get(QStringLiteral("TimeGenerated")).toString(), QStringLiteral("20260105030000.000000-300"));
        // Logfile and RecordNumber together identify a record, as numbers repeat from one log to
        // another.
        QCOMPARE(rec.Path_().keys.size(), 2);

        // The next record without a number follows the highest; newest first.
        wmi::ObjectSet rows = svc.ExecQuery(QStringLiteral("SELECT * FROM Win32_NTLogEvent WHERE Logfile = 'System'"));
        wmi::Object row;
        QStringList got;
        while (rows.Next(row))
            got << row.Get(QStringLiteral("RecordNumber")).toString() + QLatin1Char(':') + row.Get(QStringLiteral("Type")).toString();
        QCOMPARE(got, QStringList({"8:Audit Success", "7:Error"}));
        // Single records are read-only in the provider: deleting one must fail with an error and
        // not quietly succeed.
        QVERIFY_THROWS_EXCEPTION(wmi::WmiError, rec.Delete_());
        wmi::setBackend(nullptr);
    }
};

// Both classes are registered from here, and the single moc include after them covers both,
// because moc writes one output for the whole source file.
CORVANA_TEST(TstEventLog)
CORVANA_TEST(TstEventLogProvider)
#include "tst_eventlog.moc"
