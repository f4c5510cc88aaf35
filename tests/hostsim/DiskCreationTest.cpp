// New virtual hard disks as the core asks for them: the first generation's two methods and
// the second generation's embedded description, the job that holds the new file, the
// sizes and the platform's refusals.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/LabFile.h"

#include <QJsonDocument>
#include <QTest>

using namespace hostsim;
using namespace hosttest;
using wmi::WmiValue;

namespace {

// Asks two simulated hosts, through WMI calls, to create virtual hard disks and checks the answers
// against the hosts' file stores. DiskLab loads the hosts from the JSON, sends the request and
// reads the store back directly under the host's mutex. Accepted requests are followed from return
// code 4096 through their job to its end; refused ones must give their code and leave the file
// count alone. Time is simulated, so a job moves on when DiskLab::advance moves the clock, and a
// job object shows it after Refresh_.
constexpr quint64 kGiB = 1ull << 30;

// HV1 (6.3) and HV0 (6.1, without VHDX), each with a C: of 1 TB and its VMs folder holding
// one disk, and a D: without room.
const char *kLab = R"({ "hosts": [
  { "name": "HV1", "version": "6.3.9600", "credentials": [ { "user": "LAB\\admin", "password": "pw" } ],
    "fileStore": {
      "drives": [ { "name": "C:", "size": 1099511627776, "freeSpace": 549755813888 },
                  { "name": "D:", "size": 10737418240, "freeSpace": 1073741824 } ],
      "folders": [ "C:\\VMs", "D:\\VMs" ],
      "files": [ { "path": "C:\\VMs\\Old.vhdx", "vhd": { "type": "dynamic", "maxSize": 1073741824 } } ] } },
  { "name": "HV0", "version": "6.1.7601", "credentials": [ { "user": "LAB\\admin", "password": "pw" } ],
    "fileStore": { "folders": [ "C:\\VMs" ] } } ] })";

// Built anew for each data row, so a disk made by one row is not in the way of the next: two rows
// of created() make C:\VMs\a.vhd on HV0, and both must find the path free.
struct DiskLab {
    LabScope scope{true};

    DiskLab() { addHostsFromJson(*scope.lab, QJsonDocument::fromJson(kLab).object()); }

    wmi::Services connect(const QString &host, const QString &ns)
    {
        wmi::Locator locator;
        return locator.ConnectServer(host, ns, QStringLiteral("LAB\\admin"), QStringLiteral("pw"));
    }
    // Callers dereference the result without a check, so the name must be one from kLab.
    std::shared_ptr<Host> host(const QString &name) { return scope.lab->host(name); }

    // A creation as the core sends it; the out-parameters.
    wmi::Object create(const QString &hostName, bool v2, const QString &method, const QString &path,
                       quint64 size, quint16 format = 0, quint16 type = 0)
    {
        wmi::Services svc =
            connect(hostName, v2 ? QStringLiteral("root\\virtualization\\v2") : QStringLiteral("root\\virtualization"));
        wmi::ObjectSet set = svc.ExecQuery(QStringLiteral("SELECT * FROM Msvm_ImageManagementService"));
        wmi::Object service;
        if (!set.Next(service))
            return {};
        wmi::Object in = service.Methods_(method).InParameters().SpawnInstance_(0);
        if (v2) {
            // The v2 method takes the whole description as one string. An instance of the setting
            // class is filled in and written out as text, and the host has to read path, size,
            // format and type back from it.
            wmi::Object d = svc.Get(QStringLiteral("Msvm_VirtualHardDiskSettingData")).SpawnInstance_(0);
            d.Set(QStringLiteral("Path"), WmiValue(path));
            d.Set(QStringLiteral("MaxInternalSize"), WmiValue(qint64(size)));
            d.Set(QStringLiteral("Format"), WmiValue(qint32(format)));
            d.Set(QStringLiteral("Type"), WmiValue(qint32(type)));
            in.Set(QStringLiteral("VirtualDiskSettingData"), WmiValue(d.GetText_(1)));
        } else {
            // Format and type are not sent here: for v1 the method's name decides the type and the
            // path's extension the format.
            in.Set(QStringLiteral("Path"), WmiValue(path));
            in.Set(QStringLiteral("MaxInternalSize"), WmiValue(qint64(size)));
        }
        return service.ExecMethod_(method, in);
    }
    // Returns a copy because the pointer from find() may be used only under the mutex, which is
    // released on return. An empty optional means that no file has this path.
    std::optional<StoredFile> file(const QString &hostName, const QString &path)
    {
        auto h = host(hostName);
        std::lock_guard lock(h->mutex());
        const StoredFile *f = h->files().find(path);
        return f ? std::optional<StoredFile>(*f) : std::nullopt;
    }
    bool inUse(const QString &hostName, const QString &path)
    {
        auto h = host(hostName);
        std::lock_guard lock(h->mutex());
        return h->files().inUse(path);
    }
    int fileCount(const QString &hostName)
    {
        auto h = host(hostName);
        std::lock_guard lock(h->mutex());
        return int(h->files().all().size());
    }
    // The clock moves first, then both hosts catch up with it. file() and inUse() read the store
    // without a WMI call, so they rely on this to see what the jobs have done.
    void advance(qint64 ms)
    {
        scope.clock->advanceMs(ms);
        for (const char *n : {"HV1", "HV0"})
            host(QString::fromLatin1(n))->advance();
    }
};

} // namespace

