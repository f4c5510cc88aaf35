// The machine resource reader against the simulated resource classes: what it fills, what it
// prunes, and what a failing host leaves alone.
#include "DeviceLab.h"
#include "support/TestRegistry.h"

#include "core/devices/DeviceFieldMaps.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "platform/wmi/ValueText.h"

using namespace devtest;
using hostsim::FaultMatch;
using hostsim::ResourceKind;

namespace {


// Index is a position in the simulated machine's resources vector, and the id is worked out from
// whatever sits there now. After an erase the later positions shift, so tests that remove a
// resource take their ids first. The function locks the simulator's mutex itself, so callers call
// it outside their own locked blocks.
QString simId(DeviceLab &lab, int index)
{
    std::lock_guard l(lab.sim->mutex());
    const auto m = lab.sim->hyperV().machine(kMachine);
    return hostsim::resourceInstanceId(*m, m->resources[size_t(index)]);
}

// A connection of the test's own, apart from the reader's, used to look at raw rows. It would
// count as a Connect in the lab's log, so the tests that count connections do not call it.
wmi::Services connectHost()
{
    wmi::Locator locator;
    return locator.ConnectServer(QStringLiteral("HV"), QStringLiteral("root\\virtualization"), QStringLiteral("LAB\\admin"),
                                 QStringLiteral("pw"));
}

} // namespace

