// The core's switch workers against one small simulated host: each kind made (names, GUIDs,
// ports, links, and the switch poll showing it under its kind), found by its new Name even
// beside a switch of the same friendly name, nothing half-built when a step fails, each kind
// removed to leave the host as it was, and the host inventory the new-switch dialog and the
// DVD menu read.
#include "poll/PollFixture.h"
#include "support/TestRegistry.h"

#include "core/hosts/HostError.h"
#include "platform/runtime/Waits.h"

#include <QTest>

using namespace polltest;
using hostsim::CallKind;

namespace {

// One free adapter, one bound to "Shared", one switched off; a switch of each kind.
const char *kNetwork = R"({
  "machines": [ { "name": "VM-1", "elementName": "Web" } ],
  "network": {
    "adapters": [ { "elementName": "Intel Free", "deviceId": "{NIC-FREE}" },
                  { "elementName": "Broadcom Bound", "deviceId": "{NIC-BOUND}" },
                  { "elementName": "Realtek Off", "deviceId": "{NIC-OFF}", "enabled": false } ],
    "switches": [
      { "name": "SW-SHARED", "elementName": "Shared", "external": "Broadcom Bound", "internal": true,
        "ports": [ { "name": "P-WEB", "elementName": "Web", "machine": "VM-1" } ] },
      { "name": "SW-HOST", "elementName": "Host only", "internal": true },
      { "name": "SW-PRIV", "elementName": "Isolated", "ports": [ { "name": "P-FREE", "elementName": "Spare" } ] } ] },
  "fileStore": { "drives": [ { "name": "C:" }, { "name": "E:", "driveType": 5 }, { "name": "F:", "driveType": 5 } ] } })";

const QStringList kStartKinds{QStringLiteral("Shared:EI:Broadcom Bound"), QStringLiteral("Host only:I:"),
                              QStringLiteral("Isolated::")};

struct SwitchLab : PollLab {
    std::shared_ptr<THyperVServerItem> host;
    Waits::InstantPauses instant; // the second before a switch goes

    explicit SwitchLab(const QString &version = QStringLiteral("6.1.7601"))
    {
        addSimHost(QStringLiteral("HV"), version, kNetwork);
        host = addHost(QStringLiteral("HV"));
    }

    // Everything the host's network holds, to compare before and after.
    QStringList state()
    {
        QStringList r;
        withSim(QStringLiteral("HV"), [&](hostsim::Host &h) {
            for (const hostsim::VirtualSwitch &s : h.network().switches) {
                r << QStringLiteral("switch %1 %2").arg(s.name, s.elementName);
                for (const hostsim::SwitchPort &p : s.ports)
                    r << QStringLiteral("port %1 %2 %3 %4").arg(s.name, p.elementName).arg(int(p.link)).arg(p.target);
            }
            for (const hostsim::HostAdapter &a : h.network().internalAdapters)
                r << QStringLiteral("internal %1 %2").arg(a.deviceId, a.elementName);
            for (const hostsim::HostAdapter &a : h.network().externalAdapters)
                r << QStringLiteral("external %1 %2").arg(a.deviceId, a.endpoint.isEmpty() ? "free" : "bound");
        });
        return r;
    }

    // The switch poll's view: "friendly name:kinds:adapter" per switch, in host order.
    QStringList kinds()
    {
        clock->advanceMs(1); // a new stamp, so the read prunes what it no longer sees
        host->UpdateNWSwitches(wmi::Services());
        QStringList r;
        TModelGuard g(core->ModelLock);
        for (const auto &sw : *host->HyperVNWSwitchCollection)
            r << QStringLiteral("%1:%2%3:%4")
                     .arg(QString(sw->ElementName), sw->HasExternalInterFace ? "E" : "", sw->HasInternalInterface ? "I" : "",
                          sw->ExtNWCardName);
        return r;
    }

    const hostsim::VirtualSwitch *simSwitch(hostsim::Host &h, const QString &name)
    {
        return h.network().findSwitch(name);
    }

    QStringList methods() const { return lab->log().texts(CallKind::Method); }
    // The method names called, in order.
    QStringList methodNames() const
    {
        QStringList r;
        for (const hostsim::CallRecord &c : lab->log().of(CallKind::Method))
            r << c.method;
        return r;
    }

