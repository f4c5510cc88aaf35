// New virtual hard disks and the wait for a job: the method each generation calls and what
// it sends, the sizes in 64 bits, the host's refusals as failures with their codes and no
// disk, and how the wait ends for a job that completes, outlasts its limit or fails.
#include "CommandsLab.h"
#include "support/TestRegistry.h"

#include "core/hosts/HostError.h"
#include "platform/hostsim/FileStore.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/CimXml.h"

#include <QTest>
#include <atomic>
#include <thread>

using namespace cmdtest;

namespace {

constexpr quint64 kGiB = 1073741824ull;
const QString kFolder = QStringLiteral("C:\\VMs");

void makeFolder(Lab &lab, const QString &path)
{
    std::lock_guard l(lab.sim->mutex());
    lab.sim->files().makeFolder(path);
}

std::optional<hostsim::StoredFile> stored(Lab &lab, const QString &path)
{
    std::lock_guard l(lab.sim->mutex());
    const hostsim::StoredFile *f = lab.sim->files().find(path);
    return f ? std::optional<hostsim::StoredFile>(*f) : std::nullopt;
}

// A parameter's value from a logged call's "Name=value|..." text.
QString param(const QString &call, const QString &name)
{
    for (const QString &p : call.split(QLatin1Char('|')))
        if (p.startsWith(name + QLatin1Char('=')))
            return p.mid(name.size() + 1);
    return {};
}

} // namespace

class DiskCreationCoreTest : public QObject {
    Q_OBJECT
private slots:
    // The method each generation and choice calls, and what it sends: the path as given and
    // the size in bytes formed in 64 bits (127 and 65536 GiB would overflow 32).
    void sendsTheDiskAsAsked_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<bool>("dynamic");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sizeGiB");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("type");

