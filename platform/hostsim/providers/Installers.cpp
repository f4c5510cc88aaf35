/*
 * Sets up a schema's standard classes by walking one table from top to bottom and running each
 * installer whose namespace mask contains the bit of the schema's kind.
 */
#include "Installers.h"

namespace hostsim {

namespace {
// Each namespace kind is one bit, so a table row can serve several kinds at once.
enum Where : unsigned {
    Cimv2 = 1u << int(NamespaceKind::Cimv2),
    Default = 1u << int(NamespaceKind::Default),
    V1 = 1u << int(NamespaceKind::Virtualization),
    V2 = 1u << int(NamespaceKind::VirtualizationV2),
    Hv = V1 | V2,
};

struct Entry {
    unsigned where;
    void (*install)(Schema &);
};

// In order: a superclass comes before its subclasses.
const Entry kInstallers[] = {
    {Cimv2, installCimv2BaseClasses},
    {Cimv2, installOperatingSystemClasses},
    {Cimv2, installEventLogClasses},
    {Cimv2, installPingClasses},
    {Cimv2, installProcessClasses},
    {Cimv2, installCimv2DeviceBaseClasses},
    {Cimv2, installPerfClasses},
    {Cimv2 | Default, installRegistryClasses},
    {Hv, installVirtualizationBaseClasses},
    {Hv, installComputerSystemClasses},
    {Hv, installJobClasses},
    {Hv, installMachineBaseClasses},
    {Hv, installMachineClasses},
    {Hv, installShutdownClasses},
    {Hv, installSettingsDefineStateClasses},
    {V1, installNetworkClasses},
    {Hv, installServiceSettingsClasses},
};
} // namespace

void installStandardClasses(Schema &s)
{
    // A VirtualizationV2 schema has only the V2 bit: it matches the Hv rows (V1 | V2) but passes
    // over installNetworkClasses, which is listed for V1 alone.
    const unsigned bit = 1u << int(s.kind());
    for (const Entry &e : kInstallers)
        if (e.where & bit)
            e.install(s);
}

} // namespace hostsim
