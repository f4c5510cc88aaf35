// The job engine on the injectable clock, and associators over the job associations.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/Provider.h"

#include <QTest>

using namespace hostsim;
using namespace hosttest;
using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;
namespace wbem = wmi::wbem;

namespace {
// Runs simulated jobs through their states and follows the associations between jobs, machines and
// the host. Time moves only when a test calls advanceMs on the clock of its LabScope, so states
// and timestamps can be compared exactly. The usual path is labHost for a host with one machine,
// startJob for a job on it, and then reads or ASSOCIATORS OF queries over a connection.
const QString kVm = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
// Built from kVm, which must stay defined above it, since objects of this kind are initialized in
// order of definition within a file.
const QString kVmPath = QStringLiteral("Msvm_ComputerSystem.CreationClassName=\"Msvm_ComputerSystem\",Name=\"") + kVm + "\"";

// Adds a local host HV with a single machine, VM1. Being local, it can be reached as "." without
// credentials. The tests need it to offer both virtualization namespaces, so they depend on the
// version HostConfig has by default.
std::shared_ptr<Host> labHost(LabScope &s)
{
    HostConfig c;
    c.name = QStringLiteral("HV");
    c.local = true;
    // Shows up as the +060 at the end of the timestamps compared in jobMovesWithTheClock.
    c.os.utcOffsetMinutes = 60;
    auto h = s.lab->addHost(c);
    auto m = std::make_shared<VirtualMachine>();
    m->name = kVm;
    m->elementName = QStringLiteral("VM1");
    h->hyperV().machines.push_back(m);
    return h;
}

// Starts the job under the host's mutex and returns only its id, so tests follow the job by
// reading it again through a connection. The spec is taken by value, which lets a caller change
// its own copy and start another job from it.
QString startJob(Host &h, JobSpec spec)
{
    std::lock_guard lock(h.mutex());
    return h.jobs().start(h, std::move(spec))->instanceId;
}

// The path names neither server nor namespace, so the same string works on a v1 and on a v2
// connection.
QString jobPath(const QString &id)
{
    return QStringLiteral("Msvm_ConcreteJob.InstanceID=\"") + id + "\"";
}
} // namespace

