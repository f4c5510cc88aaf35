// A host's physical disks, partitions and the drives on them under the queries the disk
// reader sends: the association's reference texts as the platform writes them, a volume
// without a serial number, a drive unplugged and plugged back under another letter, by hand
// and as a lab event on the clock.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Exception.h"
#include "platform/wmi/ValueText.h"

#include <QJsonDocument>
#include <QTest>

using namespace hostsim;
using namespace hosttest;

namespace {

constexpr quint64 kGiB = 1024ull * 1024 * 1024;

// HV1 (2008 R2): C: and D: on disk 0 behind a system reserved partition, a USB disk with F:
// (no serial number) that is unplugged after a minute and comes back as G: a minute later,
// and a CD drive on no disk.
const char *kLab = R"({ "hosts": [ {
  "name": "HV1", "version": "6.1.7601",
  "credentials": [ { "user": "LAB\\admin", "password": "pw" } ],
  "fileStore": {
    "physicalDisks": [ { "index": 1, "model": "Backup Drive USB Device", "interfaceType": "USB",
                         "mediaType": "External hard disk media", "serialNumber": "57584131" } ],
    "drives": [ { "name": "C:", "size": 107374182400, "serialNumber": "5A3C91E2" },
                { "name": "D:", "size": 21474836480 },
                { "name": "F:", "size": 10737418240, "freeSpace": 5368709120, "disk": 1, "serialNumber": null, "volumeName": "Backup" },
                { "name": "E:", "driveType": 5 } ],
    "files": [ { "path": "F:\\Disks\\Moved.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } } ],
    "driveEvents": [ { "afterSeconds": 60, "unplug": "F:" },
                     { "afterSeconds": 120, "plug": "F:", "as": "G:" } ] } } ] })";

struct DiskLab {
    LabScope scope{true};
    std::shared_ptr<Host> host;
    wmi::Services cimv2;

    DiskLab()
    {
        addHostsFromJson(*scope.lab, QJsonDocument::fromJson(kLab).object());
        host = scope.lab->host(QStringLiteral("HV1"));
        wmi::Locator locator;
        cimv2 = locator.ConnectServer(QStringLiteral("HV1"), QStringLiteral("root\\CIMV2"), QStringLiteral("LAB\\admin"),
                                      QStringLiteral("pw"));
    }
    QVector<wmi::Object> query(const QString &wql)
    {
        return queryRows(cimv2, wql);
    }
    QStringList texts(const QString &wql, const QString &prop)
    {
        QStringList r;
        for (const wmi::Object &o : query(wql))
            r << wmi::valueToText(o.Get(prop));
        return r;
    }
    QStringList links()
    {
        QStringList r;
        for (const wmi::Object &o : query(QStringLiteral("SELECT * FROM Win32_LogicalDiskToPartition")))
            r << o.Get(QStringLiteral("Antecedent")).toString() + QStringLiteral(" | ") +
                     o.Get(QStringLiteral("Dependent")).toString();
        return r;
    }
};

} // namespace

class DiskTest : public QObject {
    Q_OBJECT
private slots:
    // Each drive on a disk is linked to its partition by the platform's reference texts,
    // and each reference can be got again.
    void partitionsHoldTheDrives()
    {
        DiskLab lab;
        QCOMPARE(lab.links(),
                 (QStringList{R"(\\HV1\root\cimv2:Win32_DiskPartition.DeviceID="Disk #0, Partition #1" | )"
                              R"(\\HV1\root\cimv2:Win32_LogicalDisk.DeviceID="C:")",
                              R"(\\HV1\root\cimv2:Win32_DiskPartition.DeviceID="Disk #0, Partition #2" | )"
                              R"(\\HV1\root\cimv2:Win32_LogicalDisk.DeviceID="D:")",
                              R"(\\HV1\root\cimv2:Win32_DiskPartition.DeviceID="Disk #1, Partition #0" | )"
                              R"(\\HV1\root\cimv2:Win32_LogicalDisk.DeviceID="F:")"}));
        for (const wmi::Object &link : lab.query(QStringLiteral("SELECT * FROM Win32_LogicalDiskToPartition"))) {
            QVERIFY(!lab.cimv2.Get(link.Get(QStringLiteral("Antecedent")).toString()).isNull());
            QVERIFY(!lab.cimv2.Get(link.Get(QStringLiteral("Dependent")).toString()).isNull());
        }
        // The system reserved partition holds no drive; C: starts after it.
        QCOMPARE(lab.texts(QStringLiteral("SELECT * FROM Win32_DiskPartition WHERE DiskIndex = 0"), "DeviceID"),
                 (QStringList{"Disk #0, Partition #0", "Disk #0, Partition #1", "Disk #0, Partition #2"}));
        QCOMPARE(lab.texts(QStringLiteral("SELECT * FROM Win32_DiskPartition WHERE DeviceID = \"Disk #0, Partition #1\""),
                           "StartingOffset"),
                 QStringList{QString::number(1024 * 1024 + 100 * 1024 * 1024)});
    }

