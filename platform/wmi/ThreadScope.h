#pragma once
// Stands for the platform's per-thread COM initialisation: every thread that talks to WMI
// holds one for as long as it does. Scopes nest.
namespace wmi {

class ThreadScope {
public:
    ThreadScope();
    ~ThreadScope();
    ThreadScope(const ThreadScope &) = delete;
    ThreadScope &operator=(const ThreadScope &) = delete;

    static bool active(); // this thread holds a scope
};

} // namespace wmi
