#include "DefaultLab.h"

namespace hostsim {
void installDefaultBackend()
{
    wmi::setBackend(loadDefaultLab());
}
} // namespace hostsim
