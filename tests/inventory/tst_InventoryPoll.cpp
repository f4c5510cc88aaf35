// The inventory call: its lists, the computer-system, heartbeat and settings sections, the
// section-3 machine list with its removals, the throttle, and polls cut short.
#include "InventoryFixture.h"
#include "support/TestRegistry.h"

#include "core/hosts/HostError.h"
#include "core/machines/InventoryRead.h"
#include "platform/hostsim/DefaultLab.h"

#include <QSet>

#include <atomic>
#include <thread>

using namespace invtest;

namespace {
const QString kRun = QStringLiteral("A1000000-0000-0000-0000-000000000001");
const QString kPaused = QStringLiteral("A1000000-0000-0000-0000-000000000002");
const QString kSaved = QStringLiteral("A1000000-0000-0000-0000-000000000003");
const QString kOff = QStringLiteral("A1000000-0000-0000-0000-000000000004");
const QString kSnapA = QStringLiteral("5A000000-0000-0000-0000-00000000000A");
const QString kSnapB = QStringLiteral("5A000000-0000-0000-0000-00000000000B");
const QString kSnapC = QStringLiteral("5A000000-0000-0000-0000-00000000000C");

const char *const kFourMachines = R"([
  { "name": "A1000000-0000-0000-0000-000000000001", "elementName": "Web01", "enabledState": 2,
    "uptimeSeconds": 3456000, "guestOs": "Windows Server 2012 R2", "processors": 2, "memoryMb": 2048 },
  { "name": "A1000000-0000-0000-0000-000000000002", "elementName": "Db02", "enabledState": 32768 },
  { "name": "A1000000-0000-0000-0000-000000000003", "elementName": "Build03", "enabledState": 32769 },
  { "name": "A1000000-0000-0000-0000-000000000004", "elementName": "Old04", "enabledState": 3,
    "snapshots": [
      { "id": "5A000000-0000-0000-0000-00000000000A", "elementName": "Before update" },
      { "id": "5A000000-0000-0000-0000-00000000000B", "elementName": "After update",
        "parent": "5A000000-0000-0000-0000-00000000000A" } ] }
])";
} // namespace

