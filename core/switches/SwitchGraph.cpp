/*
 * Walks from a switch over its ports and their endpoints to the Ethernet ports behind them, and
 * hands each host adapter to the callback while the walk is still open. Nothing is collected or
 * compared, so an adapter reached by two paths is handed on twice.
 */
#include "core/switches/SwitchGraph.h"

namespace switchgraph {

void ForEachHostAdapter(const wmi::Object &Switch, const std::function<void(const wmi::Object &Adapter, bool External)> &Fn)
{
    wmi::ObjectSet ports = Switch.Associators_(QStringLiteral("CIM_HostedAccessPoint"), QStringLiteral("CIM_SwitchPort"));
    wmi::Object port;
    while (ports.Next(port)) {
        wmi::ObjectSet endpoints =
            port.Associators_(QStringLiteral("Msvm_ActiveConnection"), QStringLiteral("Msvm_SwitchLANEndpoint"));
        wmi::Object endpoint;
        while (endpoints.Next(endpoint)) {
            wmi::ObjectSet nics =
                endpoint.Associators_(QStringLiteral("CIM_DeviceSAPImplementation"), QStringLiteral("CIM_EthernetPort"));
            wmi::Object nic;
            while (nics.Next(nic)) {
                // The class name alone decides, in any letter case; a NIC of a third class matches
                // neither branch and never reaches Fn.
                const QString cls = nic.Path_().className;
                if (cls.compare(QLatin1String("Msvm_ExternalEthernetPort"), Qt::CaseInsensitive) == 0)
                    Fn(nic, true);
                else if (cls.compare(QLatin1String("Msvm_InternalEthernetPort"), Qt::CaseInsensitive) == 0)
                    Fn(nic, false);
            }
        }
    }
}

} // namespace switchgraph
