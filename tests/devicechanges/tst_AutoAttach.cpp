// The automatic disk attach and detach against the local computer's simulated host, on the
// manual clock: a volume plugged in attaches its assigned disk to the running machine at
// the lowest free SCSI position, unplugged it detaches it; a disk read that fails detaches
// nothing; a stopped machine's assignment waits while the next one runs; a snapshot's
// configuration file loses the disk and keeps everything else.
#include "support/TeardownBound.h"
#include "support/TestRegistry.h"
#include "support/UnpolledCorvana.h"

#include "core/Corvana.h"
#include "core/devices/HyperVDeviceItem.h"
#include "core/hosts/HostError.h"
#include "core/storage/DiskAssignment.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/hostsim/MachineResources.h"
#include "platform/hostsim/SimulatedLocalSide.h"
#include "platform/localside/LocalSide.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/ThreadScope.h"
#include "platform/wmi/WmiError.h"

#include <QTest>

namespace {

const QString kWeb = QStringLiteral("A1000000-0000-0000-0000-000000000001");
const QString kOff = QStringLiteral("B2000000-0000-0000-0000-000000000002");
const QString kSnapshot = QStringLiteral("C3000000-0000-4000-8000-000000000003");
const QString kDifferencing = QStringLiteral("F:\\Disks\\Data_C3000000-0000-4000-8000-000000000003.avhdx");

// The local computer: a USB disk (F:) with the assigned disks; Web runs with disks on SCSI
// 0 to 3 and a snapshot whose last disk was F:'s; Off is stopped.
const char *kLab = R"({ "hosts": [ {
  "local": true, "version": "6.1.7601",
  "fileStore": {
    "physicalDisks": [ { "index": 1, "model": "Backup Drive USB Device", "interfaceType": "USB", "serialNumber": "57584131" } ],
    "drives": [ { "name": "C:", "size": 107374182400, "serialNumber": "5A3C91E2" },
                { "name": "F:", "size": 53687091200, "freeSpace": 42949672960, "disk": 1, "serialNumber": "0C1D2E3F",
                  "volumeName": "Backup" } ],
    "files": [
      { "path": "C:\\VMs\\Web.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } },
      { "path": "C:\\VMs\\a.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } },
      { "path": "C:\\VMs\\b.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } },
      { "path": "C:\\VMs\\c.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } },
      { "path": "C:\\VMs\\d.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } },
      { "path": "C:\\VMs\\Off.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } },
      { "path": "F:\\Disks\\Data.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } },
      { "path": "F:\\Disks\\Off-data.vhdx", "vhd": { "type": "dynamic", "maxSize": 10737418240 } },
      { "path": "C:\\ProgramData\\Microsoft\\Windows\\Hyper-V\\Snapshots\\C3000000-0000-4000-8000-000000000003.xml", "size": 512 } ] },
  "machines": [
    { "name": "A1000000-0000-0000-0000-000000000001", "elementName": "Web", "enabledState": 2,
      "externalDataRoot": "C:\\VMs\\Web",
      "disks": ["C:\\VMs\\Web.vhdx", "C:\\VMs\\a.vhdx", "C:\\VMs\\b.vhdx", "C:\\VMs\\c.vhdx", "C:\\VMs\\d.vhdx"],
      "snapshots": [ { "id": "C3000000-0000-4000-8000-000000000003", "elementName": "Before",
                       "disks": ["C:\\VMs\\Web.vhdx", "C:\\VMs\\a.vhdx", "C:\\VMs\\b.vhdx", "C:\\VMs\\c.vhdx",
                                 "F:\\Disks\\Data.vhdx"] } ] },
    { "name": "B2000000-0000-0000-0000-000000000002", "elementName": "Off", "enabledState": 3,
      "disks": ["C:\\VMs\\Off.vhdx", "C:\\VMs\\d.vhdx"] } ] } ] })";

// The snapshot's configuration: the disk of F: under the letter it had then (G:), and
// another disk that stays.
QByteArray snapshotFile(const QString &firstPath, const QString &firstType)
{
    const QString q = QStringLiteral("\"");
    return (QStringLiteral("<?xml version=") + q + "1.0" + q + " encoding=" + q + "UTF-8" + q + "?>\n" +
            "<configuration>\n" +
            "  <_disk0_>\n" +
            "    <pathname type=" + q + "string" + q + ">" + firstPath + "</pathname>\n" +
            "    <type type=" + q + "string" + q + ">" + firstType + "</type>\n" +
            "  </_disk0_>\n" +
            "  <_disk1_>\n" +
            "    <pathname type=" + q + "string" + q + ">C:\\VMs\\c.vhdx</pathname>\n" +
            "    <type type=" + q + "string" + q + ">VHD</type>\n" +
            "  </_disk1_>\n" +
            "  <note type=" + q + "string" + q + ">Data &amp; more</note>\n" +
            "</configuration>\n")
        .toUtf8();
}

struct AttachLab {
    testsupport::TeardownBound teardown; // first, so it goes last
    std::shared_ptr<corvana::ManualClock> clock = std::make_shared<corvana::ManualClock>();
    Waits::InstantPauses instant;
    wmi::ThreadScope scope;
    std::shared_ptr<hostsim::Lab> lab;
    std::shared_ptr<hostsim::Host> sim;
    UnpolledCorvana core;
    std::shared_ptr<THyperVServerItem> host;

    AttachLab()
    {
        corvana::Clock::setInstance(clock);
        lab = hostsim::labFromJson(kLab);
        sim = lab->localHost();
        wmi::setBackend(lab);
        hostsim::installLocalSide(lab);
        core.HandleAutoAttach = true;
        host = core.hostByKey(core.addHost([](THyperVServerItem &h) {
            h.ServerNameOrIP = QStringLiteral(".");
            h.ServerVersion = wmi2008R2;
            h.StringVMIPath = QStringLiteral("root\\virtualization");
            h.Status = ssConnected;
            h.Active = true;
        }));
        core.GetVMSummaryInformationInt(wmi::Services(), QString(), host, QStringLiteral("0,1,2,3"),
                                        QString::fromLatin1(TCorvana::AllMachinesRequestedInfo), nullptr);
    }
    ~AttachLab()
    {
        teardown.begin("the attach lab");
        lab->faults().clear();
        corvana::LocalSide::setInstance(nullptr);
        wmi::setBackend(nullptr);
        corvana::Clock::setInstance(nullptr);
    }

    void assign(const QString &uid, const QString &machine, const QString &file)
    {
        QStringList pairs;
        diskassignment::Set(pairs, QStringLiteral("VolumeSerial"), QStringLiteral("0C1D2E3F"));
        diskassignment::Set(pairs, QStringLiteral("VolumeText"), QStringLiteral("Backup Drive USB Device"));
        diskassignment::Set(pairs, QStringLiteral("DeviceID"), QStringLiteral("F:"));
        diskassignment::Set(pairs, QStringLiteral("VMName"), machine);
        diskassignment::Set(pairs, QStringLiteral("VirtualDiskFile"), file);
        QVERIFY(corvana::LocalSide::instance()->setExpandedString(diskassignment::Key(), uid,
                                                                   diskassignment::Text(pairs)));
    }
    // One disk poll with the attach after it, as the polling thread runs them.
    void cycle()
    {
        clock->advanceMs(10000);
        core.GetServerDisks(host, false);
        core.DoAttachDetach(wmi::Services(), host, false);
    }
    // The machine's SCSI positions, each with the disk it holds ("2=F:\Disks\Data.vhdx").
    QStringList scsi(const QString &machine)
    {
        std::lock_guard l(sim->mutex());
        const auto &resources = sim->hyperV().machine(machine)->resources;
        QString controller;
        for (const hostsim::VirtualResource &r : resources)
            if (r.kind == hostsim::ResourceKind::ScsiController)
                controller = r.deviceId;
        QStringList out;
        for (const hostsim::VirtualResource &drive : resources) {
            if (drive.kind != hostsim::ResourceKind::DiskDrive || drive.parentId != controller)
                continue;
            QString disk;
            for (const hostsim::VirtualResource &r : resources)
                if (r.kind == hostsim::ResourceKind::HardDisk && r.parentId == drive.deviceId)
                    disk = r.connection.join(QLatin1Char('|'));
            out << drive.address + QLatin1Char('=') + disk;
        }
        out.sort();
        return out;
    }
    // Frees SCSI position 2 of Web, so its drives stand at 0, 1 and 3.
    void freePositionTwo()
    {
        QVERIFY(core.GetVirtualMachineRecourcesInt(wmi::Services(), kWeb, host, nullptr));
        std::shared_ptr<THyperVDeviceItem> drive;
        // IDE controllers have positions 0 and 1 only: position 2 is the SCSI controller's.
        for (const DeviceSnapshot &d : core.devicesOf({host->InstanceGUID, kWeb}))
            if (d.ResourceSubType == QLatin1String("Microsoft Synthetic Disk Drive") && d.Address == QLatin1String("2"))
                drive = core.deviceByKey({host->InstanceGUID, kWeb}, d.InstanceID);
        QVERIFY(drive);
        QVERIFY(core.RemoveDeviceInt(wmi::Services(), host, kWeb, drive, QString(), QString()));
    }
    // The snapshot's configuration file, naming F:'s disk.
    void snapshotConfiguration(const QByteArray &content)
    {
        {
            std::lock_guard lock(sim->mutex());
            sim->files().makeFolder(QStringLiteral("C:\\VMs\\Web\\Snapshots"));
        }
        QVERIFY(corvana::LocalSide::instance()->replaceFile(
            QStringLiteral("C:\\VMs\\Web\\Snapshots\\") + kSnapshot + QStringLiteral(".xml"), content));
    }
    // Web runs on a differencing disk of the assigned one (at SCSI 4), as after a snapshot.
    void runOnDifferencingDisk()
    {
        {
            std::lock_guard lock(sim->mutex());
            hostsim::VirtualDisk d;
            d.type = hostsim::VirtualDisk::Differencing;
            d.maxInternalSize = 10737418240ull;
            d.parentPath = QStringLiteral("F:\\Disks\\Data.vhdx");
            QCOMPARE(sim->files().addFile(kDifferencing, 4 << 20, d), hostsim::FileStore::Result::Done);
        }
        QVERIFY(core.GetVirtualMachineRecourcesInt(wmi::Services(), kWeb, host, nullptr));
        const MachineKey key{host->InstanceGUID, kWeb};
        std::shared_ptr<THyperVDeviceItem> controller;
        for (const DeviceSnapshot &d : core.devicesOf(key))
            if (d.ResourceSubType.contains(QLatin1String("SCSI Controller")))
                controller = core.deviceByKey(key, d.InstanceID);
        PropertyChangeList at;
        at.AddObject(QStringLiteral("Address"), wmi::WmiValue(qint32(4)));
        wmi::Object out, job;
        QCOMPARE(core.CreateNewDeviceInt(wmi::Services(), host, kWeb, controller, QStringLiteral("22"),
                                         QStringLiteral("Microsoft Synthetic Disk Drive"), at, out, job, QString()),
                 4096);
        QVERIFY(core.GetVirtualMachineRecourcesInt(wmi::Services(), kWeb, host, nullptr));
        std::shared_ptr<THyperVDeviceItem> drive;
        for (const DeviceSnapshot &d : core.devicesOf(key))
            if (d.ResourceSubType.contains(QLatin1String("Disk Drive")) && d.Address == QLatin1String("4"))
                drive = core.deviceByKey(key, d.InstanceID);
        PropertyChangeList disk;
        disk.AddObject(QStringLiteral("Connection"), wmi::WmiValue(kDifferencing));
        QCOMPARE(core.CreateNewDeviceInt(wmi::Services(), host, kWeb, drive, QStringLiteral("21"),
                                         QStringLiteral("Microsoft Virtual Hard Disk"), disk, out, job, QString()),
                 4096);
    }
    bool simFileExists(const QString &path)
    {
        std::lock_guard lock(sim->mutex());
        return sim->files().find(path) != nullptr;
    }

    void unplug(const char *drive)
    {
        std::lock_guard l(sim->mutex());
        QCOMPARE(sim->files().unplug(QLatin1String(drive)), hostsim::FileStore::Result::Done);
    }
    void plug(const char *drive)
    {
        std::lock_guard l(sim->mutex());
        QCOMPARE(sim->files().plug(QLatin1String(drive)), hostsim::FileStore::Result::Done);
    }
};

const QStringList kWebBefore{QStringLiteral("0=C:\\VMs\\a.vhdx"), QStringLiteral("1=C:\\VMs\\b.vhdx"),
                             QStringLiteral("3=C:\\VMs\\d.vhdx")};

} // namespace

class AutoAttachTest : public QObject {
    Q_OBJECT
private slots:
    // Plugged in, the volume's disk goes to the running machine at the lowest free SCSI
    // position; the stopped machine listed before it gets nothing and does not hold it up;
    // unplugged, the disk leaves the machine again.
    void plugAttachesUnplugDetaches()
    {
        AttachLab l;
        l.freePositionTwo();
        QCOMPARE(l.scsi(kWeb), kWebBefore);
        const QStringList offBefore = l.scsi(kOff);
        l.assign(QStringLiteral("1-off"), kOff, QStringLiteral("Disks\\Off-data.vhdx"));
        l.assign(QStringLiteral("2-web"), kWeb, QStringLiteral("Disks\\Data.vhdx"));
        l.unplug("F:");
        l.cycle();
        QCOMPARE(l.scsi(kWeb), kWebBefore);

        l.plug("F:");
        l.cycle();
        QCOMPARE(l.scsi(kWeb), (QStringList{"0=C:\\VMs\\a.vhdx", "1=C:\\VMs\\b.vhdx", "2=F:\\Disks\\Data.vhdx",
                                            "3=C:\\VMs\\d.vhdx"}));
        QCOMPARE(l.scsi(kOff), offBefore);
        l.cycle(); // attached already: nothing more
        QCOMPARE(l.scsi(kWeb).size(), 4);

        l.unplug("F:");
        l.cycle();
        QCOMPARE(l.scsi(kWeb), kWebBefore);
        TModelGuard g(l.core.ModelLock);
        QVERIFY(!l.core.VirtualMachineCollection->ItemByName(l.host, kWeb)->GotDevices);
    }

    // A disk read that does not complete (the volumes cannot be listed) detaches nothing;
    // the next complete read does.
    void failedDiskReadDetachesNothing()
    {
        AttachLab l;
        l.freePositionTwo();
        l.assign(QStringLiteral("2-web"), kWeb, QStringLiteral("Disks\\Data.vhdx"));
        l.cycle();
        QVERIFY(l.scsi(kWeb).contains(QStringLiteral("2=F:\\Disks\\Data.vhdx")));
        l.unplug("F:");
        l.lab->faults().fail(hostsim::FaultMatch::query(QStringLiteral("FROM Win32_LogicalDisk")), wmi::wbem::Failed, 1);
        {
            HostErrorScope errors;
            l.cycle();
        }
        QVERIFY(!l.host->DisksReadComplete);
        QVERIFY(l.scsi(kWeb).contains(QStringLiteral("2=F:\\Disks\\Data.vhdx")));
        // Even with the volume gone from the model, a run after an incomplete read decides nothing.
        l.core.GetServerDisks(l.host, false);
        QVERIFY(l.core.logicalDisksOf(l.host->InstanceGUID).size() == 1);
        l.host->DisksReadComplete = false;
        l.core.DoAttachDetach(wmi::Services(), l.host, false);
        QVERIFY(l.scsi(kWeb).contains(QStringLiteral("2=F:\\Disks\\Data.vhdx")));
        l.cycle();
        QCOMPARE(l.scsi(kWeb), kWebBefore);
    }

    // The snapshot that still names the disk (under another letter) loses it: its path is
    // emptied and its type made NONE, every other line stays; the snapshot's registration is
    // put aside meanwhile and is back afterwards.
    void snapshotFileKeepsItsOtherLines()
    {
        AttachLab l;
        const QString file = QStringLiteral("C:\\VMs\\Web\\Snapshots\\") + kSnapshot + QStringLiteral(".xml");
        {
            std::lock_guard lock(l.sim->mutex());
            l.sim->files().makeFolder(QStringLiteral("C:\\VMs\\Web\\Snapshots"));
        }
        QVERIFY(corvana::LocalSide::instance()->replaceFile(file, snapshotFile(QStringLiteral("g:\\disks\\DATA.vhdx"),
                                                                                QStringLiteral("VHD"))));
        HostErrorScope errors;
        QVERIFY(l.core.RemoveDriveInSnapshots(wmi::Services(), l.host, kWeb, QStringLiteral("F:\\Disks\\Data.vhdx")));
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QCOMPARE(QString::fromUtf8(*corvana::LocalSide::instance()->readFile(file)),
                 QString::fromUtf8(snapshotFile(QString(), QStringLiteral("NONE"))));
        const QString registration = QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V\\Snapshots\\") +
                                     kSnapshot + QStringLiteral(".xml");
        QVERIFY(corvana::LocalSide::instance()->fileExists(registration));
        QVERIFY(!corvana::LocalSide::instance()->fileExists(QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V\\") +
                                                              kSnapshot + QStringLiteral(".xml")));
        int renames = 0;
        for (const hostsim::CallRecord &c : l.lab->log().of(hostsim::CallKind::Method))
            renames += c.method == QLatin1String("Rename") ? 1 : 0;
        QCOMPARE(renames, 2);

        // The machine's own disks are not its snapshots': a disk only the machine holds
        // changes no file.
        QVERIFY(!l.core.RemoveDriveInSnapshots(wmi::Services(), l.host, kWeb, QStringLiteral("C:\\VMs\\d.vhdx")));
    }

    // A machine that runs on a differencing disk of its assigned disk: the snapshot loses
    // the disk first, then the drive goes, and only then the differencing disk's file; the
    // assigned disk itself is attached in its place. A removal the host refuses keeps the file, and
    // the assigned disk is not attached beside its own differencing disk.
    void differencingDiskGoesAfterItsDrive_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("removed") << false;
        QTest::newRow("removal refused") << true;
    }
    void differencingDiskGoesAfterItsDrive()
    {
        QFETCH(bool, refused);
        AttachLab l;
        l.freePositionTwo();
        l.runOnDifferencingDisk();
        l.snapshotConfiguration(snapshotFile(QStringLiteral("F:\\Disks\\Data.vhdx"), QStringLiteral("VHD")));
        QVERIFY(l.scsi(kWeb).contains(QStringLiteral("4=") + kDifferencing));
        l.assign(QStringLiteral("2-web"), kWeb, QStringLiteral("Disks\\Data.vhdx"));
        if (refused)
            l.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("RemoveVirtualSystemResources")),
                                 wmi::wbem::Failed);
        {
            HostErrorScope errors;
            l.cycle();
        }
        QCOMPARE(QString::fromUtf8(*corvana::LocalSide::instance()->readFile(
                     QStringLiteral("C:\\VMs\\Web\\Snapshots\\") + kSnapshot + QStringLiteral(".xml"))),
                 QString::fromUtf8(snapshotFile(QString(), QStringLiteral("NONE"))));
        QCOMPARE(l.simFileExists(kDifferencing), refused);
        QCOMPARE(l.scsi(kWeb).contains(QStringLiteral("4=") + kDifferencing), refused);
        // Refused, the machine stays on the differencing disk and its parent is not attached beside it.
        QCOMPARE(l.scsi(kWeb).contains(QStringLiteral("2=F:\\Disks\\Data.vhdx")), !refused);
        if (!refused)
            QCOMPARE(l.scsi(kWeb), (QStringList{"0=C:\\VMs\\a.vhdx", "1=C:\\VMs\\b.vhdx", "2=F:\\Disks\\Data.vhdx",
                                                "3=C:\\VMs\\d.vhdx"}));
    }