    QString create(const QString &kind, const QString &name, const QString &adapter = QStringLiteral("Intel Free"))
    {
        if (kind == QLatin1String("private"))
            return core->CreateSwitchInt(wmi::Services(), host, name);
        if (kind == QLatin1String("internal"))
            return core->CreateInternalSwitchInt(wmi::Services(), host, name);
        return core->CreateExternalSwitchInt(wmi::Services(), host, adapter, name);
    }
};

} // namespace

class SwitchWorkersTest : public QObject {
    Q_OBJECT

private slots:
    void createAndRemove_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("polled");
        QTest::addColumn<QStringList>("ports");
        QTest::newRow("private") << "private" << "Lab::" << QStringList{};
        QTest::newRow("internal") << "internal" << "Lab:I:" << QStringList{"Lab_InternalPort"};
        QTest::newRow("external") << "external" << "Lab:EI:Intel Free" << QStringList{"Lab_InternalPort", "Lab_ExternalPort"};
    }
    // Each kind: a switch named by a new GUID with the given friendly name, its ports named
    // after it, its host adapter named by a third GUID (SetupSwitch's by the external port's),
    // shown by the switch poll under its kind; removed, the host is as it was.
    void createAndRemove()
    {
        QFETCH(QString, kind);
        QFETCH(QString, polled);
        QFETCH(QStringList, ports);
        SwitchLab lab;
        const QStringList before = lab.state();
        QCOMPARE(lab.kinds(), kStartKinds);

        HostErrorScope errors;
        const QString name = lab.create(kind, QStringLiteral("Lab"));
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QCOMPARE(name.size(), 36);
        QCOMPARE(lab.kinds(), kStartKinds + QStringList{polled});

        lab.withSim(QStringLiteral("HV"), [&](hostsim::Host &h) {
            const hostsim::VirtualSwitch *sw = lab.simSwitch(h, name);
            QVERIFY(sw);
            QCOMPARE(sw->elementName, QStringLiteral("Lab"));
            QCOMPARE(sw->learnableAddresses, 1024u);
            QStringList portNames;
            QSet<QString> guids{name};
            for (const hostsim::SwitchPort &p : sw->ports) {
                portNames << p.elementName;
                guids << p.name;
            }
            QCOMPARE(portNames, ports);
            QCOMPARE(guids.size(), ports.size() + 1);
            if (kind == QLatin1String("private"))
                return;
            const hostsim::HostAdapter &adapter = h.network().internalAdapters.back();
            QCOMPARE(adapter.elementName, QStringLiteral("Lab"));
            const hostsim::SwitchPort *internal = h.network().portToAdapter(adapter.deviceId);
            QVERIFY(internal);
            QCOMPARE(internal->elementName, QStringLiteral("Lab_InternalPort"));
            const QString adapterGuid = adapter.deviceId.mid(QStringLiteral("Microsoft:").size());
            if (kind == QLatin1String("external"))
                QCOMPARE(adapterGuid, sw->ports.back().name); // the external port's Name
            else
                QVERIFY(!guids.contains(adapterGuid));
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(lab.host->LastGotConcreteJobs.load() < corvana::Clock::instance()->steady() - std::chrono::seconds(60));

        lab.host->UpdateNWSwitches(wmi::Services());
        lab.lab->log().clear();
        QVERIFY(lab.core->RemovewitchInt(wmi::Services(), lab.host, name).isEmpty());
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QCOMPARE(lab.state(), before);
        QCOMPARE(lab.kinds(), kStartKinds);
        const QStringList calls = lab.methodNames();
        QCOMPARE(calls.last(), QStringLiteral("DeleteSwitch"));
        QCOMPARE(calls.count(QStringLiteral("DeleteSwitchPort")), ports.size());
        if (kind == QLatin1String("private")) {
            for (const char *m : {"TeardownSwitch", "UnbindExternalEthernetPort", "DeleteInternalEthernetPort"})
                QVERIFY2(!calls.contains(QLatin1String(m)), m);
        }
        if (kind == QLatin1String("external"))
            QVERIFY(calls.contains(QStringLiteral("TeardownSwitch")));
        if (kind == QLatin1String("internal"))
            QVERIFY(calls.contains(QStringLiteral("DeleteInternalEthernetPort")));
    }

    // The new switch and its ports are found by the new Name: a switch of the same friendly
    // name keeps its ports and its adapter, and removing the new one leaves it alone.
    void sameFriendlyName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("internal") << "internal";
        QTest::newRow("external") << "external";
    }
    void sameFriendlyName()
    {
        QFETCH(QString, kind);
        SwitchLab lab;
        const QStringList before = lab.state();
        const QString name = lab.create(kind, QStringLiteral("Shared"));
        QVERIFY(!name.isEmpty());
        lab.withSim(QStringLiteral("HV"), [&](hostsim::Host &h) {
            QCOMPARE(lab.simSwitch(h, QStringLiteral("SW-SHARED"))->ports.size(), size_t(3));
            QCOMPARE(lab.simSwitch(h, name)->ports.size(), size_t(kind == QLatin1String("external") ? 2 : 1));
        });
        QCOMPARE(lab.kinds(), kStartKinds + QStringList{kind == QLatin1String("external") ? "Shared:EI:Intel Free"
                                                                                          : "Shared:I:"});
        lab.core->RemovewitchInt(wmi::Services(), lab.host, name);
        QCOMPARE(lab.state(), before);
    }

    // Nothing half-built: an external switch without its enabled adapter, or one whose setup
    // the host refuses, makes nothing; an internal switch whose host adapter cannot be
    // connected keeps no host adapter. Each failure reaches the caller with its text.
    void failedStepsLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<QString>("failingMethod"); // made to raise; empty: none
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("stays"); // the new switch stays
        QTest::addColumn<QStringList>("left"); // with these ports
        QTest::newRow("adapter switched off") << "external" << "Realtek Off" << "" << "Realtek Off" << false << QStringList{};
        QTest::newRow("adapter missing") << "external" << "Nothing" << "" << "Nothing" << false << QStringList{};
        QTest::newRow("adapter bound already") << "external" << "Broadcom Bound" << "" << "code 32775" << false << QStringList{};
        QTest::newRow("setup raises") << "external" << "Intel Free" << "SetupSwitch" << "SetupSwitch" << false << QStringList{};
        QTest::newRow("connection raises") << "internal" << "" << "ConnectSwitchPort" << "ConnectSwitchPort"
                                           << true << QStringList{};
        QTest::newRow("host adapter raises") << "internal" << "" << "CreateInternalEthernetPortDynamicMac"
                                              << "CreateInternalEthernetPortDynamicMac" << true << QStringList{"Lab_InternalPort"};
        QTest::newRow("port raises") << "internal" << "" << "CreateSwitchPort" << "CreateSwitchPort" << true << QStringList{};
    }
    void failedStepsLeaveNothingBehind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, adapter);
        QFETCH(QString, failingMethod);
        QFETCH(QString, error);
        QFETCH(bool, stays);
        QFETCH(QStringList, left);
        SwitchLab lab;
        if (!failingMethod.isEmpty())
            lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral(".") + failingMethod), 0x80041001);
        const QStringList before = lab.state();
        HostErrorScope errors;
        const QString name = lab.create(kind, QStringLiteral("Lab"), adapter);
        QVERIFY(errors.Failed());
        QVERIFY2(errors.Error().Message().contains(error), qPrintable(errors.Error().Message()));
        if (!stays) {
            QCOMPARE(lab.state(), before);
            return;
        }
        // The switch stays, with its port when no host adapter was made; no host adapter was
        // kept.
        QStringList ports;
        lab.withSim(QStringLiteral("HV"), [&](hostsim::Host &h) {
            const hostsim::VirtualSwitch *sw = lab.simSwitch(h, name);
            QVERIFY(sw);
            for (const hostsim::SwitchPort &p : sw->ports) {
                ports << p.elementName;
                QCOMPARE(int(p.link), int(hostsim::SwitchPort::Link::None));
            }
            QCOMPARE(h.network().internalAdapters.size(), size_t(2)); // Shared's and Host only's
        });
        QCOMPARE(ports, left);
    }

    // A worker for a host that is not connected asks the host nothing.
    void notConnected()
    {
        SwitchLab lab;
        lab.host->Status = ssOffline;
        lab.lab->log().clear();
        HostErrorScope errors;
        QVERIFY(lab.create(QStringLiteral("internal"), QStringLiteral("Lab")).isEmpty());
        QVERIFY(lab.core->CreateSwitchPortInt(wmi::Services(), lab.host, QStringLiteral("Isolated"), {}, {}).isEmpty());
        QVERIFY(!lab.core->RemoveSwitchPortInt(wmi::Services(), lab.host, QStringLiteral("P-FREE")));
        lab.core->RemovewitchInt(wmi::Services(), lab.host, QStringLiteral("SW-PRIV"));
        QStringList list{QStringLiteral("untouched")};
        lab.core->EnumerateNWCards(lab.host, list, true);
        lab.core->EnumeratePhysicalDVD(lab.host, list);
        QCOMPARE(list, QStringList{QStringLiteral("untouched")});
        QVERIFY(errors.Failed());
        QCOMPARE(lab.lab->log().records().size(), 0);
    }

    // Single ports: made on the switch of a friendly name (named as asked, or by a GUID),
    // none for a name no switch has; deleted by Name, with no call for a port not there.
    void ports()
    {
        SwitchLab lab;
        const QString path =
            lab.core->CreateSwitchPortInt(wmi::Services(), lab.host, QStringLiteral("Isolated"), {}, QStringLiteral("Spare 2"));
        QVERIFY2(path.contains(QLatin1String("Msvm_SwitchPort")), qPrintable(path));
        QString made;
        lab.withSim(QStringLiteral("HV"), [&](hostsim::Host &h) {
            const auto &ports = lab.simSwitch(h, QStringLiteral("SW-PRIV"))->ports;
            QCOMPARE(ports.back().elementName, QStringLiteral("Spare 2"));
            made = ports.back().name;
        });
        QCOMPARE(made.size(), 36);

        HostErrorScope errors;
        QVERIFY(lab.core->CreateSwitchPortInt(wmi::Services(), lab.host, QStringLiteral("No such"), {}, {}).isEmpty());
        QVERIFY(errors.Failed());

        const wmi::Services v1 = [&] {
            wmi::Locator l;
            return l.ConnectServer(QStringLiteral("HV"), QStringLiteral("root\\virtualization"), kUser, kPassword);
        }();
        lab.lab->log().clear();
        QVERIFY(!lab.core->RemoveSwitchPortInt(v1, lab.host, QStringLiteral("NO-SUCH-PORT")));
        QCOMPARE(lab.lab->log().count(CallKind::Method), 0);
        QVERIFY(lab.core->RemoveSwitchPortInt(v1, lab.host, made));
        QCOMPARE(lab.methodNames(), QStringList{QStringLiteral("DeleteSwitchPort")});
        lab.withSim(QStringLiteral("HV"), [&](hostsim::Host &h) { QVERIFY(!h.network().findPort(made)); });
    }

    // A switch the host's list does not hold yet is not removed; one that is gone is reported.
    void removeWhatIsNotListed()
    {
        SwitchLab lab;
        const QStringList before = lab.state();
        HostErrorScope errors;
        lab.core->RemovewitchInt(wmi::Services(), lab.host, QStringLiteral("SW-PRIV"));
        QVERIFY(errors.Failed());
        QCOMPARE(lab.state(), before);
        lab.kinds();
        errors.Clear();
        lab.core->RemovewitchInt(wmi::Services(), lab.host, QStringLiteral("NO-SUCH-SWITCH"));
        QVERIFY(errors.Failed());
        QCOMPARE(lab.state(), before);
        QCOMPARE(lab.lab->log().count(CallKind::Method), 0);
    }

    // The dialog's adapters: enabled ones that no switch uses, on either generation.
    void freeAdapters_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("first generation") << "6.1.7601";
        QTest::newRow("second generation") << "6.3.9600";
    }
    void freeAdapters()
    {
        QFETCH(QString, version);
        SwitchLab lab(version);
        QStringList all, free;
        lab.core->EnumerateNWCards(lab.host, all, false);
        QCOMPARE(all, (QStringList{"Intel Free", "Broadcom Bound"}));
        lab.kinds(); // the switch list says which adapter is bound
        lab.core->EnumerateNWCards(lab.host, free, true);
        QCOMPARE(free, QStringList{"Intel Free"});
        lab.create(QStringLiteral("external"), QStringLiteral("Lab"));
        lab.kinds();
        lab.core->EnumerateNWCards(lab.host, free, true);
        QCOMPARE(free, QStringList{});
    }

    void dvdDrives()
    {
        SwitchLab lab;
        QStringList drives{QStringLiteral("stale")};
        lab.core->EnumeratePhysicalDVD(lab.host, drives);
        QCOMPARE(drives.size(), 2);
        QVERIFY2(drives[0].startsWith(QLatin1String("E:=IDE\\")), qPrintable(drives[0]));
        QVERIFY2(drives[1].startsWith(QLatin1String("F:=IDE\\")), qPrintable(drives[1]));
    }
};

CORVANA_TEST(SwitchWorkersTest)
#include "tst_SwitchWorkers.moc"