class JobTest : public QObject {
    Q_OBJECT

private slots:
    void jobMovesWithTheClock()
    {
        LabScope s(true);
        auto h = labHost(s);
        int completed = 0;
        JobSpec spec;
        spec.caption = QStringLiteral("Starting Virtual Machine");
        spec.affectedSystem = kVm;
        // The phases follow one another: queued until 100 ms, starting until 300 ms, running until
        // 1300 ms. The clock steps below are chosen to land in each of them.
        spec.queuedMs = 100;
        spec.startingMs = 200;
        spec.runningMs = 1000;
        // Counts its calls as well as changing the machine, because the effect of a job must be
        // applied exactly once however often the job is read.
        spec.onCompleted = [&completed](Host &host) {
            ++completed;
            host.hyperV().machine(kVm)->enabledState = 2;
        };
        const QString id = startJob(*h, spec);
        auto v2 = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        // Fetches the job anew on each call. An ObjectData read earlier does not follow the clock,
        // so j has to be assigned again after each step.
        auto job = [&] { return v2->getObject(jobPath(id)); };

        ObjectData j = job();
        QCOMPARE(j.value("JobState").toUInt64(), 2u);
        QCOMPARE(j.value("JobState").type(), CimType::UInt16);
        // A job that is still queued has no start time yet; the property is null.
        QVERIFY(j.value("StartTime").isNull());
        QCOMPARE(j.value("Caption").toString(), spec.caption);
        QCOMPARE(j.value("ElementName").toString(), spec.caption);
        QCOMPARE(j.value("TimeSubmitted").toString(), QStringLiteral("20260105100000.000000+060"));
        // A CIM interval has eight digits of days, then hours, minutes and seconds, so this is
        // five minutes, the same span that is waited out at the end.
        QCOMPARE(j.value("TimeBeforeRemoval").toString(), QStringLiteral("00000000000500.000000:000"));

        // 150 ms is past the 100 ms in the queue but before 300 ms, so the job is starting.
        s.clock->advanceMs(150);
        QCOMPARE(job().value("JobState").toUInt64(), 3u);

        s.clock->advanceMs(650); // 800 ms: half of the run
        j = job();
        QCOMPARE(j.value("JobState").toUInt64(), 4u);
        // Progress counts only the running phase: 800 - 300 = 500 of 1000 ms, which is 50 percent.
        QCOMPARE(j.value("PercentComplete").toUInt64(), 50u);
        QCOMPARE(j.value("JobStatus").toString(), QStringLiteral("Job is running"));
        // The start time is the end of the queued phase, 100 ms after submission, and the elapsed
        // time runs from there: 800 - 100 = 700 ms, starting phase included.
        QCOMPARE(j.value("StartTime").toString(), QStringLiteral("20260105100000.100000+060"));
        QCOMPARE(j.value("ElapsedTime").toString(), QStringLiteral("00000000000000.700000:000"));
        QCOMPARE(completed, 0);

        // 150 + 650 + 500 is exactly 1300 ms, so the job must count as finished at the boundary
        // itself and not only after it.
        s.clock->advanceMs(500);
        j = job();
        QCOMPARE(j.value("JobState").toUInt64(), 7u);
        QCOMPARE(j.value("PercentComplete").toUInt64(), 100u);
        QCOMPARE(j.value("ErrorCode").toUInt64(), 0u);
        QVERIFY(j.value("ErrorSummaryDescription").isNull());
        QCOMPARE(completed, 1);
        // The effect shows in the next poll, in both views.
        auto v1 = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization"));
        QCOMPARE(v1->getObject(kVmPath).value("EnabledState").toUInt64(), 2u);
        QCOMPARE(s.query(*v1, QStringLiteral("SELECT * FROM Msvm_ConcreteJob")).size(), 1);
        // Several reads through both namespaces have passed since the job ended, and none may run
        // the callback again.
        QCOMPARE(completed, 1);

        // A finished job stays for its TimeBeforeRemoval, then goes.
        s.clock->advanceMs(5 * 60 * 1000 - 1);
        // The five minutes count from completion. This is 1300 + 299999 ms after submission, when
        // a span counted from submission would already be over.
        QCOMPARE(s.query(*v2, QStringLiteral("SELECT * FROM Msvm_ConcreteJob")).size(), 1);
        s.clock->advanceMs(1);
        QCOMPARE(s.query(*v2, QStringLiteral("SELECT * FROM Msvm_ConcreteJob")).size(), 0);
        QCOMPARE(codeOf([&] { job(); }), quint32(wbem::NotFound));
        QCOMPARE(completed, 1);
    }

    void failedJob()
    {
        LabScope s(true);
        auto h = labHost(s);
        bool completed = false, failed = false;
        JobSpec spec;
        spec.caption = QStringLiteral("Saving Virtual Machine");
        // The phase lengths keep their defaults; this flag alone sends the job to the failed state
        // and to onFailed instead of onCompleted.
        spec.fails = true;
        spec.errorCode = 32768;
        spec.errorDescription = QStringLiteral("The virtual machine could not be saved.");
        spec.errorSummaryDescription = QStringLiteral("Failed to save");
        spec.onCompleted = [&](Host &) { completed = true; };
        spec.onFailed = [&](Host &) { failed = true; };
        const QString id = startJob(*h, spec);
        // One jump has to carry the job past its default phases and still stay within the time it
        // is kept, or the getObject below would not find it.
        s.clock->advanceMs(10000);
        auto v2 = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        const ObjectData j = v2->getObject(jobPath(id));
        QCOMPARE(j.value("JobState").toUInt64(), 10u);
        QCOMPARE(j.value("ErrorCode").toUInt64(), 32768u);
        QCOMPARE(j.value("ErrorDescription").toString(), spec.errorDescription);
        QCOMPARE(j.value("ErrorSummaryDescription").toString(), spec.errorSummaryDescription);
        QVERIFY(failed);
        QVERIFY(!completed);
        const ObjectData err = v2->execMethod(jobPath(id), QStringLiteral("GetError"), nullptr);
        QCOMPARE(err.value("Error").toString(), spec.errorDescription);
        // The generations differ where the platform's do.
        QVERIFY(j.property("JobType"));
        auto v1 = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization"));
        QVERIFY(!v1->getObject(jobPath(id)).property("JobType"));
    }

