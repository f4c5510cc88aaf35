// The host's default folders: reading and changing the management service's settings.
#include "support/TestRegistry.h"

#include "ConnLab.h"

#include "platform/hostsim/Lab.h"

#include <QTest>

using namespace conntest;
using hostsim::CallKind;

// Checks how the core reads and changes the two default folders of a management service, against a
// simulated host. hostFolders sets what the service holds, folders reads what the model holds, and
// a Get call carries the first over to the second, so a test compares after that call. init gives
// each test a fresh fixture with D:\VMs and D:\VHDs on the service side. Time comes from the
// fixture's clock, which moves when a test advances it, so poll times can be compared exactly.
class TstServiceSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    std::shared_ptr<hostsim::Host> lab;
    std::shared_ptr<THyperVServerItem> host;

    // Copies both paths under one ModelLock, so the pair can't mix values from before and after an
    // update.
    QPair<QString, QString> folders()
    {
        TModelGuard guard(f->core->ModelLock);
        return {host->DefaultVMPath, host->DefaultVHDPath};
    }
    // std::nullopt leaves a setting without a value, which is not the same as an empty path. Both
    // settings change under the lab's mutex.
    void hostFolders(std::optional<QString> vm, std::optional<QString> vhd)
    {
        std::lock_guard lock(lab->mutex());
        lab->hyperV().serviceSettings.defaultExternalDataRoot = vm;
        lab->hyperV().serviceSettings.defaultVirtualHardDiskPath = vhd;
    }

