/*
 * Counts the live scopes of each thread, so nested ones keep it active.
 */
#include "platform/wmi/ThreadScope.h"

namespace wmi {

namespace {
thread_local int t_depth = 0;
}

ThreadScope::ThreadScope() { ++t_depth; }

ThreadScope::~ThreadScope() { --t_depth; }

bool ThreadScope::active() { return t_depth > 0; }

} // namespace wmi
