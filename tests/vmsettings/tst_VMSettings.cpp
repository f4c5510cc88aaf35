// The machine settings dialog on a small lab machine, stopped and running: the tree of its
// real devices, what each page shows, and the changes applied through the dialog as the
// simulated host then holds them.
#include "tree/TreeFixture.h"
#include "support/TestRegistry.h"

#include "console/dialogs/VMSettingsF.h"
#include "console/main/RemoteBrowse.h"
#include "filebrowser/FrmMain.h"
#include "core/devices/HyperVDeviceItem.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "platform/hostsim/MachineResources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

using namespace treetest;

namespace {

// The machine most tests open. Its enabledState 3 below is what the tests treat as stopped and 2
// as running, as setRunning and the running tests do.
const QString kOff = QStringLiteral("D0000000-0000-0000-0000-000000000003");
const QString kRun = QStringLiteral("D0000000-0000-0000-0000-000000000002");
// The ids repeat kOff and kRun as text, so a change has to be made in both places. Tests rely on
// "Build" and "nightly" as the name and notes the dialog first shows.
const char *const kMachines = R"([
  { "name": "D0000000-0000-0000-0000-000000000003", "elementName": "Build", "enabledState": 3, "notes": "nightly" },
  { "name": "D0000000-0000-0000-0000-000000000002", "elementName": "Web", "enabledState": 2 }
])";

// One device as the reader would store it; the parent is named by its path.
struct Dev {
    // Last part of both the InstanceID and the path that setDevices builds. Rows name their parent
    // with it and nodeOf finds a tree node by it.
    QString id;
    // Goes into ResourceType. Both adapters share 10 and both images share 21, so the type alone
    // does not tell a synthetic adapter from a legacy one, or a hard disk image from an ISO;
    // subType does.
    int type;
    QString subType;
    QString caption;
    QString parent; // the parent's id
    // Its meaning depends on the kind: the controller's number for IDE, the position on the
    // controller for a drive, and the MAC address without dashes for an adapter.
    QString address;
    // The image's file for a medium, or the path of a switch port for an adapter. Left empty it
    // means an adapter that is not connected.
    QString connection;
    QString elementName;
    // Held as the text "True" or "False", not as a bool. The default lets rows leave it out; it
    // has to stay the last member for that, because the rows are filled by position.
    QString staticMac = QStringLiteral("False");
};

// The backslash before the id is doubled here, as it is escaped inside a quoted WMI key, while
// setDevices writes a single one into InstanceID. For "ide0" the path ends in 0003\\ide0" and the
// InstanceID in 0003\ide0. Path and Parent are both made here, so a child's parent text equals its
// parent's path exactly.
QString pathOf(const QString &machine, const QString &id)
{
    return QStringLiteral("\\\\HV\\root\\virtualization:Msvm_ResourceAllocationSettingData.InstanceID=\"Microsoft:") +
           machine + QStringLiteral("\\\\") + id + QLatin1Char('"');
}

// The switch is named by its Name, such as "SW-DVD", not by the "DVD-Net" that the user sees. The
// tests expect "DVD-Net" in the tree, so the dialog has to get from the port's SystemName to the
// switch's ElementName.
QString portOf(const QString &switchName)
{
    return QStringLiteral("\\\\HV\\root\\virtualization:Msvm_SwitchPort.CreationClassName=\"Msvm_SwitchPort\","
                          "Name=\"port-1\",SystemCreationClassName=\"Msvm_VirtualSwitch\",SystemName=\"") +
           switchName + QLatin1Char('"');
}

// Every device kind: two IDE controllers (a disk and a DVD drive with an image under a
// folder called "Virtual Hard Disks"), a SCSI controller with a disk at 3, a synthetic
// adapter on "DVD-Net" and a legacy adapter connected to nothing.
std::vector<Dev> everyKind()
{
    // The order matters to other code: ideOnly keeps the first six rows, and screenshot changes
    // row 3, the image of the IDE disk. Add new devices at the end.
    return {
        {"ide0", 5, "Microsoft Emulated IDE Controller", "IDE Controller", {}, "0", {}, "IDE Controller 0"},
        {"ide1", 5, "Microsoft Emulated IDE Controller", "IDE Controller", {}, "1", {}, "IDE Controller 1"},
        {"disk0", 22, "Microsoft Synthetic Disk Drive", "Hard Drive", "ide0", "0", {}, "Hard Drive"},
        {"vhd0", 21, "Microsoft Virtual Hard Disk", "Hard Disk Image", "disk0", {}, "D:\\VMs\\build.vhd",
         "Hard Disk Image"},
        {"dvd1", 16, "Microsoft Synthetic DVD Drive", "DVD Drive", "ide1", "0", {}, "DVD Drive"},
        {"iso1", 21, "Microsoft Virtual CD/DVD Disk", "ISO Disk Image", "dvd1", {},
         "D:\\Virtual Hard Disks\\setup.iso", "ISO Disk Image"},
        {"scsi", 6, "Microsoft Synthetic SCSI Controller", "SCSI Controller", {}, {}, {}, "SCSI Controller"},
        {"disk3", 22, "Microsoft Synthetic Disk Drive", "Hard Drive", "scsi", "3", {}, "Hard Drive"},
        {"nic", 10, "Microsoft Synthetic Ethernet Port", "Network Adapter", {}, "0A0B0C0D0E0F", portOf("SW-DVD"),
         "Network Adapter", "True"},
        {"legacy", 10, "Microsoft Emulated Ethernet Port", "Legacy Network Adapter", {}, {}, {},
         "Legacy Network Adapter"},
    };
}

// Only the IDE part: no SCSI controller, no adapter.
std::vector<Dev> ideOnly()
{
    std::vector<Dev> all = everyKind();
    // Keeps ide0, ide1, disk0, vhd0, dvd1 and iso1, so each IDE controller still has one drive
    // with its medium.
    all.resize(6);
    return all;
}

// Joins the simulated host, the model that the application keeps of it, and one open dialog.
// setDevices writes to the model only, so a test that uses it can show devices which the simulated
// host does not have. Machine settings such as memory or the name are checked on the host through
// sm().
struct SettingsLab : Fixture {
    // The tests reach into the host's state while the application calls it too, so its data is
    // read and written under sim->mutex().
    std::shared_ptr<hostsim::Host> sim;
    std::shared_ptr<THyperVServerItem> host;
    // A dialog can delete itself, for example when its machine is gone. The QPointer then turns
    // null, and the destructor does not delete it a second time.
    QPointer<TVMSettings> dialog;

    // A host of the 2012 R2 generation, or (v2 False) of the 2008 R2 one.
    explicit SettingsLab(bool v2 = true)
    {
        sim = simHost(QStringLiteral("HV"), kMachines, v2 ? QStringLiteral("6.3.9600") : QStringLiteral("6.1.7601"));
        host = registerHost(QStringLiteral("HV"));
        expand(host);
        // Held to the end of the constructor, since both switches are added to the shared model.
        // They are entered by hand here; HostDevicesLab gives the simulated network switches of
        // the same names, so that both sides agree.
        TModelGuard g(core().ModelLock);
        auto sw = host->HyperVNWSwitchCollection->Add();
        sw->Name = QStringLiteral("SW-DVD");
        sw->ElementName = QStringLiteral("DVD-Net");
        auto other = host->HyperVNWSwitchCollection->Add();
        other->Name = QStringLiteral("SW-LAN");
        other->ElementName = QStringLiteral("LAN");
    }
    ~SettingsLab()
    {
        // Done in the destructor's body, which runs before the members and the Fixture base are
        // destroyed, so the dialog goes while the form and the core it was built on still exist.
        if (dialog)
            delete dialog.data();
    }
    MachineKey key(const QString &name) const { return {host->InstanceGUID, name}; }
    // The machine's devices in the model, as a read of the host would leave them.
    void setDevices(const QString &name, const std::vector<Dev> &devices)
    {
        const auto m = machine(name);
        TModelGuard g(core().ModelLock);
        // Lets a test call this again for the same machine and get only the new list, not both.
        m->HyperVDeviceCollection->Clear();
        for (const Dev &d : devices) {
            auto item = m->HyperVDeviceCollection->Add();
            // The same text that nodeOf puts together, with one backslash. If the two forms
            // differ, nodeOf finds no node.
            item->InstanceID = QStringLiteral("Microsoft:") + name + QLatin1Char('\\') + d.id;
            item->ResourceType = d.type;
            item->ResourceSubType = d.subType;
            item->Caption = d.caption;
            item->Description = d.caption;
            item->ElementName = d.elementName;
            item->Address = d.address;
            item->Connection = d.connection;
            item->StaticMacAddress = d.staticMac;
            item->Path = pathOf(name, d.id);
            // A device at the top level carries the word "NULL" as its parent, not an empty
            // string.
            item->Parent = d.parent.isEmpty() ? QStringLiteral("NULL") : pathOf(name, d.parent);
        }
        // Set under the same guard as the list, so code that takes the model lock never sees the
        // flag together with a half-filled list.
        m->GotDevices = true;
    }
    TVMSettings &open(const QString &name)
    {
        // The form is the dialog's parent as well, so a dialog that is no longer tracked here
        // still belongs to it. Calling open() again replaces the pointer without closing the
        // earlier dialog. The returned reference is good only while the dialog lives; tests that
        // let it close keep a QPointer of their own.
        dialog = new TVMSettings(*form, key(name), form.get());
        dialog->show();
        dialog->FormShow();
        return *dialog;
    }
    static QStringList topTexts(const TVMSettings &d)
    {
        QStringList out;
        for (int i = 0; i < d.DevTree->topLevelItemCount(); ++i)
            out << d.DevTree->topLevelItem(i)->text(0);
        return out;
    }
    // Looks the node up by the device's InstanceID, not by its text, since texts repeat: two disks
    // can both begin with "Hard Drive:".
    static QTreeWidgetItem *nodeOf(const TVMSettings &d, const QString &name, const QString &id)
    {
        return d.FindDataInTree(QStringLiteral("Microsoft:") + name + QLatin1Char('\\') + id);
    }
    static void selectTop(TVMSettings &d, const QString &text)
    {
        // The loop does not stop at a match, so of several nodes with the same text the last one
        // ends up selected. With no match the selection stays as it was, without any failure.
        for (int i = 0; i < d.DevTree->topLevelItemCount(); ++i)
            if (d.DevTree->topLevelItem(i)->text(0) == text)
                d.DevTree->setCurrentItem(d.DevTree->topLevelItem(i));
    }
    std::shared_ptr<hostsim::VirtualMachine> sm(const QString &name) const { return simMachine(*sim, name); }
    // Gives one entry for each logged call of this method since the log was last cleared. The
    // entries are all the same text, so callers look at the size or at emptiness.
    QStringList calls(const QString &method) const
    {
        QStringList out;
        for (const hostsim::CallRecord &r : lab->log().of(hostsim::CallKind::Method))
            if (r.method == method)
                out << r.method;
        return out;
    }
};


