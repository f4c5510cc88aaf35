#pragma once
// The simulated lab the program runs against on this platform.
#include "platform/hostsim/Lab.h"

namespace hostsim {
// The lab embedded in the program (DefaultLab.json): the local computer, a 2012 R2 host with
// Hyper-V, and remote hosts of the other versions.
std::shared_ptr<Lab> loadDefaultLab();
// Installs the embedded default lab as the WMI backend of the process; returns it.
std::shared_ptr<Lab> installDefaultBackend();
} // namespace hostsim
