// Virtual switches made and removed through the switch management service as callers send
// it (queries by Name, references as path texts, the switch graph walked through its
// associations), refused calls that change nothing, the host's adapters in both Hyper-V
// views, and SetupSwitch's job on the clock.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/CimText.h"
#include "platform/hostsim/DefaultLab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/wmi/ValueText.h"

#include <QJsonDocument>
#include <QTest>

using namespace hostsim;
using namespace hosttest;
using wmi::WmiValue;

namespace {

// One free adapter, one bound to "Shared", one switched off; a switch of each kind.
const char *kLab = R"({ "hosts": [ {
  "name": "HV", "version": "6.3.9600",
  "credentials": [ { "user": "admin", "password": "pw" } ],
  "machines": [ { "name": "VM-1", "elementName": "Web" } ],
  "network": {
    "adapters": [ { "elementName": "Intel Free", "deviceId": "{NIC-FREE}" },
                  { "elementName": "Broadcom Bound", "deviceId": "{NIC-BOUND}" },
                  { "elementName": "Realtek Off", "deviceId": "{NIC-OFF}", "enabled": false } ],
    "switches": [
      { "name": "SW-SHARED", "elementName": "Shared", "external": "Broadcom Bound", "internal": true,
        "ports": [ { "name": "P-WEB", "elementName": "Web", "machine": "VM-1" } ] },
      { "name": "SW-HOST", "elementName": "Host only", "internal": true },
      { "name": "SW-PRIV", "elementName": "Isolated", "ports": [ { "name": "P-FREE", "elementName": "Spare" } ] } ] } } ] })";

// The value is escaped first and the quotes are added afterwards, so the enclosing quotes stay
// plain delimiters of the WQL literal.
QString wql(const QString &v) { return QLatin1Char('"') + wmi::escapeWqlString(v) + QLatin1Char('"'); }

// One simulated host with a first-generation connection, plus the calls a client would make on it.
// A test builds its own instance, so kLab is loaded afresh and changes made by one test do not
// reach the next.
struct SwitchLab {
    // Declared first so that it is constructed before host and v1 and destroyed after them; both
    // are obtained from the lab it holds.
    LabScope scope{true};
    std::shared_ptr<Host> host;
    wmi::Services v1;

    // With the default of 0, SetupSwitch's effect is visible to the next query without moving the
    // clock, which createAndRemove relies on. A positive value keeps the job running until the
    // clock has advanced that far.
    explicit SwitchLab(qint64 setupSwitchMs = 0)
    {
        // The hosts have to be in the lab before the lookup by name and the connection below can
        // find HV.
        addHostsFromJson(*scope.lab, QJsonDocument::fromJson(kLab).object());
        host = scope.lab->host(QStringLiteral("HV"));
        host->network().setupSwitchMs = setupSwitchMs;
        v1 = connect(QStringLiteral("root\\virtualization"));
    }
    // The user and password are those kLab lists for HV. The namespace picks the view:
    // root\virtualization for the first generation, its v2 child for the second.
    wmi::Services connect(const QString &ns)
    {
        wmi::Locator locator;
        return locator.ConnectServer(QStringLiteral("HV"), ns, QStringLiteral("admin"), QStringLiteral("pw"));
    }
    // Drains the set by calling Next until it reports no further object, and returns the objects
    // in the order they were delivered. Callers can then take the last one, test for emptiness or
    // walk the rows again.
    static QVector<wmi::Object> all(wmi::ObjectSet set)
    {
        QVector<wmi::Object> r;
        wmi::Object o;
        while (set.Next(o))
            r.push_back(o);
        return r;
    }
    // Without a second argument the query runs on the first-generation connection;
    // externalAdapters passes its own to read either view.
    QVector<wmi::Object> query(const QString &text, wmi::Services *on = nullptr)
    {
        // 48 is the WMI flag pair return-immediately (16) plus forward-only (32). A forward-only
        // set can be walked once, which is what all() does.
        return all((on ? *on : v1).ExecQuery(text, QStringLiteral("WQL"), 48));
    }
    // The last object of a query, as the callers take one; null when there is none.
    wmi::Object last(const QString &text)
    {
        const QVector<wmi::Object> rows = query(text);
        return rows.isEmpty() ? wmi::Object() : rows.back();
    }
    static QString path(const wmi::Object &o) { return o.Path_().path(); }

