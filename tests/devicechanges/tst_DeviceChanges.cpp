// A machine's resources added and removed and its network adapters connected, against one
// small lab machine (two IDE controllers, a SCSI controller with a drive, a DVD drive, two
// adapters): each kind added and seen in the device re-read, each refusal of the host leaving
// it unchanged and reported, children removed before their parent, an adapter's port deleted
// only after the adapter went, a reconnection leaving no port behind.
#include "devices/DeviceLab.h"
#include "support/TestRegistry.h"

#include "core/hosts/HostError.h"
#include "core/switches/HyperVNWSwitchPortItem.h"
#include "platform/hostsim/MachineResources.h"
#include "platform/runtime/Waits.h"

#include <QTest>

using namespace devtest;
using hostsim::CallKind;
using hostsim::ResourceKind;

namespace {

// Of the resources these tests add or remove successfully, only the two adapter kinds pass a class
// name to the core; controllers, drives and media pass an empty one.
const QString kSynthetic = QStringLiteral("Msvm_SyntheticEthernetPortSettingData");
const QString kEmulated = QStringLiteral("Msvm_EmulatedEthernetPortSettingData");

// The host and the core's model are two separate views here, each under its own lock. The sim
// helpers read the host under `sim->mutex()`, the device helpers read the model under `ModelLock`,
// and the model shows a change only after `readDevices()`. Each helper takes its lock itself.
// Where a test holds both, it takes the host's mutex first and `ModelLock` second; keep that
// order, since the reverse on another thread could deadlock.
struct ChangeLab : DeviceLab {
    Waits::InstantPauses instant;

    ChangeLab() : DeviceLab(false)
    {
        std::lock_guard l(sim->mutex());
        // `New.vhdx` and `tools.iso` are the media the tests insert. `C:\VMs\Nowhere.vhdx`, which
        // a refusal row names, must stay out of this list.
        sim->files().makeFolder(QStringLiteral("C:\\VMs"));
        sim->files().makeFolder(QStringLiteral("C:\\ISO"));
        for (const char *f : {"C:\\VMs\\New.vhdx", "C:\\ISO\\tools.iso"})
            sim->files().addFile(QLatin1String(f), 1 << 20);
    }

    // The host's resources of the machine: "kind parent position connection port".
    QStringList simResources()
    {
        std::lock_guard l(sim->mutex());
        QStringList r;
        // One line per resource in the host's own order, so comparing two lists catches a resource
        // added, lost or reordered as well as a changed parent, position, connection or port.
        for (const hostsim::VirtualResource &x : sim->hyperV().machine(kMachine)->resources)
            r << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(int(x.kind))
                     .arg(x.parentId, x.address, x.connection.join(QLatin1Char('|')), x.port);
        return r;
    }
    // Counts on the host itself, so the result is right without a device re-read.
    int simCount(ResourceKind kind)
    {
        std::lock_guard l(sim->mutex());
        int n = 0;
        for (const hostsim::VirtualResource &x : sim->hyperV().machine(kMachine)->resources)
            n += x.kind == kind ? 1 : 0;
        return n;
    }
    // Keeps the log's order and its repeats: `removeEach()` compares positions in the list and
    // `parentCycle()` counts one name. It covers everything since the log was last cleared.
    QStringList methodNames() const
    {
        QStringList r;
        for (const hostsim::CallRecord &c : lab->log().of(CallKind::Method))
            r << c.method;
        return r;
    }
    // Counts in the model, so it answers for the last `readDevices()`. The subtype matches as a
    // substring.
    int devicesOfSubType(const QString &subType)
    {
        TModelGuard g(core->ModelLock);
        int n = 0;
        for (const auto &d : *devices())
            n += d->ResourceSubType.contains(subType) ? 1 : 0;
        return n;
    }
    bool gotDevices()
    {
        TModelGuard g(core->ModelLock);
        return machine(kMachine)->GotDevices;
    }
    // The device of a kind as the host names it (its InstanceID).
    std::shared_ptr<THyperVDeviceItem> deviceOf(ResourceKind kind)
    {
        // The id comes from the host before `ModelLock` is taken, and the item is then looked up
        // in the model, so the devices must have been read first. The shared pointer keeps the
        // item alive after the guard is gone, but its fields still need the lock.
        const QString id = simInstanceId(kind);
        TModelGuard g(core->ModelLock);
        return devices()->ItemByInstanceID(id, true);
    }
    // Returns the core's result code unchanged, so a test can tell 0 (done), 4096 (a job was
    // started) and a refusal apart. A null parent stands for a resource that hangs on nothing,
    // such as a controller or an adapter.
    int add(const std::shared_ptr<THyperVDeviceItem> &parent, const QString &type, const QString &subType,
            const PropertyChangeList &values, const QString &cls, wmi::Object *job = nullptr)
    {
        wmi::Object out, j;
        const int r = core->CreateNewDeviceInt(wmi::Services(), host, kMachine, parent, type, subType, values, out, j, cls);
        if (job)
            *job = j;
        return r;
    }
};

PropertyChangeList values(std::initializer_list<std::pair<const char *, wmi::WmiValue>> entries)
{
    PropertyChangeList l;
    for (const auto &e : entries)
        l.AddObject(QLatin1String(e.first), e.second);
    return l;
}

} // namespace

