/*
 * Keeps the program's one backend pointer behind a mutex; each caller gets its own shared_ptr,
 * which survives a later replacement.
 */
#include "platform/wmi/Backend.h"

#include <mutex>

namespace wmi {

namespace {
std::mutex g_mutex;
std::shared_ptr<Backend> g_backend;
} // namespace

void setBackend(std::shared_ptr<Backend> backend)
{
    std::lock_guard lock(g_mutex);
    g_backend = std::move(backend);
}

std::shared_ptr<Backend> backend()
{
    std::lock_guard lock(g_mutex);
    return g_backend;
}

} // namespace wmi