    // The disks with what the reader copies; the geometry never makes a disk larger than
    // its partitions' room.
    void disks()
    {
        DiskLab lab;
        const QVector<wmi::Object> disks = lab.query(QStringLiteral("SELECT * FROM Win32_DiskDrive"));
        QCOMPARE(disks.size(), 2);
        auto text = [](const wmi::Object &o, const char *p) { return wmi::valueToText(o.Get(QLatin1String(p))); };
        QCOMPARE(text(disks[0], "DeviceID"), QStringLiteral("\\\\.\\PHYSICALDRIVE0"));
        QCOMPARE(text(disks[0], "Index"), QStringLiteral("0"));
        QCOMPARE(text(disks[0], "Partitions"), QStringLiteral("3"));
        QCOMPARE(text(disks[0], "InterfaceType"), QStringLiteral("SCSI"));
        QVERIFY(text(disks[0], "PNPDeviceID").startsWith(QLatin1String("SCSI\\DISK&VEN_")));
        QCOMPARE(text(disks[1], "Index"), QStringLiteral("1"));
        QCOMPARE(text(disks[1], "InterfaceType"), QStringLiteral("USB"));
        QCOMPARE(text(disks[1], "Model"), QStringLiteral("Backup Drive USB Device"));
        QCOMPARE(text(disks[1], "MediaType"), QStringLiteral("External hard disk media"));
        QVERIFY(text(disks[1], "PNPDeviceID").startsWith(QLatin1String("USBSTOR\\DISK&VEN_")));
        QVERIFY(text(disks[1], "PNPDeviceID") != text(disks[0], "PNPDeviceID"));
        const quint64 size = disks[1].Get(QStringLiteral("Size")).toUInt64();
        QVERIFY(size > 10 * kGiB - 16 * 1024 * 1024 && size <= 10 * kGiB + 2 * 1024 * 1024);
        QCOMPARE(text(disks[1], "SCSIBus"), QStringLiteral("0"));
        QCOMPARE(text(disks[1], "StatusInfo"), QStringLiteral("NULL"));
    }

    // Only the volume the lab gives none has no serial number (the CD drive without a disc
    // has none either).
    void volumeWithoutSerialNumber()
    {
        DiskLab lab;
        const QStringList serials = lab.texts(QStringLiteral("SELECT * FROM Win32_LogicalDisk"), "VolumeSerialNumber");
        QCOMPARE(serials.size(), 4);
        QCOMPARE(serials[0], QStringLiteral("5A3C91E2"));
        QCOMPARE(serials[1].size(), 8); // made up for D:
        QCOMPARE(serials.mid(2), (QStringList{"NULL", "NULL"}));
    }