// Must equal the name in the JSON of the constructor below. The machine does not exist in
// kMachines; HostDevicesLab adds it.
const QString kLab = QStringLiteral("D0000000-0000-0000-0000-0000000000A1");
using hostsim::ResourceKind;

// A machine whose devices the dialog reads from the simulated host: a disk on IDE 0, a SCSI
// controller with a disk, a DVD drive with an image, a synthetic adapter on "DVD-Net" and a
// legacy adapter connected to nothing. The host has the switches "DVD-Net" and "LAN".
struct HostDevicesLab : SettingsLab {
    // Name of the switch port the synthetic adapter starts on. The tests compare against it to see
    // whether a change kept the port, or removed it from the network.
    QString nicPort;

    // Fills the simulated host first, then has the model read the machine and the switch ports,
    // and last installs the hook that reads the devices. The hook has to be there before open(),
    // because the dialog's first tree already comes from such a read.
    explicit HostDevicesLab(bool staticMac = false, bool v2 = true) : SettingsLab(v2)
    {
        // The first disk lands on IDE 0 and the second on the SCSI controller, the image in a DVD
        // drive on IDE 1. The JSON names only the legacy adapter; the synthetic one is added
        // below, because it needs its port first.
        addMachines(*sim, R"([{ "name": "D0000000-0000-0000-0000-0000000000A1", "elementName": "Lab",
            "enabledState": 3, "disks": ["C:\\VMs\\a.vhd", "C:\\VMs\\b.vhd"], "media": ["C:\\ISO\\x.iso"],
            "devices": { "legacyAdapters": 1 } }])");
        {
            // The lock ends with this block, before the reads of the host further down.
            std::lock_guard l(sim->mutex());
            hostsim::NetworkStore &net = sim->network();
            net.addSwitch(QStringLiteral("DVD-Net"), QStringLiteral("SW-DVD"));
            net.addSwitch(QStringLiteral("LAN"), QStringLiteral("SW-LAN"));
            // The port is made before the adapter, which stores the port's name as its connection.
            // It leads to kLab, the same target that the test of a moved adapter expects on the
            // new port.
            nicPort = net.addPort(*net.findSwitch(QStringLiteral("SW-DVD")), hostsim::SwitchPort::Link::Machine, kLab, QStringLiteral("Lab")).name;
            hostsim::VirtualMachine &m = *sim->hyperV().machine(kLab);
            const QString nic = hostsim::addAdapter(m, true, nicPort);
            // Only the "dynamic" change asks for this, so that there is a static address to switch
            // off. The flag and the address are set together.
            if (staticMac) {
                hostsim::findResource(m, nic)->staticMacAddress = true;
                hostsim::findResource(m, nic)->address = QStringLiteral("0A0B0C0D0E0F");
            }
            sim->files().makeFolder(QStringLiteral("C:\\VMs"));
            sim->files().makeFolder(QStringLiteral("C:\\ISO"));
            // new.vhd, and tools.iso below, are on the host but attached to nothing: they are what
            // the tests attach. A file left out here, such as missing.vhd, is one the host
            // refuses.
            for (const char *file : {"C:\\VMs\\a.vhd", "C:\\VMs\\b.vhd", "C:\\VMs\\new.vhd"})
                sim->files().addFile(QLatin1String(file), 1 << 20);
            hostsim::StoredDrive cd;
            cd.name = QStringLiteral("E:");
            // 5 is the Windows drive type of a CD or DVD drive. This is the one drive that the DVD
            // page lists for "host drive".
            cd.driveType = 5;
            sim->files().addDrive(cd);
            for (const char *file : {"C:\\ISO\\x.iso", "C:\\ISO\\tools.iso"})
                sim->files().addFile(QLatin1String(file), 1 << 20);
        }
        // The base constructor ran before this machine was on the host, so this read is what
        // brings it into the model. Without it there would be no item for the dialog to open on.
        core().GetVMSummaryInformationInt(wmi::Services(), QString(), host, QStringLiteral("3"),
                                          QString::fromLatin1(TCorvana::AllMachinesRequestedInfo), nullptr);
        // The adapter's port is newer than the base constructor too. The model's switches need
        // their ports so that the adapter can be shown as connected to "DVD-Net".
        host->UpdateNWSwitchPorts(wmi::Services());
        // The devices are read from the host, each read a moment after the one before.
        treeCore().duringDeviceRead = [this] {
            clock->advanceMs(1);
            // The qualified name calls TCorvana's own reader, past any override in the test's
            // core. The reader therefore runs for real against the simulated host.
            core().TCorvana::GetVirtualMachineRecourcesInt(wmi::Services(), kLab, host, nullptr);
            // Looked at on each read, so a test can set it after the dialog is open and affect
            // only the reads that follow.
            if (afterDeviceRead)
                afterDeviceRead();
        };
    }
    // Runs right after a device read, still inside the hook. Empty unless a test sets it.
    std::function<void()> afterDeviceRead;

    // Returns a copy taken under the lock. Callers can walk it without holding the lock, but it
    // does not follow later changes: fetch it again after each click.
    std::vector<hostsim::VirtualResource> resources() const
    {
        std::lock_guard l(sim->mutex());
        return sim->hyperV().machine(kLab)->resources;
    }
    // Keeps the host's order, so back() of the result is the device added last. deviceChanges
    // relies on that to find the new one.
    std::vector<hostsim::VirtualResource> resourcesOf(ResourceKind kind) const
    {
        std::vector<hostsim::VirtualResource> r;
        for (const hostsim::VirtualResource &x : resources())
            if (x.kind == kind)
                r.push_back(x);
        return r;
    }
    int count(ResourceKind kind) const { return int(resourcesOf(kind).size()); }
    // Takes the host's lock itself. The resource is passed in as a copy, so it may already be gone
    // from the machine.
    QString idOf(const hostsim::VirtualResource &r) const
    {
        std::lock_guard l(sim->mutex());
        return hostsim::resourceInstanceId(*sim->hyperV().machine(kLab), r);
    }
    // Needs at least one resource of the kind, as front() of an empty list is undefined. That is
    // why deviceChanges saves the ids it wants before it removes anything. Of the two IDE
    // controllers it gives the first.
    QString idOf(ResourceKind kind) const { return idOf(resourcesOf(kind).front()); }
    // The children of a resource on the host.
    std::vector<hostsim::VirtualResource> below(const hostsim::VirtualResource &parent) const
    {
        std::vector<hostsim::VirtualResource> r;
        for (const hostsim::VirtualResource &x : resources())
            if (x.parentId == parent.deviceId)
                r.push_back(x);
        return r;
    }
    // "position=file" of each disk drive below the controller on the host.
    QStringList disksOn(ResourceKind controllerKind) const
    {
        // Looks at the first controller of the kind only, which for IDE is IDE 0. A disk on
        // position 0 gives "0=C:\VMs\a.vhd", and a drive without a medium would give "0=", so a
        // lost medium shows up in the comparison.
        QStringList r;
        const hostsim::VirtualResource controller = resourcesOf(controllerKind).front();
        for (const hostsim::VirtualResource &drive : below(controller)) {
            if (drive.kind != ResourceKind::DiskDrive)
                continue;
            QStringList media;
            for (const hostsim::VirtualResource &medium : below(drive))
                media << medium.connection.join(QLatin1Char('|'));
            r << drive.address + QLatin1Char('=') + media.join(QLatin1Char(','));
        }
        // Sorted as text, so the result does not depend on the order in which drives were
        // attached. Position 10 would come before 2; the tests stay at 0 and 1.
        r.sort();
        return r;
    }
    // Asks the host for the id and the tree for the node, so it finds a node only if the dialog
    // has already read that device.
    QTreeWidgetItem *node(ResourceKind kind) const { return dialog->FindDataInTree(idOf(kind)); }
    // Empty when nothing is selected, which then fails the comparison with a real id instead of
    // crashing.
    QString selectedId() const
    {
        const QList<QTreeWidgetItem *> s = dialog->DevTree->selectedItems();
        return s.isEmpty() ? QString() : s.first()->data(0, TVMSettings::InstanceRole).toString();
    }
    QString selectedText() const
    {
        const QList<QTreeWidgetItem *> s = dialog->DevTree->selectedItems();
        return s.isEmpty() ? QString() : s.first()->text(0);
    }
    // Sets the state on both sides: the dialog judges by the model, while the simulated host
    // decides by its own state which calls it accepts. Changing one alone would let them disagree.
    void setRunning()
    {
        {
            std::lock_guard l(sim->mutex());
            sim->hyperV().machine(kLab)->enabledState = 2;
        }
        core().updateMachine(key(kLab), [](TVirtualMachineItem &m) { m.SetEnabledState(2); });
    }
    // Returns a copy, or nothing once the port has been deleted. Tests use the empty result as
    // proof that a port is gone.
    std::optional<hostsim::SwitchPort> port(const QString &name) const
    {
        std::lock_guard l(sim->mutex());
        if (const hostsim::SwitchPort *p = sim->network().findPort(name))
            return *p;
        return std::nullopt;
    }
    // Gives the name the user sees, such as "LAN". Empty if no switch has the port.
    QString switchOfPort(const QString &name) const
    {
        std::lock_guard l(sim->mutex());
        const hostsim::VirtualSwitch *s = sim->network().switchOfPort(name);
        return s ? s->elementName : QString();
    }
};
// The rows of the device changes on a host of one generation.
void deviceChangeRows(bool v2)
{
    const QStringList none;
    // Puts the generation into the row's name, so the same change has two distinct rows, and fills
    // the first column. Each row below therefore adds only the change and the questions. The
    // reference return type is needed: without it the lambda would return a copy of the row, and
    // the values added afterwards would be lost.
    const auto newRow = [v2](const char *name) -> QTestData & {
        return QTest::addRow("%s, %s", v2 ? "2012 R2" : "2008 R2", name) << v2;
    };
    newRow("SCSI controller added") << "scsi" << none;
    newRow("network adapter added") << "nic" << none;
    newRow("legacy network adapter added") << "legacy" << none;
    // The last column is the complete list of messages the change may cause, compared at the end
    // of deviceChanges. For a removal that is the question asked; for the other changes nothing at
    // all may appear.
    newRow("SCSI controller removed") << "remove scsi" << QStringList{"Remove Controller?"};
    newRow("IDE controller never removed") << "remove ide" << none;
    newRow("disk added on a free position") << "new disk" << none;
    newRow("disk moved to another position") << "move disk" << none;
    // deviceChanges starts the machine for every name that ends in "running", and picks its branch
    // by the start of some names. Keep both parts when adding rows.
    newRow("disk added to the SCSI controller, running") << "new scsi disk running" << none;
    newRow("ISO inserted, stopped") << "iso" << none;
    newRow("None, stopped") << "no medium" << none;
    newRow("host drive inserted, stopped") << "host drive" << none;
    newRow("host drive inserted, running") << "host drive running" << none;
    newRow("ISO inserted, running") << "iso running" << none;
    newRow("None, running") << "no medium running" << none;
    newRow("DVD drive removed")
        << "remove dvd" << QStringList{"Remove disk from machine (the diskfile is not deleted)?"};
    newRow("adapter moved to another switch") << "move nic" << none;
    newRow("adapter moved, running") << "move nic running" << none;
    newRow("adapter renamed on its switch") << "rename nic" << none;
    newRow("adapter not connected") << "disconnect nic" << none;
    newRow("static MAC") << "static" << none;
    newRow("dynamic MAC") << "dynamic" << none;
    newRow("adapter removed") << "remove nic" << QStringList{"Remove network?"};
    newRow("legacy adapter removed") << "remove legacy" << QStringList{"Remove network?"};
}

} // namespace

