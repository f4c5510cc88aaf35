#include "DefaultLab.h"

namespace hostsim {
void installDefaultBackend()
{
    // Filled by the simulated-host framework.
}
} // namespace hostsim
