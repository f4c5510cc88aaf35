#pragma once
// A simulated host's virtual network as the first-generation Hyper-V provider shows it
// (providers/NetworkClasses.cpp, providers/SwitchManagementClasses.cpp): virtual switches
// (Msvm_VirtualSwitch), their ports (Msvm_SwitchPort), the host's own adapters
// (Msvm_InternalEthernetPort, Msvm_ExternalEthernetPort), each with the switch LAN endpoint
// it implements (Msvm_SwitchLANEndpoint), and a machine's LAN endpoint (Msvm_VmLANEndpoint)
// for a port a machine uses. Used under the host's lock.
//
// The graph: a switch hosts its ports; a connected port leads to one endpoint (an active
// connection); an endpoint is implemented by one of the host's adapters. An internal adapter
// always has its endpoint; an external one has one only while it is bound (IsBound). A port
// leads to an adapter's endpoint (Link::Internal / Link::External, target: the adapter's
// DeviceID), to a machine (Link::Machine, target: the machine's Name), or nowhere.
//
// A lab file describes it under the host's "network" key:
//
//     "network": {
//       "adapters": [ { "elementName": "Intel(R) 82574L Gigabit Network Connection",
//                       "deviceId": "...", "mac": "00155D0A0B01",
//                       "enabled": true } ],                   // physical adapters
//       "switches": [
//         { "elementName": "External LAN", "name": "GUID",
//           "external": "Intel(R) 82574L Gigabit Network Connection",  // bound adapter
//           "internal": true,                                          // shared with the host
//           "ports": [ { "elementName": "Web01", "machine": "machine GUID" } ] },
//         { "elementName": "Host only", "internal": true },
//         { "elementName": "Lab private" } ],
//       "setupSwitchMs": 0 }          // how long SetupSwitch's and TeardownSwitch's jobs run
//
// An internal switch gets an internal adapter named like the switch; names, device IDs and
// addresses left out are made up. A disabled adapter ("enabled": false) cannot be bound.
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <vector>

namespace hostsim {

struct HostAdapter {
    QString deviceId;
    QString elementName;
    QString mac; // 12 hexadecimal digits
    bool enabled = true; // EnabledState 2, else 3 (a physical adapter switched off)
    // The Name of the switch LAN endpoint the adapter implements; empty for an external
    // adapter that is not bound.
    QString endpoint;
};

struct SwitchPort {
    enum class Link { None, Internal, External, Machine };
    QString name; // a GUID
    QString elementName;
    Link link = Link::None;
    QString target; // the adapter's DeviceID, or the machine's Name
    QString scopeOfResidence;
};

struct VirtualSwitch {
    QString name; // a GUID
    QString elementName;
    QString scopeOfResidence;
    quint32 learnableAddresses = 1024;
    QDateTime createdUtc;
    std::vector<SwitchPort> ports;
};

class NetworkStore {
public:
    std::vector<VirtualSwitch> switches;
    std::vector<HostAdapter> externalAdapters; // the host's physical adapters
    std::vector<HostAdapter> internalAdapters; // the host's adapters on internal switches
    // The run time of the jobs SetupSwitch and TeardownSwitch start; their changes show when
    // the job completes (at once with 0).
    qint64 setupSwitchMs = 0;

    // By Name (switches, ports), DeviceID (adapters) or endpoint Name, without regard to
    // case; null when none.
    VirtualSwitch *findSwitch(const QString &name);
    SwitchPort *findPort(const QString &name);
    VirtualSwitch *switchOfPort(const QString &portName);
    HostAdapter *externalAdapter(const QString &deviceId);
    HostAdapter *internalAdapter(const QString &deviceId);
    const HostAdapter *externalAdapter(const QString &deviceId) const;
    const HostAdapter *internalAdapter(const QString &deviceId) const;
    HostAdapter *adapterOfEndpoint(const QString &endpointName, bool *external = nullptr);
    // The port that leads to an adapter (Link::Internal or External); null when none.
    SwitchPort *portToAdapter(const QString &deviceId);
    // The ports a machine uses (Link::Machine).
    std::vector<SwitchPort *> portsOfMachine(const QString &machineName);

    // Building blocks for lab files, tests and the providers. A switch with an external
    // adapter also gets a port bound to it; with an internal one, an adapter of the host
    // named like the switch and a port to it.
    VirtualSwitch &addSwitch(const QString &elementName, const QString &name = {});
    HostAdapter &addExternalAdapter(const QString &elementName, const QString &deviceId = {});
    HostAdapter &addInternalAdapter(const QString &elementName, const QString &deviceId = {});
    SwitchPort &addPort(VirtualSwitch &sw, SwitchPort::Link link = SwitchPort::Link::None, const QString &target = {},
                        const QString &elementName = {});
    // Binds a physical adapter (by DeviceID) and connects a new port of the switch to it, or
    // gives the switch a new internal adapter and a port to it.
    SwitchPort &bindExternal(VirtualSwitch &sw, const QString &adapterDeviceId);
    SwitchPort &addInternal(VirtualSwitch &sw);
    // Gives an external adapter its endpoint (it is bound); does nothing when it has one.
    void bind(HostAdapter &adapter);
    // Points a port at a machine, or at nothing (machine empty); false when there is no
    // such port. The machine's adapter's Connection holds the port's path.
    bool connectMachine(const QString &portName, const QString &machineName);
    // Cuts every port that leads to the adapter (its endpoint loses its connection).
    void disconnectAdapter(const QString &deviceId);
    // Removes the switch with its ports and its internal adapters; false when there is none.
    bool removeSwitch(const QString &name);
    // Removes one port; false when there is none.
    bool removePort(const QString &name);
};

// Fills the store from a host's lab entry ("network"). Throws corvana::Exception for an
// external adapter the entry does not list, or one that is bound while disabled.
void loadNetworkFromJson(NetworkStore &store, const QJsonObject &hostEntry);

} // namespace hostsim