// Each test builds its own `ChangeLab`, so no change or injected fault reaches the next one. The
// usual order is to read the devices, read the switch ports where an adapter is involved, clear
// the call log, act, then check the host and after that the model.
class DeviceChangesTest : public QObject {
    Q_OBJECT

private slots:
    void add_data()
    {
        QTest::addColumn<int>("parent"); // a Res, or -1 for none
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("subType");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<int>("kind"); // the host's kind of the new resource
        QTest::addColumn<QString>("property"); // one entry: name=value
        QTest::newRow("SCSI controller") << -1 << "6" << "Microsoft Synthetic SCSI Controller" << "" << int(ResourceKind::ScsiController) << "";
        // Position 0 of the SCSI controller holds the lab's own drive, the one the "position
        // taken" refusal runs into, so 1 is the lowest free one.
        QTest::newRow("disk drive at the lowest free position") << int(Scsi) << "22" << "Microsoft Synthetic Disk Drive" << ""
                                                                << int(ResourceKind::DiskDrive) << "Address=1";
        QTest::newRow("DVD drive") << int(Ide1) << "16" << "Microsoft Synthetic DVD Drive" << "" << int(ResourceKind::DvdDrive)
                                   << "Address=1";
        QTest::newRow("synthetic adapter") << -1 << "10" << "Microsoft Synthetic Ethernet Port" << kSynthetic
                                           << int(ResourceKind::SyntheticAdapter) << "ElementName=Network Adapter";
        QTest::newRow("emulated adapter") << -1 << "10" << "Microsoft Emulated Ethernet Port" << kEmulated
                                          << int(ResourceKind::EmulatedAdapter) << "ElementName=Legacy Network Adapter";
    }
    // Each kind: the host takes it (a job), and the device re-read lists one more of it.
    void add()
    {
        QFETCH(int, parent);
        QFETCH(QString, type);
        QFETCH(QString, subType);
        QFETCH(QString, cls);
        QFETCH(int, kind);
        QFETCH(QString, property);
        ChangeLab lab;
        QVERIFY(lab.readDevices());
        // Both counts are compared as differences, because the lab already holds resources of some
        // of these kinds.
        const int before = lab.simCount(ResourceKind(kind));
        const int listed = lab.devicesOfSubType(subType);
        std::shared_ptr<THyperVDeviceItem> parentItem;
        // `deviceOf()` takes only a kind and cannot choose between the two IDE controllers, so the
        // second is found by its Address, which on a controller is its own number and not a drive
        // position. Rows with -1 leave the parent null.
        if (parent == Scsi) {
            parentItem = lab.deviceOf(ResourceKind::ScsiController);
        } else if (parent == Ide1) {
            // the second IDE controller, which holds the DVD drive
            TModelGuard g(lab.core->ModelLock);
            for (const auto &d : *lab.devices())
                if (d->ResourceSubType.contains(QLatin1String("Emulated IDE")) && d->Address == QLatin1String("1"))
                    parentItem = d;
        }
        PropertyChangeList list;
        // Splits at the first equals sign: "ElementName=Network Adapter" gives the name
        // ElementName and the value "Network Adapter". The value goes in as text, so Address=1 is
        // sent as the string "1", while the refusal rows send a number.
        if (!property.isEmpty())
            list.AddObject(property.section(QLatin1Char('='), 0, 0), wmi::WmiValue(property.section(QLatin1Char('='), 1)));
        // Opened before the call, so that whatever the host reports during it is collected here.
        HostErrorScope errors;
        wmi::Object job;
        // 4096 is Hyper-V's answer for a request accepted and handed to a job, which is why a job
        // object must come back with it.
        QCOMPARE(lab.add(parentItem, type, subType, list, cls, &job), 4096);
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QVERIFY(!job.isNull());
        // The host is checked before the re-read and the model after it, so a failure shows which
        // side missed the new resource.
        QCOMPARE(lab.simCount(ResourceKind(kind)), before + 1);
        QVERIFY(lab.readDevices());
        QCOMPARE(lab.devicesOfSubType(subType), listed + 1);
    }