    // Holds the numeric result next to the full output object, because several methods also return
    // a reference to what they made, such as CreatedSwitchPort.
    struct Reply {
        quint32 code = 0;
        wmi::Object out;
        QString outText(const char *name) const { return out.Get(QLatin1String(name)).toString(); }
    };
    // Finds the service, spawns an instance of the method's input parameters, fills in the given
    // arguments and executes it. An argument that is not listed stays unset, which is how the
    // refusal rows send a call without a VirtualSwitch.
    Reply call(const QString &method, const QVector<QPair<QString, WmiValue>> &args)
    {
        const wmi::Object service = last(QStringLiteral("SELECT * FROM Msvm_VirtualSwitchManagementService"));
        wmi::Object in = service.Methods_(method).InParameters().SpawnInstance_();
        for (const auto &a : args)
            in.Set(a.first, a.second);
        Reply r;
        r.out = service.ExecMethod_(method, in);
        // In these tests 0 means the call is done and 4096 that a job was started; the refusals
        // return 32773 or 32775. A refusal therefore arrives as a value here, while an injected
        // fault surfaces as an error from ExecMethod_.
        r.code = quint32(r.out.Get(QStringLiteral("ReturnValue")).toUInt64());
        return r;
    }

    // The switch poll's walk: each switch with the kinds of host adapter behind its ports
    // and the name of its external one ("Shared:EI:Broadcom Bound").
    QStringList poll()
    {
        QStringList r;
        for (const wmi::Object &sw : query(QStringLiteral("SELECT * FROM Msvm_VirtualSwitch"))) {
            // Reset for each switch, so an adapter found behind one switch cannot mark the next.
            bool internal = false, external = false;
            QString card;
            // Three hops lead from a switch to a host adapter: its ports, the LAN endpoint each
            // port is connected to, and the device behind that endpoint. A port with no
            // connection, or one leading to a virtual machine, adds nothing to the result.
            for (const wmi::Object &port : all(sw.Associators_(QStringLiteral("CIM_HostedAccessPoint"), QStringLiteral("CIM_SwitchPort"))))
                for (const wmi::Object &ep : all(port.Associators_(QStringLiteral("Msvm_ActiveConnection"), QStringLiteral("Msvm_SwitchLANEndpoint"))))
                    for (const wmi::Object &nic : all(ep.Associators_(QStringLiteral("CIM_DeviceSAPImplementation"), QStringLiteral("CIM_EthernetPort")))) {
                        // The last hop asks for the base class CIM_EthernetPort, which matches
                        // both kinds of adapter, so the object's own class name has to tell
                        // internal from external.
                        const QString cls = nic.Path_().className;
                        internal = internal || cls == QLatin1String("Msvm_InternalEthernetPort");
                        if (cls == QLatin1String("Msvm_ExternalEthernetPort")) {
                            external = true;
                            card = nic.Get(QStringLiteral("ElementName")).toString();
                        }
                    }
            // A switch with just an internal adapter gives "Host only:I:", and one with neither
            // kind gives "Isolated::". The colons stay even when the parts between them are empty.
            r << QStringLiteral("%1:%2%3:%4")
                     .arg(sw.Get(QStringLiteral("ElementName")).toString(), external ? "E" : "", internal ? "I" : "", card);
        }
        return r;
    }

    // Everything the host's network holds, for before-and-after comparisons.
    QStringList state()
    {
        // Reads the store directly under the host's mutex instead of through queries, so a
        // comparison does not depend on what the provider chooses to show.
        std::lock_guard lock(host->mutex());
        QStringList r;
        const NetworkStore &net = host->network();
        for (const VirtualSwitch &s : net.switches) {
            // The lists are compared in order, so a test that makes and removes a switch also
            // needs the remaining entries to keep their places.
            r << QStringLiteral("switch %1 %2 %3").arg(s.name, s.elementName).arg(s.learnableAddresses);
            // Link kind and target are part of the text, so a port that a refused call had
            // connected anyway would show up as a difference.
            for (const SwitchPort &p : s.ports)
                r << QStringLiteral("port %1 %2 %3 %4 %5").arg(s.name, p.name, p.elementName).arg(int(p.link)).arg(p.target);
        }
        // The endpoint is reduced to present or absent; which endpoint an adapter holds does not
        // take part in the comparison.
        for (const HostAdapter &a : net.internalAdapters)
            r << QStringLiteral("internal %1 %2 %3").arg(a.deviceId, a.elementName, a.endpoint.isEmpty() ? "-" : "endpoint");
        // An external adapter counts as bound when it has an endpoint, and as free when that field
        // is empty.
        for (const HostAdapter &a : net.externalAdapters)
            r << QStringLiteral("external %1 %2 %3").arg(a.deviceId, a.enabled ? "on" : "off", a.endpoint.isEmpty() ? "free" : "bound");
        return r;
    }

    // ---- a switch made and removed as the console's core does it ----

    QString createPort(const QString &switchName, const QString &name, const QString &friendly)
    {
        // The switch is looked up by its Name, which is unique, and not by the friendly name,
        // which two switches may share.
        const wmi::Object sw = last(QStringLiteral("SELECT * FROM Msvm_VirtualSwitch where Name  = ") + wql(switchName));
        const Reply r = call(QStringLiteral("CreateSwitchPort"), {{"FriendlyName", WmiValue(friendly)},
                                                                  {"Name", WmiValue(name)},
                                                                  {"VirtualSwitch", WmiValue(path(sw))},
                                                                  {"ScopeofResidence", WmiValue(QString())}});
        // An empty string means the call was refused. create() does not look at this result and
        // finds the port again by its Name; refusals() does check it.
        return r.code == 0 ? r.outText("CreatedSwitchPort") : QString();
    }
    wmi::Object port(const QString &name)
    {
        return last(QStringLiteral("SELECT * FROM Msvm_SwitchPort where Name  = ") + wql(name));
    }

