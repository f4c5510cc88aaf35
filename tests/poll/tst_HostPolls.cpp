// The host item's switch, port, job, job-count and load polls against the simulated hosts.
#include "PollFixture.h"
#include "support/TestRegistry.h"
#include "support/TraceCapture.h"

#include "platform/hostsim/DefaultLab.h"
#include "platform/wmi/WmiError.h"

using namespace polltest;
namespace wbem = wmi::wbem;

namespace {

// The four switches cover the four combinations of an internal and an external link. An "external"
// value repeats an adapter's elementName, and a port's "machine" repeats the machine's name. Tests
// below hard-code totals drawn from this data (4 switches, 3 after one is removed, 6 ports), so a
// switch or port added here means changing those numbers too.
const char *const kNetwork = R"({
  "machines": [ { "name": "VM-1", "elementName": "Web", "enabledState": 2 } ],
  "network": {
    "adapters": [ { "elementName": "Broadcom NetXtreme Gigabit", "deviceId": "{NIC-1}" },
                  { "elementName": "Intel Gigabit CT", "deviceId": "{NIC-2}" } ],
    "switches": [
      { "name": "SW-SHARED", "elementName": "Shared", "external": "Broadcom NetXtreme Gigabit", "internal": true },
      { "name": "SW-EXT", "elementName": "External only", "external": "Intel Gigabit CT",
        "ports": [ { "name": "P-VM", "elementName": "Web port", "machine": "VM-1" } ] },
      { "name": "SW-INT", "elementName": "Host only", "internal": true },
      { "name": "SW-PRIV", "elementName": "Private", "ports": [ { "name": "P-PRIV", "machine": "VM-1" } ] } ] } })";

// Filled by the lambda in listen(), which keeps a reference to it, so it has to stay alive for as
// long as the core may still announce jobs.
struct Announcements {
    QStringList jobs; // InstanceIDs in the order announced
};

void listen(TCorvana &core, Announcements &a)
{
    // The core is both sender and context object, so a signal emitted on the core's own thread
    // calls the lambda directly. The tests depend on that: they look at the list right after a
    // poll, without running an event loop.
    QObject::connect(&core, &TCorvana::OnJobComplete, &core,
                     [&a](const QString &, const JobSnapshot &job) { a.jobs << job.InstanceID; });
}

} // namespace

// Qt Test runs the private slots as tests; a slot named X_data fills a table, and X then runs once
// for each of its rows. Each test function builds its own PollLab, so collections, clock and
// injected faults start afresh for every row. The two helpers take the model lock themselves, and
// the tests call them with no guard of their own held.
class TstHostPolls : public QObject {
    Q_OBJECT