    // Media: a virtual hard disk in a new drive, an image in an empty DVD drive; each shows
    // its file as its Connection.
    void addMedia()
    {
        ChangeLab lab;
        {
            // The empty drives are put straight into the host's data, so the only additions the
            // core makes here are the media. The block ends the lock before `readDevices()`, which
            // has to reach the same host.
            std::lock_guard l(lab.sim->mutex());
            auto m = lab.sim->hyperV().machine(kMachine);
            QString scsi, ide1;
            for (const auto &r : m->resources) {
                if (r.kind == ResourceKind::ScsiController)
                    scsi = r.deviceId;
                if (r.kind == ResourceKind::IdeController && r.address == QLatin1String("1"))
                    ide1 = r.deviceId;
            }
            // Done after the loop, from copied ids, because adding a drive changes the list the
            // loop walks. The disk drive goes to SCSI position 5 and the DVD drive to position 1
            // of the second IDE controller, both apart from the lab's own drives.
            hostsim::addDrive(*m, scsi, 5, false);
            hostsim::addDrive(*m, ide1, 1, true);
        }
        QVERIFY(lab.readDevices());
        std::shared_ptr<THyperVDeviceItem> emptyDisk, emptyDvd;
        {
            TModelGuard g(lab.core->ModelLock);
            for (const auto &d : *lab.devices()) {
                // The id of a drive carries its position and then D, so the text \5\D finds the
                // drive at position 5; a medium's id has L in that place.
                if (d->InstanceID.text().contains(QLatin1String("\\5\\D")))
                    emptyDisk = d;
                if (d->ResourceSubType.contains(QLatin1String("DVD Drive")) && d->Address == QLatin1String("1"))
                    emptyDvd = d;
            }
        }
        QVERIFY(emptyDisk && emptyDvd);
        HostErrorScope errors;
        // Both media have resource type 21; the subtype alone tells a hard disk from an image.
        QCOMPARE(lab.add(emptyDisk, "21", "Microsoft Virtual Hard Disk", values({{"Connection", wmi::WmiValue("C:\\VMs\\New.vhdx")}}), {}), 4096);
        QCOMPARE(lab.add(emptyDvd, "21", "Microsoft Virtual CD/DVD Disk", values({{"Connection", wmi::WmiValue("C:\\ISO\\tools.iso")}}), {}), 4096);
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QVERIFY(lab.readDevices());
        QStringList connections;
        {
            TModelGuard g(lab.core->ModelLock);
            // The items found before the re-read still serve, as each new medium names its drive's
            // Path as its Parent.
            for (const auto &d : *lab.devices())
                if (d->Parent == emptyDisk->Path || d->Parent == emptyDvd->Path)
                    connections << d->Connection;
        }
        // Sorted because the order of the devices is not what is tested; the ISO path comes before
        // the VMs path.
        connections.sort();
        QCOMPARE(connections, (QStringList{"C:\\ISO\\tools.iso", "C:\\VMs\\New.vhdx"}));
    }