// Qt Test calls the slot ending in _data first and then the test once per row. Each test builds
// its own lab, so neither a row nor a test depends on what an earlier one changed.
class TstVMSettings : public QObject {
    Q_OBJECT
private slots:
    // The six fixed nodes come first; one node follows per SCSI controller and per adapter,
    // the drives below their controllers with their media in their text.
    void tree_data()
    {
        QTest::addColumn<bool>("every");
        QTest::addColumn<QStringList>("top");
        const QStringList fixed{"Add Hardware", "Bios", "Memory", "Processor", "IDE Controller 0", "IDE Controller 1"};
        QTest::newRow("no SCSI, no adapter") << false << fixed;
        // Adds to the fixed nodes one per remaining top-level device, in the order of everyKind.
        // The adapters' second line names the switch, or says that there is none.
        QTest::newRow("every kind") << true
                                    << fixed + QStringList{"SCSI Controller", "Network Adapter:\nConnected to: DVD-Net",
                                                           "Legacy Network Adapter:\nNot Connected"};
    }
    void tree()
    {
        QFETCH(bool, every);
        QFETCH(QStringList, top);
        SettingsLab f;
        f.setDevices(kOff, every ? everyKind() : ideOnly());
        TVMSettings &d = f.open(kOff);
        QCOMPARE(SettingsLab::topTexts(d), top);
        QCOMPARE(d.headerPanel->text(), QStringLiteral("Build"));
        // Nodes 4 and 5 are the two IDE controllers, after the four fixed pages. There is one
        // child although everyKind puts both a drive and an image there: the image has no node of
        // its own and becomes the second line of its drive's text.
        QCOMPARE(d.DevTree->topLevelItem(4)->childCount(), 1);
        QCOMPARE(d.DevTree->topLevelItem(4)->child(0)->text(0), QStringLiteral("Hard Drive:\nD:\\VMs\\build.vhd"));
        QCOMPARE(d.DevTree->topLevelItem(5)->child(0)->text(0),
                 QStringLiteral("DVD Drive:\nD:\\Virtual Hard Disks\\setup.iso"));
        // A rebuild leaves the same nodes.
        d.ClearDeviceTree();
        d.UpdateDeviceTree();
        QCOMPARE(SettingsLab::topTexts(d), top);
    }