    // g1 is the switch's Name and g2 the Name of its internal port. g3 depends on the kind: for an
    // internal switch it names the host's adapter, for an external one it names the external port
    // and also the adapter that SetupSwitch makes. A private switch uses g1 alone.
    struct Made {
        QString g1, g2, g3;
        // It also stays 0 when create() returns early for want of an adapter, so a caller that
        // expects that case has to compare the host's state instead.
        quint32 code = 0; // of the last step
    };
    // Makes a switch in the order the platform needs: the switch, then its ports, then what the
    // ports connect to. A private switch stops after the first step, an internal one connects a
    // new host adapter itself, and an external one leaves adapter and connections to SetupSwitch.
    Made create(const QString &kind, const QString &friendly, const QString &adapter = {})
    {
        Made m{newGuid(), newGuid(), newGuid()};
        wmi::Object nic;
        if (kind == QLatin1String("external")) {
            // The adapter is looked up before anything is made, so there is nothing to undo when
            // it is absent. EnabledState = 2 leaves out adapters that are off: "Realtek Off"
            // exists in kLab but gives no row here.
            nic = last(QStringLiteral("SELECT * FROM Msvm_ExternalEthernetPort where EnabledState = 2 AND ElementName  = ") +
                       wql(adapter));
            if (nic.isNull())
                return m; // nothing is made for an adapter that is missing or off
        }
        m.code = call(QStringLiteral("CreateSwitch"), {{"FriendlyName", WmiValue(friendly)},
                                                       {"Name", WmiValue(m.g1)},
                                                       {"NumLearnableAddresses", WmiValue(qint32(1024))}})
                     .code;
        // A private switch has no host adapter behind it, so it needs neither ports nor a
        // connection.
        if (kind == QLatin1String("private"))
            return m;
        // The port must exist before the branches below, because both pass a reference to it:
        // ConnectSwitchPort for an internal switch, SetupSwitch for an external one.
        createPort(m.g1, m.g2, friendly + QStringLiteral("_InternalPort"));
        const wmi::Object internalPort = port(m.g2);
        if (kind == QLatin1String("internal")) {
            // The adapter is made on its own and belongs to no switch until ConnectSwitchPort
            // joins its endpoint to the port.
            const Reply made = call(QStringLiteral("CreateInternalEthernetPortDynamicMac"),
                                    {{"Name", WmiValue(m.g3)}, {"FriendlyName", WmiValue(friendly)}});
            const wmi::Object ethernet = v1.Get(made.outText("CreatedInternalEthernetPort"));
            // The call returns a reference to the adapter, but a connection is made to its LAN
            // endpoint, so the association is followed one step further. WMI class names ignore
            // case, hence Cim_LanEndpoint matches.
            const QVector<wmi::Object> eps =
                all(ethernet.Associators_(QStringLiteral("CIM_DeviceSAPImplementation"), QStringLiteral("Cim_LanEndpoint")));
            // Relies on the new adapter having at least one endpoint, since back() must not be
            // called on an empty list. This code replaces that of CreateSwitch, so the caller sees
            // the outcome of the connection.
            m.code = call(QStringLiteral("ConnectSwitchPort"),
                          {{"SwitchPort", WmiValue(path(internalPort))}, {"LANEndPoint", WmiValue(path(eps.back()))}})
                         .code;
            return m;
        }
        createPort(m.g1, m.g3, friendly + QStringLiteral("_ExternalPort"));
        const wmi::Object externalPort = port(m.g3);
        // Takes two free ports of the same switch and an enabled, unbound adapter. It binds the
        // adapter, makes the internal one under the name g3 and connects both, so the code is 4096
        // for a job and not 0.
        m.code = call(QStringLiteral("SetupSwitch"), {{"InternalSwitchPort", WmiValue(path(internalPort))},
                                                      {"ExternalEthernetPort", WmiValue(path(nic))},
                                                      {"ExternalSwitchPort", WmiValue(path(externalPort))},
                                                      {"InternalEthernetPortName", WmiValue(m.g3)},
                                                      {"InternalEthernetPortFriendlyName", WmiValue(friendly)}})
                     .code;
        return m;
    }