    std::shared_ptr<THyperVNWSwitchItem> switchOf(PollLab &lab, const std::shared_ptr<THyperVServerItem> &host,
                                                  const QString &name)
    {
        // The guard covers the lookup alone. The returned shared pointer keeps the item alive
        // afterwards, but callers take the lock again before they read its fields.
        TModelGuard g(lab.core->ModelLock);
        return host->HyperVNWSwitchCollection->ItemByName(name);
    }
    // Runs fn under the model lock and returns its result by value, so a test can compare a
    // collection's size without holding the lock through the rest of its steps.
    int count(PollLab &lab, const std::function<int()> &fn)
    {
        TModelGuard g(lab.core->ModelLock);
        return fn();
    }

private slots:
    // The association walk finds the host's adapters behind each switch.
    void switchInterfaces_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QString>("card");
        // Both versions get the same four expectations, eight rows in all, because the switch read
        // must give the same result on either. The version is part of the row name to keep the
        // names distinct.
        for (const char *v : {"6.0.6002", "6.3.9600"}) {
            const QString ver = QString::fromLatin1(v);
            QTest::addRow("%s external and internal", v) << ver << "SW-SHARED" << true << true << "Broadcom NetXtreme Gigabit";
            QTest::addRow("%s external with a machine port", v) << ver << "SW-EXT" << false << true << "Intel Gigabit CT";
            QTest::addRow("%s internal", v) << ver << "SW-INT" << true << false << "";
            QTest::addRow("%s private", v) << ver << "SW-PRIV" << false << false << "";
        }
    }
    void switchInterfaces()
    {
        QFETCH(QString, version);
        QFETCH(QString, name);
        QFETCH(bool, internal);
        QFETCH(bool, external);
        QFETCH(QString, card);
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), version, kNetwork);
        auto host = lab.addHost(QStringLiteral("HV"));
        host->UpdateNWSwitches(wmi::Services());
        QVERIFY(host->GotNWSwitches);
        QCOMPARE(count(lab, [&] { return host->HyperVNWSwitchCollection->Count(); }), 4);
        // This has to come before the guard below, as switchOf takes and releases the model lock
        // itself.
        auto sw = switchOf(lab, host, name);
        QVERIFY(sw);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(sw->HasInternalInterface, internal);
        QCOMPARE(sw->HasExternalInterFace, external);
        QCOMPARE(sw->ExtNWCardName, card);
        QCOMPARE(sw->CreationClassName, QStringLiteral("Msvm_VirtualSwitch"));
        QCOMPARE(sw->OperationalStatus, 2);
        QCOMPARE(sw->EnabledState, 5);
        // The switches are always read in the first-generation namespace.
        for (const auto &r : lab.lab->log().of(hostsim::CallKind::Connect))
            QCOMPARE(r.nameSpace, QStringLiteral("root\\virtualization"));
    }

    // A switch deleted on the host goes at the next read; one that loses its adapter loses
    // both the flag and the adapter's name.
    void switchesFollowTheHost()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), kNetwork);
        auto host = lab.addHost(QStringLiteral("HV"));
        host->UpdateNWSwitches(wmi::Services());
        // Holding this pointer across the second read lets the test tell a refreshed item from a
        // new one with the same name.
        const auto kept = switchOf(lab, host, QStringLiteral("SW-SHARED"));
        lab.withSim(QStringLiteral("HV"), [](hostsim::Host &h) {
            h.network().removeSwitch(QStringLiteral("SW-PRIV"));
            auto *sw = h.network().findSwitch(QStringLiteral("SW-SHARED"));
            // Only the external link is erased. The internal port of SW-SHARED stays, so the next
            // read has to clear one flag and leave the other set.
            std::erase_if(sw->ports, [](const hostsim::SwitchPort &p) { return p.link == hostsim::SwitchPort::Link::External; });
        });
        // Puts the second read one simulated second after the first, so that the two do not happen
        // at the same instant.
        lab.clock->advanceMs(1000);
        host->UpdateNWSwitches(wmi::Services());
        QVERIFY(!switchOf(lab, host, QStringLiteral("SW-PRIV")));
        QCOMPARE(switchOf(lab, host, QStringLiteral("SW-SHARED")), kept); // the same item, refreshed
        TModelGuard g(lab.core->ModelLock);
        // Four switches less the removed SW-PRIV. Losing a port does not cost SW-SHARED its place
        // in the collection.
        QCOMPARE(host->HyperVNWSwitchCollection->Count(), 3);
        QVERIFY(kept->HasInternalInterface);
        QVERIFY(!kept->HasExternalInterFace);
        QVERIFY(kept->ExtNWCardName.isEmpty());
    }

    // The default lab's own computer: an external switch shared with the host, an external
    // one, an internal one and a private one.
    void defaultLabSwitches()
    {
        PollLab lab;
        lab.lab = hostsim::loadDefaultLab();
        // Replacing the fixture's lab is not enough: the WMI layer has to be given the new one as
        // its backend, or the read would not reach the default lab.
        wmi::setBackend(lab.lab);
        // The item is added by hand instead of through lab.addHost, so the test has to set the
        // address and the connected status itself before it reads.
        auto host = lab.core->HyperVServerCollection->Add();
        {
            TModelGuard g(lab.core->ModelLock);
            // In WMI a single dot as the server name means the local computer.
            host->ServerNameOrIP = QStringLiteral(".");
            host->Status = ssConnected;
        }
        host->UpdateNWSwitches(wmi::Services());
        QVERIFY(host->GotNWSwitches);
        TModelGuard g(lab.core->ModelLock);
        QStringList kinds;
        for (const auto &sw : *host->HyperVNWSwitchCollection)
            kinds << QStringLiteral("%1:%2%3:%4")
                         .arg(sw->ElementName.text())
                         .arg(sw->HasExternalInterFace ? "E" : "")
                         .arg(sw->HasInternalInterface ? "I" : "")
                         .arg(sw->ExtNWCardName);
        QCOMPARE(kinds, (QStringList{QStringLiteral("Corvana LAN:EI:Intel(R) 82576 Gigabit Dual Port Network Connection"),
                                     QStringLiteral("Storage:E:Intel(R) 82576 Gigabit Dual Port Network Connection #2"),
                                     QStringLiteral("Host only:I:"), QStringLiteral("Test private::")}));
    }

    void ports()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), kNetwork);
        auto host = lab.addHost(QStringLiteral("HV"));
        // The switches are not read first, so the port read has to work while the switch
        // collection is still empty.
        host->UpdateNWSwitchPorts(wmi::Services());
        QVERIFY(host->GotNWSwitchPorts);
        TModelGuard g(lab.core->ModelLock);
        // Shared: external and internal; External only: external and the machine's; Host
        // only: internal; Private: the machine's.
        QCOMPARE(host->HyperVNWSwitchPortCollection->Count(), 6);
        const auto p = host->HyperVNWSwitchPortCollection->ItemByName(QStringLiteral("P-VM"));
        QVERIFY(p);
        // SystemName holds the switch the port belongs to, not the machine connected to it, which
        // here is VM-1.
        QCOMPARE(p->SystemName.text(), QStringLiteral("SW-EXT"));
        QCOMPARE(p->ElementName.text(), QStringLiteral("Web port"));
        QCOMPARE(p->ProtocolIFType, 6);
        QCOMPARE(p->PortNumber, 1);
        // The path has to name the host and the first-generation namespace. The check stops after
        // the class name and the next one looks for the Name key anywhere, so the order of the
        // keys is left open.
        QVERIFY2(p->Path.text().startsWith(QLatin1String("\\\\HV\\root\\virtualization:Msvm_SwitchPort.")), qPrintable(p->Path.text()));
        QVERIFY(p->Path.text().contains(QLatin1String("Name=\"P-VM\"")));
    }

    // A read that fails keeps what its collection held, prunes nothing and does not count as
    // done; the next good read does.
    void failedReadsKeepTheCollection_data()
    {
        QTest::addColumn<QString>("query");
        // 0 breaks the read before any row arrives. The part-way rows stop in the middle of the
        // full result: after 2 of 4 switches, or 3 of 6 ports.
        QTest::addColumn<int>("rowsBeforeFailure");
        QTest::newRow("switches at once") << "Msvm_VirtualSwitch" << 0;
        QTest::newRow("switches part-way") << "Msvm_VirtualSwitch" << 2;
        QTest::newRow("ports at once") << "Msvm_SwitchPort" << 0;
        QTest::newRow("ports part-way") << "Msvm_SwitchPort" << 3;
    }
    void failedReadsKeepTheCollection()
    {
        QFETCH(QString, query);
        QFETCH(int, rowsBeforeFailure);
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), kNetwork);
        auto host = lab.addHost(QStringLiteral("HV"));
        // One flag picks the method, the collection and the done flag in the three lambdas below,
        // so both kinds of read go through exactly the same steps.
        const bool switches = query == QLatin1String("Msvm_VirtualSwitch");
        auto read = [&] {
            if (switches)
                host->UpdateNWSwitches(wmi::Services());
            else
                host->UpdateNWSwitchPorts(wmi::Services());
        };
        auto size = [&] {
            return count(lab, [&] {
                return switches ? host->HyperVNWSwitchCollection->Count() : host->HyperVNWSwitchPortCollection->Count();
            });
        };
        // The done flags are atomics and are read without the model lock, unlike the collections.
        auto done = [&] { return switches ? host->GotNWSwitches.load() : host->GotNWSwitchPorts.load(); };

        // Failing on the very first read: nothing read, not done.
        lab.lab->faults().failAfterRows(hostsim::FaultMatch::query(query), rowsBeforeFailure, wbem::Failed, 1);
        read();
        QVERIFY(!done());
        // Rows that arrived before the break are already in the collection. With "ports part-way"
        // that makes 3 items, though the read as a whole is not done.
        QCOMPARE(size(), rowsBeforeFailure);

        read();
        QVERIFY(done());
        // Taken from a complete read, this is the size that the failing read further down must
        // leave untouched.
        const int all = size();
        QCOMPARE(all, switches ? 4 : 6);

        lab.clock->advanceMs(1000);
        // The same fault now meets a full collection. For "switches part-way" the read sees 2 of
        // the 4 switches; if it pruned the ones it had not seen, the size would fall to 2 instead
        // of staying at 4.
        lab.lab->faults().failAfterRows(hostsim::FaultMatch::query(query), rowsBeforeFailure, wbem::Failed, 1);
        read();
        QCOMPARE(size(), all);
    }

    // Each job is announced once when it is seen finished, whether it was first seen running
    // or already finished; a job that is being stopped (6) is not finished yet.
    void jobsAnnouncedOnce_data()
    {
        QTest::addColumn<qint64>("shuttingDownMs");
        // This list and the next are walked with one index, so they need the same length in every
        // row.
        QTest::addColumn<QList<int>>("pollAtMs"); // times since the job started
        QTest::addColumn<QList<int>>("announced"); // announcements so far after each poll
        QTest::addColumn<int>("finalState");
        // Running from 200 to 1200 ms; a stopped one shuts down until 2200 ms.
        QTest::newRow("first seen completed") << qint64(0) << QList<int>{5000, 6000} << QList<int>{1, 1} << 7;
        // The poll at 500 ms finds the job running and announces nothing, the one at 1300 ms finds
        // it completed and announces it, and the one at 3000 ms finds it completed again and must
        // stay silent.
        QTest::newRow("seen running, then completed") << qint64(0) << QList<int>{500, 1300, 3000} << QList<int>{0, 1, 1} << 7;
        // At 1500 ms the job is in state 6, so the count stays 0. At 2500 ms it has reached state
        // 8 and is announced; the poll at 4000 ms adds nothing.
        QTest::newRow("stopped: shutting down, then terminated")
            << qint64(1000) << QList<int>{500, 1500, 2500, 4000} << QList<int>{0, 0, 1, 1} << 8;
    }
    void jobsAnnouncedOnce()
    {
        QFETCH(qint64, shuttingDownMs);
        QFETCH(QList<int>, pollAtMs);
        QFETCH(QList<int>, announced);
        QFETCH(int, finalState);
        PollLab lab;
        auto sim = lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), kNetwork);
        auto host = lab.addHost(QStringLiteral("HV"));
        Announcements a;
        listen(*lab.core, a);
        // The thread object is just passed along: the test calls GetConcreteJobs directly, so each
        // poll has finished before the next check.
        TServerThread thread(host.get());
        const QString job = startJob(*sim, QStringLiteral("Adding Resource"), QStringLiteral("VM-1"), 1000, shuttingDownMs);
        // This job lasts 100000 ms while the last poll comes at 6000 ms at the latest, so it is
        // still running and must not add to the announcements. It belongs to no machine, which the
        // last check of the test uses.
        const QString other = startJob(*sim, QStringLiteral("Host job"), QString(), 100000);
        wmi::Locator locator;
        wmi::Services svc = locator.ConnectServer(QStringLiteral("HV"), QStringLiteral("root\\virtualization"), kUser, kPassword);
        int at = 0;
        for (int i = 0; i < pollAtMs.size(); ++i) {
            // The table holds times since the start, but the clock takes steps. Polls at 500, 1300
            // and 3000 ms become advances of 500, 800 and 1700 ms.
            lab.clock->advanceMs(pollAtMs[i] - at);
            at = pollAtMs[i];
            host->GetConcreteJobs(svc, &thread);
            QCOMPARE(int(a.jobs.size()), announced[i]);
        }
        // The loop counted announcements; this makes sure that the one counted was for the job
        // under test and not for the other one.
        QCOMPARE(a.jobs.value(0), job);
        TModelGuard g(lab.core->ModelLock);
        const auto item = host->ConcreteJobCollection->ItemByInstanceID(job);
        QCOMPARE(item->JobState, finalState);
        QCOMPARE(item->ComputerSystemName.text(), QStringLiteral("VM-1"));
        QCOMPARE(item->ElementName, QStringLiteral("Adding Resource"));
        QVERIFY(!item->TimeSubmitted.isEmpty());
        QVERIFY(host->ConcreteJobCollection->ItemByInstanceID(other)->ComputerSystemName.isEmpty());
    }

    // A finished snapshot job re-reads the snapshot tree of the machine it worked on before
    // it is announced, though that machine is not focused (here: on a host not current);
    // another job reads no settings data.
    void snapshotJobRereadsTheTree_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("v1") << QStringLiteral("6.1.7601");
        QTest::newRow("v2") << QStringLiteral("6.3.9600");
    }
    void snapshotJobRereadsTheTree()
    {
        QFETCH(QString, version);
        PollLab lab;
        const QString vm = QStringLiteral("D0000000-0000-4000-8000-000000000001");
        auto sim = lab.addSimHost(QStringLiteral("HV"), version,
                                  R"({ "machines": [ { "name": "D0000000-0000-4000-8000-000000000001",
                                       "elementName": "Web", "enabledState": 3 } ] })");
        auto host = lab.addHost(QStringLiteral("HV"));
        lab.core->GetVirtualMachinesInt(wmi::Services(), host, QString(), true);
        // Reads the machine's settings once up front, so the tree already has its single entry
        // before any snapshot exists.
        lab.core->GetVMSummaryInformationInt(wmi::Services(), vm, host, QStringLiteral("2"), QString(), nullptr);
        MachineKey key;
        {
            // The key joins the host item's GUID with the machine's name. The GUID is a field of
            // the model, hence the lock.
            TModelGuard g(lab.core->ModelLock);
            key = MachineKey{host->InstanceGUID, vm};
        }
        QCOMPARE(lab.core->settingDataOf(key).size(), size_t(1));
        // Each entry is "caption=size of the tree", taken inside the signal handler. Checking the
        // tree after the poll would not show whether it was re-read before the announcement or
        // after it.
        QStringList treesAtAnnouncement;
        QObject::connect(lab.core.get(), &TCorvana::OnJobComplete, lab.core.get(),
                         [&](const QString &, const JobSnapshot &job) {
                             treesAtAnnouncement << job.Caption + QLatin1Char('=') +
                                                        QString::number(lab.core->settingDataOf(key).size());
                         });
        TServerThread thread(host.get());
        // An ordinary job on the same machine. It shows that the re-read is set off by the kind of
        // job and not by the machine it belongs to.
        startJob(*sim, QStringLiteral("Adding Resource"), vm, 100);
        QVERIFY(lab.core->CreateVirtualSystemSnapshotInt(wmi::Services(), vm, host));
        // Long enough for both jobs to finish, so that a single poll sees both of them for the
        // first time, already finished.
        lab.clock->advanceMs(5000);
        // The set-up above read settings data as well. Clearing the log leaves just the calls of
        // the coming poll to be counted.
        lab.lab->log().clear();
        wmi::Locator locator;
        wmi::Services svc = locator.ConnectServer(QStringLiteral("HV"), QStringLiteral("root\\virtualization"), kUser, kPassword);
        host->GetConcreteJobs(svc, &thread);
        treesAtAnnouncement.sort();
        // The 2 shows that the snapshot was in the tree before its job was announced, and the 1
        // that the other job was announced while the tree was still the old one.
        QCOMPARE(treesAtAnnouncement, (QStringList{QStringLiteral("Adding Resource=1"),
                                                   QStringLiteral("Creating Virtual Machine Snapshot=2")}));
        // Two jobs finished in this poll but one query for settings data is allowed, the one for
        // the snapshot job.
        int settingsReads = 0;
        for (const hostsim::CallRecord &r : lab.lab->log().of(hostsim::CallKind::Query))
            settingsReads += r.text.contains(QLatin1String("Msvm_VirtualSystemSettingData"), Qt::CaseInsensitive) ? 1 : 0;
        QCOMPARE(settingsReads, 1);
    }

    // A job read that breaks off keeps every job, so finished jobs are not announced again
    // by the next good read; jobs the host dropped go after a complete read.
    void jobsSurviveFailedReads()
    {
        PollLab lab;
        auto sim = lab.addSimHost(QStringLiteral("HV"));
        auto host = lab.addHost(QStringLiteral("HV"));
        Announcements a;
        listen(*lab.core, a);
        TServerThread thread(host.get());
        for (int i = 0; i < 3; ++i)
            startJob(*sim, QStringLiteral("Job %1").arg(i), QString(), 100);
        lab.clock->advanceMs(2000);
        wmi::Locator locator;
        wmi::Services svc = locator.ConnectServer(QStringLiteral("HV"), QStringLiteral("root\\virtualization"), kUser, kPassword);
        host->GetConcreteJobs(svc, &thread);
        // Three jobs of 100 ms polled after 2000 ms are all finished at first sight, so each is
        // announced straight away.
        QCOMPARE(a.jobs.size(), 3);

        // Breaks the read before the first row, then after one of three. In both cases the jobs
        // not seen have to stay in the collection.
        for (int rows : {0, 1}) {
            lab.lab->faults().failAfterRows(hostsim::FaultMatch::query(QStringLiteral("Msvm_ConcreteJob")), rows, wbem::Failed, 1);
            lab.clock->advanceMs(1000);
            host->GetConcreteJobs(svc, &thread);
            QCOMPARE(count(lab, [&] { return host->ConcreteJobCollection->Count(); }), 3);
        }
        lab.clock->advanceMs(1000);
        host->GetConcreteJobs(svc, &thread);
        // Had a failed read dropped a job, this good read would have met it as new and already
        // finished and announced it a second time, taking the count above 3.
        QCOMPARE(a.jobs.size(), 3);

        // The provider drops finished jobs after five minutes.
        lab.clock->advanceMs(5 * 60 * 1000);
        // The clock now stands 305000 ms after the jobs were started. The read completes with no
        // rows for them, and that empties the collection, whereas the read that failed with no
        // rows above left all three in place.
        host->GetConcreteJobs(svc, &thread);
        QCOMPARE(count(lab, [&] { return host->ConcreteJobCollection->Count(); }), 0);
    }

    // States are separated by blanks and names by commas, with quotes around a name that contains
    // a blank. An empty list does not filter.
    void countNewJobs_data()
    {
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("names");
        QTest::addColumn<int>("newerThanMs"); // from the first job's creation
        QTest::addColumn<int>("expected");
        // Jobs created at 0, 1000, 2000 and 3000 ms:
        //   Taking Snapshot 7 | Adding Resource 4 | Removing Resource 7 | Export 7
        const QString names = QStringLiteral("\"Taking Snapshot\",Restoring,\"Adding Resource\",\"Removing Resource\"");
        QTest::newRow("no lists: every job at or after the time") << "" << "" << 1000 << 3;
        QTest::newRow("the time itself counts") << "" << "" << 3000 << 1;
        QTest::newRow("later than all") << "" << "" << 3001 << 0;
        // Taking Snapshot and Removing Resource match. Adding Resource is listed but in state 4,
        // and Export is in state 7 but not listed.
        QTest::newRow("completed resource jobs") << "7" << names << 0 << 2;
        QTest::newRow("completed, names not in the list") << "7" << "Export,Restoring" << 0 << 1;
        // One millisecond past the start leaves out Taking Snapshot, created at 0, so of the two
        // matches in the row above without a time limit just Removing Resource remains.
        QTest::newRow("completed, newer") << "7" << names << 1 << 1;
        QTest::newRow("any listed state") << "4 7" << names << 0 << 3;
        // A list with no usable number matches no job. It must not be taken for an empty list,
        // which would let all four through.
        QTest::newRow("state that is no number") << "x" << "" << 0 << 0;
        // Without quotes the text becomes the two names Taking and Snapshot, and no job has
        // either.
        QTest::newRow("name with a blank unquoted splits") << "" << "Taking Snapshot" << 0 << 0;
        QTest::newRow("names are exact") << "" << "\"taking snapshot\"" << 0 << 0;
    }
    void countNewJobs()
    {
        QFETCH(QString, states);
        QFETCH(QString, names);
        QFETCH(int, newerThanMs);
        QFETCH(int, expected);
        PollLab lab;
        // No simulated host is set up, as the count comes from the job collection alone.
        auto host = lab.addHost(QStringLiteral("HV"));
        const TPollTime start = lab.clock->steady();
        const QList<QPair<QString, int>> jobs{{QStringLiteral("Taking Snapshot"), 7},
                                              {QStringLiteral("Adding Resource"), 4},
                                              {QStringLiteral("Removing Resource"), 7},
                                              {QStringLiteral("Export"), 7}};
        for (const auto &j : jobs) {
            TModelGuard g(lab.core->ModelLock);
            auto item = host->ConcreteJobCollection->Add();
            item->ElementName = j.first;
            item->JobState = j.second;
            // The clock moves after each job is added, which puts the four at 0, 1000, 2000 and
            // 3000 ms from start. Moving it first would shift them all by a second, and the row
            // for 3000 ms would then find two jobs instead of one.
            lab.clock->advanceMs(1000);
        }
        QCOMPARE(host->CountNewJobs(start + std::chrono::milliseconds(newerThanMs), states, names), expected);
    }

    // Ten reads give ten entries, newest first: the host's "_Total", not its first processor.
    void loadHistories()
    {
        PollLab lab;
        auto sim = lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), "{}", 8, 2);
        auto host = lab.addHost(QStringLiteral("HV"));
        wmi::Locator locator;
        QStringList cpu, mem;
        for (int i = 0; i < 10; ++i) {
            host->GetPerfData(locator);
            {
                // The expected values are worked out from the simulator's own model, under its
                // lock and before the clock moves on, so they belong to the same instant as the
                // read. Prepending gives the lists the newest-first order of the histories.
                std::lock_guard l(sim->mutex());
                cpu.prepend(QString::number(hostsim::PerfModel::total(sim->perf().loads(*sim))));
                mem.prepend(QString::number(sim->perf().committed(*sim)));
            }
            QCOMPARE(host->ServerCPUUsage.load(), cpu.first().toInt());
            QCOMPARE(host->ServerMemUsage.load(), mem.first().toInt());
            lab.clock->advanceMs(12000);
        }
        // If the load never changed, the comparisons below would pass whatever the order of the
        // entries, so the test insists on at least two different values.
        QVERIFY2(QSet<QString>(cpu.begin(), cpu.end()).size() > 1, "the load should move over time");
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(host->CPUHistory.Strings(), cpu);
        QCOMPARE(host->MemHistory.Strings(), mem);
    }

    void totalNotFirstProcessor()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.3.9600"),
                       R"({ "perf": { "processorLoads": [90, 10, 10, 10], "committedPercent": 42 } })");
        auto host = lab.addHost(QStringLiteral("HV"));
        wmi::Locator locator;
        host->GetPerfData(locator);
        // The total is the mean of the four loads: (90 + 10 + 10 + 10) / 4 = 30. Picking the first
        // processor's row would give 90.
        QCOMPARE(host->ServerCPUUsage.load(), 30);
        QCOMPARE(host->ServerMemUsage.load(), 42);
        // The query stays as it is; the row is picked from its result.
        QVERIFY(lab.lab->log().texts(hostsim::CallKind::Query).contains(
            QStringLiteral("SELECT PercentProcessorTime FROM Win32_PerfFormattedData_Counters_ProcessorInformation")));
    }

    // A 6.0 host has no processor information counters: the read fails to its caller and
    // nothing is recorded.
    void loadReadOfOldHostFails()
    {
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.0.6002"));
        auto host = lab.addHost(QStringLiteral("HV"));
        wmi::Locator locator;
        // Unlike the switch, port and job reads, this one lets the error out, so its caller has to
        // be ready for WmiError.
        QVERIFY_THROWS_EXCEPTION(wmi::WmiError, host->GetPerfData(locator));
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(host->CPUHistory.Count(), 0);
    }

    void processorCount_data()
    {
        QTest::addColumn<int>("logical");
        QTest::addColumn<int>("sockets");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("expected");
        QTest::newRow("one socket") << 4 << 1 << true << 4;
        QTest::newRow("two sockets") << 32 << 2 << true << 32;
        // Six processors do not divide evenly over four sockets. A count worked out as whole
        // processors per socket times sockets would give 4, so the real numbers of the sockets
        // have to be added up.
        QTest::newRow("uneven sockets") << 6 << 4 << true << 6;
        QTest::newRow("not connected") << 4 << 1 << false << 0;
    }
    void processorCount()
    {
        QFETCH(int, logical);
        QFETCH(int, sockets);
        QFETCH(bool, connected);
        QFETCH(int, expected);
        PollLab lab;
        lab.addSimHost(QStringLiteral("HV"), QStringLiteral("6.1.7601"), "{}", quint32(logical), quint32(sockets));
        auto host = lab.addHost(QStringLiteral("HV"), connected);
        QCOMPARE(lab.core->GetNrOfHostLogicalProcessors(host), expected);
        // One query covers all sockets. A host that is not connected gives 0 without being asked
        // at all.
        QCOMPARE(lab.queries(QStringLiteral("Win32_Processor")), connected ? 1 : 0);
    }
    // A failure a read passes over (the read ends, keeps what it had and tells nobody) leaves
    // a trace in its layer's category: what was being done, on which host, and the host's
    // error with its code; never the host's password.
    void swallowedFailureLeavesATrace_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("method"); // the fault is on a method call, else on a query
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("operation");
        QTest::newRow("switches") << "switches" << false << "Msvm_VirtualSwitch" << "corvana.core.poll"
                                  << "reading the virtual switches on HV";
        QTest::newRow("ports") << "ports" << false << "Msvm_SwitchPort" << "corvana.core.poll"
                               << "reading the switch ports on HV";
        QTest::newRow("jobs") << "jobs" << false << "Msvm_ConcreteJob" << "corvana.core.poll"
                              << "reading the jobs on HV";
        QTest::newRow("processor count") << "processors" << false << "Win32_Processor" << "corvana.core.poll"
                                         << "reading the processor count on HV";
        QTest::newRow("registry value") << "registry" << true << "GetExpandedStringValue" << "corvana.core"
                                        << "the registry's GetExpandedStringValue of SOFTWARE\\Lab\\Value on HV";
    }
    void swallowedFailureLeavesATrace()
    {
        QFETCH(QString, read);
        QFETCH(bool, method);
        QFETCH(QString, pattern);
        QFETCH(QString, category);
        QFETCH(QString, operation);
        const QString password = QStringLiteral("Wh1sper-Of-Keys");
        PollLab lab;
        // The host is configured by hand because this test needs a password of its own, one that
        // can be searched for in the traces.
        hostsim::HostConfig c;
        c.name = QStringLiteral("HV");
        c.version = QStringLiteral("6.1.7601");
        c.credentials = {{kUser, password}};
        const QJsonObject entry = QJsonDocument::fromJson(QByteArray(kNetwork)).object();
        c.data = entry;
        hostsim::loadHostModel(*lab.lab->addHost(c), entry);
        auto host = lab.addHost(QStringLiteral("HV"));
        {
            // The item has to carry the same password as the simulated host's credentials, or the
            // reads would fail at connecting and never reach the injected fault.
            TModelGuard g(lab.core->ModelLock);
            host->Password = password;
        }
        const auto match = method ? hostsim::FaultMatch::method(pattern) : hostsim::FaultMatch::query(pattern);
        lab.lab->faults().fail(match, wbem::AccessDenied, 1);

        // Capturing starts after the set-up, so the lines examined come from the read under test.
        testsupport::TraceCapture traces;
        if (read == QLatin1String("switches")) {
            host->UpdateNWSwitches(wmi::Services());
        } else if (read == QLatin1String("ports")) {
            host->UpdateNWSwitchPorts(wmi::Services());
        } else if (read == QLatin1String("jobs")) {
            wmi::Locator locator;
            const wmi::Services svc =
                locator.ConnectServer(QStringLiteral("HV"), QStringLiteral("root\\virtualization"), kUser, password);
            // The read is given no server thread here, so it has to manage with a null pointer.
            host->GetConcreteJobs(svc, nullptr);
        } else if (read == QLatin1String("processors")) {
            // Starts out true so that only the call can turn it false. The flag tells a failed
            // read apart from a count that was read completely.
            bool complete = true;
            lab.core->GetNrOfHostLogicalProcessors(host, &complete);
            QVERIFY(!complete);
        } else {
            // A failed registry read looks like an empty value to its caller, which leaves the
            // trace as the one sign of the failure.
            QCOMPARE(host->GetRegStr(QStringLiteral("SOFTWARE\\Lab"), QStringLiteral("Value")), QString());
        }

        const auto lines = traces.lines();
        // Category and text have to match on the same line, and the colon after the operation
        // makes sure that its whole wording was compared.
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const testsupport::TraceCapture::Line &l) {
            return l.category == category && l.text.startsWith(operation + QStringLiteral(": "));
        });
        QVERIFY2(it != lines.end(), qPrintable(traces.dump()));
        // 0x80041003 is WMI's code for access denied, the error injected above.
        QVERIFY2(it->text.contains(QLatin1String("(0x80041003)")), qPrintable(it->text));
        // Searches everything captured, not just the line found, since the password must not show
        // up in any category.
        QVERIFY2(!traces.dump().contains(password), qPrintable(traces.dump()));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the generated moc code has to be included here,
// after the full definition.
CORVANA_TEST(TstHostPolls)
#include "tst_HostPolls.moc"