    // The page follows the device's kind, not its node's text.
    void pageByKind_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("page");
        QTest::newRow("IDE controller") << "ide0" << int(TVMSettings::IDEController_SH);
        QTest::newRow("SCSI controller") << "scsi" << int(TVMSettings::IDEController_SH);
        QTest::newRow("disk") << "disk0" << int(TVMSettings::Disk_SH);
        // This drive's text is "DVD Drive:" followed by D:\Virtual Hard Disks\setup.iso. Choosing
        // the page by a search for "Hard Disk" in the text would open the disk page.
        QTest::newRow("image under \"Virtual Hard Disks\"") << "dvd1" << int(TVMSettings::DVD_SH);
        // Here the text holds "DVD" through the name of the switch, so a search in the text could
        // end on the DVD page.
        QTest::newRow("adapter on \"DVD-Net\"") << "nic" << int(TVMSettings::NetWAdapt_SH);
        QTest::newRow("legacy adapter") << "legacy" << int(TVMSettings::LegNetworkAdapt_SH);
    }
    void pageByKind()
    {
        QFETCH(QString, device);
        QFETCH(int, page);
        SettingsLab f;
        f.setDevices(kOff, everyKind());
        TVMSettings &d = f.open(kOff);
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, device));
        QCOMPARE(int(d.CurrentPage()), page);
    }

    // What the pages show of the devices and of the machine.
    void pageValues()
    {
        SettingsLab f;
        {
            const auto m = f.sim->hyperV().machine(kOff);
            std::lock_guard l(f.sim->mutex());
            // The host counts reservation and limit in thousandths of a percent, the page in
            // percent: 10000 / 1000 is shown as 10 and 50000 as 50. The weight has no such factor
            // and is shown as 200. The values are set before the dialog opens, as it reads them
            // from the host.
            m->processorReservation = 10000;
            m->processorLimit = 50000;
            m->processorWeight = 200;
            m->processors = 2;
        }
        f.setDevices(kOff, everyKind());
        TVMSettings &d = f.open(kOff);
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "nic"));
        // adapterPages[0] is the page of the synthetic adapter and [1] that of the legacy one. The
        // stored address has no dashes; the page adds them.
        QCOMPARE(d.adapterPages[0].mac->text(), QStringLiteral("0A-0B-0C-0D-0E-0F"));
        QVERIFY(d.adapterPages[0].staticMac->isChecked());
        QCOMPARE(d.adapterPages[0].sw->currentText(), QStringLiteral("DVD-Net"));
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "legacy"));
        // The legacy adapter has no address stored, which is shown as zeros. As its address is not
        // static, the field cannot be edited.
        QCOMPARE(d.adapterPages[1].mac->text(), QStringLiteral("00-00-00-00-00-00"));
        QCOMPARE(d.adapterPages[1].sw->currentText(), QStringLiteral("Not connected"));
        QVERIFY(!d.adapterPages[1].mac->isEnabled());
        // IDE 0 has one free position; the selected drive keeps its own listed and selected.
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "disk0"));
        QCOMPARE(d.CurrentPage(), TVMSettings::Disk_SH);
        QCOMPARE(d.VHDFileName->text(), QStringLiteral("D:\\VMs\\build.vhd"));
        QCOMPARE(d.AdressCB->currentText(), QStringLiteral("0"));
        // An IDE controller has two positions. Position 1 is free and 0 belongs to this very
        // drive, which gives two entries; any other drive's position would be left out.
        QCOMPARE(d.AdressCB->count(), 2);
        // A SCSI controller offers 0 to 63 less what is taken.
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "scsi"));
        // The second argument is empty, so no drive's own position is kept in the list. Of the 64
        // positions only 3 is taken, by disk3, which leaves 63.
        d.SetController(QStringLiteral("Microsoft:") + kOff + QStringLiteral("\\scsi"), QString());
        QCOMPARE(d.AdressCB->count(), 63);
        QCOMPARE(d.AdressCB->findText(QStringLiteral("3")), -1);
        // The emulated IDE controllers are never offered for removal.
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "ide0"));
        QVERIFY(!d.RemController->isEnabled());
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "scsi"));
        QVERIFY(d.RemController->isEnabled());
        SettingsLab::selectTop(d, QStringLiteral("Processor"));
        QCOMPARE(d.nrprocessors_ed->value(), 2);
        QCOMPARE(d.CPUres_Ed->text(), QStringLiteral("10"));
        QCOMPARE(d.CPULimit_ED->text(), QStringLiteral("50"));
        QCOMPARE(d.CPUWight_Ed->text(), QStringLiteral("200"));
        SettingsLab::selectTop(d, QStringLiteral("Bios"));
        QCOMPARE(d.ElementName->text(), QStringLiteral("Build"));
        QCOMPARE(d.NotesMemo->toPlainText(), QStringLiteral("nightly"));
    }

    void diskInformation()
    {
        SettingsLab f;
        {
            std::lock_guard l(f.sim->mutex());
            // The size is 10 * 1024^3 = 10737418240 bytes, which the page shows as "10 GB". The
            // file has to exist on the simulated host, since the information comes from there.
            f.sim->files().makeFolder(QStringLiteral("C:\\VMs"));
            f.sim->files().addFile(QStringLiteral("C:\\VMs\\ten.vhd"), 10737418240ull,
                                   hostsim::VirtualDisk{hostsim::VirtualDisk::Vhd, hostsim::VirtualDisk::Fixed, 10737418240ull, {}});
        }
        f.setDevices(kOff, ideOnly());
        TVMSettings &d = f.open(kOff);
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "disk0"));
        // The file named in the edit is the one looked up, not the one the device has: the
        // selected drive still holds D:\VMs\build.vhd in the model.
        d.VHDFileName->setText(QStringLiteral("C:\\VMs\\ten.vhd"));
        d.VHDInfoClick();
        QVERIFY2(d.VHDInfoMemo->toPlainText().contains(QStringLiteral("FileSize=10 GB")),
                 qPrintable(d.VHDInfoMemo->toPlainText()));
        QVERIFY(!d.VHDInfoMemo->toPlainText().contains(QStringLiteral("InSavedState")));
    }

    // Each change through the dialog, then on the host.
    void changes_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("change");
        // Each change runs against both generations of host, and has to give the same result on
        // both.
        for (const bool v2 : {false, true}) {
            const char *generation = v2 ? "2012 R2" : "2008 R2";
            QTest::addRow("%s, memory, dynamic memory off", generation) << v2 << "memory";
            QTest::addRow("%s, memory, dynamic memory on", generation) << v2 << "dynamic";
            QTest::addRow("%s, processors, reserve 10", generation) << v2 << "processors";
            QTest::addRow("%s, boot order", generation) << v2 << "boot";
            QTest::addRow("%s, name and notes", generation) << v2 << "name";
        }
    }
    void changes()
    {
        QFETCH(bool, v2);
        QFETCH(QString, change);
        SettingsLab f(v2);
        f.setDevices(kOff, ideOnly());
        TVMSettings &d = f.open(kOff);
        if (change == QLatin1String("memory") || change == QLatin1String("dynamic")) {
            SettingsLab::selectTop(d, QStringLiteral("Memory"));
            // Startup, minimum and maximum are all given in both rows; only the check box differs.
            // With dynamic memory on, the minimum of 1024 reaches the host. With it off, the
            // minimum follows the startup value, 2048, and the edit shows that after "Apply", as
            // the last comparison checks.
            d.StartupRAM_Ed->setValue(2048);
            d.EnableDynMem_CH->setChecked(change == QLatin1String("dynamic"));
            d.MinRam_Ed->setValue(1024);
            d.MaxRam_Ed->setValue(4096);
            d.memoryApplyButton->click();
            const auto m = f.sm(kOff);
            QCOMPARE(m->memoryMb, quint64(2048));
            QCOMPARE(m->dynamicMemory, change == QLatin1String("dynamic"));
            QCOMPARE(m->memoryMinMb, change == QLatin1String("dynamic") ? quint64(1024) : quint64(2048));
            QCOMPARE(d.MinRam_Ed->value(), change == QLatin1String("dynamic") ? 1024 : 2048);
        } else if (change == QLatin1String("processors")) {
            SettingsLab::selectTop(d, QStringLiteral("Processor"));
            d.nrprocessors_ed->setValue(4);
            // Percent again: 10 is sent as 10000. The emptied limit is left out of the change, so
            // the host keeps its 100000, which is the full 100 percent.
            d.CPUres_Ed->setText(QStringLiteral("10"));
            d.CPULimit_ED->clear(); // not sent
            d.CPUWight_Ed->setText(QStringLiteral("300"));
            d.processorApplyButton->click();
            const auto m = f.sm(kOff);
            QCOMPARE(m->processors, quint16(4));
            QCOMPARE(m->processorReservation, quint64(10000));
            QCOMPARE(m->processorLimit, quint64(100000));
            QCOMPARE(m->processorWeight, quint32(300));
            QCOMPARE(d.CPUres_Ed->text(), QStringLiteral("10"));
        } else if (change == QLatin1String("boot")) {
            SettingsLab::selectTop(d, QStringLiteral("Bios"));
            // Fills the list by hand so the starting order is known, whatever the host had.
            d.BootOrderLB->clear();
            d.BootOrderLB->addItems({"Floppy", "CD/DVD", "IDE", "Network (Emulated)"});
            d.BootOrderLB->setCurrentRow(0);
            // Each step has to keep the moved entry selected, or the next one would move another.
            // Floppy goes from row 0 to row 3, leaving CD/DVD, IDE, Network, Floppy. Their codes
            // on the host are 1, 2, 3 and 0.
            for (int i = 0; i < 3; ++i)
                d.MDownClick();
            QCOMPARE(d.BootOrderLB->currentRow(), 3);
            d.SaveBO->click();
            QCOMPARE(f.sm(kOff)->bootOrder, (QVector<quint16>{1, 2, 3, 0}));
        } else {
            SettingsLab::selectTop(d, QStringLiteral("Bios"));
            // The name has characters that XML reserves and the notes have a line break. Both must
            // arrive on the host exactly as typed, without being cut or escaped twice.
            d.ElementName->setText(QStringLiteral("Build & Test <2>"));
            d.NotesMemo->setPlainText(QStringLiteral("line one\nline two"));
            d.BiosNumLock->setChecked(true);
            d.SaveBO->click();
            const auto m = f.sm(kOff);
            QCOMPARE(m->elementName, QStringLiteral("Build & Test <2>"));
            QCOMPARE(m->notes, QStringLiteral("line one\nline two"));
            QVERIFY(m->biosNumLock);
            // After a successful save the model and the dialog's header carry the new name too,
            // without waiting for another read of the host.
            QCOMPARE(f.core().machineSnapshot(f.key(kOff))->ElementName, QStringLiteral("Build & Test <2>"));
            QCOMPARE(d.headerPanel->text(), QStringLiteral("Build & Test <2>"));
        }
        QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join(QLatin1Char('\n'))));
    }

    // A machine that runs (also one started after its page was shown) refuses the memory,
    // processor and BIOS changes and the addition of hardware with the message and writes
    // nothing.
    void runningMachineRefuses_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("memory") << "Memory";
        QTest::newRow("processor") << "Processor";
        QTest::newRow("bios") << "Bios";
        QTest::newRow("add hardware") << "Add Hardware";
    }
    void runningMachineRefuses()
    {
        QFETCH(QString, page);
        SettingsLab f;
        f.setDevices(kOff, ideOnly());
        TVMSettings &d = f.open(kOff);
        SettingsLab::selectTop(d, page);
        // Tests the button for the memory row only; for the other pages the second half is true.
        // It shows that the page really was open for changes before the machine started.
        QVERIFY(d.memoryApplyButton->isEnabled() || page != QLatin1String("Memory"));
        // Only the model changes here, and the simulated host still has the machine stopped. The
        // refusal has to come from the dialog's own look at the model at the moment of the change,
        // not from the host.
        f.core().updateMachine(f.key(kOff), [](TVirtualMachineItem &m) { m.SetEnabledState(2); });
        f.lab->log().clear();
        // Calls the handlers directly, because click() does nothing on a button that is disabled.
        // The check inside the handler is what is tested.
        if (page == QLatin1String("Memory"))
            d.onApplyMemory();
        else if (page == QLatin1String("Processor"))
            d.onApplyProcessor();
        else if (page == QLatin1String("Bios"))
            d.SaveBOClick();
        else {
            d.hardwareList->setCurrentRow(0);
            d.onAddHardware();
        }
        // Compared letter by letter, spelling included, so changing the text in the dialog means
        // changing it here.
        QCOMPARE(f.messages, QStringList{"Machine is running, cannot change propery!"});
        QVERIFY(f.lab->log().of(hostsim::CallKind::Method).isEmpty());
        // Shown again, its buttons are off.
        SettingsLab::selectTop(d, page == QLatin1String("Bios") ? QStringLiteral("Memory") : QStringLiteral("Bios"));
        QVERIFY(!(page == QLatin1String("Bios") ? d.memoryApplyButton : d.SaveBO)->isEnabled());
        SettingsLab::selectTop(d, QStringLiteral("Add Hardware"));
        QVERIFY(!d.addHardwareButton->isEnabled());
    }

    // A change the host refuses shows the host's code (here the call's, 32775 and 32773), and
    // the host keeps what it had.
    void refusedChangeShowsTheCode()
    {
        SettingsLab f;
        f.setDevices(kOff, ideOnly());
        TVMSettings &d = f.open(kOff);
        SettingsLab::selectTop(d, QStringLiteral("Memory"));
        // The fault is set after the dialog has opened. 32775 is 0x8007, shown as 0x00008007, and
        // 32773 in the second half is 0x8005.
        f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("ModifyVirtualSystemResources")), 32775);
        d.StartupRAM_Ed->setValue(4096);
        d.memoryApplyButton->click();
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(QStringLiteral("0x00008007")), qPrintable(f.messages.first()));
        // 1024 is what the machine had before the attempt, so nothing of the refused change was
        // kept.
        QCOMPARE(f.sm(kOff)->memoryMb, quint64(1024));
        // The name stays in the model while the host refuses it.
        f.messages.clear();
        f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("ModifyVirtualSystem")), 32773);
        SettingsLab::selectTop(d, QStringLiteral("Bios"));
        d.ElementName->setText(QStringLiteral("Renamed"));
        d.SaveBO->click();
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(QStringLiteral("0x00008005")), qPrintable(f.messages.first()));
        QCOMPARE(f.sm(kOff)->elementName, QStringLiteral("Build"));
        // The model must not run ahead of the host: it takes the new name only once the host has
        // accepted it.
        QCOMPARE(f.core().machineSnapshot(f.key(kOff))->ElementName, QStringLiteral("Build"));
    }

    // The machine gone while its dialog is open (removed and announced by a poll, or its host
    // disconnected): the dialog closes with a message, and a second dialog on the same
    // machine, whose rebuilds refilled the same devices, goes the same way.
    void machineGoneClosesTheDialog_data()
    {
        QTest::addColumn<bool>("disconnect");
        QTest::newRow("removed, a poll announces it") << false;
        QTest::newRow("its host disconnected") << true;
    }
    void machineGoneClosesTheDialog()
    {
        QFETCH(bool, disconnect);
        SettingsLab f;
        f.setDevices(kOff, everyKind());
        TVMSettings &first = f.open(kOff);
        QPointer<TVMSettings> one(&first);
        first.DevTree->setCurrentItem(SettingsLab::nodeOf(first, kOff, "disk3"));
        // Made by hand, because open() would replace the pointer the lab holds. Both dialogs have
        // the form as their parent.
        auto *second = new TVMSettings(*f.form, f.key(kOff), f.form.get());
        QPointer<TVMSettings> two(second);
        second->show();
        second->FormShow();
        second->ClearDeviceTree();
        second->UpdateDeviceTree();
        if (disconnect) {
            f.form->DisconnectHost(f.host);
        } else {
            // Removal and announcement are two steps, and it takes the signal for the open dialogs
            // to learn of it. The removal comes first, so that a dialog looking for its machine no
            // longer finds it.
            f.core().RemoveMachineItem(f.machine(kOff));
            emit f.core().OnMachinesUpdated(f.host->InstanceGUID);
        }
        // The dialogs close through the event loop, so this keeps it running for up to ten
        // seconds. Both pointers must be null before the messages are counted, one for each
        // dialog.
        QTRY_VERIFY_WITH_TIMEOUT(one.isNull() && two.isNull(), 10000);
        QCOMPARE(f.messages.size(), 2);
        QVERIFY(f.messages.first().contains(kOff));
    }

    // The devices as the device reader reads them from the host: the tree shows what the
    // host has.
    void devicesReadFromTheHost()
    {
        SettingsLab f;
        const QString name = QStringLiteral("D0000000-0000-0000-0000-0000000000A1");
        SettingsLab::addMachines(*f.sim, R"([{ "name": "D0000000-0000-0000-0000-0000000000A1", "elementName": "Lab",
            "enabledState": 3, "disks": ["C:\\VMs\\a.vhd", "C:\\VMs\\b.vhd"], "media": ["C:\\ISO\\x.iso"] }])");
        // The machine was added to the host after the lab had read it, so the model has to be
        // brought up to date before the dialog can open on it.
        f.expand(f.host);
        f.core().GetVMSummaryInformationInt(wmi::Services(), QString(), f.host, QStringLiteral("3"),
                                            QString::fromLatin1(TCorvana::AllMachinesRequestedInfo), nullptr);
        QVERIFY(f.machine(name));
        // Set before open(), whose first tree comes from this read. setDevices is not called, so
        // all device nodes seen below were read from the host.
        f.treeCore().duringDeviceRead = [&] {
            f.clock->advanceMs(1);
            f.core().TCorvana::GetVirtualMachineRecourcesInt(wmi::Services(), name, f.host, nullptr);
        };
        TVMSettings &d = f.open(name);
        QStringList shown;
        // A std::function, because the lambda has to call itself. Each level adds two spaces and
        // the line break in a node's text becomes a bar, so a drive on a controller reads "  Hard
        // Drive:|C:\VMs\a.vhd" and the whole tree compares as one flat list.
        std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *n, int depth) {
            for (int i = 0; i < n->childCount(); ++i) {
                shown << QString(depth * 2, QLatin1Char(' ')) + n->child(i)->text(0).replace(QLatin1Char('\n'), QLatin1Char('|'));
                walk(n->child(i), depth + 1);
            }
        };
        walk(d.DevTree->invisibleRootItem(), 0);
        QCOMPARE(shown, (QStringList{"Add Hardware", "Bios", "Memory", "Processor", "IDE Controller 0",
                                     "  Hard Drive:|C:\\VMs\\a.vhd", "IDE Controller 1", "  DVD Drive:|C:\\ISO\\x.iso",
                                     "SCSI Controller", "  Hard Drive:|C:\\VMs\\b.vhd"}));
        // The first disk's page lists its file and its own position.
        d.DevTree->setCurrentItem(d.DevTree->topLevelItem(4)->child(0));
        QCOMPARE(d.CurrentPage(), TVMSettings::Disk_SH);
        QCOMPARE(d.VHDFileName->text(), QStringLiteral("C:\\VMs\\a.vhd"));
        QCOMPARE(d.ControllersCB->currentText(), QStringLiteral("IDE Controller 0"));
    }

    // "Settings..." reads the machine's devices and opens a dialog of its own on the machine.
    void settingsCommandOpensTheDialog()
    {
        SettingsLab f;
        f.setDevices(kOff, everyKind());
        f.tree().Select(f.machineNode(kOff));
        // Forgets the reads that selecting the machine may have caused, so that the one found
        // below was started by the command.
        f.treeCore().deviceReads.clear();
        f.form->Commands->Action(TMachineCommandId::Settings)->trigger();
        QVERIFY(f.treeCore().deviceReads.contains(kOff));
        const QList<TVMSettings *> open = f.form->findChildren<TVMSettings *>();
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first()->AMachine, f.key(kOff));
        QVERIFY(open.first()->isVisible());
        // Nine is the six fixed nodes, the SCSI controller and the two adapters.
        QCOMPARE(SettingsLab::topTexts(*open.first()).size(), 9);
        // The command made this dialog, so the lab does not track it. Closing it must also delete
        // it, which the wait for an empty list of children checks.
        open.first()->close();
        QTRY_VERIFY_WITH_TIMEOUT(f.form->findChildren<TVMSettings *>().isEmpty(), 10000);
    }

    // "Browse..." starts at the machine's data folder when the edit is empty; a chosen path
    // goes into the edit and checks its medium; a cancelled pick changes nothing more.
    void browse_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("accept");
        QTest::newRow("image chosen") << true << true;
        QTest::newRow("image cancelled") << true << false;
        QTest::newRow("disk chosen") << false << true;
    }
    void browse()
    {
        QFETCH(bool, image);
        QFETCH(bool, accept);
        SettingsLab f;
        f.setDevices(kOff, ideOnly());
        {
            std::lock_guard l(f.sim->mutex());
            f.sim->files().makeFolder(QStringLiteral("C:\\VMs"));
        }
        TVMSettings &d = f.open(kOff);
        // Set after the dialog is open, so the starting folder has to come from the model's
        // present state when the button is clicked.
        f.core().updateMachine(f.key(kOff), [](TVirtualMachineItem &m) { m.ExternalDataRoot = QStringLiteral("C:\\VMs"); });
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, image ? "dvd1" : "disk0"));
        QLineEdit *edit = image ? d.DVDFileName : d.VHDFileName;
        edit->clear();
        QString startedAt;
        // Takes the place of the browser's modal loop: it notes where the browser started, enters
        // a path and returns the result of the dialog. The path is entered in the cancelled row as
        // well, which shows that a rejected result is ignored and not merely empty.
        SetRemoteBrowserHook([&](TFrmMain &browser) {
            startedAt = browser.FullPathText->text();
            browser.FullPathText->setText(QStringLiteral("C:\\ISO\\tools.iso"));
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
        // The hook is global and refers to locals of this test. QVERIFY and QCOMPARE return from
        // the function when they fail, so the reset sits in a destructor that runs on every way
        // out.
        struct Unhook {
            ~Unhook() { SetRemoteBrowserHook({}); }
        } unhook;
        // Starts from "no medium", so that the ISO button found checked at the end was set by the
        // chosen path and not by the drive's earlier state.
        d.NoDisk->setChecked(true);
        (image ? d.browseImageButton : d.browseDiskButton)->click();
        QVERIFY2(startedAt.startsWith(QStringLiteral("C:\\VMs"), Qt::CaseInsensitive), qPrintable(startedAt));
        // A cancelled pick leaves C:\VMs in the edit: the starting folder is written there before
        // the browser opens, and that stays.
        QCOMPARE(edit->text(), accept ? QStringLiteral("C:\\ISO\\tools.iso") : QStringLiteral("C:\\VMs"));
        if (image)
            QCOMPARE(d.IsoFile->isChecked(), accept);
    }

    // The machine gone while the browser is open from its dialog: the dialog stays until the
    // browser is done (the browser's loop runs on its stack), then closes with a message.
    void machineGoneWhileBrowsing()
    {
        SettingsLab f;
        f.setDevices(kOff, ideOnly());
        TVMSettings &d = f.open(kOff);
        QPointer<TVMSettings> dialog(&d);
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "dvd1"));
        d.DVDFileName->setText(QStringLiteral("C:\\ISO"));
        bool aliveInBrowser = false;
        SetRemoteBrowserHook([&](TFrmMain &browser) {
            // The machine goes while the dialog's click handler is still waiting for the browser.
            // Deleting the dialog now would leave that handler to return into a destroyed object.
            f.core().RemoveMachineItem(f.machine(kOff));
            emit f.core().OnMachinesUpdated(f.host->InstanceGUID);
            // What the browser's own event loop would do with a close asked for meanwhile.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            aliveInBrowser = !dialog.isNull();
            // Accepting a path makes the handler go on after the browser and use the dialog's
            // edit, so the dialog has to live beyond the hook as well.
            browser.FullPathText->setText(QStringLiteral("C:\\ISO\\tools.iso"));
            return int(QDialog::Accepted);
        });
        struct Unhook {
            ~Unhook() { SetRemoteBrowserHook({}); }
        } unhook;
        // Clears what came before, so that the single message counted below is the one about the
        // machine that is gone.
        f.messages.clear();
        d.browseImageButton->click();
        QVERIFY(aliveInBrowser);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages.first().contains(kOff));
    }

    // Each device change through the dialog, then on the host and in the tree the re-read
    // rebuilt.
    void deviceChanges_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("asked");
        for (const bool v2 : {false, true})
            deviceChangeRows(v2);
    }
    void deviceChanges()
    {
        QFETCH(bool, v2);
        QFETCH(QString, change);
        QFETCH(QStringList, asked);
        // Only the "dynamic" change starts with a static address; every other row has a dynamic
        // one. A running machine is started before the dialog opens, so its first page already
        // shows the right controls.
        HostDevicesLab f(change == QLatin1String("dynamic"), v2);
        if (change.endsWith(QLatin1String("running")))
            f.setRunning();
        TVMSettings &d = f.open(kLab);
        QVERIFY(f.messages.isEmpty());
        // Taken now, while the devices exist. After a removal the host has no such resource to
        // ask, and the test still needs the id to see that the node is gone.
        const QString scsiId = f.idOf(ResourceKind::ScsiController);
        const QString dvdId = f.idOf(ResourceKind::DvdDrive);
        // Selects the adapter's node before handing out its page, as the page is filled from the
        // selected device.
        const auto adapterPage = [&](bool legacy) -> TVMSettings::AdapterPage & {
            d.DevTree->setCurrentItem(f.node(legacy ? ResourceKind::EmulatedAdapter : ResourceKind::SyntheticAdapter));
            return d.adapterPages[legacy ? 1 : 0];
        };
        // Everything logged from here on belongs to the change itself, not to opening the dialog.
        f.lab->log().clear();
        if (change == QLatin1String("scsi") || change == QLatin1String("nic") || change == QLatin1String("legacy")) {
            SettingsLab::selectTop(d, QStringLiteral("Add Hardware"));
            // Rows of the hardware list: 0 is the SCSI controller, 1 the network adapter and 2 the
            // legacy one.
            d.hardwareList->setCurrentRow(change == QLatin1String("scsi") ? 0 : change == QLatin1String("nic") ? 1 : 2);
            d.addHardwareButton->click();
            const ResourceKind kind = change == QLatin1String("scsi")  ? ResourceKind::ScsiController
                                      : change == QLatin1String("nic") ? ResourceKind::SyntheticAdapter
                                                                       : ResourceKind::EmulatedAdapter;
            const auto added = f.resourcesOf(kind);
            // The machine had one of each, so a single click must make two, and the last in the
            // list is the new one.
            QCOMPARE(int(added.size()), 2);
            const hostsim::VirtualResource &fresh = added.back();
            // The new device's node is selected.
            QCOMPARE(f.selectedId(), f.idOf(fresh));
            if (kind == ResourceKind::SyntheticAdapter) {
                QCOMPARE(fresh.elementName, QStringLiteral("Network Adapter"));
                QCOMPARE(fresh.virtualSystemIdentifiers.size(), 1);
                QVERIFY2(fresh.virtualSystemIdentifiers.first().startsWith(QLatin1Char('{')),
                         qPrintable(fresh.virtualSystemIdentifiers.first()));
                QVERIFY(!fresh.staticMacAddress);
                // The first line is "Ethernet Port" although the element name is "Network
                // Adapter", so the node's text does not come from the element name.
                QCOMPARE(f.selectedText(), QStringLiteral("Ethernet Port:\nNot Connected"));
            } else if (kind == ResourceKind::EmulatedAdapter) {
                QCOMPARE(fresh.elementName, QStringLiteral("Legacy Network Adapter"));
                QCOMPARE(d.CurrentPage(), TVMSettings::LegNetworkAdapt_SH);
            } else {
                QCOMPARE(SettingsLab::topTexts(d).count(QStringLiteral("SCSI Controller")), 2);
            }
        } else if (change == QLatin1String("remove scsi")) {
            d.DevTree->setCurrentItem(f.node(ResourceKind::ScsiController));
            d.RemController->click();
            QCOMPARE(f.count(ResourceKind::ScsiController), 0);
            // Its drive and disk went with it; the IDE disk stays.
            QCOMPARE(f.count(ResourceKind::DiskDrive), 1);
            QCOMPARE(f.count(ResourceKind::HardDisk), 1);
            QVERIFY(!SettingsLab::topTexts(d).contains(QStringLiteral("SCSI Controller")));
            QVERIFY(!d.FindDataInTree(scsiId));
        } else if (change == QLatin1String("remove ide")) {
            d.DevTree->setCurrentItem(d.DevTree->topLevelItem(4));
            // Called directly, since the button is disabled for an IDE controller and click()
            // would do nothing. The handler itself must refuse, without a question and without a
            // call to the host.
            d.RemControllerClick();
            QCOMPARE(f.count(ResourceKind::IdeController), 2);
            QVERIFY(f.calls(QStringLiteral("RemoveVirtualSystemResources")).isEmpty());
        } else if (change == QLatin1String("new disk")) {
            d.DevTree->setCurrentItem(d.DevTree->topLevelItem(4));
            // Row 0 is a hard disk. The button leads to the disk page with a free position chosen,
            // and the drive with its file is attached by "Apply" there.
            d.AddIDEDrive_LB->setCurrentRow(0);
            d.AddIDEDrive_Bu->click();
            QCOMPARE(d.CurrentPage(), TVMSettings::Disk_SH);
            // IDE 0 has its position 0 taken: 1 is the one free.
            QCOMPARE(d.AdressCB->count(), 1);
            QCOMPARE(d.AdressCB->currentText(), QStringLiteral("1"));
            d.VHDFileName->setText(QStringLiteral("C:\\VMs\\new.vhd"));
            d.diskApplyButton->click();
            QCOMPARE(f.disksOn(ResourceKind::IdeController),
                     (QStringList{"0=C:\\VMs\\a.vhd", "1=C:\\VMs\\new.vhd"}));
            QCOMPARE(d.DevTree->topLevelItem(4)->childCount(), 2);
            QCOMPARE(f.selectedText(), QStringLiteral("Hard Drive:\nC:\\VMs\\new.vhd"));
        } else if (change == QLatin1String("new scsi disk running")) {
            d.DevTree->setCurrentItem(f.node(ResourceKind::ScsiController));
            // A running machine may gain a disk on its SCSI controller but not lose the
            // controller. The position cannot be chosen either: it is fixed at 1, the first free
            // one, as b.vhd holds 0.
            QVERIFY(!d.RemController->isEnabled());
            QVERIFY(d.AddIDEDrive_Bu->isEnabled());
            d.AddIDEDrive_LB->setCurrentRow(0);
            d.AddIDEDrive_Bu->click();
            QCOMPARE(d.CurrentPage(), TVMSettings::Disk_SH);
            QVERIFY(!d.AdressCB->isEnabled());
            QCOMPARE(d.AdressCB->currentText(), QStringLiteral("1"));
            d.VHDFileName->setText(QStringLiteral("C:\\VMs\\new.vhd"));
            d.diskApplyButton->click();
            QCOMPARE(f.disksOn(ResourceKind::ScsiController), (QStringList{"0=C:\\VMs\\b.vhd", "1=C:\\VMs\\new.vhd"}));
            QCOMPARE(f.selectedText(), QStringLiteral("Hard Drive:\nC:\\VMs\\new.vhd"));
        } else if (change == QLatin1String("move disk")) {
            d.DevTree->setCurrentItem(d.DevTree->topLevelItem(4)->child(0));
            QCOMPARE(d.CurrentPage(), TVMSettings::Disk_SH);
            d.AdressCB->setCurrentIndex(d.AdressCB->findText(QStringLiteral("1")));
            d.diskApplyButton->click();
            // The list has one entry only, so the disk was moved and not attached a second time.
            QCOMPARE(f.disksOn(ResourceKind::IdeController), QStringList{"1=C:\\VMs\\a.vhd"});
            QCOMPARE(f.selectedText(), QStringLiteral("Hard Drive:\nC:\\VMs\\a.vhd"));
        } else if (change.startsWith(QLatin1String("iso")) || change.startsWith(QLatin1String("no medium")) ||
                   change.startsWith(QLatin1String("host drive"))) {
            const bool running = change.endsWith(QLatin1String("running"));
            const bool iso = change.startsWith(QLatin1String("iso"));
            const bool hostDrive = change.startsWith(QLatin1String("host drive"));
            d.DevTree->setCurrentItem(f.node(ResourceKind::DvdDrive));
            QCOMPARE(d.CurrentPage(), TVMSettings::DVD_SH);
            QVERIFY(d.IsoFile->isChecked());
            if (iso) {
                d.DVDFileName->setText(QStringLiteral("C:\\ISO\\tools.iso"));
            } else if (hostDrive) {
                QCOMPARE(d.PhysDVD->count(), 1);
                QCOMPARE(d.PhysDVD->currentText(), QStringLiteral("E:"));
                d.PhysDVDChb->setChecked(true);
            } else {
                d.NoDisk->setChecked(true);
            }
            d.dvdApplyButton->click();
            QCOMPARE(f.count(ResourceKind::DvdDrive), 1);
            const auto media = f.resourcesOf(ResourceKind::DvdMedium);
            // Choosing an image or a host drive replaces the old medium, so one is left; "None"
            // leaves the drive empty.
            QCOMPARE(int(media.size()), iso || hostDrive ? 1 : 0);
            if (iso)
                QCOMPARE(media.front().connection, QStringList{"C:\\ISO\\tools.iso"});
            // Entries of DVDDrivesList have the form "shown=sent". The user sees "E:", but the
            // part after the first "=" is what the host has to receive.
            if (hostDrive)
                QCOMPARE(media.front().connection, QStringList{d.DVDDrivesList.value(0).section(QLatin1Char('='), 1)});
            // A running machine keeps its drive: only the medium changed.
            if (running)
                QVERIFY(f.calls(QStringLiteral("RemoveVirtualSystemResources")).size() == 1);
            QCOMPARE(d.DevTree->topLevelItem(5)->child(0)->text(0),
                     iso         ? QStringLiteral("DVD Drive:\nC:\\ISO\\tools.iso")
                     : hostDrive ? QStringLiteral("DVD Drive:\nE:")
                                 : QStringLiteral("DVD Drive"));
        } else if (change == QLatin1String("remove dvd")) {
            d.DevTree->setCurrentItem(f.node(ResourceKind::DvdDrive));
            d.removeDvdButton->click();
            QCOMPARE(f.count(ResourceKind::DvdDrive), 0);
            QCOMPARE(f.count(ResourceKind::DvdMedium), 0);
            QVERIFY(!d.FindDataInTree(dvdId));
        } else if (change.startsWith(QLatin1String("move nic")) || change == QLatin1String("disconnect nic")) {
            TVMSettings::AdapterPage &p = adapterPage(false);
            QCOMPARE(p.sw->currentText(), QStringLiteral("DVD-Net"));
            const bool move = change.startsWith(QLatin1String("move"));
            // A running machine's adapter changes its switch only.
            const bool running = change.endsWith(QLatin1String("running"));
            QCOMPARE(p.name->isEnabled(), !running);
            QCOMPARE(p.staticMac->isEnabled(), !running);
            QVERIFY(p.sw->isEnabled());
            // Index 0 is the entry for no switch.
            p.sw->setCurrentIndex(move ? p.sw->findText(QStringLiteral("LAN")) : 0);
            p.apply->click();
            const hostsim::VirtualResource nic = f.resourcesOf(ResourceKind::SyntheticAdapter).front();
            // The port it left is gone; a new one on the other switch leads to the machine.
            QVERIFY(!f.port(f.nicPort));
            if (move) {
                QVERIFY(!nic.port.isEmpty());
                QCOMPARE(f.switchOfPort(nic.port), QStringLiteral("LAN"));
                QCOMPARE(f.port(nic.port)->target, kLab);
                QCOMPARE(f.selectedText(), QStringLiteral("Ethernet Port:\nConnected to: LAN"));
            } else {
                QVERIFY(nic.port.isEmpty());
                QCOMPARE(f.selectedText(), QStringLiteral("Ethernet Port:\nNot Connected"));
            }
        } else if (change == QLatin1String("rename nic")) {
            TVMSettings::AdapterPage &p = adapterPage(false);
            p.name->setText(QStringLiteral("Front"));
            p.apply->click();
            const hostsim::VirtualResource nic = f.resourcesOf(ResourceKind::SyntheticAdapter).front();
            QCOMPARE(nic.elementName, QStringLiteral("Front"));
            // The switch it already uses: the same port, no new one.
            QCOMPARE(nic.port, f.nicPort);
            QVERIFY(f.calls(QStringLiteral("CreateSwitchPort")).isEmpty());
            QVERIFY(f.calls(QStringLiteral("DeleteSwitchPort")).isEmpty());
        } else if (change == QLatin1String("static") || change == QLatin1String("dynamic")) {
            TVMSettings::AdapterPage &p = adapterPage(false);
            const bool wantStatic = change == QLatin1String("static");
            // The row has to start from the opposite setting, or "Apply" would have nothing to
            // change.
            QCOMPARE(p.staticMac->isChecked(), !wantStatic);
            (wantStatic ? p.staticMac : p.dynamicMac)->setChecked(true);
            // Typed with dashes and stored on the host without them, as 0A1B2C3D4E5F.
            if (wantStatic)
                p.mac->setText(QStringLiteral("0A-1B-2C-3D-4E-5F"));
            p.apply->click();
            const hostsim::VirtualResource nic = f.resourcesOf(ResourceKind::SyntheticAdapter).front();
            QCOMPARE(nic.staticMacAddress, wantStatic);
            if (wantStatic)
                QCOMPARE(nic.address, QStringLiteral("0A1B2C3D4E5F"));
            QCOMPARE(nic.port, f.nicPort);
            // Going back to a dynamic address has to send twelve zeros with the change, and a
            // static one must not contain them. The simulated host may have replaced the address
            // afterwards, so the test looks at what was sent in the logged call.
            bool sentZeros = false;
            for (const hostsim::CallRecord &r : f.lab->log().of(hostsim::CallKind::Method))
                sentZeros = sentZeros || (r.method == QLatin1String("ModifyVirtualSystemResources") &&
                                          r.params.join(QLatin1Char(' ')).contains(QLatin1String("000000000000")));
            QCOMPARE(sentZeros, !wantStatic);
        } else if (change == QLatin1String("remove nic") || change == QLatin1String("remove legacy")) {
            const bool legacy = change == QLatin1String("remove legacy");
            adapterPage(legacy).remove->click();
            // The adapter of the other kind must stay, so the removal went by the selected device
            // and not by the common type of both.
            QCOMPARE(f.count(legacy ? ResourceKind::EmulatedAdapter : ResourceKind::SyntheticAdapter), 0);
            QCOMPARE(f.count(legacy ? ResourceKind::SyntheticAdapter : ResourceKind::EmulatedAdapter), 1);
            // A connected adapter's port goes with it.
            QCOMPARE(f.port(f.nicPort).has_value(), legacy);
        } else {
            // A misspelt change in the table fails here instead of passing without a test.
            QFAIL("unknown change");
        }
        // Checks every branch at once: removals have asked exactly their question, and no change
        // has reported an error.
        QCOMPARE(f.messages, asked);
        QVERIFY(d.progressPanel->isHidden());
    }

    // A disk or DVD "Apply" whose new attachment fails puts the old drive and medium back and
    // says so with the host's code; the machine never silently loses its disk.
    void failedDriveChangeRestoresTheOldDrive_data()
    {
        QTest::addColumn<bool>("dvd");
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("said");
        // The text of the last column tells which way back was taken. A stopped machine gets its
        // drive attached again; a running one keeps the drive and gets only the medium back.
        QTest::newRow("disk, a file the host lacks") << false << false << false << "the old disk is attached again";
        QTest::newRow("disk, another position and a file the host lacks")
            << false << true << false << "the old disk is attached again";
        QTest::newRow("DVD, an image the host lacks") << true << false << false << "the old DVD drive is attached again";
        QTest::newRow("DVD, another position and an image the host lacks")
            << true << true << false << "the old DVD drive is attached again";
        QTest::newRow("DVD of a running machine, an image the host lacks")
            << true << false << true << "its old medium is inserted again";
    }
    void failedDriveChangeRestoresTheOldDrive()
    {
        QFETCH(bool, dvd);
        QFETCH(bool, move);
        QFETCH(bool, running);
        QFETCH(QString, said);
        HostDevicesLab f;
        if (running)
            f.setRunning();
        TVMSettings &d = f.open(kLab);
        // Saved to tell a drive that stayed in place from one that was removed and added again,
        // which can look the same otherwise.
        const QString dvdId = f.idOf(ResourceKind::DvdDrive);
        d.DevTree->setCurrentItem(d.DevTree->topLevelItem(dvd ? 5 : 4)->child(0));
        QComboBox *location = dvd ? d.AdressDVDCB : d.AdressCB;
        // Asks for a new position too, so that a restore which used the new position instead of
        // the old one would be noticed below.
        if (move)
            location->setCurrentIndex(location->findText(QStringLiteral("1")));
        if (dvd) {
            d.IsoFile->setChecked(true);
            // Neither this file nor missing.vhd was put on the simulated host, so the removal of
            // the old medium or drive succeeds and the addition of the new one fails.
            d.DVDFileName->setText(QStringLiteral("C:\\ISO\\missing.iso"));
        } else {
            d.VHDFileName->setText(QStringLiteral("C:\\VMs\\missing.vhd"));
        }
        f.messages.clear();
        (dvd ? d.dvdApplyButton : d.diskApplyButton)->click();
        // Holds for the DVD rows as well, where the disk on IDE 0 must not be touched.
        QCOMPARE(f.disksOn(ResourceKind::IdeController), QStringList{"0=C:\\VMs\\a.vhd"});
        const auto drives = f.resourcesOf(ResourceKind::DvdDrive);
        QCOMPARE(int(drives.size()), 1);
        // Back at position 0, also in the row that asked for 1.
        QCOMPARE(drives.front().address, QStringLiteral("0"));
        const auto media = f.below(drives.front());
        QCOMPARE(int(media.size()), 1);
        QCOMPARE(media.front().connection, QStringList{"C:\\ISO\\x.iso"});
        if (running)
            QCOMPARE(f.idOf(drives.front()), dvdId);
        QCOMPARE(f.messages.size(), 1);
        // Exactly one message: what was restored, a blank line, then the failed call with its
        // code. "again failed" would mean that the restore had gone wrong too.
        QVERIFY2(f.messages.first().contains(said + QStringLiteral(".\n\nAddVirtualSystemResources: ")) &&
                     f.messages.first().contains(QStringLiteral("(code 32773)")) &&
                     !f.messages.first().contains(QStringLiteral("again failed")),
                 qPrintable(f.messages.first()));
        QCOMPARE(d.DevTree->topLevelItem(4)->childCount(), 1);
        QCOMPARE(d.DevTree->topLevelItem(5)->childCount(), 1);
        QCOMPARE(d.DevTree->topLevelItem(dvd ? 5 : 4)->child(0)->text(0),
                 dvd ? QStringLiteral("DVD Drive:\nC:\\ISO\\x.iso") : QStringLiteral("Hard Drive:\nC:\\VMs\\a.vhd"));
    }

    // When the host takes no addition at all, the old disk cannot go back either: the user is
    // told that, with both refusals, and the tree shows the controller without it.
    void failedRestoreIsReported()
    {
        HostDevicesLab f;
        TVMSettings &d = f.open(kLab);
        d.DevTree->setCurrentItem(d.DevTree->topLevelItem(4)->child(0));
        d.VHDFileName->setText(QStringLiteral("C:\\VMs\\new.vhd"));
        f.messages.clear();
        // Refuses every addition from here on: first the new disk, then the attempt to put the old
        // one back. Removals still work, so the old disk is already gone by then. new.vhd exists,
        // so the fault is the only reason for the failure.
        f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("AddVirtualSystemResources")), 32775);
        d.diskApplyButton->click();
        QCOMPARE(f.disksOn(ResourceKind::IdeController), QStringList{});
        // The first message gives the outcome for the user with the original refusal, the second
        // the refusal of the restore.
        QCOMPARE(f.messages.size(), 2);
        QVERIFY2(f.messages[0].startsWith(QStringLiteral("Changing the disk failed, and the old disk could not be attached "
                                                         "again.")) &&
                     f.messages[0].contains(QStringLiteral("0x00008007")),
                 qPrintable(f.messages[0]));
        QVERIFY2(f.messages[1].startsWith(QStringLiteral("Attaching the old disk again failed.")) &&
                     f.messages[1].contains(QStringLiteral("0x00008007")),
                 qPrintable(f.messages[1]));
        QCOMPARE(d.DevTree->topLevelItem(4)->childCount(), 0);
    }

    // "Add Hardware" that the host refuses shows the code and leaves host and tree as they were.
    void refusedAdditionLeavesTheTree()
    {
        HostDevicesLab f;
        TVMSettings &d = f.open(kLab);
        const QStringList before = SettingsLab::topTexts(d);
        f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("AddVirtualSystemResources")), 32775);
        SettingsLab::selectTop(d, QStringLiteral("Add Hardware"));
        d.hardwareList->setCurrentRow(0);
        d.addHardwareButton->click();
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.first().contains(QStringLiteral("0x00008007")), qPrintable(f.messages.first()));
        // Still the one controller the machine came with.
        QCOMPARE(f.count(ResourceKind::ScsiController), 1);
        QCOMPARE(SettingsLab::topTexts(d), before);
    }

    // A re-read that finds the devices held by another read waits for it to end and reads
    // then, so the new device shows; when the other read outlasts the bound, the dialog says
    // so and keeps the devices it had (never an empty tree).
    void busyReaderIsWaitedFor_data()
    {
        QTest::addColumn<bool>("ends");
        QTest::newRow("the other read ends") << true;
        QTest::newRow("the other read outlasts the wait") << false;
    }
    void busyReaderIsWaitedFor()
    {
        QFETCH(bool, ends);
        HostDevicesLab f;
        TVMSettings &d = f.open(kLab);
        const QStringList before = SettingsLab::topTexts(d);
        const auto devices = f.machine(kLab)->HyperVDeviceCollection;
        // Marks the devices as held by another read. Set after open(), so the first tree was read
        // undisturbed and there is something to keep.
        devices->Updating = true;
        bool skipped = false;
        // Starts as true so that the test fails if the timer never fires during the wait.
        bool usableDuringWait = true;
        // Acts once, on the first read that found the devices busy. Later reads, such as the one
        // after the wait, pass through unchanged.
        f.afterDeviceRead = [&] {
            if (!devices->Updating || skipped)
                return;
            skipped = true;
            // The other read ends, or the clock runs past the wait.
            QTimer::singleShot(0, [&] {
                // Meanwhile nothing else starts from the dialog.
                usableDuringWait = d.DevTree->isEnabled() || d.addHardwareButton->isEnabled();
                // The time limit is measured with the test's clock, so moving it one second past
                // BusyReadWaitMs ends the wait without the test having to sit it out.
                if (ends)
                    devices->Updating = false;
                else
                    f.clock->advanceMs(TVMSettings::BusyReadWaitMs + 1000);
            });
        };
        SettingsLab::selectTop(d, QStringLiteral("Add Hardware"));
        d.hardwareList->setCurrentRow(0);
        d.addHardwareButton->click();
        QVERIFY(skipped);
        QVERIFY(!usableDuringWait);
        // Whatever the outcome, the controls that were locked for the wait have to be usable again
        // and the progress display gone.
        QVERIFY(d.DevTree->isEnabled() && d.addHardwareButton->isEnabled() && d.progressPanel->isHidden());
        // The host has the new controller in both rows; the addition itself succeeded. Only what
        // the tree can show of it differs.
        QCOMPARE(f.count(ResourceKind::ScsiController), 2);
        if (ends) {
            QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join(QLatin1Char('\n'))));
            QCOMPARE(SettingsLab::topTexts(d).count(QStringLiteral("SCSI Controller")), 2);
        } else {
            QCOMPARE(f.messages.size(), 1);
            QVERIFY2(f.messages.first().contains(QStringLiteral("did not end in time")), qPrintable(f.messages.first()));
            QCOMPARE(SettingsLab::topTexts(d), before);
        }
        // In the second row nothing has ended the other read, so the mark is taken off by hand.
        devices->Updating = false;
    }

    // Run by hand with CORVANA_SCREENSHOT_DIR set: the dialog of a machine with every device
    // kind, its disk page shown, saved as 22-settings.png there.
    void screenshot()
    {
        const QString dir = qEnvironmentVariable("CORVANA_SCREENSHOT_DIR");
        // Skips in ordinary runs, before a lab is built.
        if (dir.isEmpty())
            QSKIP("CORVANA_SCREENSHOT_DIR is not set");
        SettingsLab f;
        {
            // A file of 10 GB for a disk of 20 GB, so that the image has different values for the
            // two sizes.
            std::lock_guard l(f.sim->mutex());
            f.sim->files().makeFolder(QStringLiteral("C:\\VMs"));
            f.sim->files().addFile(QStringLiteral("C:\\VMs\\build.vhd"), 10737418240ull,
                                   hostsim::VirtualDisk{hostsim::VirtualDisk::Vhd, hostsim::VirtualDisk::Fixed,
                                                        21474836480ull, {}});
        }
        std::vector<Dev> devices = everyKind();
        // Row 3 of everyKind is the image of the IDE disk. It is pointed at the file made above,
        // so the page names a disk which the simulated host has.
        devices[3].connection = QStringLiteral("C:\\VMs\\build.vhd");
        f.setDevices(kOff, devices);
        TVMSettings &d = f.open(kOff);
        d.DevTree->setCurrentItem(SettingsLab::nodeOf(d, kOff, "disk0"));
        QVERIFY(d.grab().save(dir + QStringLiteral("/22-settings.png")));
    }

    void macAddressText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "0A0B0C0D0E0F" << "0A-0B-0C-0D-0E-0F";
        QTest::newRow("empty") << "" << "00-00-00-00-00-00";
        // A short address is filled up with zeros on the right: 0A0B becomes 0A0B00000000 and is
        // then split into pairs.
        QTest::newRow("short") << "0A0B" << "0A-0B-00-00-00-00";
        // Existing dashes are not doubled, so text that was already formatted can be passed
        // through again.
        QTest::newRow("with dashes") << "0A-0B-0C-0D-0E-0F" << "0A-0B-0C-0D-0E-0F";
    }
    void macAddressText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        // Called on the class itself, so this test needs neither a lab nor a dialog.
        QCOMPARE(TVMSettings::FormatMacAddress(stored), shown);
    }
};

// The test class is defined in this source file and has Q_OBJECT, so its generated moc code is
// included below, after the full class definition.
CORVANA_TEST(TstVMSettings)
#include "tst_VMSettings.moc"