        QTest::newRow("v1 dynamic") << false << true << 2 << "a.vhd" << qint64(127)
                                    << "CreateDynamicVirtualHardDisk" << 3;
        QTest::newRow("v1 fixed") << false << false << 2 << "b.vhd" << qint64(1) << "CreateFixedVirtualHardDisk"
                                  << 2;
        QTest::newRow("v2 dynamic VHDX") << true << true << 3 << "c.vhdx" << qint64(127) << "CreateVirtualHardDisk"
                                         << 3;
        QTest::newRow("v2 dynamic VHDX of 65536 GiB") << true << true << 3 << "d.vhdx" << qint64(65536)
                                                      << "CreateVirtualHardDisk" << 3;
        QTest::newRow("v2 fixed VHD") << true << false << 2 << "e.vhd" << qint64(2) << "CreateVirtualHardDisk" << 2;
    }
    void sendsTheDiskAsAsked()
    {
        QFETCH(bool, v2);
        QFETCH(bool, dynamic);
        QFETCH(int, format);
        QFETCH(QString, name);
        QFETCH(qint64, sizeGiB);
        QFETCH(QString, method);
        QFETCH(int, type);
        Lab lab(v2);
        makeFolder(lab, kFolder);
        const QString path = kFolder + QLatin1Char('\\') + name;
        wmi::Object out, job;
        HostErrorScope errors;
        const int result = v2 ? lab.core->CreateNewVHDIntv2(wmi::Services(), lab.host, path, sizeGiB, format, type,
                                                            out, job)
                              : lab.core->CreateNewVHDInt(wmi::Services(), lab.host, path, sizeGiB, dynamic, out, job);
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QCOMPARE(result, 4096);
        QVERIFY(!out.isNull());
        QVERIFY(!job.isNull());
        const QStringList calls = lab.calls(method);
        QCOMPARE(calls.size(), 1);
        const quint64 bytes = quint64(sizeGiB) * kGiB;
        if (v2) {
            const wmi::ObjectData d = wmi::cimxml::parseInstance(param(calls[0], QStringLiteral("VirtualDiskSettingData")));
            QCOMPARE(d.value(QStringLiteral("Path")).toString(), path);
            QCOMPARE(d.value(QStringLiteral("MaxInternalSize")).toUInt64(), bytes);
            QCOMPARE(int(d.value(QStringLiteral("Type")).toUInt64()), type);
            QCOMPARE(int(d.value(QStringLiteral("Format")).toUInt64()), format);
        } else {
            QCOMPARE(param(calls[0], QStringLiteral("Path")), path);
            QCOMPARE(param(calls[0], QStringLiteral("MaxInternalSize")), QString::number(bytes));
        }
        const auto f = stored(lab, path);
        QVERIFY(f && f->disk);
        QCOMPARE(f->disk->maxInternalSize, bytes);
        QCOMPARE(int(f->disk->type), type);
        QCOMPARE(int(f->disk->format), format);
    }

    // Every refusal is a failure with the host's code, leaves no disk, fills OutParam and
    // keeps the Job the caller passed; a host that is not connected is not asked at all.
    void refusalsAreFailures_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("sizeGiB");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("code");

        QTest::newRow("v1 folder missing") << false << "C:\\Nowhere\\a.vhd" << qint64(1) << 2 << 32779 << "32779";
        QTest::newRow("v1 VHD above 2040 GiB") << false << "C:\\VMs\\a.vhd" << qint64(2041) << 2 << 32773 << "32773";
        QTest::newRow("v1 VHDX on 6.1") << false << "C:\\VMs\\a.vhdx" << qint64(1) << 3 << 32770 << "32770";
        QTest::newRow("v1 existing path") << false << "C:\\VMs\\Old.vhd" << qint64(1) << 2 << 32768 << "32768";
        QTest::newRow("v2 folder missing") << true << "C:\\Nowhere\\a.vhdx" << qint64(1) << 3 << 32779 << "32779";
        QTest::newRow("v2 VHD above 2040 GiB") << true << "C:\\VMs\\a.vhd" << qint64(2041) << 2 << 32773 << "32773";
        QTest::newRow("v2 existing path") << true << "C:\\VMs\\Old.vhd" << qint64(1) << 2 << 32768 << "32768";
    }
    void refusalsAreFailures()
    {
        QFETCH(bool, v2);
        QFETCH(QString, path);
        QFETCH(qint64, sizeGiB);
        QFETCH(int, format);
        QFETCH(int, result);
        QFETCH(QString, code);
        Lab lab(v2);
        makeFolder(lab, kFolder);
        {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->files().addFile(QStringLiteral("C:\\VMs\\Old.vhd"), 4096,
                                     hostsim::VirtualDisk{2, 3, kGiB, QString()});
        }
        int before = 0;
        {
            std::lock_guard l(lab.sim->mutex());
            before = int(lab.sim->files().all().size());
        }
        wmi::Object out;
        wmi::Object passed = wmi::Object::fromData(wmi::ObjectData());
        wmi::Object job = passed;
        HostErrorScope errors;
        const int got = v2 ? lab.core->CreateNewVHDIntv2(wmi::Services(), lab.host, path, sizeGiB, format, 3, out, job)
                           : lab.core->CreateNewVHDInt(wmi::Services(), lab.host, path, sizeGiB, true, out, job);
        QCOMPARE(got, result);
        QVERIFY(errors.Failed());
        QCOMPARE(errors.Error().CodeText(), code);
        QVERIFY(!out.isNull());
        QCOMPARE(&job.data(), &passed.data());
        std::lock_guard l(lab.sim->mutex());
        QCOMPARE(int(lab.sim->files().all().size()), before);
    }

    void notConnectedAsksNothing()
    {
        for (bool v2 : {false, true}) {
            Lab lab(v2);
            lab.host->Status = ssOffline;
            wmi::Object out, job;
            HostErrorScope errors;
            const int got = v2 ? lab.core->CreateNewVHDIntv2(wmi::Services(), lab.host, QStringLiteral("C:\\a.vhdx"),
                                                             1, 3, 3, out, job)
                               : lab.core->CreateNewVHDInt(wmi::Services(), lab.host, QStringLiteral("C:\\a.vhd"), 1,
                                                           true, out, job);
            QCOMPARE(got, -1);
            QVERIFY(errors.Failed());
            QVERIFY(out.isNull());
            QCOMPARE(lab.traffic(), 0);
        }
    }

    // The wait: a job that completes (also one still queued when the wait begins), one that
    // outlasts its limit (False as soon as the limit has passed, its progress read), a limit
    // of 0 (no wait at all), and one that ends in error (False with the host's code and text).
    void waitForJob_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sizeGiB");
        QTest::addColumn<bool>("dynamic");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<qint64>("mostMs"); // the clock's time the wait may take at most

        QTest::newRow("completes") << "ok.vhd" << qint64(1) << true << false << 10 << true << qint64(2000);
        QTest::newRow("outlasts its limit") << "long.vhd" << qint64(100) << false << false << 5 << false
                                            << qint64(5000);
        QTest::newRow("limit 0") << "zero.vhd" << qint64(100) << false << false << 0 << false << qint64(0);
        QTest::newRow("ends in error") << "bad.vhd" << qint64(1) << true << true << 10 << false << qint64(2000);
    }
    void waitForJob()
    {
        QFETCH(QString, name);
        QFETCH(qint64, sizeGiB);
        QFETCH(bool, dynamic);
        QFETCH(bool, failing);
        QFETCH(int, limit);
        QFETCH(bool, completed);
        QFETCH(qint64, mostMs);
        Lab lab(false);
        makeFolder(lab, kFolder);
        if (failing) {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->jobs().failJobs(QStringLiteral("Virtual Hard Disk"), 32768, QStringLiteral("The disk is full."));
        }
        wmi::Object out, job;
        QCOMPARE(lab.core->CreateNewVHDInt(wmi::Services(), lab.host, kFolder + QLatin1Char('\\') + name, sizeGiB,
                                           dynamic, out, job),
                 4096);
        // The host's jobs move on with the clock, which another thread turns while the GUI
        // thread waits (its pauses serve hand-offs, not timers).
        const auto started = lab.clock->steady();
        std::atomic<bool> waiting{true};
        // It stops short of the bound, so a waiter descheduled by a loaded machine cannot
        // be carried past it; a wait that outlasts the bound gets time again after a while
        // (real time) and is then caught by the check below.
        const qint64 cap = mostMs + 400;
        std::thread turn([&] {
            int idle = 0;
            while (waiting) {
                if (corvana::msBetween(started, lab.clock->steady()) + 50 <= cap || ++idle > 5000)
                    lab.advanceMs(50);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        QString progress = QStringLiteral("untouched");
        HostErrorScope errors;
        const bool done = TCorvana::WaitForJob(progress, job, limit);
        const qint64 took = corvana::msBetween(started, lab.clock->steady());
        waiting = false;
        turn.join();
        QCOMPARE(done, completed);
        // At most one step past the limit (the other thread turns the clock meanwhile).
        QVERIFY2(took <= mostMs + 500, qPrintable(QString::number(took)));
        if (limit == 0)
            QCOMPARE(progress, QStringLiteral("untouched"));
        else if (!completed && !failing) {
            QVERIFY(took >= qint64(limit) * 1000);
            bool number = false;
            QVERIFY(progress.toInt(&number) >= 0 && number);
        }
        QCOMPARE(errors.Failed(), !completed);
        if (failing) {
            QCOMPARE(errors.Error().CodeText(), QStringLiteral("32768"));
            QVERIFY2(errors.Error().Message().contains(QStringLiteral("The disk is full.")),
                     qPrintable(errors.Error().Message()));
        }
    }

    void waitForNoJobReturnsAtOnce()
    {
        QString progress = QStringLiteral("untouched");
        QVERIFY(!TCorvana::WaitForJob(progress, wmi::Object(), 10));
        QCOMPARE(progress, QStringLiteral("untouched"));
    }
};

CORVANA_TEST(DiskCreationCoreTest)
#include "tst_DiskCreation.moc"