    // The code is a piece of text the reported message must contain. In Hyper-V's numbering 32773
    // is an invalid parameter and 32775 an invalid state; the last two rows expect words instead
    // of a number.
    void refusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("code");
        QTest::newRow("position taken") << "taken" << "code 32773";
        QTest::newRow("drive on a full IDE controller") << "full" << "code 32773";
        QTest::newRow("medium in a drive that is not a DVD drive") << "medium" << "code 32773";
        QTest::newRow("hot add of an IDE device") << "hot" << "code 32775";
        QTest::newRow("file the host does not have") << "nofile" << "code 32773";
        // The class string for this row carries a WHERE clause after the name; the whole of it
        // must be turned down as no resource class.
        QTest::newRow("unknown resource class") << "class" << "no resource class";
        QTest::newRow("a parent that does not exist") << "noparent" << "has no resource";
    }
    // Each refusal: the result is no success, the host is unchanged, the caller hears why.
    void refusals()
    {
        QFETCH(QString, what);
        QFETCH(QString, code);
        ChangeLab lab;
        QVERIFY(lab.readDevices());
        // State 2 is a running machine. It is set on the host after the devices were read, and the
        // lock is released before the add.
        if (what == QLatin1String("hot")) {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->hyperV().machine(kMachine)->enabledState = 2;
        }
        const QStringList before = lab.simResources();
        HostErrorScope errors;
        int result = 0;
        // Each row is wrong in one respect. "taken" asks for position 0, which the lab's drive
        // holds; "full" asks for 2, past an IDE controller's positions 0 and 1; "hot" asks for 1,
        // which exists, so its different code comes from the running state. "medium" uses an image
        // that does exist, in a hard disk drive.
        if (what == QLatin1String("taken"))
            result = lab.add(lab.deviceOf(ResourceKind::ScsiController), "22", "Microsoft Synthetic Disk Drive",
                             values({{"Address", wmi::WmiValue(0)}}), {});
        else if (what == QLatin1String("full") || what == QLatin1String("hot"))
            result = lab.add(lab.deviceOf(ResourceKind::IdeController), "22", "Microsoft Synthetic Disk Drive",
                             values({{"Address", wmi::WmiValue(what == QLatin1String("hot") ? 1 : 2)}}), {});
        else if (what == QLatin1String("medium"))
            result = lab.add(lab.deviceOf(ResourceKind::DiskDrive), "21", "Microsoft Virtual CD/DVD Disk",
                             values({{"Connection", wmi::WmiValue("C:\\ISO\\tools.iso")}}), {});
        else if (what == QLatin1String("nofile"))
            result = lab.add(lab.deviceOf(ResourceKind::DiskDrive), "21", "Microsoft Virtual Hard Disk",
                             values({{"Connection", wmi::WmiValue("C:\\VMs\\Nowhere.vhdx")}}), {});
        else if (what == QLatin1String("noparent")) {
            // An item made by hand that neither the model nor the host holds. Its id has the right
            // prefix and machine, so only the controller part leads nowhere.
            auto gone = std::make_shared<THyperVDeviceItem>();
            gone->InstanceID = QStringLiteral("Microsoft:") + kMachine + QStringLiteral("\\NO-SUCH-CONTROLLER");
            result = lab.add(gone, "22", "Microsoft Synthetic Disk Drive", values({{"Address", wmi::WmiValue(0)}}), {});
        } else
            result = lab.add(nullptr, "6", "Microsoft Synthetic SCSI Controller", {}, QStringLiteral("Msvm_X WHERE 1=1"));
        // 0 and 4096 are the two answers that mean accepted; everything else counts as a refusal.
        QVERIFY(result != 0 && result != 4096);
        QVERIFY(errors.Failed());
        QVERIFY2(errors.Error().Message().contains(code), qPrintable(errors.Error().Message()));
        QCOMPARE(lab.simResources(), before);
    }

    // A controller goes after what hangs on it (the disk before its drive, the drive before
    // the controller), and the machine reads its devices again.
    void removeDepthFirst()
    {
        ChangeLab lab;
        QVERIFY(lab.readDevices());
        // Cleared after the read, so the log holds only what the removal itself calls.
        lab.lab->log().clear();
        HostErrorScope errors;
        QVERIFY(lab.core->RemoveDeviceInt(wmi::Services(), lab.host, kMachine, lab.deviceOf(ResourceKind::ScsiController),
                                          {}, {}));
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QStringList removed;
        for (const hostsim::CallRecord &c : lab.lab->log().of(CallKind::Method))
            if (c.method == QLatin1String("RemoveVirtualSystemResources"))
                removed << c.params.filter(QStringLiteral("ResourceSettingData")).join(QString());
        // One call per resource: disk, drive, controller. A mismatch ends the test here, before
        // the list is indexed.
        QCOMPARE(removed.size(), 3);
        // The parameter is WMI path text, where each backslash of the id is doubled: \\0\\L is the
        // disk at position 0 and \\0\\D its drive. The third call needs no such check, since the
        // controller count below must be 0.
        QVERIFY2(removed[0].contains(QLatin1String("\\\\0\\\\L")), qPrintable(removed[0]));
        QVERIFY2(removed[1].contains(QLatin1String("\\\\0\\\\D")), qPrintable(removed[1]));
        QCOMPARE(lab.simCount(ResourceKind::ScsiController), 0);
        // With the flag down, the machine's device list counts as unread and has to be fetched
        // again.
        QVERIFY(!lab.gotDevices());
    }

    // A Parent cycle in the host's data (a controller whose Parent is its own drive) ends the
    // walk: each resource is removed once.
    void parentCycle()
    {
        ChangeLab lab;
        {
            std::lock_guard l(lab.sim->mutex());
            auto m = lab.sim->hyperV().machine(kMachine);
            QString scsi, drive;
            for (const auto &r : m->resources) {
                if (r.kind == ResourceKind::ScsiController)
                    scsi = r.deviceId;
                // Works only because the controller stands before its drive in the list: until it
                // is met, `scsi` is empty and no drive matches.
                if (r.kind == ResourceKind::DiskDrive && r.parentId == scsi)
                    drive = r.deviceId;
            }
            // The controller now hangs on the drive that hangs on it. Starting at the controller,
            // the walk meets the drive, then the disk and the controller again, and must not
            // follow the controller a second time.
            hostsim::findResource(*m, scsi)->parentId = drive;
        }
        QVERIFY(lab.readDevices());
        lab.lab->log().clear();
        lab.core->RemoveDeviceInt(wmi::Services(), lab.host, kMachine, lab.deviceOf(ResourceKind::ScsiController), {}, {});
        // The calls are counted, not the result: disk, drive and controller make three, and a
        // resource visited twice would make more.
        QCOMPARE(lab.methodNames().count(QStringLiteral("RemoveVirtualSystemResources")), 3);
    }

    void removeEach_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("cls");
        QTest::newRow("image") << int(ResourceKind::DvdMedium) << "";
        QTest::newRow("DVD drive") << int(ResourceKind::DvdDrive) << "";
        QTest::newRow("emulated adapter") << int(ResourceKind::EmulatedAdapter) << kEmulated;
        QTest::newRow("synthetic adapter on a port") << int(ResourceKind::SyntheticAdapter) << kSynthetic;
    }
    // Each goes from the host; a connected adapter's port goes after the adapter, on the
    // host and from the host's port list.
    void removeEach()
    {
        QFETCH(int, kind);
        QFETCH(QString, cls);
        ChangeLab lab;
        QVERIFY(lab.readDevices());
        // Fills the host's port list first; without it the last check, that the port has left that
        // list, would prove nothing.
        lab.host->UpdateNWSwitchPorts(wmi::Services());
        lab.lab->log().clear();
        QVERIFY(lab.core->RemoveDeviceInt(wmi::Services(), lab.host, kMachine, lab.deviceOf(ResourceKind(kind)), cls, {}));
        QCOMPARE(lab.simCount(ResourceKind(kind)), 0);
        const QStringList calls = lab.methodNames();
        const bool port = kind == int(ResourceKind::SyntheticAdapter);
        // Only the synthetic adapter is connected, so its row alone may delete a port; the other
        // rows check that no such call is made.
        QCOMPARE(calls.contains(QStringLiteral("DeleteSwitchPort")), port);
        if (port) {
            // The port may go only once the adapter is gone, or a refused removal would leave an
            // adapter pointing at a port that no longer exists.
            QVERIFY(calls.indexOf(QStringLiteral("RemoveVirtualSystemResources")) < calls.indexOf(QStringLiteral("DeleteSwitchPort")));
            std::lock_guard l(lab.sim->mutex());
            QVERIFY(!lab.sim->network().findPort(lab.portName));
            TModelGuard g(lab.core->ModelLock);
            QVERIFY(!lab.host->HyperVNWSwitchPortCollection->ItemByName(lab.portName));
        }
    }

    // A removal the host refuses keeps the adapter's port.
    void refusedRemovalKeepsThePort()
    {
        ChangeLab lab;
        QVERIFY(lab.readDevices());
        lab.host->UpdateNWSwitchPorts(wmi::Services());
        // 0x80041001 is WMI's general failure. The port list was read above, so the core knows the
        // port and keeps it because of the refusal, not for want of finding it.
        lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("RemoveVirtualSystemResources")), 0x80041001);
        HostErrorScope errors;
        QVERIFY(!lab.core->RemoveDeviceInt(wmi::Services(), lab.host, kMachine, lab.deviceOf(ResourceKind::SyntheticAdapter),
                                           kSynthetic, {}));
        QVERIFY(errors.Failed());
        std::lock_guard l(lab.sim->mutex());
        QVERIFY(lab.sim->network().findPort(lab.portName));
    }

    // Reconnected to another switch: a new port there leads to the machine, the old port is
    // gone, and the device re-read shows the new port; a refused change leaves the adapter
    // where it was and no new port behind.
    void reconnect_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("done") << false;
        QTest::newRow("refused") << true;
    }
    void reconnect()
    {
        QFETCH(bool, refused);
        ChangeLab lab;
        {
            std::lock_guard l(lab.sim->mutex());
            // The switch has a display name and an id: the connect call below is given the name,
            // while the host is searched by the id.
            lab.sim->network().addSwitch(QStringLiteral("Other LAN"), QStringLiteral("SW-OTHER"));
        }
        QVERIFY(lab.readDevices());
        lab.host->UpdateNWSwitchPorts(wmi::Services());
        const auto adapter = lab.deviceOf(ResourceKind::SyntheticAdapter);
        QString id;
        {
            TModelGuard g(lab.core->ModelLock);
            // Copied under the lock, as the id is needed after the re-read to find the adapter
            // again.
            id = adapter->InstanceID;
        }
        // The fault hits the change of the adapter itself, so the refused row also shows that a
        // port made for the new connection does not stay on the other switch.
        if (refused)
            lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("ModifyVirtualSystemResources")), 0x80041001);
        HostErrorScope errors;
        QCOMPARE(lab.core->ConnectNWCardInt(wmi::Services(), lab.host, kMachine, kSynthetic, id, QStringLiteral("Other LAN")),
                 !refused);
        QCOMPARE(errors.Failed(), refused);
        std::lock_guard l(lab.sim->mutex());
        const hostsim::VirtualSwitch *other = lab.sim->network().findSwitch(QStringLiteral("SW-OTHER"));
        // Refused, the other switch has 0 ports and the old port is still found; done, it has 1
        // and the old port is gone.
        QCOMPARE(other->ports.size(), size_t(refused ? 0 : 1));
        QCOMPARE(lab.sim->network().findPort(lab.portName) != nullptr, refused);
        if (refused)
            return;
        QCOMPARE(other->ports.front().target, kMachine);
        // Copied while the lock is held; the lock is then given up so that the re-read can reach
        // the host.
        const QString newPort = other->ports.front().name;
        lab.sim->mutex().unlock();
        QVERIFY(lab.readDevices());
        lab.sim->mutex().lock();
        TModelGuard g(lab.core->ModelLock);
        // Looked up afresh by id, so that the connection comes from the re-read. The port's name
        // is only part of that text, hence the substring test.
        QVERIFY2(lab.devices()->ItemByInstanceID(id, true)->Connection.contains(newPort),
                 qPrintable(lab.devices()->ItemByInstanceID(id, true)->Connection));
    }

    // An adapter connected to nothing: the disconnect goes through and deletes no port.
    void disconnectUnconnected()
    {
        ChangeLab lab;
        QVERIFY(lab.readDevices());
        lab.host->UpdateNWSwitchPorts(wmi::Services());
        QString id;
        {
            const auto adapter = lab.deviceOf(ResourceKind::EmulatedAdapter);
            TModelGuard g(lab.core->ModelLock);
            id = adapter->InstanceID;
        }
        lab.lab->log().clear();
        QVERIFY(lab.core->DisConnectNWCardInt(wmi::Services(), lab.host, kMachine, kEmulated, id));
        QVERIFY(!lab.methodNames().contains(QStringLiteral("DeleteSwitchPort")));
        // The adapter's settings are still written to the host, although there was no connection
        // to end.
        QVERIFY(lab.methodNames().contains(QStringLiteral("ModifyVirtualSystemResources")));
    }

    // The filter removal reads only the given machine's resources.
    void filterRemovalQueriesOneMachine()
    {
        ChangeLab lab;
        lab.lab->log().clear();
        // Runs without `readDevices()`, so the resources to remove have to come from the host's
        // own answers. The filter is in lower case, while the subtype is written elsewhere as
        // "Microsoft Virtual CD/DVD Disk", so the match must ignore case.
        lab.core->RemoveDeviceFromSetingsDataInt(wmi::Services(), lab.host, kMachine,
                                                 QStringLiteral("\"ResourceSubType=microsoft virtual cd/dvd disk\""), false);
        QCOMPARE(lab.simCount(ResourceKind::DvdMedium), 0);
        // A query on this class passes only if it is narrowed by InstanceID or Parent; one without
        // either would read the resources of every machine, and its text becomes the failure
        // message.
        for (const QString &q : lab.lab->log().texts(CallKind::Query))
            if (q.contains(QLatin1String("Msvm_ResourceAllocationSettingData")) && !q.contains(QLatin1String("InstanceID")) &&
                !q.contains(QLatin1String("Parent")))
                QFAIL(qPrintable(q));
        std::lock_guard l(lab.sim->mutex());
        int otherMedia = 0;
        for (const auto &r : lab.sim->hyperV().machine(kOther)->resources)
            otherMedia += r.kind == ResourceKind::HardDisk ? 1 : 0;
        // The other machine still has its one hard disk.
        QCOMPARE(otherMedia, 1);
    }
};

CORVANA_TEST(DeviceChangesTest)
#include "tst_DeviceChanges.moc"