// Each test builds its own DeviceLab, so no devices, faults or log entries carry over from one
// test or data row to the next. The usual course is to change the simulated host under its mutex,
// call readDevices(), then compare the items under ModelLock.
class TstDeviceReader : public QObject {
    Q_OBJECT

private slots:
    // Every field of every device is the host's value of its row, which the device's Path
    // finds again; a child's Parent is its parent's Path.
    void fillsEveryField_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<int>("res");
        // Both res and parent are resource positions that simId() turns into instance ids, so a
        // row can name its parent without knowing the id text.
        QTest::addColumn<int>("parent"); // -1: none
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subType");
        QTest::addColumn<QString>("elementName");
        for (const bool v2 : {false, true}) {
            // The suffix keeps the row names apart, since each of the 11 resources is tested on
            // both host generations, giving 22 rows such as "ISO image (6.1)" and "ISO image
            // (6.3)".
            const auto row = [&](const char *name, int res, int parent, int type, const char *sub, const char *element) {
                QTest::newRow((QByteArray(name) + (v2 ? " (6.3)" : " (6.1)")).constData())
                    << v2 << res << parent << type << QString::fromLatin1(sub) << QString::fromLatin1(element);
            };
            row("first IDE controller", Ide0, -1, 5, "Microsoft Emulated IDE Controller", "IDE Controller 0");
            row("second IDE controller", Ide1, -1, 5, "Microsoft Emulated IDE Controller", "IDE Controller 1");
            row("SCSI controller", Scsi, -1, 6, "Microsoft Synthetic SCSI Controller", "SCSI Controller");
            row("IDE disk drive", IdeDrive, Ide0, 22, "Microsoft Synthetic Disk Drive", "Hard Drive");
            row("IDE virtual hard disk", IdeDisk, IdeDrive, 21, "Microsoft Virtual Hard Disk", "Hard Disk Image");
            row("SCSI disk drive", ScsiDrive, Scsi, 22, "Microsoft Synthetic Disk Drive", "Hard Drive");
            row("SCSI virtual hard disk", ScsiDisk, ScsiDrive, 21, "Microsoft Virtual Hard Disk", "Hard Disk Image");
            row("DVD drive", DvdDrive, Ide1, 16, "Microsoft Synthetic DVD Drive", "DVD Drive");
            row("ISO image", Iso, DvdDrive, 21, "Microsoft Virtual CD/DVD Disk", "ISO Disk Image");
            row("emulated adapter", Emulated, -1, 10, "Microsoft Emulated Ethernet Port", "Legacy Network Adapter");
            row("synthetic adapter", Synthetic, -1, 10, "Microsoft Synthetic Ethernet Port", "Network Adapter");
        }
    }
    void fillsEveryField()
    {
        QFETCH(bool, v2);
        QFETCH(int, res);
        QFETCH(int, parent);
        QFETCH(int, type);
        QFETCH(QString, subType);
        QFETCH(QString, elementName);
        DeviceLab lab(v2);
        QVERIFY(lab.readDevices());
        // The constants are positions counted from 0 with Synthetic as the last, so Synthetic + 1
        // is the number of devices expected. A missing or surplus device shows here before any
        // field is compared.
        QCOMPARE(lab.deviceIds().size(), qsizetype(Synthetic + 1));

        const QString id = simId(lab, res);
        std::shared_ptr<THyperVDeviceItem> d;
        {
            // The guard covers just the lookup; the shared_ptr keeps the item alive afterwards.
            // The block ends before lab.device() is called further down, as the tests call that
            // helper with no guard of their own held.
            TModelGuard g(lab.core->ModelLock);
            d = lab.devices()->ItemByInstanceID(id, true);
        }
        QVERIFY2(d, qPrintable(id));
        QVERIFY(id.contains(kMachine));
        QCOMPARE(d->ResourceType, type);
        QCOMPARE(d->ResourceSubType, subType);
        QCOMPARE(d->ElementName, elementName);
        if (parent < 0) {
            QCOMPARE(d->Parent, QStringLiteral("NULL"));
        } else {
            const auto p = lab.device(simId(lab, parent));
            QVERIFY(p);
            QCOMPARE(d->Parent, p->Path);
            int start = 0;
            // The link is checked both ways. Each parent in the table has exactly one child, so a
            // single search from index 0 must land on d itself; a second child under the same
            // parent would make the result depend on order.
            QCOMPARE(lab.devices()->GetChild(p.get(), start, QString()).get(), d.get());
            QCOMPARE(lab.devices()->GetParent(d.get()).get(), p.get());
        }

        // The row again by the device's Path, field by field as the reader's map reads it.
        wmi::Services svc = connectHost();
        const wmi::Object row = svc.Get(d->Path);
        QCOMPARE(wmi::valueToText(row.Get(QStringLiteral("InstanceID"))), id);
        // Type is tested before the sub type because "Synthetic" alone does not mark an adapter:
        // "Microsoft Synthetic Disk Drive" has the word too, but its type is 22 and it belongs to
        // the Resources map.
        const auto &map = type != 10 ? devicefields::Resources()
                          : subType.contains(QLatin1String("Synthetic")) ? devicefields::SyntheticPorts()
                                                                          : devicefields::EmulatedPorts();
        // Expected values come through the same map the reader uses, so these comparisons tie the
        // device to its row. The fixed texts and numbers, such as those from the table and the two
        // file paths below, are what pin the values themselves.
        DeviceFields expected;
        map.FillAll(expected, row);
        QCOMPARE(d->Address, expected.Address);
        QCOMPARE(d->Caption, expected.Caption);
        QCOMPARE(d->Connection, expected.Connection);
        QCOMPARE(d->Description, expected.Description);
        QCOMPARE(d->HostResource, expected.HostResource);
        QCOMPARE(d->PoolID, expected.PoolID);
        QCOMPARE(d->AllocationUnits, expected.AllocationUnits);
        QCOMPARE(d->AutomaticAllocation, expected.AutomaticAllocation);
        QCOMPARE(d->MappingBehavior, expected.MappingBehavior);
        // Only the adapter types take a MAC address from their row. For the others the field must
        // stay an empty string, not the "NULL" text that a null property would leave.
        QCOMPARE(d->StaticMacAddress, type == 10 ? expected.StaticMacAddress : QString());
        QCOMPARE(d->VirtualQuantity, expected.VirtualQuantity);
        QCOMPARE(d->Reservation, expected.Reservation);
        QCOMPARE(d->Limit, expected.Limit);
        QCOMPARE(d->ConsumerVisibility, 3);
        QCOMPARE(d->ElementName, expected.ElementName);
        QCOMPARE(d->ResourceSubType, expected.ResourceSubType);
        QCOMPARE(d->Weight, expected.Weight);
        QCOMPARE(d->Parent, expected.Parent);
        QCOMPARE(d->OtherResourceType, QStringLiteral("NULL"));
        QCOMPARE(d->VirtualSystemIdentifiers, wmi::valueToText(row.Get(QStringLiteral("VirtualSystemIdentifiers"))));
        if (res == Synthetic) {
            QCOMPARE(d->ConnectionAsSwitchPortName(), lab.portName);
            QVERIFY(!d->ConnectionAsSwitchName().isEmpty());
        }
        if (res == IdeDisk)
            QCOMPARE(d->Connection, QStringLiteral("C:\\VMs\\Every.vhdx"));
        if (res == Iso)
            QCOMPARE(d->Connection, QStringLiteral("C:\\ISO\\setup.iso"));

        // Pass 1 lists no adapter; the adapters' Path comes from their own passes.
        int adaptersInFirstPass = 0;
        for (const wmi::Object &r : corewmi::Rows(svc, wql::resourcesContaining(wql::ResourceClass::Allocation, kMachine)))
            adaptersInFirstPass += corewmi::Int(r, QStringLiteral("ResourceType")) == 10;
        QCOMPARE(adaptersInFirstPass, 0);
        QVERIFY(!d->Path.isEmpty());
        // Declared after lab, so it is released before the lab is torn down at the end of the
        // test.
        TModelGuard g(lab.core->ModelLock);
        QVERIFY(lab.machine(kMachine)->GotDevices);
        QVERIFY(!lab.machine(kMachine)->DevicesReadFailedAt);
        QVERIFY(lab.devices(kOther)->Count() == 0); // the other machine's devices are not read
    }

    // The three queries, and on a second-generation host a connection of their own for
    // each adapter pass.
    void queriesAndConnections_data() { invtest::generations(); }
    void queriesAndConnections()
    {
        QFETCH(bool, v2);
        DeviceLab lab(v2);
        // Building the lab may leave calls in the log; clearing it here means that the queries and
        // connections counted below belong to this one read.
        lab.lab->log().clear();
        lab.readDevices();
        const QString like = QStringLiteral(" WHERE InstanceID LIKE \"%") + kMachine + QStringLiteral("%\" ");
        // List comparison is ordered, so this fixes the sequence too: allocation settings first,
        // then synthetic ports, then emulated ports. The failure tests below depend on that order
        // when they speak of a first, second or third pass.
        QCOMPARE(lab.queries(), (QStringList{QStringLiteral("SELECT * FROM Msvm_ResourceAllocationSettingData") + like,
                                             QStringLiteral("SELECT * FROM Msvm_SyntheticEthernetPortSettingData") + like,
                                             QStringLiteral("SELECT * FROM Msvm_EmulatedEthernetPortSettingData") + like}));
        const auto connects = lab.lab->log().of(hostsim::CallKind::Connect);
        // On the newer host that is one connection for the first pass plus one for each of the two
        // adapter passes, 3 together; the older host does the whole read over 1.
        QCOMPARE(int(connects.size()), v2 ? 3 : 1);
        for (const auto &c : connects)
            QCOMPARE(c.nameSpace, QStringLiteral("root\\virtualization"));
    }

    // A device removed on the host goes; a kept one keeps its object with fresh values.
    void prunesWhatTheHostNoLongerHas()
    {
        DeviceLab lab(false);
        lab.readDevices();
        const QString isoId = simId(lab, Iso);
        const QString vhdId = simId(lab, IdeDisk);
        const auto kept = lab.device(vhdId);
        QVERIFY(lab.device(isoId));
        {
            std::lock_guard l(lab.sim->mutex());
            auto &rs = lab.sim->hyperV().machine(kMachine)->resources;
            // IdeDisk is used as an index after this erase, so it has to lie before Iso in the
            // vector; a position behind Iso would by now name the next resource.
            rs.erase(rs.begin() + Iso);
            rs[IdeDisk].connection = {QStringLiteral("C:\\VMs\\Moved.vhdx")};
        }
        {
            TModelGuard g(lab.core->ModelLock);
            // The first read may have left its last new item here. Emptying the field makes the
            // final check mean that the second read created nothing.
            lab.devices()->LastAdded.reset();
        }
        // The manual clock must move, or both reads would carry the same time and the LastPoll
        // comparison below could not tell a device seen again from one last seen by the first
        // read.
        lab.clock->advanceMs(1000);
        QVERIFY(lab.readDevices());
        QVERIFY(!lab.device(isoId));
        // Compares addresses, not contents: the disk must be updated in place, so that holders of
        // the old pointer see the new Connection.
        QCOMPARE(lab.device(vhdId).get(), kept.get());
        QCOMPARE(kept->Connection, QStringLiteral("C:\\VMs\\Moved.vhdx"));
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(kept->LastPoll, lab.machine(kMachine)->LastGotDevices);
        QVERIFY(!lab.devices()->LastAdded); // nothing new was made
    }

    // An emulated adapter that no earlier pass returned takes Path from its own pass, so it
    // can be found as a parent and removed.
    void emulatedAdapterTakesItsPath()
    {
        DeviceLab lab(false);
        lab.readDevices();
        const auto d = lab.device(simId(lab, Emulated));
        QVERIFY(d);
        QVERIFY(d->Path.contains(QLatin1String("Msvm_EmulatedEthernetPortSettingData")));
        wmi::Services svc = connectHost();
        QCOMPARE(wmi::valueToText(svc.Get(d->Path).Get(QStringLiteral("InstanceID"))), simId(lab, Emulated));
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(lab.devices()->GetParent(d.get()), nullptr);
    }

    // While Updating is set the reader opens no connection and changes nothing.
    void updatingKeepsTheReaderOut()
    {
        DeviceLab lab(false);
        lab.readDevices();
        const auto before = lab.deviceIds();
        TPollTime got;
        {
            TModelGuard g(lab.core->ModelLock);
            got = lab.machine(kMachine)->LastGotDevices;
            lab.devices()->Updating = true;
        }
        {
            std::lock_guard l(lab.sim->mutex());
            // The host really changes, so a reader that ignored Updating would drop a device and
            // the id comparison below would fail. With an unchanged host that comparison would
            // pass either way.
            lab.sim->hyperV().machine(kMachine)->resources.pop_back();
        }
        lab.clock->advanceMs(1000);
        lab.lab->log().clear();
        QVERIFY(!lab.readDevices());
        QCOMPARE(lab.lab->log().count(hostsim::CallKind::Connect), 0);
        QCOMPARE(lab.lab->log().count(hostsim::CallKind::Query), 0);
        QCOMPARE(lab.deviceIds(), before);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(lab.machine(kMachine)->LastGotDevices, got);
        // The flag belongs to whoever set it; a reader that is turned away must not clear it on
        // its way out.
        QVERIFY(lab.devices()->Updating);
    }

    // A read that fails before its first pass is through changes nothing; one that fails in
    // an adapter pass prunes only what the passes that went through would have seen.
    void failingHostKeepsTheDevices_data()
    {
        QTest::addColumn<int>("fault"); // 0 connect, 1 query, 2 rows cut short, 3 unreachable
        QTest::addColumn<QString>("pattern");
        // Decides both expectations at the end: when true, the lost SCSI disk is gone and
        // LastGotDevices has moved; when false, neither has happened.
        QTest::addColumn<bool>("firstPassThrough");
        QTest::newRow("no connection") << 0 << QString() << false;
        QTest::newRow("host unreachable") << 3 << QString() << false;
        QTest::newRow("first query fails") << 1 << QStringLiteral("Msvm_ResourceAllocationSettingData") << false;
        QTest::newRow("drops in the first pass") << 2 << QStringLiteral("Msvm_ResourceAllocationSettingData") << false;
        QTest::newRow("drops in the second pass") << 2 << QStringLiteral("Msvm_SyntheticEthernetPortSettingData") << true;
        QTest::newRow("third query fails") << 1 << QStringLiteral("Msvm_EmulatedEthernetPortSettingData") << true;
    }
    void failingHostKeepsTheDevices()
    {
        QFETCH(int, fault);
        QFETCH(QString, pattern);
        QFETCH(bool, firstPassThrough);
        DeviceLab lab(false);
        {
            // a second synthetic adapter, so a pass cut short after one row has more to give
            std::lock_guard l(lab.sim->mutex());
            hostsim::addAdapter(*lab.sim->hyperV().machine(kMachine), true);
        }
        QVERIFY(lab.readDevices());
        const QStringList before = lab.deviceIds();
        const QString syntheticId = simId(lab, Synthetic);
        const auto synthetic = lab.device(syntheticId);
        QVERIFY(synthetic);
        TPollTime got;
        {
            TModelGuard g(lab.core->ModelLock);
            got = lab.machine(kMachine)->LastGotDevices;
        }
        // The host loses the SCSI disk meanwhile.
        const QString scsiDisk = simId(lab, ScsiDisk);
        {
            std::lock_guard l(lab.sim->mutex());
            auto &rs = lab.sim->hyperV().machine(kMachine)->resources;
            // The SCSI disk is an allocation row, so the first pass alone shows that it is gone.
            // That makes it the marker for whether the pruning ran.
            rs.erase(rs.begin() + ScsiDisk);
        }
        lab.clock->advanceMs(1000);
        // Faults 0 to 2 are injected into calls, while 3 is a state of the host itself, which is
        // why two separate resets follow the read.
        switch (fault) {
        case 0: lab.lab->faults().fail(FaultMatch::connect(), 0x800706BA); break;
        case 1: lab.lab->faults().fail(FaultMatch::query(pattern), 0x80041001); break;
        case 2: lab.lab->faults().failAfterRows(FaultMatch::query(pattern), 1, 0x800706BE); break;
        case 3: lab.sim->setReachable(false); break;
        }
        QVERIFY(!lab.readDevices());
        lab.lab->faults().clear();
        lab.sim->setReachable(true);

        // When the second pass breaks after one of two synthetic adapters, the other was never
        // returned, yet it must stay: only the SCSI disk leaves the list. The same holds for the
        // emulated adapter when its query fails.
        QStringList expected = before;
        if (firstPassThrough)
            expected.removeAll(scsiDisk);
        QCOMPARE(lab.deviceIds(), expected);
        QCOMPARE(lab.device(syntheticId).get(), synthetic.get());
        TModelGuard g(lab.core->ModelLock);
        const auto m = lab.machine(kMachine);
        // The time of the last good read moves exactly when the first pass went through, even
        // though readDevices() reports failure. GotDevices stays true from the earlier full read,
        // and the failure time is set in each of the cases.
        QCOMPARE(m->LastGotDevices == got, !firstPassThrough);
        QVERIFY(m->GotDevices);
        QVERIFY(m->DevicesReadFailedAt);
    }

    // A null property is "NULL" in a text field and 0 in an integer field.
    void nullValues()
    {
        DeviceLab lab(false);
        // Must come before the read, which takes the nulls from the host's row. InstanceID is left
        // alone, since the device is looked up by it, and a drive whose type is null must still be
        // listed, with type 0.
        lab.onSimResource(ResourceKind::DiskDrive, [](hostsim::VirtualResource &r) {
            r.nulls = {QStringLiteral("Address"), QStringLiteral("Caption"), QStringLiteral("VirtualQuantity"),
                       QStringLiteral("ResourceType"), QStringLiteral("Parent")};
        });
        lab.readDevices();
        const auto d = lab.device(simId(lab, IdeDrive));
        QVERIFY(d);
        QCOMPARE(d->Address, QStringLiteral("NULL"));
        QCOMPARE(d->Caption, QStringLiteral("NULL"));
        QCOMPARE(d->Parent, QStringLiteral("NULL"));
        QCOMPARE(d->VirtualQuantity, 0);
        QCOMPARE(d->ResourceType, 0);
        // The "NULL" marker is not handed on as a path: a device without a parent gives an empty
        // string here.
        QCOMPARE(d->ParentAsStrippedString(), QString());
    }

    // The default instances hold no machine's Name and are never a machine's device; the
    // query that clones one finds exactly one of its kind.
    void defaultInstances()
    {
        DeviceLab lab(false);
        wmi::Services svc = connectHost();
        const auto rows = corewmi::Rows(
            svc, QStringLiteral("SELECT * FROM Msvm_ResourceAllocationSettingData WHERE ResourceType = \"22\" AND "
                                "ResourceSubType = \"Microsoft Synthetic Disk Drive\" AND InstanceID LIKE \"%Default%\""),
            16);
        QCOMPARE(int(rows.size()), 1);
        QVERIFY(!corewmi::Text(rows[0], QStringLiteral("InstanceID")).contains(kMachine));
        // Opens the instance again by its own path, to show that a default found by query can also
        // be fetched singly.
        QCOMPARE(corewmi::Text(svc.Get(rows[0].Path_().path()), QStringLiteral("ElementName")), QStringLiteral("Hard Drive"));
        const auto adapters = corewmi::Rows(svc, QStringLiteral("SELECT * FROM Msvm_EmulatedEthernetPortSettingData WHERE "
                                                                 "InstanceID LIKE \"%Default%\""));
        QCOMPARE(int(adapters.size()), 1);
        QCOMPARE(corewmi::Text(adapters[0], QStringLiteral("ResourceSubType")),
                 QStringLiteral("Microsoft Emulated Ethernet Port"));
        lab.readDevices();
        // The reader's queries ask for InstanceIDs containing the machine's Name, which the
        // default row checked above does not have, so that filter is what keeps defaults out of
        // the list.
        for (const QString &id : lab.deviceIds())
            QVERIFY2(!id.contains(QLatin1String("Default")), qPrintable(id));
    }
};

// Q_OBJECT is used in a source file here, so the moc output has to be included after the class
// definition; without it the slots would have no meta-object code and the link would fail.
CORVANA_TEST(TstDeviceReader)
#include "tst_DeviceReader.moc"
