/*
 * Checks how virtual machine devices are found and linked in THyperVDeviceCollection, and how a
 * device item cuts names out of its WMI path texts. The lookup and child tests share the five
 * devices that fill() adds, and name an expected device by its index there. Links between devices
 * are texts, not pointers: a child's Parent equals the Path of its parent. The searches that take
 * an int use it both as the start index and as the place for the index found.
 */
#include "support/TestRegistry.h"

#include "core/devices/HyperVDeviceItem.h"

#include <QTest>

namespace {

// At run time this text holds two backslashes between VM1 and SCSI0, while the InstanceID of the
// same controller in fill() holds one. The stripped parent text exists to bridge that difference.
const QString kScsiPath = QStringLiteral(
    "\\\\H\\root\\virtualization:Msvm_ResourceAllocationSettingData.InstanceID=\"Microsoft:VM1\\\\SCSI0\"");
// A drive names its controller by InstanceID, with doubled backslashes.
const QString kDriveParent = kScsiPath;
const QString kDrivePath = QStringLiteral(
    "\\\\H\\root\\virtualization:Msvm_ResourceAllocationSettingData.InstanceID=\"Microsoft:VM1\\\\D0\"");

struct Dev {
    const char *instance;
    const char *subType;
    QString parent;
    QString path;
};

// 0 SCSI controller, 1 disk drive on it, 2 DVD drive on it, 3 disk medium in the drive,
// 4 network adapter with no parent.
void fill(THyperVDeviceCollection &c)
{
    // The order is part of the tests: the row number becomes the index that pos() reports, so a
    // new row belongs at the end.
    const Dev rows[] = {
        {"Microsoft:VM1\\SCSI0", "Microsoft Synthetic SCSI Controller", "NULL", kScsiPath},
        {"Microsoft:VM1\\D0", "Microsoft Synthetic Disk Drive", kDriveParent, kDrivePath},
        {"Microsoft:VM1\\DVD0", "Microsoft Synthetic DVD Drive", kDriveParent, "dvd-path"},
        {"Microsoft:VM1\\D0\\Disk", "Microsoft Virtual Hard Disk", kDrivePath, "disk-path"},
        {"Microsoft:VM1\\NIC0", "Microsoft Synthetic Ethernet Port", "NULL", "nic-path"},
    };
    for (const auto &r : rows) {
        auto d = c.Add();
        d->InstanceID = r.instance;
        d->ResourceSubType = r.subType;
        d->Parent = r.parent;
        d->Path = r.path;
    }
}

// Turns a missing item into -1, so that a failed comparison prints an index instead of a pointer.
int pos(const THyperVDeviceCollection::ItemPtr &p) { return p ? p->Index() : -1; }

} // namespace

