// A new machine: what the core sends (in the first-generation namespace on both host
// generations), the machine the host makes with its two IDE controllers and its folder, the wait until the host lists
// it, and a refusal or a machine that never shows reported as failures.
#include "CommandsLab.h"
#include "support/TestRegistry.h"

#include "core/devices/HyperVDeviceItem.h"
#include "core/hosts/HostError.h"
#include "platform/hostsim/FileStore.h"

#include <QTest>

using namespace cmdtest;

namespace {

PropertyChangeList newMachine(const QString &elementName, const QString &folder)
{
    PropertyChangeList l;
    l.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(elementName));
    l.AddObject(QStringLiteral("ExternalDataRoot"), wmi::WmiValue(folder));
    return l;
}

// The reads of the host's machine list (the summary of all machines).
int machineListReads(const Lab &lab) { return int(lab.calls(QStringLiteral("GetSummaryInformation")).size()); }

} // namespace

class MachineCreationTest : public QObject {
    Q_OBJECT
private slots:
    // The host defines the machine, off, with its settings and folder, and the core returns
    // its item (the host's list read again); the list comes back holding the path's keys.
    void definesTheMachine_data() { generations(); }
    void definesTheMachine()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        PropertyChangeList values = newMachine(QStringLiteral("Test"), QStringLiteral("C:\\VMs\\Test"));
        HostErrorScope errors;
        const auto machine = lab.core->CreateVirtualMachineInt(wmi::Services(), lab.host, values, true);
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QVERIFY(machine);
        QString name;
        {
            TModelGuard g(lab.core->ModelLock);
            name = machine->Name;
            QCOMPARE(machine->ElementName, QStringLiteral("Test"));
            QCOMPARE(machine->Host, lab.host);
        }
        QCOMPARE(values.IndexOf(QStringLiteral("Name")) >= 0, true);
        QCOMPARE(values.Objects(values.IndexOf(QStringLiteral("Name"))).Variant.toString(), name);
        // Its two emulated IDE controllers, at positions 0 and 1, as the device reader sees them.
        QVERIFY(lab.core->GetVirtualMachineRecourcesInt(wmi::Services(), name, lab.host, nullptr));
        QStringList controllers;
        for (const DeviceSnapshot &d : lab.core->devicesOf({lab.host->InstanceGUID, name}))
            controllers << d.ResourceSubType + QLatin1Char('@') + d.Address;
        QCOMPARE(controllers, (QStringList{QStringLiteral("Microsoft Emulated IDE Controller@0"),
                                           QStringLiteral("Microsoft Emulated IDE Controller@1")}));
        const QStringList calls = lab.calls(QStringLiteral("DefineVirtualSystem"));
        QCOMPARE(calls.size(), 1);
        for (const hostsim::CallRecord &r : lab.lab->log().of(hostsim::CallKind::Method))
            if (r.method == QLatin1String("DefineVirtualSystem"))
                QCOMPARE(r.nameSpace, QStringLiteral("root\\virtualization"));
        std::lock_guard l(lab.sim->mutex());
        const auto m = lab.sim->hyperV().machine(name);
        QVERIFY(m);
        QCOMPARE(m->enabledState, quint16(3));
        QCOMPARE(m->elementName, QStringLiteral("Test"));
        QCOMPARE(m->externalDataRoot, QStringLiteral("C:\\VMs\\Test"));
        QCOMPARE(m->memoryMb, quint64(512));
        QVERIFY(lab.sim->files().find(QStringLiteral("C:\\VMs\\Test\\Virtual Machines")));
    }

    // A host that lists the new machine only after 4 s: the core reads the list at once and
    // then every 1.5 s on the clock until it is there; one that never lists it in 10 s gives
    // a failure.
    void waitsUntilListed_data()
    {
        QTest::addColumn<qint64>("delayMs");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("leastReads");
        // The clock turns on while a read runs, and a slow machine (a sanitizer build) can
        // let it pass several pauses during one read: so the least is one re-read, and the
        // most is what pauses of 1.5 s allow.
        QTest::addColumn<int>("mostReads");
        QTest::newRow("after 4 s") << qint64(4000) << true << 1 + 1 << 1 + 3;
        QTest::newRow("never within 10 s") << qint64(60000) << false << 1 + 1 << 1 + 7;
    }
    void waitsUntilListed()
    {
        QFETCH(qint64, delayMs);
        QFETCH(bool, found);
        QFETCH(int, leastReads);
        QFETCH(int, mostReads);
        Lab lab(false);
        {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->hyperV().newMachineDelayMs = delayMs;
        }
        PropertyChangeList values = newMachine(QStringLiteral("Late"), QStringLiteral("C:\\VMs\\Late"));
        HostErrorScope errors;
        std::shared_ptr<TVirtualMachineItem> machine;
        {
            TurningClock turning(lab, 50);
            machine = lab.core->CreateVirtualMachineInt(wmi::Services(), lab.host, values, true);
        }
        QCOMPARE(bool(machine), found);
        QCOMPARE(errors.Failed(), !found);
        const int reads = machineListReads(lab);
        QVERIFY2(reads >= leastReads && reads <= mostReads, qPrintable(QString::number(reads)));
    }

    // A refused definition ends at once with the host's code, no wait and no machine; a
    // host that is not connected is not asked.
    void refusedOrNotConnected()
    {
        Lab lab(true);
        PropertyChangeList values = newMachine(QString(101, QLatin1Char('x')), QStringLiteral("C:\\VMs\\X"));
        {
            HostErrorScope errors;
            QVERIFY(!lab.core->CreateVirtualMachineInt(wmi::Services(), lab.host, values, true));
            QCOMPARE(errors.Error().CodeText(), QStringLiteral("32773"));
            QCOMPARE(machineListReads(lab), 0);
        }
        lab.lab->log().clear();
        lab.host->Status = ssOffline;
        HostErrorScope errors;
        PropertyChangeList again = newMachine(QStringLiteral("Y"), QStringLiteral("C:\\VMs\\Y"));
        QVERIFY(!lab.core->CreateVirtualMachineInt(wmi::Services(), lab.host, again, true));
        QVERIFY(errors.Failed());
        QCOMPARE(again.Count(), 2);
        QCOMPARE(lab.traffic(), 0);
    }
};

CORVANA_TEST(MachineCreationTest)
#include "tst_MachineCreation.moc"