class DiskCreationTest : public QObject {
    Q_OBJECT
private slots:
    // Each method makes the disk it is asked for: in the store at once, held by its job
    // until the job completes; a fixed disk takes its whole size on the drive, and longer.
    void created_data()
    {
        // Qt Test wants values in column order and of the exact column type, hence quint64(0) and
        // qint64(0) where a plain 0 would be an int; products with kGiB are unsigned 64-bit
        // already.
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint64>("size");
        // In the rows, format 2 is VHD and 3 VHDX; type 2 is fixed and 3 dynamic. For v1 both are
        // just the expected outcome.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("type");
        QTest::addColumn<quint64>("maxSize");   // the record's
        QTest::addColumn<quint64>("leastFile"); // the file's size is at least this
        QTest::addColumn<qint64>("runsMs");     // still running after this long

        QTest::newRow("v1 dynamic VHD") << "HV0" << false << "CreateDynamicVirtualHardDisk" << "C:\\VMs\\a.vhd"
                                        << 127 * kGiB << 2 << 3 << 127 * kGiB << quint64(0) << qint64(0);
        // Size 0 is accepted for a dynamic disk and recorded as 3145728 bytes, while the fixed
        // method refuses it in refused_data().
        QTest::newRow("v1 dynamic of size 0 takes 3 MB")
            << "HV0" << false << "CreateDynamicVirtualHardDisk" << "C:\\VMs\\a.vhd" << quint64(0) << 2 << 3
            << quint64(3 * 1024 * 1024) << quint64(0) << qint64(0);
        // The file must take its 10 GiB as soon as the call returns, yet the job must still be
        // unfinished 4 simulated seconds later.
        QTest::newRow("v1 fixed VHD") << "HV0" << false << "CreateFixedVirtualHardDisk" << "C:\\VMs\\f.vhd"
                                      << 10 * kGiB << 2 << 2 << 10 * kGiB << 10 * kGiB << qint64(4000);
        QTest::newRow("v1 on 6.3 takes VHDX by extension")
            << "HV1" << false << "CreateDynamicVirtualHardDisk" << "C:\\VMs\\b.vhdx" << 2 * kGiB << 3 << 3
            << 2 * kGiB << quint64(0) << qint64(0);
        QTest::newRow("v2 dynamic VHDX") << "HV1" << true << "CreateVirtualHardDisk" << "C:\\VMs\\c.vhdx"
                                         << 127 * kGiB << 3 << 3 << 127 * kGiB << quint64(0) << qint64(0);
        QTest::newRow("v2 fixed VHD") << "HV1" << true << "CreateVirtualHardDisk" << "C:\\VMs\\d.vhd" << 8 * kGiB
                                      << 2 << 2 << 8 * kGiB << 8 * kGiB << qint64(3000);
        // 65536 GiB is 2^46 bytes, 70368744177664, which a 32-bit number on the way through the
        // text would lose. It is also the largest VHDX taken: 65537 GiB is refused below.
        QTest::newRow("v2 VHDX of 64 TB survives the text") << "HV1" << true << "CreateVirtualHardDisk"
                                                            << "C:\\VMs\\big.vhdx" << 65536 * kGiB << 3 << 3
                                                            << 65536 * kGiB << quint64(0) << qint64(0);
    }
    void created()
    {
        QFETCH(QString, hostName);
        QFETCH(bool, v2);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(quint64, size);
        QFETCH(int, format);
        QFETCH(int, type);
        QFETCH(quint64, maxSize);
        QFETCH(quint64, leastFile);
        QFETCH(qint64, runsMs);
        DiskLab lab;
        const wmi::Object out = lab.create(hostName, v2, method, path, size, quint16(format), quint16(type));
        QCOMPARE(out.Get(QStringLiteral("ReturnValue")).toUInt64(), quint64(4096));
        // Read before the clock moves: the disk must be in the store, and held, while its job has
        // yet to finish.
        const std::optional<StoredFile> f = lab.file(hostName, path);
        QVERIFY(f && f->disk);
        QCOMPARE(int(f->disk->format), format);
        QCOMPARE(int(f->disk->type), type);
        QCOMPARE(f->disk->maxInternalSize, maxSize);
        QVERIFY(f->size >= leastFile);
        QVERIFY(lab.inUse(hostName, path));

        wmi::Services svc = lab.connect(hostName, v2 ? QStringLiteral("root\\virtualization\\v2")
                                                     : QStringLiteral("root\\virtualization"));
        wmi::Object job = svc.Get(out.Get(QStringLiteral("Job")).toString());
        if (runsMs > 0) {
            lab.advance(runsMs);
            // The job object keeps the values it was fetched with; without this the checks below
            // would see the state from before the clock moved.
            job.Refresh_();
            // State 4 is a running job, 7 a completed one and 10 one that ended in an error.
            QCOMPARE(job.Get(QStringLiteral("JobState")).toUInt64(), quint64(4));
            const quint64 percent = job.Get(QStringLiteral("PercentComplete")).toUInt64();
            QVERIFY2(percent > 0 && percent < 100, qPrintable(QString::number(percent)));
            QVERIFY(lab.inUse(hostName, path));
        }
        // Goes on a second at a time while the job has not ended. The 600 rounds allow ten
        // simulated minutes, so a stuck job fails the comparison below and does not hang the test;
        // a job that ends in error leaves the loop too and fails there.
        for (int i = 0; i < 600 && job.Get(QStringLiteral("JobState")).toUInt64() <= 4; ++i) {
            lab.advance(1000);
            job.Refresh_();
        }
        QCOMPARE(job.Get(QStringLiteral("JobState")).toUInt64(), quint64(7));
        QVERIFY(!lab.inUse(hostName, path));
        QVERIFY(lab.file(hostName, path));
    }