class DeviceModelTest : public QObject {
    Q_OBJECT
private slots:
    void strippedParent_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("NULL") << "NULL" << "";
        QTest::newRow("empty") << "" << "";
        // The text after the first equals sign loses its last character, here the closing quote,
        // and runs of two and four backslashes both shrink to one. The opening quote stays.
        QTest::newRow("backslash runs made single") << "ab=\"C:\\\\x\\\\\\\\y\"" << "\"C:\\x\\y";
        QTest::newRow("after the first equals only") << "a=b=c" << "b=";
        QTest::newRow("equals last") << "abc=" << "";
        // The last character is dropped whatever it is, so a lone x after the equals sign leaves
        // nothing.
        QTest::newRow("one character after equals") << "a=x" << "";
        QTest::newRow("controller path") << kScsiPath << "\"Microsoft:VM1\\SCSI0";
    }
    void strippedParent()
    {
        QFETCH(QString, parent);
        QFETCH(QString, stripped);
        THyperVDeviceItem d;
        d.Parent = parent;
        QCOMPARE(d.ParentAsStrippedString(), stripped);
    }

    void connectionNames_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<QString>("portName");
        QTest::newRow("port path") << "\\\\H\\root\\virtualization:Msvm_SwitchPort.CreationClassName=\"Msvm_SwitchPort\","
                                      "Name=\"P1\",SystemCreationClassName=\"Msvm_VirtualSwitch\",SystemName=\"S1\""
                                   << "S1"
                                   << "P1";
        QTest::newRow("no markers") << "C:\\disk.vhd" << "" << "";
        QTest::newRow("marker without quote") << ",SystemName=S1,Name=P1" << "" << "";
        QTest::newRow("marker last") << "x,SystemName=\"" << "" << "";
        // A name runs to the next quote or else to the end of the text. The switch name therefore
        // swallows the start of the port marker, and the port name is the unclosed rest, P1.
        QTest::newRow("no closing quote") << "x,SystemName=\"S1,Name=\"P1" << "S1,Name=" << "P1";
        QTest::newRow("case matters") << "x,systemname=\"S1\"" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void connectionNames()
    {
        QFETCH(QString, connection);
        QFETCH(QString, switchName);
        QFETCH(QString, portName);
        THyperVDeviceItem d;
        d.Connection = connection;
        QCOMPARE(d.ConnectionAsSwitchName(), switchName);
        QCOMPARE(d.ConnectionAsSwitchPortName(), portName);
    }

    void lookups()
    {
        THyperVDeviceCollection c;
        fill(c);
        QCOMPARE(pos(c.ItemByInstanceID("Microsoft:VM1\\D0", true)), 1);
        QCOMPARE(pos(c.ItemByInstanceID("microsoft:vm1\\d0", true)), -1);
        QCOMPARE(pos(c.ItemByInstanceID("D0", false)), 1);
        // An empty part would be contained in any text, so it has to match nothing.
        QCOMPARE(pos(c.ItemByInstanceID("", false)), -1);
        QCOMPARE(pos(c.ItemByInstanceID("D0", true)), -1);

        QCOMPARE(pos(c.ItemByParent("NULL", true)), 0);
        QCOMPARE(pos(c.ItemByParent(kDrivePath, true)), 3);
        QCOMPARE(pos(c.ItemByParent("Microsoft:VM1\\SCSI0", false)), 1); // stripped text holds single backslashes
        QCOMPARE(pos(c.ItemByParent("", false)), -1);

        // The exact form compares with the stripped parent, which is why the argument has an
        // opening quote but no closing one.
        QCOMPARE(pos(c.ItemByInstanceIDAndParent("Microsoft:VM1\\DVD0", "\"Microsoft:VM1\\SCSI0", true)), 2);
        QCOMPARE(pos(c.ItemByInstanceIDAndParent("DVD", "SCSI0", false)), 2);
        QCOMPARE(pos(c.ItemByInstanceIDAndParent("DVD", "", false)), -1);

        int s = 0;
        QCOMPARE(pos(c.ItemByResourceSubType("Drive", s)), 1);
        QCOMPARE(s, 1);
        s = 2;
        QCOMPARE(pos(c.ItemByResourceSubType("Drive", s)), 2);
        // Past index 2 no drive is left; a failed search leaves the start index as it was.
        s = 3;
        QVERIFY(!c.ItemByResourceSubType("Drive", s));
        QCOMPARE(s, 3);
        s = 0;
        QVERIFY(!c.ItemByResourceSubType("", s));
        QCOMPARE(s, 0);
        // A negative start counts as 0, and the index found replaces it.
        s = -4;
        QCOMPARE(pos(c.ItemByResourceSubType("SCSI Controller", s)), 0);
        QCOMPARE(s, 0);

        // The drives of a controller by its Path, the media of a drive.
        s = 0;
        QCOMPARE(pos(c.ItemByResourceSubTypeAndparent("Drive", kScsiPath, s)), 1);
        s = 2;
        QCOMPARE(pos(c.ItemByResourceSubTypeAndparent("Drive", kScsiPath, s)), 2);
        s = 0;
        QCOMPARE(pos(c.ItemByResourceSubTypeAndparent("Virtual", kDrivePath, s)), 3);
        s = 0;
        QCOMPARE(pos(c.ItemByResourceSubTypeAndParentAsPath("Disk", "Msvm_ResourceAllocationSettingData", s)), 1);
        QCOMPARE(pos(c.ItemByResourceSubTypeAndParentAsPath("Disk", "", s)), -1);
    }

    void childrenAndParents()
    {
        THyperVDeviceCollection c;
        fill(c);
        const auto controller = c.GetItem(0);
        QList<int> children;
        // GetChild writes the index found into s, and ++s steps past it. Without that write the
        // start indexes 0 and 1 would both find device 1, and it would be listed twice.
        for (int s = 0; auto d = c.GetChild(controller.get(), s, QString()); ++s)
            children << d->Index();
        QCOMPARE(children, (QList<int>{1, 2}));
        int s = 0;
        QCOMPARE(pos(c.GetChild(controller.get(), s, "DVD Drive")), 2);
        s = 0;
        QCOMPARE(pos(c.GetChild(c.GetItem(1).get(), s, QString())), 3);
        s = 0;
        QVERIFY(!c.GetChild(nullptr, s, QString()));

        QCOMPARE(c.GetParent(c.GetItem(1).get()), controller);
        QCOMPARE(pos(c.GetParent(c.GetItem(3).get())), 1);
        QVERIFY(!c.GetParent(c.GetItem(4).get())); // "NULL" and no item has that Path
        QVERIFY(!c.GetParent(nullptr));
        // "NULL" has no special meaning for GetParent: once an item has that text as its Path, the
        // network adapter gets it as parent.
        c.Add()->Path = "NULL";
        QCOMPARE(pos(c.GetParent(c.GetItem(4).get())), 5);
    }

    void lastAddedAndBackPointer()
    {
        // No object lives at this address. The pointer is only stored and compared here, so
        // nothing in this slot may lead to a call through it.
        auto *core = reinterpret_cast<TCorvana *>(quintptr(0x1000));
        THyperVDeviceCollection c;
        QVERIFY(!c.LastAdded);
        QVERIFY(!c.Updating);
        c.MyCorvana = core;
        auto a = c.Add();
        QCOMPARE(a->MyCorvana, core);
        auto b = c.Insert(0);
        QCOMPARE(c.LastAdded, b);
        int unused = 7;
        QCOMPARE(c.GetNew(unused), b);
        // Insert(0) moved a to index 1. Deleting it must leave LastAdded alone, since that names
        // b.
        c.Delete(1); // a
        QCOMPARE(c.LastAdded, b);
        // A limit one clock tick after b's own stamp makes b just old enough to be removed.
        c.PruneOlderThan(b->LastPoll + corvana::Clock::Duration(1));
        QVERIFY(!c.LastAdded); // the item it named is gone
        QCOMPARE(c.Count(), 0);
    }
};

CORVANA_TEST(DeviceModelTest)
#include "tst_DeviceModel.moc"
