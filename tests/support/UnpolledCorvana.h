#pragma once
// A core whose hosts get no polling thread: the tests call the readers themselves, and no
// poll reads the host or raises events behind their back.
#include "core/Corvana.h"

class UnpolledCorvana : public TCorvana {
public:
    std::unique_ptr<StoppableThread> CreatePollingThread(THyperVServerItem &) override { return nullptr; }
};