    // The platform's refusals give their code and leave the store as it was.
    void refused_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("type");
        // Across the rows, 32773 answers a size, type or path that is not acceptable, 32768 a path
        // already taken or a drive without room, 32779 a missing folder and 32770 a VHDX on the
        // 6.1 host.
        QTest::addColumn<quint64>("code");

        // The lab has this file as C:\VMs\Old.vhdx; the other spelling shows that paths match
        // whatever their case.
        QTest::newRow("existing path") << "HV1" << true << "CreateVirtualHardDisk" << "c:\\vms\\OLD.vhdx"
                                       << kGiB << 3 << 3 << quint64(32768);
        QTest::newRow("existing path, v1") << "HV1" << false << "CreateFixedVirtualHardDisk" << "C:\\VMs\\Old.vhdx"
                                           << kGiB << 0 << 0 << quint64(32768);
        QTest::newRow("missing folder") << "HV1" << true << "CreateVirtualHardDisk" << "C:\\Nowhere\\n.vhdx"
                                        << kGiB << 3 << 3 << quint64(32779);
        QTest::newRow("missing folder, v1") << "HV0" << false << "CreateDynamicVirtualHardDisk"
                                            << "C:\\Nowhere\\n.vhd" << kGiB << 0 << 0 << quint64(32779);
        QTest::newRow("VHD above 2040 GiB") << "HV1" << true << "CreateVirtualHardDisk" << "C:\\VMs\\n.vhd"
                                            << 2041 * kGiB << 2 << 3 << quint64(32773);
        QTest::newRow("VHD above 2040 GiB, v1") << "HV0" << false << "CreateDynamicVirtualHardDisk"
                                                << "C:\\VMs\\n.vhd" << 2041 * kGiB << 0 << 0 << quint64(32773);
        QTest::newRow("VHDX above 64 TB") << "HV1" << true << "CreateVirtualHardDisk" << "C:\\VMs\\n.vhdx"
                                          << 65537 * kGiB << 3 << 3 << quint64(32773);
        QTest::newRow("VHDX on 6.1") << "HV0" << false << "CreateDynamicVirtualHardDisk" << "C:\\VMs\\n.vhdx"
                                     << kGiB << 0 << 0 << quint64(32770);
        // 1 GiB is a multiple of 512, so the extra 100 bytes leave a remainder of 100.
        QTest::newRow("no multiple of 512") << "HV1" << true << "CreateVirtualHardDisk" << "C:\\VMs\\n.vhdx"
                                            << kGiB + 100 << 3 << 3 << quint64(32773);
        QTest::newRow("fixed of size 0") << "HV0" << false << "CreateFixedVirtualHardDisk" << "C:\\VMs\\n.vhd"
                                         << quint64(0) << 0 << 0 << quint64(32773);
        // D: has 1073741824 bytes free, 1 GiB, and a fixed disk needs its full 2 GiB from the
        // start.
        QTest::newRow("fixed larger than the room") << "HV1" << true << "CreateVirtualHardDisk" << "D:\\VMs\\n.vhd"
                                                    << 2 * kGiB << 2 << 2 << quint64(32768);
        QTest::newRow("a differencing disk") << "HV1" << true << "CreateVirtualHardDisk" << "C:\\VMs\\n.vhdx"
                                             << kGiB << 3 << 4 << quint64(32773);
        QTest::newRow("no path") << "HV1" << true << "CreateVirtualHardDisk" << "" << kGiB << 3 << 3
                                 << quint64(32773);
    }
    void refused()
    {
        QFETCH(QString, hostName);
        QFETCH(bool, v2);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(quint64, size);
        QFETCH(int, format);
        QFETCH(int, type);
        QFETCH(quint64, code);
        DiskLab lab;
        const int before = lab.fileCount(hostName);
        const wmi::Object out = lab.create(hostName, v2, method, path, size, quint16(format), quint16(type));
        QCOMPARE(out.Get(QStringLiteral("ReturnValue")).toUInt64(), code);
        QVERIFY(out.Get(QStringLiteral("Job")).isNull());
        QCOMPARE(lab.fileCount(hostName), before);
    }

    // A creation job that ends in error (on demand) takes its disk away and says why.
    void failedJobLeavesNothing()
    {
        DiskLab lab;
        {
            // The failure has to be set up before the job exists, and the block gives the mutex
            // back before create() calls the same host.
            auto h = lab.host(QStringLiteral("HV1"));
            std::lock_guard lock(h->mutex());
            h->jobs().failJobs(QStringLiteral("Virtual Hard Disk"), 32768, QStringLiteral("The disk is full."));
        }
        const QString path = QStringLiteral("C:\\VMs\\gone.vhdx");
        const wmi::Object out = lab.create(QStringLiteral("HV1"), true, QStringLiteral("CreateVirtualHardDisk"), path,
                                           kGiB, 3, 3);
        // Nothing shows yet: the call starts its job as usual, and the file stays until that job
        // ends.
        QCOMPARE(out.Get(QStringLiteral("ReturnValue")).toUInt64(), quint64(4096));
        QVERIFY(lab.file(QStringLiteral("HV1"), path));
        // The job is fetched after the clock has moved, so it arrives in its final state and needs
        // no Refresh_.
        lab.advance(60000);
        wmi::Object job = lab.connect(QStringLiteral("HV1"), QStringLiteral("root\\virtualization\\v2"))
                              .Get(out.Get(QStringLiteral("Job")).toString());
        QCOMPARE(job.Get(QStringLiteral("JobState")).toUInt64(), quint64(10));
        QCOMPARE(job.Get(QStringLiteral("ErrorDescription")).toString(), QStringLiteral("The disk is full."));
        QVERIFY(!lab.file(QStringLiteral("HV1"), path));
    }
};

// The Q_OBJECT class is defined in this .cpp, so moc's output is included here, after the class.
CORVANA_TEST(DiskCreationTest)
#include "DiskCreationTest.moc"