private slots:
    void init()
    {
        f = std::make_unique<Fixture>();
        lab = f->lab->addHost(hostConfig("HV1", "6.2.9200"));
        host = f->host("HV1");
        hostFolders(QStringLiteral("D:\\VMs"), QStringLiteral("D:\\VHDs"));
    }
    void cleanup()
    {
        // The host and lab references go before the fixture they were obtained from.
        host.reset();
        lab.reset();
        f.reset();
    }

    void readsFoldersWhateverTheStatus()
    {
        QCOMPARE(host->Status.load(), ssNotConnected);
        // The empty Services leaves the call to connect by itself. It returns false although the
        // read works, so tests judge it by the folders.
        QVERIFY(!f->core->GetServiceSettings(wmi::Services(), host));
        QCOMPARE(folders(), qMakePair(QStringLiteral("D:\\VMs"), QStringLiteral("D:\\VHDs")));
        // Always the first-generation namespace, whatever the host's interface.
        const auto connects = f->lab->log().of(CallKind::Connect, "HV1");
        QCOMPARE(connects.size(), 1);
        QCOMPARE(connects.front().nameSpace, QStringLiteral("root\\virtualization"));
    }

    void missingFolderReadsNull()
    {
        hostFolders(std::nullopt, QStringLiteral("D:\\VHDs"));
        f->core->GetServiceSettings(wmi::Services(), host);
        // A missing value arrives as the four-letter text NULL, not as a null QString, and doesn't
        // stop the other folder from being read.
        QCOMPARE(folders(), qMakePair(QStringLiteral("NULL"), QStringLiteral("D:\\VHDs")));
    }

    void failedReadKeepsTheFolders()
    {
        {
            TModelGuard guard(f->core->ModelLock);
            // Values that differ from the service's own, so a read that got through would show.
            host->DefaultVMPath = QStringLiteral("old vm");
            host->DefaultVHDPath = QStringLiteral("old vhd");
        }
        lab->setReachable(false);
        f->core->GetServiceSettings(wmi::Services(), host);
        QCOMPARE(folders(), qMakePair(QStringLiteral("old vm"), QStringLiteral("old vhd")));
    }

    void modifyChanges_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("vm");
        QTest::addColumn<QString>("vhd");
        QTest::newRow("both") << QStringList{"DefaultVirtualHardDiskPath", "DefaultExternalDataRoot"} << "E:\\new"
                              << "E:\\new";
        QTest::newRow("machines only") << QStringList{"DefaultExternalDataRoot"} << "E:\\new" << "D:\\VHDs";
        QTest::newRow("disks only") << QStringList{"DefaultVirtualHardDiskPath"} << "D:\\VMs" << "E:\\new";
        // The unknown name stands first, which proves that the names after it are still applied.
        QTest::newRow("unknown name skipped") << QStringList{"NoSuchFolder", "DefaultExternalDataRoot"} << "E:\\new"
                                              << "D:\\VHDs";
    }
    void modifyChanges()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, vm);
        QFETCH(QString, vhd);
        host->Status = ssConnected;
        PropertyChangeList values;
        for (const QString &n : names)
            values.AddObject(n, wmi::WmiValue(QStringLiteral("E:\\new")));
        // Taken before the clock moves: the change happens at before + 1000 ms, and the poll times
        // must land 65000 ms earlier, at before - 64000 ms.
        const TPollTime before = f->clock->steady();
        f->clock->advanceMs(1000);
        QVERIFY(!f->core->ModifyServiceSettings(wmi::Services(), host, values));
        f->core->GetServiceSettings(wmi::Services(), host);
        QCOMPARE(folders(), qMakePair(vm, vhd));
        // The host's polls run again in their next cycle.
        const TPollTime expected = before + std::chrono::milliseconds(1000 - 65000);
        QCOMPARE(host->LastPoll.load(), expected);
        QCOMPARE(host->LastGotConcreteJobs.load(), expected);
        QCOMPARE(host->LastGot_Msvm_ComputerSystem.load(), expected);
        QCOMPARE(host->LastGot_Msvm_HeartbeatComponent.load(), expected);
        QCOMPARE(host->LastGot_Msvm_VirtualSystemsettingData.load(), expected);
    }

    void modifyNeedsAConnectedHost()
    {
        host->Status = ssNoHyperV;
        host->LastPoll = f->clock->steady();
        PropertyChangeList values;
        values.AddObject(QStringLiteral("DefaultExternalDataRoot"), wmi::WmiValue(QStringLiteral("E:\\new")));
        f->core->ModifyServiceSettings(wmi::Services(), host, values);
        // The status is checked before any connection is made, so the log stays empty.
        QCOMPARE(f->lab->log().count(CallKind::Connect, "HV1"), 0);
        QCOMPARE(host->LastPoll.load(), f->clock->steady());
    }

    void failedModifyLeavesThePollTimes()
    {
        host->Status = ssConnected;
        host->LastPoll = f->clock->steady();
        // The fault is tied to this one method, so the later GetServiceSettings still works and
        // can show that the service kept D:\VMs.
        f->lab->faults().fail(hostsim::FaultMatch::method("ModifyServiceSettings", "HV1"), wmi::wbem::Failed);
        PropertyChangeList values;
        values.AddObject(QStringLiteral("DefaultExternalDataRoot"), wmi::WmiValue(QStringLiteral("E:\\new")));
        f->core->ModifyServiceSettings(wmi::Services(), host, values);
        QCOMPARE(host->LastPoll.load(), f->clock->steady());
        f->core->GetServiceSettings(wmi::Services(), host);
        QCOMPARE(folders().first, QStringLiteral("D:\\VMs"));
    }

    void scriptErrorGoesToTheBoundHandler()
    {
        f->core->OnScriptError(nullptr, 3, 7, QStringLiteral("src"), QStringLiteral("nothing bound")); // no handler: nothing
        QString shown;
        f->core->ScriptErrorMessage = [&shown](const QString &d) { shown = d; };
        f->core->OnScriptError(nullptr, 3, 7, QStringLiteral("src"), QStringLiteral("Object required"));
        // The handler receives the description alone, without the numbers or the source.
        QCOMPARE(shown, QStringLiteral("Object required"));
    }
};

CORVANA_TEST(TstServiceSettings)
#include "tst_servicesettings.moc"