    // The run blanks the disk in the snapshots of a machine whose devices were never read,
    // and in the polling thread's first cycle; otherwise only after a snapshot was taken or
    // applied since the devices were last read.
    void snapshotsCleanedWhenTheyMayHaveChanged_data()
    {
        QTest::addColumn<bool>("devicesRead");
        QTest::addColumn<bool>("firstCycle");
        QTest::addColumn<bool>("cleaned");
        QTest::newRow("devices never read") << false << false << true;
        QTest::newRow("first cycle") << true << true << true;
        QTest::newRow("nothing new") << true << false << false;
    }
    void snapshotsCleanedWhenTheyMayHaveChanged()
    {
        QFETCH(bool, devicesRead);
        QFETCH(bool, firstCycle);
        QFETCH(bool, cleaned);
        AttachLab l;
        const QByteArray before = snapshotFile(QStringLiteral("F:\\Disks\\Data.vhdx"), QStringLiteral("VHD"));
        l.snapshotConfiguration(before);
        l.assign(QStringLiteral("2-web"), kWeb, QStringLiteral("Disks\\Data.vhdx"));
        if (devicesRead)
            QVERIFY(l.core.GetVirtualMachineRecourcesInt(wmi::Services(), kWeb, l.host, nullptr));
        l.clock->advanceMs(10000);
        l.core.GetServerDisks(l.host, false);
        l.core.DoAttachDetach(wmi::Services(), l.host, firstCycle);
        const QByteArray after = *corvana::LocalSide::instance()->readFile(
            QStringLiteral("C:\\VMs\\Web\\Snapshots\\") + kSnapshot + QStringLiteral(".xml"));
        QCOMPARE(after != before, cleaned);
    }

