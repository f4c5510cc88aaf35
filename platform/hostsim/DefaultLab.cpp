#include "platform/hostsim/DefaultLab.h"

namespace hostsim {
std::shared_ptr<Lab> installDefaultBackend()
{
    // The class descriptions are read and checked now, so a mistake in them stops the
    // program at its start rather than at the first connection.
    standardBindings();
    auto lab = loadDefaultLab();
    wmi::setBackend(lab);
    return lab;
}
} // namespace hostsim
