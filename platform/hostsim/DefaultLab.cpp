#include "platform/hostsim/DefaultLab.h"

#include "platform/hostsim/SimulatedLocalSide.h"

namespace hostsim {
std::shared_ptr<Lab> installDefaultBackend()
{
    // The class descriptions are read and checked now, so a mistake in them stops the
    // program at its start rather than at the first connection.
    standardBindings();
    auto lab = loadDefaultLab();
    wmi::setBackend(lab);
    // The local computer's registry and files are the lab's "." host's.
    installLocalSide(lab);
    return lab;
}
} // namespace hostsim
