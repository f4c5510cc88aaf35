// The disk reader against a small host: disks, volumes and which disk each lies on; volumes
// without a serial number; a read that fails prunes nothing; a volume that goes and comes
// back under another letter.
#include "support/TeardownBound.h"
#include "support/TestRegistry.h"
#include "support/UnpolledCorvana.h"

#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/storage/ServerLogicalDisksItem.h"
#include "core/storage/ServerPhysicalDisksItem.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Clock.h"
#include "platform/wmi/ThreadScope.h"
#include "platform/wmi/WmiError.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// HV1: C: and D: on disk 0, a USB disk 1 with F: and H: (neither has a serial number), F:
// unplugged after a minute and back as G: a minute later; a CD drive E:.
const char *kLab = R"({ "hosts": [ {
  "name": "HV1", "version": "6.1.7601",
  "credentials": [ { "user": "LAB\\admin", "password": "pw" } ],
  "fileStore": {
    "physicalDisks": [ { "index": 1, "model": "Backup Drive USB Device", "interfaceType": "USB",
                         "serialNumber": "57584131" } ],
    "drives": [ { "name": "C:", "size": 107374182400, "serialNumber": "5A3C91E2" },
                { "name": "D:", "size": 21474836480, "serialNumber": "0C1D2E3F" },
                { "name": "F:", "size": 1610612736, "freeSpace": 536870912, "disk": 1, "serialNumber": null,
                  "volumeName": "Backup" },
                { "name": "H:", "size": 10737418240, "disk": 1, "serialNumber": null, "volumeName": "Archive" },
                { "name": "E:", "driveType": 5 } ],
    "driveEvents": [ { "afterSeconds": 60, "unplug": "F:" },
                     { "afterSeconds": 120, "plug": "F:", "as": "G:" } ] } } ] })";

struct DiskLab {
    testsupport::TeardownBound teardown; // first, so it goes last
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    wmi::ThreadScope scope;
    std::shared_ptr<hostsim::Lab> lab;
    UnpolledCorvana core;
    std::shared_ptr<THyperVServerItem> host;

    DiskLab()
    {
        corvana::Clock::setInstance(clock);
        lab = hostsim::labFromJson(kLab);
        wmi::setBackend(lab);
        host = core.hostByKey(core.addHost([](THyperVServerItem &h) {
            h.ServerNameOrIP = QStringLiteral("HV1");
            h.UserName = QStringLiteral("LAB\\admin");
            h.Password = QStringLiteral("pw");
        }));
        host->Status = ssConnected;
    }
    ~DiskLab()
    {
        teardown.begin("the disk lab");
        lab->faults().clear();
        wmi::setBackend(nullptr);
        corvana::Clock::setInstance(nullptr);
    }
    void read(bool onlyLogical = false)
    {
        clock->advanceMs(1000);
        core.GetServerDisks(host, onlyLogical);
    }
    // drive: "serial|disk index|partition|model of its disk|volume name"
    QMap<QString, QString> volumes() const
    {
        QMap<QString, QString> out;
        for (const LogicalDiskSnapshot &v : core.logicalDisksOf(host->InstanceGUID)) {
            QString model;
            for (const PhysicalDiskSnapshot &d : core.physicalDisksOf(host->InstanceGUID))
                if (d.PNPDeviceID == v.PhysicalDiskPNPDeviceID && !v.PhysicalDiskPNPDeviceID.isEmpty())
                    model = d.Model;
            out.insert(v.DeviceID, QStringLiteral("%1|%2|%3|%4|%5")
                                       .arg(v.VolumeSerialNumber)
                                       .arg(v.DiskIndex)
                                       .arg(v.PartitionIndex)
                                       .arg(model, v.VolumeName));
        }
        return out;
    }
};

} // namespace