    // A file whose disk path has no type after it is left as it is, and that is reported.
    void snapshotFileWithoutTypeIsLeftAlone()
    {
        AttachLab l;
        const QString file = QStringLiteral("C:\\VMs\\Web\\Snapshots\\") + kSnapshot + QStringLiteral(".xml");
        {
            std::lock_guard lock(l.sim->mutex());
            l.sim->files().makeFolder(QStringLiteral("C:\\VMs\\Web\\Snapshots"));
        }
        QByteArray broken = snapshotFile(QStringLiteral("F:\\Disks\\Data.vhdx"), QStringLiteral("VHD"));
        broken.replace("    <type type=\"string\">VHD</type>\n  </_disk0_>", "  </_disk0_>");
        QVERIFY(corvana::LocalSide::instance()->replaceFile(file, broken));
        HostErrorScope errors;
        QVERIFY(!l.core.RemoveDriveInSnapshots(wmi::Services(), l.host, kWeb, QStringLiteral("F:\\Disks\\Data.vhdx")));
        QVERIFY(errors.Failed());
        QCOMPARE(*corvana::LocalSide::instance()->readFile(file), broken);
        QVERIFY(corvana::LocalSide::instance()->fileExists(QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V\\Snapshots\\") +
                                                             kSnapshot + QStringLiteral(".xml")));
    }
};

CORVANA_TEST(AutoAttachTest)
#include "tst_AutoAttach.moc"
