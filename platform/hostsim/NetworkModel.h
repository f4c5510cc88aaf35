#pragma once
// A simulated host's virtual network as the first-generation Hyper-V provider shows it
// (providers/NetworkClasses.cpp): virtual switches (Msvm_VirtualSwitch), their ports
// (Msvm_SwitchPort), the host's own adapters behind internal and external switches
// (Msvm_InternalEthernetPort, Msvm_ExternalEthernetPort), and between a port and an
// adapter a switch LAN endpoint (Msvm_SwitchLANEndpoint), or a machine's LAN endpoint
// (Msvm_VmLANEndpoint) for a port a machine uses. Used under the host's lock.
//
// A lab file describes it under the host's "network" key:
//
//     "network": {
//       "adapters": [ { "elementName": "Intel(R) 82574L Gigabit Network Connection",
//                       "deviceId": "...", "mac": "00155D0A0B01" } ],   // physical adapters
//       "switches": [
//         { "elementName": "External LAN", "name": "GUID",
//           "external": "Intel(R) 82574L Gigabit Network Connection",  // bound adapter
//           "internal": true,                                          // shared with the host
//           "ports": [ { "elementName": "Web01", "machine": "machine GUID" } ] },
//         { "elementName": "Host only", "internal": true },
//         { "elementName": "Lab private" } ] }
//
// An internal switch gets an internal adapter named like the switch; names, device IDs and
// addresses left out are made up.
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <vector>

namespace hostsim {

struct HostAdapter {
    QString deviceId;
    QString elementName;
    QString mac; // 12 hexadecimal digits
};

struct SwitchPort {
    enum class Link { None, Internal, External, Machine };
    QString name; // a GUID
    QString elementName;
    Link link = Link::None;
    QString target; // the adapter's DeviceID, or the machine's Name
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

    // By Name (switches, ports) or DeviceID (adapters), without regard to case; null when none.
    VirtualSwitch *findSwitch(const QString &name);
    const HostAdapter *externalAdapter(const QString &deviceId) const;
    const HostAdapter *internalAdapter(const QString &deviceId) const;

    // Building blocks for lab files and tests. A switch with an external adapter also gets
    // a port bound to it; with an internal one, an adapter of the host named like the
    // switch and a port to it.
    VirtualSwitch &addSwitch(const QString &elementName, const QString &name = {});
    HostAdapter &addExternalAdapter(const QString &elementName, const QString &deviceId = {});
    SwitchPort &addPort(VirtualSwitch &sw, SwitchPort::Link link = SwitchPort::Link::None, const QString &target = {},
                        const QString &elementName = {});
    // Connects the switch to a physical adapter (by DeviceID), or gives it an internal one.
    SwitchPort &bindExternal(VirtualSwitch &sw, const QString &adapterDeviceId);
    SwitchPort &addInternal(VirtualSwitch &sw);
    // Removes the switch with its ports and its internal adapters; false when there is none.
    bool removeSwitch(const QString &name);
};

// Fills the store from a host's lab entry ("network"). Throws corvana::Exception for an
// external adapter the entry does not list.
void loadNetworkFromJson(NetworkStore &store, const QJsonObject &hostEntry);

} // namespace hostsim