    void associators_data()
    {
        QTest::addColumn<QString>("from"); // "job" or "vm" or "host"
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("result"); // Name or InstanceID of each row, "job1"/"job2" for jobs
        // CIM_AffectedJobElement is a base of the association in use, so class filters have to
        // accept derived classes. The next row names the concrete class and must give the same
        // result.
        QTest::newRow("job to machine") << "job1" << "AssocClass = CIM_AffectedJobElement ResultClass = CIM_ComputerSystem"
                                        << QStringList{kVm};
        QTest::newRow("by the concrete class") << "job1" << "AssocClass = Msvm_AffectedJobElement" << QStringList{kVm};
        // ResultRole names the end the result is on, Role the end of the source. The machine is
        // the AffectedElement, so the same word finds it here and finds nothing in the next row.
        QTest::newRow("result role") << "job1" << "ResultRole = AffectedElement" << QStringList{kVm};
        QTest::newRow("role the job does not play") << "job1" << "Role = AffectedElement" << QStringList{};
        // Test_Link derives from CIM_Dependency, but its links join the host and the machine and
        // never touch a job.
        QTest::newRow("other association") << "job1" << "AssocClass = CIM_Dependency" << QStringList{};
        QTest::newRow("result class not matching") << "job1" << "ResultClass = CIM_Job" << QStringList{};
        // The jobs are expected in the order they were started.
        QTest::newRow("machine to its jobs") << "vm" << "ResultClass = CIM_ConcreteJob" << QStringList{"job1", "job2"};
        // This list is not compared as it stands; the test function treats the unfiltered query
        // from the machine separately.
        QTest::newRow("no filter") << "vm" << "" << QStringList{"job1", "job2", "host"};
        // Two links between the same pair give the endpoint twice, once per link.
        QTest::newRow("once per link") << "host" << "AssocClass = Test_Link" << QStringList{kVm, kVm};
    }
    void associators()
    {
        QFETCH(QString, from);
        QFETCH(QString, where);
        QFETCH(QStringList, result);
        LabScope s(true);
        auto h = labHost(s);
        // The class is added to v2 only, so the query below has to use a v2 connection. Antecedent
        // and Dependent are inherited from CIM_Dependency.
        s.lab->addClasses(NamespaceKind::VirtualizationV2, QStringLiteral("class Test_Link : CIM_Dependency {};"));
        JobSpec spec;
        spec.caption = QStringLiteral("Job");
        spec.affectedSystem = kVm;
        const QString job1 = startJob(*h, spec);
        const QString job2 = startJob(*h, spec);
        // The third job has no affected system, so it must not turn up among the machine's jobs.
        // If it did, its raw id would stand in the result and break the comparison.
        spec.affectedSystem.clear();
        startJob(*h, spec); // affects nothing
        const QString hostPath = QStringLiteral("\\\\HV\\root\\virtualization\\v2:Msvm_ComputerSystem.CreationClassName="
                                                "\"Msvm_ComputerSystem\",Name=\"HV\"");
        // The links hold full paths with server and namespace, while a query may start from the
        // short kVmPath. Both have to resolve to the same machine.
        const QString vmFull = QStringLiteral("\\\\HV\\root\\virtualization\\v2:") + kVmPath;
        // The two links are identical on purpose, to show that results are not merged by endpoint.
        for (int i = 0; i < 2; ++i) {
            ObjectData link;
            link.className = QStringLiteral("Test_Link");
            link.properties = {{"Antecedent", CimType::Reference, false, true, WmiValue::reference(hostPath)},
                               {"Dependent", CimType::Reference, false, true, WmiValue::reference(vmFull)}};
            h->staticInstances(NamespaceKind::VirtualizationV2, QStringLiteral("Test_Link")).push_back(link);
        }

        const QString source = from == QLatin1String("job1") ? jobPath(job1) : from == QLatin1String("vm") ? kVmPath : hostPath;
        QString q = QStringLiteral("ASSOCIATORS OF {") + source + "}";
        if (!where.isEmpty())
            q += " WHERE " + where;
        auto v2 = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        QStringList got;
        // Job ids are known only at run time, so each row is translated into the labels the data
        // table uses. Settings are recognized by class before Name is looked at.
        for (const ObjectData &r : s.query(*v2, q)) {
            const QString id = r.value("InstanceID").toString();
            got << (r.isA("CIM_ConcreteJob")   ? (id == job1 ? "job1" : id == job2 ? "job2" : id)
                    : r.isA("CIM_SettingData") ? QStringLiteral("settings")
                    : r.value("Name").toString() == "HV" ? QStringLiteral("host")
                                                         : r.value("Name").toString());
        }
        if (from == QLatin1String("vm") && where.isEmpty()) {
            // The host comes from Test_Link, which the store adds after the jobs' association;
            // the machine's settings come through their own association.
            QCOMPARE(got.size(), 5);
            QCOMPARE(got.count(QStringLiteral("host")), 2);
            QCOMPARE(got.count(QStringLiteral("settings")), 1);
            // With host and settings counted and taken out, job1 and job2 remain on both sides,
            // and the final comparison still checks their order.
            got.removeAll(QStringLiteral("host"));
            got.removeAll(QStringLiteral("settings"));
            result.removeAll(QStringLiteral("host"));
        }
        QCOMPARE(got, result);
    }

