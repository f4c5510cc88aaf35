#pragma once
// The return codes the Hyper-V providers' methods share (the virtualization classes'
// common set); one place, so every simulated method refuses with the same numbers.
#include <QtGlobal>

namespace hostsim::codes {

constexpr quint32 kCompleted = 0;
constexpr quint32 kNotSupported = 32770;
constexpr quint32 kInvalidParameter = 32773;
constexpr quint32 kInvalidState = 32775;

} // namespace hostsim::codes
