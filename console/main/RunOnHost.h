#pragma once
// Runs a call of the core that the user asked for and gives back the host's refusal or
// failure it reported (or raised); none when it went through.
#include "core/hosts/HostError.h"

#include <functional>

HostError RunOnHost(const std::function<void()> &call);