    // The host adapters behind a switch's ports, found through the associations.
    QVector<wmi::Object> adaptersOf(const wmi::Object &sw, const QString &cls)
    {
        QVector<wmi::Object> r;
        // The same three hops as in poll(), but the class is given to the last one, so the result
        // holds adapters of the requested kind alone.
        for (const wmi::Object &p : all(sw.Associators_(QStringLiteral("CIM_HostedAccessPoint"), QStringLiteral("CIM_SwitchPort"))))
            for (const wmi::Object &ep : all(p.Associators_(QStringLiteral("Msvm_ActiveConnection"), QStringLiteral("Msvm_SwitchLANEndpoint"))))
                for (const wmi::Object &nic : all(ep.Associators_(QStringLiteral("CIM_DeviceSAPImplementation"), cls)))
                    r << nic;
        return r;
    }

    // Teardown (when both adapters are there), unbinding, the internal adapters, the ports,
    // then the switch; the codes of each call in order.
    QStringList remove(const QString &name)
    {
        QStringList codes;
        const wmi::Object sw = last(QStringLiteral("SELECT * FROM Msvm_VirtualSwitch where Name  = ") + wql(name));
        // Both lists are gathered before any call is made. Teardown cuts the connections this walk
        // follows, so a later walk would come back empty and the steps below would not be
        // attempted.
        const QVector<wmi::Object> external = adaptersOf(sw, QStringLiteral("Msvm_ExternalEthernetPort"));
        const QVector<wmi::Object> internal = adaptersOf(sw, QStringLiteral("Msvm_InternalEthernetPort"));
        auto note = [&](const char *what, const Reply &r) { codes << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(r.code); };
        // Needs an adapter of each kind. An internal switch has no external one, so its removal
        // goes straight to deleting the adapter.
        if (!external.isEmpty() && !internal.isEmpty())
            note("teardown", call(QStringLiteral("TeardownSwitch"), {{"ExternalEthernetPort", WmiValue(path(external.back()))},
                                                                      {"InternalEthernetPort", WmiValue(path(internal.back()))}}));
        // After a teardown the adapter is already free, so this call answers 32775; the code is
        // recorded and the removal carries on.
        for (const wmi::Object &e : external)
            note("unbind", call(QStringLiteral("UnbindExternalEthernetPort"), {{"ExternalEthernetPort", WmiValue(path(e))}}));
        // After a teardown the reference names an adapter that no longer exists, which gives
        // 32773. For an internal switch this is the step that really deletes it, with 0.
        for (const wmi::Object &i : internal)
            note("delete adapter", call(QStringLiteral("DeleteInternalEthernetPort"), {{"InternalEthernetPort", WmiValue(path(i))}}));
        // Ports are found by SystemName, which holds their switch's Name, and not through
        // associations, so they turn up whether or not they are still connected.
        for (const wmi::Object &p : query(QStringLiteral("SELECT * FROM Msvm_SwitchPort where SystemName  = ") + wql(name)))
            note("delete port", call(QStringLiteral("DeleteSwitchPort"), {{"SwitchPort", WmiValue(path(p))}}));
        // The switch goes last, once its adapters and ports are dealt with. The reference comes
        // from the object read at the start.
        note("delete switch", call(QStringLiteral("DeleteSwitch"), {{"VirtualSwitch", WmiValue(path(sw))}}));
        return codes;
    }
};

// The poll of an untouched lab, in the order kLab lists the switches. Shared also has a port
// leading to VM-1, which adds no letter because no host adapter stands behind it.
const QStringList kStartPoll{QStringLiteral("Shared:EI:Broadcom Bound"), QStringLiteral("Host only:I:"),
                             QStringLiteral("Isolated::")};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data runs first and supplies
