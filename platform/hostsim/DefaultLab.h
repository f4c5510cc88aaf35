#pragma once
// The simulated lab the program runs against on this platform.
namespace hostsim {
// Installs the embedded default lab as the WMI backend of the process.
void installDefaultBackend();
} // namespace hostsim
