// A network adapter's settings written as the resource writer sends them
// (ModifyVirtualSystemResources with the adapter's settings): its name, its address and the
// switch port it is connected to, as the host then reports them to the resource reader.
#include "DeviceLab.h"
#include "support/TestRegistry.h"

#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/model/PropertyChangeList.h"

using namespace devtest;

namespace {

// Finds the port by scanning the Msvm_SwitchPort rows for an exact Name match and returns that
// row's WMI object path, the form in which Connection is written. An unknown name gives an empty
// string, the same value the disconnect case writes, so callers need a port that exists.
QString portPath(const QString &name)
{
    wmi::Locator locator;
    wmi::Services svc = locator.ConnectServer(QStringLiteral("HV"), QStringLiteral("root\\virtualization"),
                                              QStringLiteral("LAB\\admin"), QStringLiteral("pw"));
    for (const wmi::Object &row : corewmi::Rows(svc, QStringLiteral("SELECT * FROM Msvm_SwitchPort")))
        if (corewmi::Text(row, QStringLiteral("Name")) == name)
            return row.Path_().path();
    return QString();
}

} // namespace

// Each row runs in a fresh lab: it writes one change to the synthetic adapter, reads the devices
// again, then compares both the reader's item and the simulated host's ports with what the row
// expects.
class TstAdapterSettings : public QObject {
    Q_OBJECT

private slots:
    // The change text selects the branch in adapterSettings that fills the property list, so the
    // two must match. A row with accepted false expects the write to return false and the adapter
    // to keep its earlier settings.
    void adapterSettings_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("rename") << "rename" << true;
        QTest::newRow("empty name") << "empty name" << false;
        QTest::newRow("static address") << "static address" << true;
        QTest::newRow("static address that is none") << "bad address" << false;
        QTest::newRow("connect to a free port") << "free port" << true;
        QTest::newRow("disconnect") << "disconnect" << true;
        QTest::newRow("port of a host adapter") << "host port" << false;
        QTest::newRow("no such port") << "no port" << false;
    }
    void adapterSettings()
    {
        QFETCH(QString, change);
        QFETCH(bool, accepted);
        DeviceLab lab(false);
        QString freePort, hostPort;
        {
            // The lock covers only this block, because simId below takes the same mutex itself.
            // The port names are copied out, so they stay usable after it is released.
            std::lock_guard l(lab.sim->mutex());
            hostsim::NetworkStore &net = lab.sim->network();
            hostsim::VirtualSwitch &sw = *net.switchOfPort(lab.portName);
            freePort = net.addPort(sw).name;
            hostsim::VirtualSwitch &internal = net.addSwitch(QStringLiteral("Host only"));
            hostPort = net.addInternal(internal).name;
        }
        QVERIFY(lab.readDevices());
        const QString id = simId(lab);
        PropertyChangeList values;
        // The list carries only the properties being changed, not the adapter's full settings.
        const auto set = [&](const char *name, const wmi::WmiValue &v) { values.AddObject(QString::fromLatin1(name), v); };
        // The bad address has three octets instead of six. For the missing port, a real path has
        // its port name replaced, so the rest of the path stays valid and only the port is
        // unknown.
        if (change == QLatin1String("rename"))
            set("ElementName", QStringLiteral("Front end"));
        else if (change == QLatin1String("empty name"))
            set("ElementName", QString());
        else if (change == QLatin1String("static address") || change == QLatin1String("bad address")) {
            set("StaticMacAddress", true);
            set("Address", change == QLatin1String("bad address") ? QStringLiteral("00-15-5D") : QStringLiteral("00155D0A0B0C"));
        } else if (change == QLatin1String("free port"))
            set("Connection", portPath(freePort));
        else if (change == QLatin1String("disconnect"))
            set("Connection", QString());
        else if (change == QLatin1String("host port"))
            set("Connection", portPath(hostPort));
        else if (change == QLatin1String("no port"))
            set("Connection", portPath(freePort).replace(freePort, QStringLiteral("0000-GONE")));

        // Opened before the write so that the refusal's message can be read from it afterwards.
        HostErrorScope scope;
        const bool result = lab.core->SetRecource_SettingDataInt(wmi::Services(), kMachine, lab.host, values, id,
                                                                 QStringLiteral("Msvm_SyntheticEthernetPortSettingData"));
        QCOMPARE(result, accepted);
        if (!accepted)
            QVERIFY2(scope.Error().Message().contains(QLatin1String("32773")), qPrintable(scope.Error().Message()));

        lab.clock->advanceMs(1000);
        // This second read brings the host's state into the model, so the checks below do not rest
        // on the values just sent.
        QVERIFY(lab.readDevices());
        const auto d = lab.device(id);
        QVERIFY(d);
        QCOMPARE(d->ElementName, accepted && change == QLatin1String("rename") ? QStringLiteral("Front end")
                                                                               : QStringLiteral("Network Adapter"));
        // The flag is written as a bool but read back as the text True or False.
        QCOMPARE(d->StaticMacAddress, accepted && change == QLatin1String("static address") ? QStringLiteral("True")
                                                                                           : QStringLiteral("False"));
        if (accepted && change == QLatin1String("static address"))
            QCOMPARE(d->Address, QStringLiteral("00155D0A0B0C"));
        // A refused write, a rename and a new address all leave the adapter on its first port;
        // only the free port and disconnect rows move it.
        const QString expectedPort = !accepted                                 ? lab.portName
                                     : change == QLatin1String("free port")    ? freePort
                                     : change == QLatin1String("disconnect")   ? QString()
                                                                               : lab.portName;
        QCOMPARE(d->ConnectionAsSwitchPortName(), expectedPort);
        if (expectedPort.isEmpty())
            QCOMPARE(d->Connection, QStringLiteral("NULL"));
        // The port the adapter left leads nowhere; the one it uses leads to the machine.
        std::lock_guard l(lab.sim->mutex());
        hostsim::NetworkStore &net = lab.sim->network();
        // Both sides are truth values: after a move to the free port this line compares false with
        // false and the next true with true, while after a disconnect both lines compare false
        // with false.
        QCOMPARE(net.findPort(lab.portName)->link == hostsim::SwitchPort::Link::Machine, expectedPort == lab.portName);
        QCOMPARE(net.findPort(freePort)->link == hostsim::SwitchPort::Link::Machine, expectedPort == freePort);
    }

private:
    // Synthetic is 10, the eleventh resource, so this index holds only while the lab creates its
    // resources in the order of Res.
    static QString simId(DeviceLab &lab)
    {
        std::lock_guard l(lab.sim->mutex());
        const auto m = lab.sim->hyperV().machine(kMachine);
        return hostsim::resourceInstanceId(*m, m->resources[Synthetic]);
    }
};

CORVANA_TEST(TstAdapterSettings)
#include "tst_AdapterSettings.moc"