// the rows that the slot of the same name fetches with QFETCH.
class SwitchTest : public QObject {
    Q_OBJECT

private slots:
    // Each kind made as the core makes it: found by its new Name, its ports named after it,
    // shown by the switch poll under its kind with no special case; then removed through
    // its associations, leaving the host as it was.
    void createAndRemove_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("polled");
        QTest::addColumn<QStringList>("ports");
        // The texts remove() returns, in call order, so a row fixes both which steps are taken and
        // how each is answered.
        QTest::addColumn<QStringList>("removal");
        QTest::newRow("private") << "private" << "Lab::" << QStringList{} << QStringList{"delete switch 0"};
        QTest::newRow("internal") << "internal" << "Lab:I:" << QStringList{"Lab_InternalPort"}
                                  << QStringList{"delete adapter 0", "delete port 0", "delete switch 0"};
        // The teardown unbinds the adapter and deletes the internal one, so the steps after
        // it find nothing left to do.
        QTest::newRow("external") << "external" << "Lab:EI:Intel Free" << QStringList{"Lab_InternalPort", "Lab_ExternalPort"}
                                  << QStringList{"teardown 4096", "unbind 32775", "delete adapter 32773", "delete port 0",
                                                 "delete port 0", "delete switch 0"};
    }
    void createAndRemove()
    {
        QFETCH(QString, kind);
        QFETCH(QString, polled);
        QFETCH(QStringList, ports);
        QFETCH(QStringList, removal);
        SwitchLab lab;
        const QStringList before = lab.state();
        QCOMPARE(lab.poll(), kStartPoll);

        // The adapter name matters for the external row alone; create() ignores it for the other
        // kinds.
        const SwitchLab::Made m = lab.create(kind, QStringLiteral("Lab"), QStringLiteral("Intel Free"));
        QCOMPARE(m.code, kind == QLatin1String("external") ? 4096u : 0u);
        // A new switch is listed after those already there, so its line is expected at the end.
        QCOMPARE(lab.poll(), kStartPoll + QStringList{polled});
        const wmi::Object sw = lab.last(QStringLiteral("SELECT * FROM Msvm_VirtualSwitch where Name  = ") + wql(m.g1));
        QCOMPARE(sw.Get(QStringLiteral("ElementName")).toString(), QStringLiteral("Lab"));
        QCOMPARE(sw.Get(QStringLiteral("NumLearnableAddresses")).toUInt64(), 1024u);
        QStringList portNames;
        for (const wmi::Object &p : lab.query(QStringLiteral("SELECT * FROM Msvm_SwitchPort where SystemName  = ") + wql(m.g1)))
            portNames << p.Get(QStringLiteral("ElementName")).toString();
        // Compares the order too: the internal port is made before the external one.
        QCOMPARE(portNames, ports);
        if (kind != QLatin1String("private")) {
            // The host's adapter on the switch bears the switch's friendly name, and is named
            // by the GUID the call gave (SetupSwitch's is the external port's).
            const QVector<wmi::Object> internal = lab.adaptersOf(sw, QStringLiteral("Msvm_InternalEthernetPort"));
            // The count is checked before front() is used; QCOMPARE leaves the test when it fails.
            QCOMPARE(internal.size(), 1);
            QCOMPARE(internal.front().Get(QStringLiteral("ElementName")).toString(), QStringLiteral("Lab"));
            // The provider puts "Microsoft:" before the GUID it was given, while kLab's physical
            // adapters show their DeviceID as written.
            QCOMPARE(internal.front().Get(QStringLiteral("DeviceID")).toString(), QStringLiteral("Microsoft:") + m.g3);
        }
        if (kind == QLatin1String("external")) {
            const wmi::Object nic = lab.last(QStringLiteral("SELECT * FROM Msvm_ExternalEthernetPort where ElementName = \"Intel Free\""));
            QCOMPARE(nic.Get(QStringLiteral("IsBound")).toBool(), true);
        }

        QCOMPARE(lab.remove(m.g1), removal);
        // Compares the whole store, so a port, adapter or binding left behind fails here even if
        // the poll below would not show it.
        QCOMPARE(lab.state(), before);
        QCOMPARE(lab.poll(), kStartPoll);
    }

    // An adapter that is off or not there: no switch is made at all.
    void externalWithoutItsAdapter_data()
    {
        QTest::addColumn<QString>("adapter");
        QTest::newRow("switched off") << "Realtek Off";
        QTest::newRow("missing") << "Nothing";
    }
    void externalWithoutItsAdapter()
    {
        QFETCH(QString, adapter);
        SwitchLab lab;
        const QStringList before = lab.state();
        // The result is ignored on purpose: its code is 0 here as well, and the unchanged state is
        // what shows that no call got through.
        lab.create(QStringLiteral("external"), QStringLiteral("Lab"), adapter);
        QCOMPARE(lab.state(), before);
    }

    // Two switches of one friendly name keep their own ports when each is found by Name.
    void sameFriendlyName()
    {
        SwitchLab lab;
        const SwitchLab::Made a = lab.create(QStringLiteral("internal"), QStringLiteral("Twin"));
        const SwitchLab::Made b = lab.create(QStringLiteral("internal"), QStringLiteral("Twin"));
        // Port lookups go by the unique Name, so each port has to report the GUID of its own
        // switch although both switches are called Twin.
        QCOMPARE(lab.port(a.g2).Get(QStringLiteral("SystemName")).toString(), a.g1);
        QCOMPARE(lab.port(b.g2).Get(QStringLiteral("SystemName")).toString(), b.g1);
        // Each Twin shows its own internal adapter, so the second connection has not taken over
        // the first.
        QCOMPARE(lab.poll(), kStartPoll + QStringList({"Twin:I:", "Twin:I:"}));
    }

    // A refused call returns the platform's code and leaves the host as it was.
    void refusals_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("args"); // Name=value; a value @Class:key is that object's path
        QTest::addColumn<quint32>("code");
        // Turns the method into a QString because the row's values must have exactly the types
        // declared by addColumn.
        auto row = [](const char *name, const char *method, QStringList args, quint32 code) {
            QTest::newRow(name) << QString::fromLatin1(method) << args << code;
        };
        // The taken name is SW-SHARED, so this row also shows that Names are compared without
        // regard to case.
        row("switch name taken", "CreateSwitch", {"Name=sw-shared", "FriendlyName=Again"}, 32773);
        row("switch without a name", "CreateSwitch", {"Name=", "FriendlyName=Lab"}, 32773);
        row("switch without a friendly name", "CreateSwitch", {"Name=NEW", "FriendlyName="}, 32773);
        // No VirtualSwitch is listed, so that parameter stays unset in the call.
        row("port on no switch", "CreateSwitchPort", {"Name=NEW", "FriendlyName=x"}, 32773);
        // The reference is well formed but names no object; it has no host or namespace part,
        // which leaves it relative to the connection.
        row("port on a switch that is gone", "CreateSwitchPort",
            {"Name=NEW", "FriendlyName=x", "VirtualSwitch=Msvm_VirtualSwitch.CreationClassName=\"Msvm_VirtualSwitch\",Name=\"GONE\""},
            32773);
        // P-WEB is a port of SW-SHARED while the call targets SW-HOST: port names must be unique
        // on the whole host, again ignoring case.
        row("port named like another switch's", "CreateSwitchPort", {"Name=p-web", "FriendlyName=x", "VirtualSwitch=@switch:SW-HOST"}, 32773);
        row("port reference of another class", "DeleteSwitchPort", {"SwitchPort=@switch:SW-PRIV"}, 32773);
        row("malformed reference", "DeleteSwitch", {"VirtualSwitch=Msvm_VirtualSwitch.Name=\"unclosed"}, 32773);
        // SW-PRIV does exist on HV, so the host part of the path is what gets this reference
        // refused.
        row("reference to another host", "DeleteSwitch",
            {"VirtualSwitch=\\\\OTHER\\root\\virtualization:Msvm_VirtualSwitch.CreationClassName=\"Msvm_VirtualSwitch\",Name=\"SW-PRIV\""},
            32773);
        row("connect a port that leads somewhere", "ConnectSwitchPort", {"SwitchPort=@port:P-WEB", "LANEndpoint=@endpoint:Host only"}, 32775);
        // P-FREE has no connection, but the endpoint of Host only's adapter is already joined to
        // SW-HOST.
        row("connect an endpoint in use", "ConnectSwitchPort", {"SwitchPort=@port:P-FREE", "LANEndpoint=@endpoint:Host only"}, 32775);
        // refusals() makes an adapter named ONE beforehand; "one" collides with it.
        row("internal adapter name taken", "CreateInternalEthernetPortDynamicMac", {"Name=one", "FriendlyName=a"}, 32773);
        row("internal adapter without a friendly name", "CreateInternalEthernetPortDynamicMac", {"Name=TWO", "FriendlyName="}, 32773);
        row("bind an adapter that is off", "BindExternalEthernetPort", {"ExternalEthernetPort=@nic:{NIC-OFF}"}, 32775);
        row("bind a bound adapter", "BindExternalEthernetPort", {"ExternalEthernetPort=@nic:{NIC-BOUND}"}, 32775);
        row("unbind a free adapter", "UnbindExternalEthernetPort", {"ExternalEthernetPort=@nic:{NIC-FREE}"}, 32775);
        row("teardown of a free adapter", "TeardownSwitch", {"ExternalEthernetPort=@nic:{NIC-FREE}"}, 32775);
        // NIC-BOUND serves SW-SHARED, whereas the internal adapter named here sits on SW-HOST.
        // Both references resolve, and it is the pairing that is refused.
        row("teardown with another switch's adapter", "TeardownSwitch",
            {"ExternalEthernetPort=@nic:{NIC-BOUND}", "InternalEthernetPort=@internal:Host only"}, 32773);
        // P-FREE and P-NEW are both free ports of SW-PRIV, so the adapter being off is the one
        // thing wrong with this call.
        row("setup with an adapter that is off", "SetupSwitch",
            {"ExternalSwitchPort=@port:P-FREE", "InternalSwitchPort=@port:P-NEW", "ExternalEthernetPort=@nic:{NIC-OFF}",
             "InternalEthernetPortName=N", "InternalEthernetPortFriendlyName=F"},
            32775);
        row("setup with a bound adapter", "SetupSwitch",
            {"ExternalSwitchPort=@port:P-FREE", "InternalSwitchPort=@port:P-NEW", "ExternalEthernetPort=@nic:{NIC-BOUND}",
             "InternalEthernetPortName=N", "InternalEthernetPortFriendlyName=F"},
            32775);
        row("setup with one port twice", "SetupSwitch",
            {"ExternalSwitchPort=@port:P-FREE", "InternalSwitchPort=@port:P-FREE", "ExternalEthernetPort=@nic:{NIC-FREE}",
             "InternalEthernetPortName=N", "InternalEthernetPortFriendlyName=F"},
            32773);
        // P-FREE is on SW-PRIV and P-WEB on SW-SHARED. The expected code is the one for bad
        // arguments, although P-WEB is connected as well.
        row("setup with ports of two switches", "SetupSwitch",
            {"ExternalSwitchPort=@port:P-FREE", "InternalSwitchPort=@port:P-WEB", "ExternalEthernetPort=@nic:{NIC-FREE}",
             "InternalEthernetPortName=N", "InternalEthernetPortFriendlyName=F"},
            32773);
        row("delete a switch that is gone", "DeleteSwitch",
            {"VirtualSwitch=Msvm_VirtualSwitch.CreationClassName=\"Msvm_VirtualSwitch\",Name=\"GONE\""}, 32773);
    }
    void refusals()
    {
        QFETCH(QString, method);
        QFETCH(QStringList, args);
        QFETCH(quint32, code);
        SwitchLab lab;
        // A free port beside P-FREE on the private switch, and an internal adapter made by
        // the name ONE.
        QVERIFY(!lab.createPort(QStringLiteral("SW-PRIV"), QStringLiteral("P-NEW"), QStringLiteral("New")).isEmpty());
        QCOMPARE(lab.call(QStringLiteral("CreateInternalEthernetPortDynamicMac"),
                          {{"Name", WmiValue("ONE")}, {"FriendlyName", WmiValue("a")}})
                     .code,
                 0u);
        // Taken after the preparations above, so the extra port and adapter belong to the state
        // that must not change.
        const QStringList before = lab.state();
        QVector<QPair<QString, WmiValue>> in;
        for (const QString &a : args) {
            const QString name = a.section(QLatin1Char('='), 0, 0);
            // Takes everything after the first equals sign, later ones included.
            // "VirtualSwitch=Msvm_VirtualSwitch.Name=..." thus keeps "Msvm_VirtualSwitch.Name=..."
            // as its value.
            QString value = a.section(QLatin1Char('='), 1);
            if (value.startsWith(QLatin1Char('@'))) {
                // "@switch:SW-HOST" splits into the kind "switch" and the key "SW-HOST". The kind
                // decides which class is searched and whether the key is matched against Name,
                // ElementName or DeviceID.
                const QString kind = value.mid(1).section(QLatin1Char(':'), 0, 0);
                const QString key = value.section(QLatin1Char(':'), 1);
                QString q;
                if (kind == QLatin1String("switch"))
                    q = QStringLiteral("SELECT * FROM Msvm_VirtualSwitch WHERE Name = ") + wql(key);
                else if (kind == QLatin1String("port"))
                    q = QStringLiteral("SELECT * FROM Msvm_SwitchPort WHERE Name = ") + wql(key);
                else if (kind == QLatin1String("endpoint"))
                    q = QStringLiteral("SELECT * FROM Msvm_SwitchLANEndpoint WHERE ElementName = ") + wql(key);
                else if (kind == QLatin1String("nic"))
                    q = QStringLiteral("SELECT * FROM Msvm_ExternalEthernetPort WHERE DeviceID = ") + wql(key);
                else
                    q = QStringLiteral("SELECT * FROM Msvm_InternalEthernetPort WHERE ElementName = ") + wql(key);
                const wmi::Object o = lab.last(q);
                // Stops on a key that matches nothing. Otherwise a mistyped row could send a
                // useless reference and be refused with the expected code for the wrong reason.
                QVERIFY2(!o.isNull(), qPrintable(q));
                value = SwitchLab::path(o);
            }
            in.push_back({name, WmiValue(value)});
        }
        QCOMPARE(lab.call(method, in).code, code);
        QCOMPARE(lab.state(), before);
    }

    // Rows of a query for ElementName alone still carry their keys, so their path names the
    // object and serves as a reference.
    void elementNameRowsKeepTheirPath()
    {
        SwitchLab lab;
        const wmi::Object nic = lab.last(QStringLiteral("SELECT ElementName FROM Msvm_ExternalEthernetPort where ElementName  = \"Broadcom Bound\""));
        QCOMPARE(nic.Path_().key(QStringLiteral("DeviceID")).toString(), QStringLiteral("{NIC-BOUND}"));
        // IsBound was not selected and is absent from the row, while the key DeviceID is still
        // available through the path.
        QVERIFY(!nic.Properties_().Has(QStringLiteral("IsBound")));
        const wmi::Object internal = lab.last(QStringLiteral("SELECT ElementName FROM Msvm_InternalEthernetPort WHERE ElementName  = \"Shared\""));
        // Uses both paths as real references: the call would be refused if either failed to name
        // its object.
        QCOMPARE(lab.call(QStringLiteral("TeardownSwitch"), {{"ExternalEthernetPort", WmiValue(SwitchLab::path(nic))},
                                                             {"InternalEthernetPort", WmiValue(SwitchLab::path(internal))}})
                     .code,
                 4096u);
        // Shared loses both letters but stays in the list: teardown removes the host's side of the
        // switch, not the switch itself.
        QCOMPARE(lab.poll(), (QStringList{"Shared::", "Host only:I:", "Isolated::"}));
    }

    // The enabled physical adapters as both views list them, with whether each is bound.
    void externalAdapters_data()
    {
        QTest::addColumn<QString>("ns");
        QTest::newRow("first generation") << "root\\virtualization";
        QTest::newRow("second generation") << "root\\virtualization\\v2";
    }
    void externalAdapters()
    {
        QFETCH(QString, ns);
        SwitchLab lab;
        wmi::Services svc = lab.connect(ns);
        QStringList got;
        // The number is quoted in the query, yet it must match the numeric EnabledState in both
        // views.
        for (const wmi::Object &o : lab.query(QStringLiteral("SELECT * FROM Msvm_ExternalEthernetPort WHERE EnabledState = \"2\""), &svc))
            got << o.Get(QStringLiteral("ElementName")).toString() + (o.Get(QStringLiteral("IsBound")).toBool() ? " bound" : "");
        // "Realtek Off" is missing because of the EnabledState filter; the other two keep kLab's
        // order.
        QCOMPARE(got, (QStringList{"Intel Free", "Broadcom Bound bound"}));
    }

    // SetupSwitch's job runs on the clock: until it completes the switch has no adapters.
    void setupRunsAsAJob()
    {
        // The 2000 ms delay holds the job open long enough to look at the switch halfway.
        SwitchLab lab(2000);
        const SwitchLab::Made m = lab.create(QStringLiteral("external"), QStringLiteral("Lab"), QStringLiteral("Intel Free"));
        QCOMPARE(m.code, 4096u);
        // The switch and its two ports already exist at this point, but nothing is connected to
        // them, so neither letter appears.
        QCOMPARE(lab.poll().last(), QStringLiteral("Lab::"));
        const wmi::Object job = lab.last(QStringLiteral("SELECT * FROM Msvm_ConcreteJob"));
        QCOMPARE(job.Get(QStringLiteral("JobState")).toUInt64(), 4u);
        // Moving the clock by exactly the job's length is enough; the next query already sees the
        // finished work, with no separate call to advance the host.
        lab.scope.clock->advanceMs(2000);
        QCOMPARE(lab.poll().last(), QStringLiteral("Lab:EI:Intel Free"));
        QCOMPARE(lab.last(QStringLiteral("SELECT * FROM Msvm_ConcreteJob")).Get(QStringLiteral("JobState")).toUInt64(), 7u);
    }

    // The program's lab: on its own computer switches of all three kinds and a free, a bound
    // and a switched-off adapter; one Hyper-V host with adapters and no switch.
    void defaultLab()
    {
        LabScope s;
        s.lab = loadDefaultLab();
        // The default lab replaces the one the scope began with, and it has to be made the backend
        // before the Locator connects, or the connection would reach the earlier lab.
        wmi::setBackend(s.lab);
        QStringList noSwitch;
        for (const auto &h : s.lab->hosts()) {
            std::lock_guard lock(h->mutex());
            // Hosts without the first-generation namespace are passed over, since having no switch
            // says nothing about a machine without Hyper-V.
            if (h->hasNamespace(NamespaceKind::Virtualization) && h->network().switches.empty())
                noSwitch << h->name();
        }
        QVERIFY2(!noSwitch.isEmpty(), "every host has a switch");
        wmi::Locator locator;
        // "." is the local computer, connected to without a user or password.
        wmi::Services v1 = locator.ConnectServer(QStringLiteral("."), QStringLiteral("root\\virtualization"));
        QStringList adapters;
        for (const wmi::Object &o : SwitchLab::all(v1.ExecQuery(QStringLiteral("SELECT * FROM Msvm_ExternalEthernetPort"))))
            adapters << QStringLiteral("%1 %2").arg(o.Get(QStringLiteral("EnabledState")).toUInt64()).arg(o.Get(QStringLiteral("IsBound")).toBool() ? "true" : "false");
        // Each text joins EnabledState and IsBound: "2 true" is on and bound, "2 false" on and
        // free, "3 false" off. Further adapters are allowed, because contains() asks just for one
        // of each.
        for (const char *kind : {"2 true", "2 false", "3 false"})
            QVERIFY2(adapters.contains(QLatin1String(kind)), kind);
    }

    // A fault on a method fails the call before the provider sees it.
    void faultOnAMethodChangesNothing()
    {
        SwitchLab lab;
        const QStringList before = lab.state();
        // The fault is keyed by class and method name, so the query that finds the service still
        // works and the failure strikes at CreateSwitch.
        lab.scope.lab->faults().fail(FaultMatch::method(QStringLiteral("Msvm_VirtualSwitchManagementService.CreateSwitch")),
                                     wmi::wbem::Failed);
        // For a private switch CreateSwitch is the sole method create() calls, so the error caught
        // here can come from nowhere else.
        QCOMPARE(codeOf([&] { lab.create(QStringLiteral("private"), QStringLiteral("Lab")); }), quint32(wmi::wbem::Failed));
        QCOMPARE(lab.state(), before);
    }
};

CORVANA_TEST(SwitchTest)
#include "SwitchTest.moc"