    // Unplugged, the drive, its files, its disk and its link are gone; plugged back as G:,
    // the same files are there under G: and the link names G:. The lab's events do the same
    // on the clock.
    void unplugAndPlugBack_data()
    {
        QTest::addColumn<bool>("byEvents");
        QTest::newRow("by hand") << false;
        QTest::newRow("as lab events") << true;
    }
    void unplugAndPlugBack()
    {
        QFETCH(bool, byEvents);
        DiskLab lab;
        const QString drives = QStringLiteral("SELECT * FROM Win32_LogicalDisk");
        const QString disks = QStringLiteral("SELECT * FROM Win32_DiskDrive");
        const QString files = QStringLiteral("SELECT * FROM CIM_DataFile WHERE Extension = \"vhdx\"");
        auto step = [&](bool plugIn) {
            if (byEvents) {
                lab.scope.clock->advanceMs(60000);
                return; // the next call brings the host to the clock's present
            }
            std::lock_guard lock(lab.host->mutex());
            QCOMPARE(plugIn ? lab.host->files().plug(QStringLiteral("F:"), QStringLiteral("G:"))
                            : lab.host->files().unplug(QStringLiteral("F:")),
                     FileStore::Result::Done);
        };
        if (byEvents) { // 59 s: not yet; the steps then move to 119 s and 179 s
            lab.scope.clock->advanceMs(59000);
            QCOMPARE(lab.texts(drives, "DeviceID"), (QStringList{"C:", "D:", "F:", "E:"}));
        }
        step(false);
        QCOMPARE(lab.texts(drives, "DeviceID"), (QStringList{"C:", "D:", "E:"}));
        QCOMPARE(lab.texts(disks, "Index"), QStringList{"0"});
        QCOMPARE(lab.links().size(), 2);
        QVERIFY(lab.texts(files, "Name").isEmpty());

        step(true);
        QCOMPARE(lab.texts(drives, "DeviceID"), (QStringList{"C:", "D:", "E:", "G:"}));
        QCOMPARE(lab.texts(disks, "Index"), (QStringList{"0", "1"}));
        QVERIFY(lab.links().last().endsWith(QLatin1String(R"(Win32_LogicalDisk.DeviceID="G:")")));
        QCOMPARE(lab.texts(files, "Name"), QStringList{"g:\\disks\\moved.vhdx"});
        QCOMPARE(lab.texts("SELECT * FROM Win32_LogicalDisk WHERE DeviceID = \"G:\"", "VolumeName"),
                 QStringList{"Backup"});
    }

    void plugRefusals()
    {
        DiskLab lab;
        std::lock_guard lock(lab.host->mutex());
        FileStore &store = lab.host->files();
        QCOMPARE(store.plug(QStringLiteral("F:")), FileStore::Result::NotFound); // not unplugged
        QCOMPARE(store.unplug(QStringLiteral("Q:")), FileStore::Result::NotFound);
        QCOMPARE(store.unplug(QStringLiteral("F:")), FileStore::Result::Done);
        QCOMPARE(store.plug(QStringLiteral("F:"), QStringLiteral("C:")), FileStore::Result::AlreadyExists);
        QCOMPARE(store.plug(QStringLiteral("F:"), QStringLiteral("1:")), FileStore::Result::InvalidName);
        QCOMPARE(store.unpluggedDrives(), QStringList{"F:"});
        QCOMPARE(store.plug(QStringLiteral("f:")), FileStore::Result::Done);
        QVERIFY(store.find(QStringLiteral("F:\\Disks\\Moved.vhdx")));
    }

    void labMistakes_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("message");
        QTest::newRow("shared partition")
            << R"({ "drives": [ { "name": "C:", "partition": 1 }, { "name": "D:", "partition": 1 } ] })"
            << "two drives on disk 0 share partition 1";
        QTest::newRow("event without a drive") << R"({ "driveEvents": [ { "afterSeconds": 5 } ] })"
                                               << "a drive event names no drive";
        QTest::newRow("disk smaller than its drives")
            << R"({ "physicalDisks": [ { "index": 0, "size": 1000 } ], "drives": [ { "name": "C:" } ] })"
            << "disk 0 is smaller than its partitions";
    }
    void labMistakes()
    {
        QFETCH(QString, store);
        QFETCH(QString, message);
        LabScope scope;
        const QString json = QStringLiteral(R"({ "hosts": [ { "name": "HV9", "fileStore": %1 } ] })").arg(store);
        try {
            addHostsFromJson(*scope.lab, QJsonDocument::fromJson(json.toUtf8()).object());
            QFAIL("the lab was taken");
        } catch (const corvana::Exception &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }
};

CORVANA_TEST(DiskTest)
#include "DiskTest.moc"