class TstServerDisks : public QObject {
    Q_OBJECT

private slots:
    // Every volume, each on its disk; two volumes without a serial number keep an item
    // each; sizes in GiB.
    void volumesOnTheirDisks()
    {
        DiskLab l;
        l.read();
        const QMap<QString, QString> v = l.volumes();
        QCOMPARE(v.keys(), (QStringList{"C:", "D:", "E:", "F:", "H:"}));
        QVERIFY2(v["C:"].startsWith(QLatin1String("5A3C91E2|0|")), qPrintable(v["C:"]));
        QVERIFY2(v["F:"].startsWith(QLatin1String("NULL|1|")), qPrintable(v["F:"]));
        QVERIFY2(v["F:"].endsWith(QLatin1String("|Backup Drive USB Device|Backup")), qPrintable(v["F:"]));
        QVERIFY2(v["H:"].endsWith(QLatin1String("|Backup Drive USB Device|Archive")), qPrintable(v["H:"]));
        QVERIFY(v["F:"].section(QLatin1Char('|'), 2, 2) != v["H:"].section(QLatin1Char('|'), 2, 2));
        for (const LogicalDiskSnapshot &s : l.core.logicalDisksOf(l.host->InstanceGUID))
            if (s.DeviceID == QLatin1String("F:")) {
                QCOMPARE(s.Size, 1.5);
                QCOMPARE(s.FreeSpace, 0.5);
            }
        QCOMPARE(int(l.core.physicalDisksOf(l.host->InstanceGUID).size()), 2);
        QVERIFY(l.host->DisksReadComplete);
    }

    // A read that stops at a failed query prunes nothing, says it is incomplete and tells
    // the caller; the next complete read prunes again.
    void failedReadPrunesNothing_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("operation"); // what the user is told failed
        QTest::newRow("connection") << "" << "Win32_DiskDrive";
        QTest::newRow("physical disks") << "FROM Win32_DiskDrive" << "Win32_DiskDrive";
        QTest::newRow("volumes") << "FROM Win32_LogicalDisk" << "Win32_LogicalDisk";
        QTest::newRow("partitions") << "FROM Win32_LogicalDiskToPartition" << "Win32_LogicalDiskToPartition";
    }
    void failedReadPrunesNothing()
    {
        QFETCH(QString, failing);
        QFETCH(QString, operation);
        DiskLab l;
        l.read();
        const QMap<QString, QString> before = l.volumes();
        l.clock->advanceMs(61 * 1000); // F: is unplugged
        if (failing.isEmpty())
            l.lab->faults().fail(hostsim::FaultMatch::connect(), wmi::wbem::AccessDenied, 1);
        else
            l.lab->faults().fail(hostsim::FaultMatch::query(failing), wmi::wbem::Failed, 1);
        HostErrorScope errors;
        l.read();
        QVERIFY(errors.Failed());
        QCOMPARE(errors.Error().Operation, operation);
        QVERIFY(!l.host->DisksReadComplete);
        QVERIFY(l.volumes().contains(QStringLiteral("F:")));
        QCOMPARE(l.volumes().keys(), before.keys());
        l.read();
        QVERIFY(l.host->DisksReadComplete);
        QVERIFY(!l.volumes().contains(QStringLiteral("F:")));
    }

    // A volume unplugged is gone at the next read; plugged back as another letter it is
    // there under it, on its disk again.
    void movedLetter()
    {
        DiskLab l;
        l.read();
        l.clock->advanceMs(61 * 1000);
        l.read();
        QCOMPARE(l.volumes().keys(), (QStringList{"C:", "D:", "E:", "H:"}));
        l.clock->advanceMs(60 * 1000);
        l.read(true); // the physical disks are not read again; the link still holds
        const QMap<QString, QString> v = l.volumes();
        QCOMPARE(v.keys(), (QStringList{"C:", "D:", "E:", "G:", "H:"}));
        QVERIFY2(v["G:"].endsWith(QLatin1String("|Backup Drive USB Device|Backup")), qPrintable(v["G:"]));
    }
};

CORVANA_TEST(TstServerDisks)
#include "tst_serverdisks.moc"
