#include "platform/hostsim/providers/StandardProviders.h"

namespace hostsim {

void bindStandardClasses(Bindings &b)
{
    for (void (*bind)(Bindings &) :
         {bindOperatingSystemClasses, bindEventLogClasses, bindPingClasses, bindProcessClasses, bindPerfClasses,
          bindRegistryClasses, bindComputerSystemClasses, bindJobClasses, bindMachineClasses, bindShutdownClasses,
          bindSystemModificationClasses, bindNetworkClasses, bindServiceSettingsClasses})
        bind(b);
}

} // namespace hostsim