class TstInventoryPoll : public QObject {
    Q_OBJECT
private slots:
    void indexLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("empty") << "" << "0,1";
        QTest::newRow("blanks only") << "  " << "0,1";
        QTest::newRow("kept order") << "1,0" << "1,0";
        QTest::newRow("appended") << "3,4" << "3,4,0,1";
        QTest::newRow("blanks around entries") << " 3 , 0 ,4" << "3,0,4,1";
        QTest::newRow("one present") << "1,5" << "1,5,0";
        QTest::newRow("exact text only") << "00,01" << "00,01,0,1";
    }
    void indexLists()
    {
        QFETCH(QString, list);
        QFETCH(QString, normalized);
        QCOMPARE(inventory::NormalizedIndexList(list).join(QLatin1Char(',')), normalized);
        const QVector<int> ints = inventory::RequestedIntegers(inventory::NormalizedIndexList(list));
        QCOMPARE(ints.size(), normalized.split(QLatin1Char(',')).size());
    }

    // The list reaches the method as it stands; an entry that is no number stops the call
    // after it connected and before any section ran.
    void indexListReachesTheHost()
    {
        Lab lab(true);
        lab.addMachines(kFourMachines);
        lab.read(kRun, QStringLiteral("3"), QStringLiteral("3,4"));
        const auto calls = lab.lab->log().of(hostsim::CallKind::Method);
        QCOMPARE(calls.size(), 1);
        QVERIFY2(calls[0].params.join(QLatin1Char(';')).contains(QLatin1String("RequestedInformation=3|4|0|1")),
                 qPrintable(calls[0].params.join(QLatin1Char(';'))));

        lab.lab->log().clear();
        QVERIFY_THROWS_EXCEPTION(corvana::Exception, lab.read(kRun, QStringLiteral("0,1,2,3"), QStringLiteral("3,x")));
        QCOMPARE(lab.lab->log().count(hostsim::CallKind::Connect), 1);
        QCOMPARE(lab.lab->log().count(hostsim::CallKind::Query), 0);
    }

    void computerSystems_data() { generations(); }
    void computerSystems()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        lab.read(QString(), QStringLiteral("0"));
        // The host's own row is not a machine.
        QCOMPARE(lab.modelNames(), (QStringList{kRun, kPaused, kSaved, kOff}));
        const auto run = lab.machine(kRun);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(run->ElementName.text(), QStringLiteral("Web01"));
        QCOMPARE(run->EnabledState(), 2);
        QCOMPARE(run->Host, lab.host);
        QVERIFY(run->MachineWmiPath.contains(kRun));
        // Forty days of running do not fit 32 bits of milliseconds.
        QCOMPARE(run->Uptime, qint64(3456000) * 1000);
        QCOMPARE(lab.machine(kPaused)->EnabledState(), v2 ? 9 : 32768);
        QCOMPARE(lab.machine(kSaved)->EnabledState(), v2 ? 6 : 32769);
        QCOMPARE(lab.machine(kOff)->Uptime, qint64(0));
    }

    void heartbeatsAndGlobalSettings_data() { generations(); }
    void heartbeatsAndGlobalSettings()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        lab.read(QString(), QStringLiteral("0"));
        const auto off = lab.machine(kOff);
        {
            TModelGuard g(lab.core->ModelLock);
            off->ExternalDataRoot = QStringLiteral("before");
        }
        lab.read(QString(), QStringLiteral("1"));
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(lab.machine(kRun)->StatusDescriptionsHB, QStringLiteral("OK"));
        // Only active machines have a heartbeat component.
        QCOMPARE(off->StatusDescriptionsHB, QString());
        // Global settings exist in the first generation only; the second is not asked for
        // them (its namespace has no such class) and gets them with the settings rows.
        QCOMPARE(off->ExternalDataRoot, v2 ? QStringLiteral("before") : QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V"));
        QCOMPARE(off->VMSettingsWMIPath.contains(QLatin1String("Global")), !v2);
        QCOMPARE(lab.queriesContaining(QStringLiteral("Msvm_VirtualSystemGlobalSettingData")), v2 ? 0 : 1);
    }

    // The read of one machine in every section (as its selection and focused poll make) runs
    // through on both generations and fills the data folder.
    void focusedReadFillsTheDataFolder_data() { generations(); }
    void focusedReadFillsTheDataFolder()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        lab.read(QString(), QStringLiteral("3"));
        HostErrorScope errors;
        lab.read(kOff, QStringLiteral("0,1,2,3"));
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(lab.machine(kOff)->ExternalDataRoot, QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V"));
    }

    // Snapshots come and go: the rows that stay keep their items and places, new rows are
    // appended, and the own row fills the machine.
    void settingsDataFollowsSnapshots_data() { generations(); }
    void settingsDataFollowsSnapshots()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        lab.read(QString(), QStringLiteral("0,2"));
        const QString own = QStringLiteral("Microsoft:") + kOff;
        const QString a = QStringLiteral("Microsoft:") + kSnapA, b = QStringLiteral("Microsoft:") + kSnapB,
                      c = QStringLiteral("Microsoft:") + kSnapC;
        QCOMPARE(lab.settingIds(kOff), (QStringList{own, a, b}));
        std::shared_ptr<TVirtualSystemSettingDataItem> ownItem, bItem;
        {
            TModelGuard g(lab.core->ModelLock);
            auto &settings = *lab.machine(kOff)->VirtualSystemSettingDataCollection;
            ownItem = settings.GetItem(0);
            bItem = settings.GetItem(2);
            QCOMPARE(ownItem->SettingType, 3);
            QCOMPARE(bItem->SettingType, 5);
            QCOMPARE(bItem->ElementName, QStringLiteral("After update"));
            QCOMPARE(settings.GetItem(1)->Parent, QStringLiteral("NULL"));
            QVERIFY(bItem->Parent.contains(a));
            QVERIFY(ownItem->Parent.contains(b));
            const auto m = lab.machine(kOff);
            QCOMPARE(m->InstanceID, own);
            QCOMPARE(m->SystemName, kOff);
            QCOMPARE(m->VMSettingsWMIPath.contains(own), true);
        }
        {
            auto m = lab.simMachine(kOff);
            std::lock_guard l(lab.sim->mutex());
            m->snapshots.removeFirst();
            m->snapshots[0].parent.clear();
            m->snapshots.push_back({kSnapC, QStringLiteral("Third"), kSnapB, lab.clock->wallUtc()});
        }
        // Within the minute the all-machine read is held back; a read of the one machine is not.
        lab.clock->advanceMs(1000);
        lab.read(QString(), QStringLiteral("2,3"));
        QCOMPARE(lab.settingIds(kOff), (QStringList{own, a, b}));
        lab.read(kOff, QStringLiteral("2"));
        QCOMPARE(lab.settingIds(kOff), (QStringList{own, b, c}));
        TModelGuard g(lab.core->ModelLock);
        auto &settings = *lab.machine(kOff)->VirtualSystemSettingDataCollection;
        QCOMPARE(settings.GetItem(0), ownItem);
        QCOMPARE(settings.GetItem(1), bItem);
        QCOMPARE(bItem->Parent, QStringLiteral("NULL"));
    }

    // An all-machine read removes the vanished machines of the polled host only; a machine of
    // the same Name held by another host is that host's own and stays as it was.
    void allMachineReadRemovesOnlyThisHostsMachines_data() { generations(); }
    void allMachineReadRemovesOnlyThisHostsMachines()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        auto other = lab.addHost(QStringLiteral("OTHER"), wmi2008R2);
        const QString gone = QStringLiteral("A1000000-0000-0000-0000-0000000000FF");
        const QString foreign = QStringLiteral("B2000000-0000-0000-0000-000000000001");
        lab.modelMachine(gone, lab.host);
        lab.modelMachine(foreign, other);
        const auto othersPaused = lab.modelMachine(kPaused, other);
        lab.core->GetVirtualMachinesInt(wmi::Services(), lab.host, QString(), false);
        QCOMPARE(lab.modelNames(), (QStringList{foreign, kPaused, kRun, kPaused, kSaved, kOff}));
        TModelGuard g(lab.core->ModelLock);
        const auto polledPaused = lab.core->VirtualMachineCollection->ItemByName(lab.host, kPaused);
        QVERIFY(polledPaused && polledPaused != othersPaused);
        QCOMPARE(othersPaused->Host, other);
        QCOMPARE(othersPaused->ElementName.text(), QString());
        QCOMPARE(polledPaused->ElementName.text(), QStringLiteral("Db02"));
        QVERIFY(lab.core->VirtualMachineCollection->ItemByName(other, foreign));
        QCOMPARE(lab.machine(kRun)->ElementName.text(), QStringLiteral("Web01"));
    }

    // An all-machines read asks for the summaries of many machines in one call (a call per
    // chunk of rows), and each answer fills the machine its Name names.
    void summariesInOneCallPerChunk_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<int>("machines");
        QTest::addColumn<int>("calls");
        for (const bool v2 : {false, true}) {
            const char *gen = v2 ? "second generation" : "first generation";
            QTest::addRow("%s, a few", gen) << v2 << 5 << 1;
            QTest::addRow("%s, one chunk", gen) << v2 << inventory::kSummaryChunkRows << 1;
            QTest::addRow("%s, a chunk and one", gen) << v2 << inventory::kSummaryChunkRows + 1 << 2;
        }
    }
    void summariesInOneCallPerChunk()
    {
        QFETCH(bool, v2);
        QFETCH(int, machines);
        QFETCH(int, calls);
        Lab lab(v2);
        const auto nameOf = [](int i) { return QStringLiteral("C1000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')); };
        {
            std::lock_guard l(lab.sim->mutex());
            for (int i = 0; i < machines; ++i) {
                auto m = std::make_shared<hostsim::VirtualMachine>();
                m->name = nameOf(i);
                m->elementName = QStringLiteral("VM%1").arg(i);
                m->enabledState = i % 3 == 0 ? 3 : 2;
                m->processors = quint16(1 + i % 4);
                // Snapshot rows among the machines' rows are left out of the summary calls.
                if (i % 7 == 0)
                    m->snapshots.push_back({QStringLiteral("5C000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')),
                                            QStringLiteral("Before"), {}, {}});
                lab.sim->hyperV().machines.push_back(m);
            }
        }
        lab.read(QString(), QStringLiteral("3"));
        const auto summaryCalls = lab.lab->log().of(hostsim::CallKind::Method);
        int n = 0;
        for (const auto &c : summaryCalls)
            n += c.method == QLatin1String("GetSummaryInformation") ? 1 : 0;
        QCOMPARE(n, calls);
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(lab.core->VirtualMachineCollection->Count(), machines);
        for (int i = 0; i < machines; ++i) {
            const auto m = lab.core->VirtualMachineCollection->ItemByName(lab.host, nameOf(i));
            QVERIFY2(m, qPrintable(nameOf(i)));
            QCOMPARE(m->ElementName.text(), QStringLiteral("VM%1").arg(i));
            QCOMPARE(m->CPUCount, 1 + i % 4);
            QCOMPARE(m->EnabledState(), i % 3 == 0 ? 3 : 2);
        }
    }

    // The memory settings the summaries leave open (a machine whose MemoryUsage is no count)
    // come in one query for all of them; the startup memory of running machines in one more
    // after the poll, and none once it is known.
    void memorySettingsInOneQuery_data() { generations(); }
    void memorySettingsInOneQuery()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        const QString memory = QStringLiteral("FROM Msvm_MemorySettingData");
        lab.read(QString(), QStringLiteral("3"));
        QCOMPARE(lab.queriesContaining(memory), 1);
        {
            TModelGuard g(lab.core->ModelLock);
            // A saved and an off machine use no memory; an active one reports its use.
            for (const QString &name : {kSaved, kOff})
                QVERIFY2(lab.machine(name)->GotMemInfo, qPrintable(name));
            for (const QString &name : {kRun, kPaused})
                QVERIFY2(!lab.machine(name)->GotMemInfo, qPrintable(name));
        }
        lab.core->ReadUnknownStartupMemory(wmi::Services(), lab.host);
        QCOMPARE(lab.queriesContaining(memory), 2);
        {
            TModelGuard g(lab.core->ModelLock);
            QCOMPARE(lab.machine(kRun)->StoredMemoryVirtualQuantity(), 2048.0);
        }
        lab.core->ReadUnknownStartupMemory(wmi::Services(), lab.host);
        lab.clock->advanceMs(1000);
        lab.read(QString(), QStringLiteral("3"));
        QCOMPARE(lab.queriesContaining(memory), 2);
    }

    // A summary the host refuses (a machine being deleted answers 32775) says nothing of the
    // machine: that read of all machines removes none and leaves its failure on the host;
    // once the host no longer lists the machine, the next read removes it and clears that.
    void refusedSummaryRemovesNothing_data() { generations(); }
    void refusedSummaryRemovesNothing()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        lab.read(QString(), QStringLiteral("3"));
        QCOMPARE(lab.modelNames().size(), 4);
        const auto saved = lab.machine(kSaved);
        {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->hyperV().machine(kSaved)->enabledState = 32775; // being deleted
        }
        lab.clock->advanceMs(1000);
        lab.read(kSaved, QStringLiteral("3"));
        {
            TModelGuard g(lab.core->ModelLock);
            QCOMPARE(saved->EnabledState(), v2 ? 6 : 32769); // nothing written
        }
        {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->hyperV().machine(kRun)->elementName = QStringLiteral("Web01 renamed");
        }
        lab.read(QString(), QStringLiteral("3"));
        QCOMPARE(lab.modelNames(), (QStringList{kRun, kPaused, kSaved, kOff}));
        {
            TModelGuard g(lab.core->ModelLock);
            // The machines the host still answers for are read all the same.
            QCOMPARE(lab.machine(kRun)->ElementName.text(), QStringLiteral("Web01 renamed"));
            QCOMPARE(lab.host->MachinesError.Message(),
                     QStringLiteral("GetSummaryInformation: Invalid state for this operation (code 32775)"));
        }
        lab.removeSimMachine(kSaved);
        lab.clock->advanceMs(1000);
        lab.read(QString(), QStringLiteral("3"));
        QCOMPARE(lab.modelNames(), (QStringList{kRun, kPaused, kOff}));
        TModelGuard g(lab.core->ModelLock);
        QVERIFY(!lab.host->MachinesError.IsError());
    }

    // A provider error in the machine queries stays on the host with its text and code, for
    // the caller and for the tree; the machines read before stay.
    void providerErrorStaysOnTheHost_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("sections");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("cutShort");
        QTest::newRow("v1 summary list") << false << "3" << "Msvm_VirtualSystemsettingData" << false;
        QTest::newRow("v2 computer systems") << true << "0" << "Msvm_ComputerSystem" << false;
        QTest::newRow("v2 summary list cut short") << true << "3" << "Msvm_VirtualSystemsettingData" << true;
    }
    void providerErrorStaysOnTheHost()
    {
        QFETCH(bool, v2);
        QFETCH(QString, sections);
        QFETCH(QString, failing);
        QFETCH(bool, cutShort);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        lab.read(QString(), sections);
        QCOMPARE(lab.modelNames().size(), 4);
        const auto match = hostsim::FaultMatch::query(failing);
        if (cutShort)
            lab.lab->faults().failAfterRows(match, 1, wmi::wbem::ProviderFailure);
        else
            lab.lab->faults().fail(match, wmi::wbem::ProviderFailure);
        lab.clock->advanceMs(61000);
        HostErrorScope errors;
        bool raised = false;
        try {
            lab.read(QString(), sections);
        } catch (const wmi::WmiError &e) {
            raised = true;
            QCOMPARE(e.code(), quint32(wmi::wbem::ProviderFailure));
        }
        QCOMPARE(raised, !cutShort);
        QCOMPARE(lab.modelNames().size(), 4);
        QCOMPARE(errors.Error().Message(), failing + QStringLiteral(": Provider failure (code 0x80041004)"));
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(lab.host->MachinesError.Message(), errors.Error().Message());
        QCOMPARE(lab.host->MachinesError.CodeText(), QStringLiteral("0x80041004"));
    }

    // The minute's throttle of the all-machine sections; section 3 alone is never held back.
    void throttle_data() { generations(); }
    void throttle()
    {
        QFETCH(bool, v2);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        lab.read(QString(), QStringLiteral("0,1,2"));
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_ComputerSystem")), 1);
        lab.lab->log().clear();
        lab.clock->advanceMs(59000);
        lab.read(QString(), QStringLiteral("0,1,2,3"));
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_VirtualSystemManagementService")), 1);
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_ComputerSystem")), 0);
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_HeartbeatComponent")), 0);
        QCOMPARE(lab.queriesContaining(QStringLiteral("SELECT * FROM Msvm_VirtualSystemsettingData")), 0);
        QCOMPARE(lab.modelNames().size(), 4); // section 3 saw them all
        lab.lab->log().clear();
        lab.clock->advanceMs(2000);
        lab.read(QString(), QStringLiteral("2,0,1"));
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_ComputerSystem")), 1);
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_HeartbeatComponent")), 1);
        QCOMPARE(lab.queriesContaining(QStringLiteral("SELECT * FROM Msvm_VirtualSystemsettingData")), 1);
        // A read of one machine ignores the throttle and stamps nothing.
        const auto stamp = lab.host->LastGot_Msvm_ComputerSystem.load();
        lab.lab->log().clear();
        lab.clock->advanceMs(1000);
        lab.read(kRun, QStringLiteral("0"));
        QCOMPARE(lab.queriesContaining(QStringLiteral("FROM Msvm_ComputerSystem WHERE Name = ")), 1);
        QCOMPARE(lab.host->LastGot_Msvm_ComputerSystem.load(), stamp);
    }

    // A host that drops in the middle of an enumeration keeps its machines, its settings
    // rows and its stamps: a cut-short list is no news of removals.
    void droppedEnumerationKeepsMachines_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("sections");
        QTest::addColumn<QString>("queryPart");
        for (const bool v2 : {false, true}) {
            const char *g = v2 ? "v2" : "v1";
            QTest::addRow("%s machine list", g) << v2 << "3" << (v2 ? "SELECT ConfigurationID" : "SELECT SystemName,SettingType");
            QTest::addRow("%s computer systems", g) << v2 << "0,3" << "FROM Msvm_ComputerSystem";
            QTest::addRow("%s settings data", g) << v2 << "2,3" << "SELECT * FROM Msvm_VirtualSystemsettingData";
        }
    }
    void droppedEnumerationKeepsMachines()
    {
        QFETCH(bool, v2);
        QFETCH(QString, sections);
        QFETCH(QString, queryPart);
        Lab lab(v2);
        lab.addMachines(kFourMachines);
        lab.read(QString(), QStringLiteral("0,2,3"));
        const QStringList before = lab.modelNames();
        const QStringList settingsBefore = lab.settingIds(kOff);
        QCOMPARE(settingsBefore.size(), 3);
        // The host loses everything, then a poll gets one row and the connection breaks.
        lab.removeSimMachine(kOff);
        lab.removeSimMachine(kSaved);
        lab.clock->advanceMs(61000);
        const auto stamp0 = lab.host->LastGot_Msvm_ComputerSystem.load();
        const auto stamp2 = lab.host->LastGot_Msvm_VirtualSystemsettingData.load();
        lab.lab->faults().failAfterRows(hostsim::FaultMatch::query(queryPart), 1, wmi::wbem::RpcServerUnavailable, 1);
        lab.read(QString(), sections);
        QCOMPARE(lab.modelNames(), before);
        QCOMPARE(lab.settingIds(kOff), settingsBefore);
        if (sections.contains(QLatin1Char('0')))
            QCOMPARE(lab.host->LastGot_Msvm_ComputerSystem.load(), stamp0);
        if (sections.contains(QLatin1Char('2')))
            QCOMPARE(lab.host->LastGot_Msvm_VirtualSystemsettingData.load(), stamp2);
        // The next complete read removes what is gone.
        lab.read(QString(), QStringLiteral("3"));
        QCOMPARE(lab.modelNames(), (QStringList{kRun, kPaused}));
    }

    // A read that started earlier never moves a stamp back, so a poll cannot delete what a
    // later read has just seen.
    void stampsNeverGoBack()
    {
        Lab lab(false);
        lab.addMachines(kFourMachines);
        lab.read(QString(), QStringLiteral("0,2"));
        const auto later = lab.clock->steady() + std::chrono::seconds(5);
        {
            TModelGuard g(lab.core->ModelLock);
            lab.machine(kRun)->LastUpdate = later;
            lab.machine(kOff)->VirtualSystemSettingDataCollection->GetItem(1)->LastPoll = later;
        }
        lab.read(kRun, QStringLiteral("0"));
        lab.read(kOff, QStringLiteral("2"));
        TModelGuard g(lab.core->ModelLock);
        QCOMPARE(lab.machine(kRun)->LastUpdate, later);
        QCOMPARE(lab.machine(kOff)->VirtualSystemSettingDataCollection->GetItem(1)->LastPoll, later);
    }

    // A polling thread rewrites the model while the GUI thread walks it under the lock.
    void pollsOnAnotherThreadWhileTheGuiReads()
    {
        Lab lab(true);
        lab.addMachines(kFourMachines);
        std::atomic<bool> done{false};
        std::thread poller([&] {
            wmi::ThreadScope scope;
            for (int i = 0; i < 20; ++i) {
                lab.core->GetVMSummaryInformationInt(wmi::Services(), QString(), lab.host, QStringLiteral("0,1,2,3"),
                                                     QString::fromLatin1(kAll), nullptr);
                lab.core->GetVMSummaryInformationInt(wmi::Services(), kOff, lab.host, QStringLiteral("0,1,2,3"),
                                                     QString::fromLatin1(kAll), nullptr);
            }
            done = true;
        });
        int walks = 0, unnamed = 0;
        while (!done) {
            TModelGuard g(lab.core->ModelLock);
            for (const auto &m : *lab.core->VirtualMachineCollection)
                for (const auto &s : *m->VirtualSystemSettingDataCollection)
                    unnamed += s->InstanceID.isEmpty() ? 1 : 0;
            ++walks;
        }
        poller.join();
        QVERIFY(walks > 0);
        QCOMPARE(unnamed, 0);
        QCOMPARE(lab.modelNames().size(), 4);
    }

    // The lab the program shows: machines in every state, snapshots, both generations.
    void defaultLab_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<int>("machines");
        QTest::newRow("local 2012 R2") << "." << true << 5;
        QTest::newRow("2008 R2") << "HV2008R2" << false << 3;
        QTest::newRow("2012") << "HV2012" << true << 2;
    }
    void defaultLab()
    {
        QFETCH(QString, server);
        QFETCH(bool, v2);
        QFETCH(int, machines);
        auto clock = std::make_shared<corvana::ManualClock>();
        corvana::Clock::setInstance(clock);
        auto lab = hostsim::loadDefaultLab();
        wmi::setBackend(lab);
        {
            TCorvana core;
            auto host = core.HyperVServerCollection->Add();
            const auto sim = lab->host(server);
            QVERIFY(sim);
            {
                TModelGuard g(core.ModelLock);
                host->ServerNameOrIP = server;
                const QJsonArray creds = sim->data().value(QLatin1String("credentials")).toArray();
                if (!creds.isEmpty()) {
                    host->UserName = creds[0].toObject().value(QLatin1String("user")).toString();
                    host->Password = creds[0].toObject().value(QLatin1String("password")).toString();
                }
                host->ServerVersion = v2 ? wmi2012 : wmi2008R2;
                host->StringVMIPath = v2 ? QStringLiteral("root\\virtualization\\v2") : QStringLiteral("root\\virtualization");
                host->Status = ssConnected;
            }
            core.GetVMSummaryInformationInt(wmi::Services(), QString(), host, QStringLiteral("0,1,2,3"),
                                            QString::fromLatin1(kAll), nullptr);
            TModelGuard g(core.ModelLock);
            QCOMPARE(core.VirtualMachineCollection->Count(), machines);
            QSet<int> states;
            int snapshots = 0;
            for (const auto &m : *core.VirtualMachineCollection) {
                states << m->EnabledState();
                QVERIFY(!m->ElementName.isEmpty());
                QVERIFY(!m->VMSettingsWMIPath.isEmpty());
                snapshots += m->VirtualSystemSettingDataCollection->Count() - 1;
            }
            QVERIFY(states.size() >= 2);
            QVERIFY(snapshots >= 1);
        }
        wmi::setBackend(nullptr);
        corvana::Clock::setInstance(nullptr);
    }

    void hostNotConnectedReadsNothing()
    {
        Lab lab(true);
        lab.addMachines(kFourMachines);
        lab.host->Status = ssOffline;
        lab.read(QString(), QStringLiteral("0,1,2,3"));
        QCOMPARE(lab.lab->log().records().size(), 0);
        QVERIFY(lab.modelNames().isEmpty());
    }
};

CORVANA_TEST(TstInventoryPoll)
#include "tst_InventoryPoll.moc"