    void associatorsThroughTheClient()
    {
        LabScope s(true);
        auto h = labHost(s);
        JobSpec spec;
        spec.caption = QStringLiteral("Job");
        spec.affectedSystem = kVm;
        const QString id = startJob(*h, spec);
        wmi::Locator loc;
        wmi::Services svc = loc.ConnectServer(QStringLiteral("."), QStringLiteral("root\\virtualization"));
        // The first argument filters by association class, the second by result class, as
        // AssocClass and ResultClass do in the query text.
        wmi::ObjectSet set = svc.Get(jobPath(id)).Associators_(QStringLiteral("CIM_AffectedJobElement"),
                                                               QStringLiteral("CIM_ComputerSystem"));
        wmi::Object o;
        QVERIFY(set.Next(o));
        QCOMPARE(o.Get(QStringLiteral("Name")).toString(), kVm);
        // The object's path carries the namespace of the connection it came through, here v1.
        QCOMPARE(o.Path_().nameSpace, QStringLiteral("root\\virtualization"));
        QVERIFY(!set.Next(o));

        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization"));
        // A source that does not exist is an error, not an empty result.
        QCOMPARE(codeOf([&] { s.query(*c, "ASSOCIATORS OF {" + jobPath(QStringLiteral("nope")) + "}"); }), quint32(wbem::NotFound));
        // A class unknown to the namespace is an error, whereas a known class that merely does not
        // match gives an empty set, as the ResultClass = CIM_Job row shows.
        QCOMPARE(codeOf([&] { s.query(*c, "ASSOCIATORS OF {" + jobPath(id) + "} WHERE ResultClass = Msvm_Nothing"); }),
                 quint32(wbem::InvalidClass));
        // ClassDefsOnly returns the class of the endpoints instead of the instances, so the single
        // machine yields the definition of Msvm_ComputerSystem.
        const auto defs = s.query(*c, "ASSOCIATORS OF {" + jobPath(id) + "} WHERE ClassDefsOnly");
        QCOMPARE(defs.size(), 1);
        QVERIFY(defs[0].isClass);
        QCOMPARE(defs[0].className, QStringLiteral("Msvm_ComputerSystem"));
    }
};

CORVANA_TEST(JobTest)
#include "JobTest.moc"
