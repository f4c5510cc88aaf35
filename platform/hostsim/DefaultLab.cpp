#include "platform/hostsim/DefaultLab.h"

namespace hostsim {
void installDefaultBackend()
{
    // The class descriptions are read and checked now, so a mistake in them stops the
    // program at its start rather than at the first connection.
    standardBindings();
    wmi::setBackend(loadDefaultLab());
}
} // namespace hostsim
