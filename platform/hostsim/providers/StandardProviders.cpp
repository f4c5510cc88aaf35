/*
 * Registers the host's provider classes by calling each group's bind function in list order on the
 * caller's Bindings.
 */
#include "platform/hostsim/providers/StandardProviders.h"

namespace hostsim {

void bindStandardClasses(Bindings &b)
{
    // A class may be spread over several entries: bindResourceChangeClasses and
    // bindSnapshotClasses both add methods to Msvm_VirtualSystemManagementService.
    for (void (*bind)(Bindings &) :
         {bindOperatingSystemClasses, bindEventLogClasses, bindPingClasses, bindProcessClasses, bindPerfClasses, bindFileClasses, bindOpticalDriveClasses,
          bindDiskClasses,
          bindRegistryClasses, bindComputerSystemClasses, bindJobClasses, bindMachineClasses, bindShutdownClasses,
          bindResourceClasses,
          bindSystemModificationClasses, bindResourceChangeClasses, bindNetworkClasses, bindSwitchManagementClasses, bindServiceSettingsClasses, bindImageClasses,
          bindMachineDefinitionClasses, bindSnapshotClasses})
        bind(b);
}

} // namespace hostsim
