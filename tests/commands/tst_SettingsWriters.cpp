// The settings writers and the machine removal against the simulated hosts: what reaches
// the host, what the host refuses, and what the core reports.
#include "CommandsLab.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/wmi/WmiError.h"

#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(wmi::WmiValue)

using namespace cmdtest;

namespace {

PropertyChangeList changes(std::initializer_list<std::pair<const char *, wmi::WmiValue>> entries)
{
    PropertyChangeList l;
    for (const auto &e : entries)
        l.AddObject(QString::fromLatin1(e.first), e.second);
    return l;
}

} // namespace

class SettingsWritersTest : public QObject {
    Q_OBJECT
private slots:
    // "Save" of the name and notes: the machine's own settings change, in the first
    // generation's namespace whatever the host's version.
    void savesNameAndNotes_data() { generations(); }
    void savesNameAndNotes()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        QVERIFY(lab.core->SetMachine_SettingData(
            kOff, QString(), lab.host,
            changes({{"ElementName", QStringLiteral("Build 2")}, {"Notes", QStringLiteral("weekly")}}), QString()));
        QCOMPARE(lab.simMachine(kOff)->elementName, QStringLiteral("Build 2"));
        QCOMPARE(lab.simMachine(kOff)->notes, QStringLiteral("weekly"));
        QCOMPARE(lab.simMachine(kOff)->snapshots.front().elementName, QStringLiteral("Clean"));
        for (const hostsim::CallRecord &r : lab.lab->log().records())
            if (r.kind != hostsim::CallKind::Connect)
                QCOMPARE(r.nameSpace, QStringLiteral("root\\virtualization"));
        QCOMPARE(lab.calls(QStringLiteral("ModifyVirtualSystem")).size(), 1);
    }

    // Whatever the user types arrives as the value itself: markup in a name or a note
    // cannot add or change another property of the settings.
    void userTextArrivesAsText()
    {
        Lab lab(false);
        const QString name = QStringLiteral("Evil</VALUE></PROPERTY><PROPERTY NAME=\"BIOSNumLock\" "
                                            "TYPE=\"boolean\"><VALUE>true");
        const QString notes = QStringLiteral("a & b < c \"q\" ]]> 'x' \\ %\r\nline two");
        QVERIFY(lab.core->SetMachine_SettingData(kOff, QString(), lab.host,
                                                 changes({{"ElementName", name}, {"Notes", notes}}), QString()));
        QCOMPARE(lab.simMachine(kOff)->elementName, name);
        QCOMPARE(lab.simMachine(kOff)->notes, notes);
        QCOMPARE(lab.simMachine(kOff)->biosNumLock, false);
    }

    // With a snapshot's InstanceID the snapshot is renamed, not the machine.
    void renamesASnapshot()
    {
        Lab lab(true);
        QVERIFY(lab.core->SetMachine_SettingDataInt(wmi::Services(), kOff, QStringLiteral("Microsoft:") + kSnapshot,
                                                    lab.host, changes({{"ElementName", QStringLiteral("Golden")}})));
        QCOMPARE(lab.simMachine(kOff)->snapshots.front().elementName, QStringLiteral("Golden"));
        QCOMPARE(lab.simMachine(kOff)->elementName, QStringLiteral("Build"));
    }

    // The host checks what it is given: the settings must belong to the machine named,
    // a name must be 1 to 100 characters and a boot order must name each device once.
    void systemSettingsChecks_data()
    {
        QTest::addColumn<QString>("settings"); // InstanceID; empty: the machine's own
        QTest::addColumn<QString>("property");
        QTest::addColumn<wmi::WmiValue>("value");
        QTest::addColumn<bool>("accepted");
        const auto order = [](std::initializer_list<quint32> codes) {
            QVector<wmi::WmiValue> e;
            for (quint32 c : codes)
                e << wmi::WmiValue::uinteger(wmi::CimType::UInt16, c);
            return wmi::WmiValue::array(wmi::CimType::UInt16, e);
        };
        QTest::newRow("num lock") << QString() << "BIOSNumLock" << wmi::WmiValue(true) << true;
        QTest::newRow("boot order") << QString() << "BootOrder" << order({2, 1, 0, 3}) << true;
        QTest::newRow("boot order twice the same") << QString() << "BootOrder" << order({1, 1, 2, 3}) << false;
        QTest::newRow("empty name") << QString() << "ElementName" << wmi::WmiValue(QString()) << false;
        QTest::newRow("100 characters") << QString() << "ElementName" << wmi::WmiValue(QString(100, QLatin1Char('x')))
                                        << true;
        QTest::newRow("another machine's settings")
            << QStringLiteral("Microsoft:") + kRunning << "ElementName" << wmi::WmiValue(QStringLiteral("x")) << false;
    }
    void systemSettingsChecks()
    {
        QFETCH(QString, settings);
        QFETCH(QString, property);
        QFETCH(wmi::WmiValue, value);
        QFETCH(bool, accepted);
        Lab lab(false);
        PropertyChangeList values;
        values.AddObject(property, value);
        QCOMPARE(lab.core->SetMachine_SettingDataInt(wmi::Services(), kOff, settings, lab.host, values), accepted);
        const auto m = lab.simMachine(kOff);
        const auto other = lab.simMachine(kRunning);
        QCOMPARE(other->elementName, QStringLiteral("Web"));
        if (property == QLatin1String("BIOSNumLock"))
            QCOMPARE(m->biosNumLock, accepted);
        else if (property == QLatin1String("BootOrder"))
            QCOMPARE(m->bootOrder, accepted ? (QVector<quint16>{2, 1, 0, 3}) : (QVector<quint16>{1, 2, 3, 0}));
        else if (settings.isEmpty())
            QCOMPARE(m->elementName, accepted ? value.toString() : QStringLiteral("Build"));
    }

    // Resource settings of another machine are refused, and nothing changes.
    void resourcesOfAnotherMachine()
    {
        Lab lab(false);
        const QString otherMemory =
            lab.withSim(kSaved, [](hostsim::VirtualMachine *m) { return hostsim::memorySettingsInstanceId(*m); });
        QVERIFY(!lab.core->SetRecource_SettingDataInt(wmi::Services(), kOff, lab.host,
                                                      changes({{"VirtualQuantity", qint32(4096)}}), otherMemory,
                                                      QStringLiteral("Msvm_MemorySettingData")));
        QCOMPARE(lab.simMachine(kSaved)->memoryMb, quint64(1024));
        QCOMPARE(lab.simMachine(kOff)->memoryMb, quint64(1024));
    }

    // A rename the host refuses, by its return code or by failing the call, returns at
    // once: the wrapper does not wait out its time-out and the host stays connected.
    void refusedRenameReturnsAtOnce_data()
    {
        QTest::addColumn<bool>("failTheCall");
        QTest::newRow("refused by the provider") << false;
        QTest::newRow("call fails") << true;
    }
    void refusedRenameReturnsAtOnce()
    {
        QFETCH(bool, failTheCall);
        Lab lab(false);
        if (failTheCall)
            lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("ModifyVirtualSystem")),
                                   wmi::wbem::Failed);
        // Should the wrapper wait after all, the rescue moves the clock (its time-out passes):
        // the clock and the host's status below catch it.
        QTimer rescue;
        QObject::connect(&rescue, &QTimer::timeout, [&] { lab.clock->advanceMs(11000); });
        rescue.start(5000);
        const auto steadyBefore = lab.clock->steady();
        QVERIFY(!lab.core->SetMachine_SettingData(kOff, QString(), lab.host,
                                                  changes({{"ElementName", QString(101, QLatin1Char('n'))}}),
                                                  QString()));
        QCOMPARE(lab.clock->steady(), steadyBefore);
        QCOMPARE(lab.host->Status.load(), ssConnected);
        QCOMPARE(lab.simMachine(kOff)->elementName, QStringLiteral("Build"));
        QCOMPARE(lab.calls(QStringLiteral("ModifyVirtualSystem")).size(), 1);
    }

    // The system settings writer lets the failures of its call reach its caller, also
    // when the host could not be reached; the memory writer swallows them.
    void failuresOfTheCallReachTheCaller()
    {
        Lab lab(false);
        lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("ModifyVirtualSystem")), wmi::wbem::Failed);
        const PropertyChangeList name = changes({{"ElementName", QStringLiteral("x")}});
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 lab.core->SetMachine_SettingDataInt(wmi::Services(), kOff, QString(), lab.host, name));
        lab.lab->faults().clear();
        lab.sim->setReachable(false);
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 lab.core->SetMachine_SettingDataInt(wmi::Services(), kOff, QString(), lab.host, name));
        QVERIFY_THROWS_EXCEPTION(std::exception, lab.core->SetRecource_SettingDataInt(
                                                     wmi::Services(), kOff, lab.host, name, QStringLiteral("x"),
                                                     QStringLiteral("Msvm_MemorySettingData")));
        QVERIFY(!lab.core->SetVirtualMachineMemoryInt(wmi::Services(), kOff, lab.host,
                                                      changes({{"VirtualQuantity", qint32(2048)}})));
    }

    // Memory and processors change only while the machine is off. The write-back of the
    // computer system, which the provider refuses, does not stop the change; either way
    // the machine's settings are read anew.
    void memoryAndProcessors_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<bool>("memory");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<bool>("accepted");
        for (bool v2 : {false, true}) {
            const char *g = v2 ? "v2" : "v1";
            QTest::newRow(qPrintable(QStringLiteral("%1, memory, off").arg(g))) << v2 << true << kOff << 2048 << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, memory, running").arg(g))) << v2 << true << kRunning << 2048 << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, memory, none").arg(g))) << v2 << true << kOff << 0 << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, processors, off").arg(g))) << v2 << false << kOff << 2 << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, processors, saved").arg(g))) << v2 << false << kSaved << 2 << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, processors, above the host's").arg(g)))
                << v2 << false << kOff << 5 << false;
        }
    }
    void memoryAndProcessors()
    {
        QFETCH(bool, v2);
        QFETCH(bool, memory);
        QFETCH(QString, machine);
        QFETCH(qint32, value);
        QFETCH(bool, accepted);
        Lab lab(v2);
        const auto item = lab.machine(machine);
        QVERIFY(item);
        {
            TModelGuard g(lab.core->ModelLock);
            item->GotMemInfo = item->GotProcessorInformation = true;
        }
        const quint64 before = memory ? lab.simMachine(machine)->memoryMb : lab.simMachine(machine)->processors;
        // An entry the settings lack is skipped; the ones around it still apply.
        const PropertyChangeList values =
            changes({{"Weight", qint32(100)}, {"NoSuchProperty", qint32(1)}, {"VirtualQuantity", value}});
        const bool result = memory ? lab.core->SetVirtualMachineMemoryInt(wmi::Services(), machine, lab.host, values)
                                   : lab.core->SetVirtualMachineCPUCountInt(wmi::Services(), machine, lab.host, values);
        QCOMPARE(result, accepted);
        const quint64 after = memory ? lab.simMachine(machine)->memoryMb : lab.simMachine(machine)->processors;
        QCOMPARE(after, accepted ? quint64(value) : before);
        QVERIFY(lab.lab->log().count(hostsim::CallKind::Put) >= 1);
        QCOMPARE(lab.calls(QStringLiteral("ModifyVirtualSystemResources")).size(), 1);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(memory ? item->GotMemInfo : item->GotProcessorInformation, false);
        QCOMPARE(memory ? item->GotProcessorInformation : item->GotMemInfo, true);
    }

    // The resource writer finds its object by class and InstanceID; "Connection" goes in
    // as a one-element array. A class name that is not one is never put into a query.
    void resourceWriter()
    {
        Lab lab(false);
        const QString id = lab.withSim(kOff, [](hostsim::VirtualMachine *m) { return hostsim::memorySettingsInstanceId(*m); });
        QVERIFY(lab.core->SetRecource_SettingDataInt(
            wmi::Services(), kOff, lab.host,
            changes({{"VirtualQuantity", qint32(512)}, {"Connection", QStringLiteral("conn-1")}}), id,
            QStringLiteral("Msvm_MemorySettingData")));
        QCOMPARE(lab.simMachine(kOff)->memoryMb, quint64(512));
        const QString sent = lab.calls(QStringLiteral("ModifyVirtualSystemResources")).value(0);
        QVERIFY2(sent.contains(QStringLiteral("<PROPERTY.ARRAY NAME=\"Connection\" TYPE=\"string\"><VALUE.ARRAY><VALUE>conn-1")),
                 qPrintable(sent));

        lab.lab->log().clear();
        QVERIFY_THROWS_EXCEPTION(std::exception, lab.core->SetRecource_SettingDataInt(
                                                     wmi::Services(), kOff, lab.host, PropertyChangeList(), id,
                                                     QStringLiteral("Msvm_MemorySettingData WHERE 1=1 OR Name")));
        for (const QString &q : lab.lab->log().texts(hostsim::CallKind::Query))
            QVERIFY2(!q.contains(QStringLiteral("1=1")), qPrintable(q));
    }

    // A host that is not connected: every writer returns False and asks nothing.
    void notConnected()
    {
        Lab lab(true);
        lab.host->Status = ssNotConnected;
        const PropertyChangeList values = changes({{"ElementName", QStringLiteral("x")}});
        QVERIFY(!lab.core->SetVirtualMachineMemoryInt(wmi::Services(), kOff, lab.host, values));
        QVERIFY(!lab.core->SetVirtualMachineCPUCountInt(wmi::Services(), kOff, lab.host, values));
        QVERIFY(!lab.core->SetMachine_SettingDataInt(wmi::Services(), kOff, QString(), lab.host, values));
        QVERIFY(!lab.core->SetRecource_SettingDataInt(wmi::Services(), kOff, lab.host, values, QStringLiteral("x"),
                                                      QStringLiteral("Msvm_MemorySettingData")));
        QVERIFY(!lab.core->DestroyVirtualMachineInt(wmi::Services(), kOff, lab.host));
        QCOMPARE(lab.traffic(), 0);
    }

    // Removal: a machine that is off or saved goes (the host reports it as deleted until
    // its job has run); a running one stays, and the core says so.
    void removesAMachine_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("removed");
        for (bool v2 : {false, true}) {
            QTest::newRow(v2 ? "v2, off" : "v1, off") << v2 << kOff << true;
            QTest::newRow(v2 ? "v2, saved" : "v1, saved") << v2 << kSaved << true;
            QTest::newRow(v2 ? "v2, running" : "v1, running") << v2 << kRunning << false;
        }
    }
    void removesAMachine()
    {
        QFETCH(bool, v2);
        QFETCH(QString, machine);
        QFETCH(bool, removed);
        Lab lab(v2);
        const int before = lab.shownState(machine);
        QCOMPARE(lab.core->DestroyVirtualMachine(machine, lab.host), removed);
        QCOMPARE(lab.calls(QStringLiteral("DestroyVirtualSystem")).size(), 1);
        QCOMPARE(lab.shownState(machine), removed ? 32775 : before);
        lab.advanceMs(1500);
        QCOMPARE(lab.shownState(machine), removed ? -1 : before);
        QCOMPARE(lab.host->Status.load(), ssConnected);
    }

    // The item goes from the core under its lock, and with it the core's current machine.
    void removesTheItemFromTheCore()
    {
        Lab lab(true);
        const auto item = lab.machine(kOff);
        lab.core->SelectMachine(item);
        QVERIFY(lab.core->CurrentMachine.is(item.get()));
        QVERIFY(lab.core->RemoveMachineItem(item));
        QVERIFY(!lab.machine(kOff));
        QVERIFY(!lab.core->CurrentMachine.load());
        QVERIFY(!item->IsFocused);
        QVERIFY(lab.machine(kRunning));
        QVERIFY(!lab.core->RemoveMachineItem(item));
    }
};

CORVANA_TEST(SettingsWritersTest)
#include "tst_SettingsWriters.moc"
