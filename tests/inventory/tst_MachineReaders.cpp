// The processor settings, processor load, memory settings and global settings readers.
#include "InventoryFixture.h"
#include "support/TestRegistry.h"

#include <thread>

using namespace invtest;

namespace {
const QString kQuad = QStringLiteral("E1000000-0000-0000-0000-000000000001");
const QString kOff = QStringLiteral("E1000000-0000-0000-0000-000000000002");

// The weight, reservation and limit all differ, so a reader that mixed up two fields would fail.
// The second machine sets none of them and serves as the one that a read of the first must leave
// alone.
const char *const kMachines = R"([
  { "name": "E1000000-0000-0000-0000-000000000001", "elementName": "Quad", "enabledState": 2, "processors": 4,
    "processorWeight": 200, "processorReservation": 10000, "processorLimit": 90000, "loadPercent": 55,
    "memoryMb": 2048, "automaticStartupAction": 2, "automaticShutdownAction": 0, "automaticRecoveryAction": 1,
    "externalDataRoot": "D:\\VMs\\Quad" },
  { "name": "E1000000-0000-0000-0000-000000000002", "elementName": "Off", "enabledState": 3, "memoryMb": 1024 }
])";
} // namespace

// The tests share one pattern: fill a fresh lab, put the machine items into the model, run one
// reader with an empty connection object, then check the item while holding ModelLock.
class TstMachineReaders : public QObject {
    Q_OBJECT
private slots:
    void processorSettings_data() { generations(); }
    void processorSettings()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kMachines);
        // The machine items must exist before a reader can fill them. This read of section 0 makes
        // them and leaves the processor and memory flags unset, which the later checks depend on.
        lab.read(QString(), QStringLiteral("0"));
        QVERIFY(lab.core->GetVirtualMachineCPUInformationInt(wmi::Services(), lab.host, kQuad));
        TModelGuard g(lab.core->ModelLock);
        const auto m = lab.machine(kQuad);
        QCOMPARE(m->CPUCount, 4);
        QCOMPARE(m->CPUWeight, 200);
        QCOMPARE(m->CPUReservation, 10000);
        QCOMPARE(m->CPULimit, 90000);
        QVERIFY(m->GotProcessorInformation);
        // The reader was given one machine, so the other's flag must still be down.
        QVERIFY(!lab.machine(kOff)->GotProcessorInformation);
    }

    // A machine's load is the sum over its processor rows divided by its processor count;
    // its processor settings are read first when they were not, on the GUI thread through
    // a worker.
    void processorLoad_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<bool>("guiThread");
        QTest::newRow("v1 gui thread") << false << true;
        QTest::newRow("v2 gui thread") << true << true;
        QTest::newRow("v2 other thread") << true << false;
    }
    void processorLoad()
    {
        QFETCH(bool, v2);
        QFETCH(bool, guiThread);
        Lab lab(v2);
        lab.addMachines(kMachines);
        lab.read(QString(), QStringLiteral("0"));
        // The scope is opened inside the lambda so that it belongs to whichever thread makes the
        // call, the test's own or the one started below.
        const auto run = [&] {
            wmi::ThreadScope scope;
            return lab.core->GetVirtualMachinesCPUInt(wmi::Services(), lab.host, QString());
        };
        bool result = false;
        if (guiThread) {
            result = run();
        } else {
            // The lambda writes result by reference. The join comes before the value is read, so
            // the two threads never touch it at once.
            std::thread t([&] { result = run(); });
            t.join();
        }
        QVERIFY(result);
        const auto sim = lab.simMachine(kQuad);
        double sum = 0;
        // The expected sum is worked out at the clock's present time. Nothing has advanced the
        // clock since the read, so these are the loads the reader got.
        for (int i = 0; i < 4; ++i)
            sum += hostsim::processorLoad(*sim, i, lab.clock->wallUtc());
        // Without this check a simulator reporting only zeros would let the comparison below pass
        // with nothing measured.
        QVERIFY(sum > 0);
        TModelGuard g(lab.core->ModelLock);
        const auto m = lab.machine(kQuad);
        QCOMPARE(m->CPUCount, 4);
        // Loads of 50, 60, 40 and 70 would give 220 / 4 = 55.
        QCOMPARE(m->CPULoad, sum / 4);
        QCOMPARE(lab.machine(kOff)->CPULoad, 0.0);
    }

    // With no processor count there is nothing to divide the sum by, so the former load of 7 has
    // to stay. The reader still reports success.
    void processorLoadWithoutCount()
    {
        Lab lab(true);
        lab.addMachines(kMachines);
        auto m = lab.modelMachine(kQuad, lab.host);
        {
            TModelGuard g(lab.core->ModelLock);
            // Raising the flag makes the reader believe the settings are already read, so it does
            // not fetch a count; CPUCount is left as the new item has it.
            m->GotProcessorInformation = true;
            m->CPULoad = 7;
        }
        QVERIFY(lab.core->GetVirtualMachinesCPUInt(wmi::Services(), lab.host, kQuad));
        // The fragment runs up to the opening quote of the name, so it counts queries narrowed to
        // one machine. The single hit shows that the rows were asked for and the load was left
        // alone on purpose.
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM MSVM_Processor WHERE Name =\"")), 1);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(m->CPULoad, 7.0);
    }

    // A walk cut short after one of four processor rows sets no load: a sum of one row
    // over four processors would show a quarter of the machine's load.
    void processorLoadOfACutShortWalk()
    {
        Lab lab(true);
        lab.addMachines(kMachines);
        auto m = lab.modelMachine(kQuad, lab.host);
        {
            TModelGuard g(lab.core->ModelLock);
            // Flag and count are both set, so the reader could divide at once. Only the broken
            // walk keeps it from storing a load.
            m->GotProcessorInformation = true;
            m->CPUCount = 4;
            m->CPULoad = 7;
        }
        lab.lab->faults().failAfterRows(hostsim::FaultMatch::query(QStringLiteral("MSVM_Processor")), 1,
                                        wmi::wbem::RpcServerUnavailable, 1);
        // The result is true even though the walk broke off, so a caller cannot learn of the
        // failure from it. The unchanged load is the sign.
        QVERIFY(lab.core->GetVirtualMachinesCPUInt(wmi::Services(), lab.host, kQuad));
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(m->CPULoad, 7.0);
    }

    void memorySettings_data()
    {
        // The version is a column of its own because 6.0 and 6.1 hosts are both first generation
        // yet differ in what their memory settings can hold.
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("dynamic");
        QTest::newRow("6.0 has no dynamic memory") << "6.0.6002" << false << "False";
        QTest::newRow("6.1") << "6.1.7601" << false << "False";
        QTest::newRow("6.3") << "6.3.9600" << true << "False";
    }
    void memorySettings()
    {
        QFETCH(QString, version);
        QFETCH(bool, v2);
        QFETCH(QString, dynamic);
        Lab lab(v2, version);
        lab.addMachines(kMachines);
        lab.read(QString(), QStringLiteral("0"));
        // The memory reader returns false even when it has filled the item, and a refused
        // connection gives false too. GotMemInfo is what tells the two apart.
        QVERIFY(!lab.core->GetVirtualMachineMemoryInt(wmi::Services(), kQuad, lab.host));
        TModelGuard g(lab.core->ModelLock);
        const auto m = lab.machine(kQuad);
        QCOMPARE(m->DynamicMemoryEnabled, dynamic);
        QCOMPARE(m->StoredMemoryVirtualQuantity(), 2048.0);
        // The machine list gives only memoryMb, so limit and reservation both come out at that
        // same 2048.
        QCOMPARE(m->MemoryLimit, 2048.0);
        QCOMPARE(m->MemoryReservation, 2048.0);
        QVERIFY(m->GotMemInfo);
    }

    void globalSettings_data() { generations(); }
    void globalSettings()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kMachines);
        lab.read(QString(), QStringLiteral("0"));
        QVERIFY(lab.core->GetVirtualMachineGlobSettingsInt(wmi::Services(), lab.host, kQuad));
        TModelGuard g(lab.core->ModelLock);
        const auto m = lab.machine(kQuad);
        // The second generation has no global settings class: the values come from the
        // machine's own settings row, in that generation's numbering.
        QCOMPARE(m->ExternalDataRoot, QStringLiteral("D:\\VMs\\Quad"));
        // The machine list holds the first generation's numbers 2, 0 and 1. On the second
        // generation each of the three reads two higher: 4, 2 and 3.
        QCOMPARE(m->AutomaticStartupAction, v2 ? 4 : 2); // always start
        QCOMPARE(m->AutomaticShutdownAction, v2 ? 2 : 0); // turn off
        QCOMPARE(m->AutomaticRecoveryAction, v2 ? 3 : 1); // restart
        // The second generation must not even try the query, since the class does not exist there
        // and the attempt would end in an error.
        QCOMPARE(lab.queriesContaining(QStringLiteral("Msvm_VirtualSystemGlobalSettingData")), v2 ? 0 : 1);
    }

    // A host that refuses the connection: the processor readers leave it alone until it is
    // connected again, the memory reader does not.
    void refusedConnection_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<bool>("deactivates");
        QTest::newRow("processor settings") << "cpu" << true;
        QTest::newRow("processor load") << "load" << true;
        QTest::newRow("global settings") << "global" << true;
        QTest::newRow("memory") << "memory" << false;
    }
    void refusedConnection()
    {
        QFETCH(QString, reader);
        QFETCH(bool, deactivates);
        Lab lab(false);
        lab.addMachines(kMachines);
        lab.read(QString(), QStringLiteral("0"));
        // The password changes only after the first read, so the machine item already exists. The
        // reader gets no open connection, has to make its own, and is refused.
        lab.host->Password = QStringLiteral("wrong");
        // Starts as true so that the check below holds only if the chosen reader really returned
        // false.
        bool result = true;
        if (reader == QLatin1String("cpu"))
            result = lab.core->GetVirtualMachineCPUInformationInt(wmi::Services(), lab.host, kQuad);
        else if (reader == QLatin1String("load"))
            result = lab.core->GetVirtualMachinesCPUInt(wmi::Services(), lab.host, kQuad);
        else if (reader == QLatin1String("global"))
            result = lab.core->GetVirtualMachineGlobSettingsInt(wmi::Services(), lab.host, kQuad);
        else
            result = lab.core->GetVirtualMachineMemoryInt(wmi::Services(), kQuad, lab.host);
        QVERIFY(!result);
        // Active drops for the three processor and global settings cases and stays up for the
        // memory case.
        QCOMPARE(lab.host->Active.load(), !deactivates);
        TModelGuard g(lab.core->ModelLock);
        QVERIFY(!lab.machine(kQuad)->GotMemInfo);
        QVERIFY(!lab.machine(kQuad)->GotProcessorInformation);
    }

    void hostNotConnected()
    {
        Lab lab(true);
        lab.addMachines(kMachines);
        // The item is put into the model without a read, because the log must still be empty at
        // the end.
        lab.modelMachine(kQuad, lab.host);
        lab.host->Status = ssConnecting;
        QVERIFY(!lab.core->GetVirtualMachineCPUInformationInt(wmi::Services(), lab.host, kQuad));
        QVERIFY(!lab.core->GetVirtualMachinesCPUInt(wmi::Services(), lab.host, kQuad));
        QVERIFY(!lab.core->GetVirtualMachineMemoryInt(wmi::Services(), kQuad, lab.host));
        QVERIFY(!lab.core->GetVirtualMachineGlobSettingsInt(wmi::Services(), lab.host, kQuad));
        QImage picture;
        QVERIFY(!lab.core->GetVirtualSystemThumbnailImageInt(wmi::Services(), lab.host, kQuad, picture, 80, 60));
        // No call at all reached the simulated host: the five readers gave up on the status alone.
        // That is not a refusal, so Active stays up as well.
        QCOMPARE(lab.lab->log().records().size(), 0);
        QVERIFY(lab.host->Active.load());
    }
};

CORVANA_TEST(TstMachineReaders)
#include "tst_MachineReaders.moc"
