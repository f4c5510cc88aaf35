/*
 * Hands out the process-wide version source, by default one that reports the
 * CORVANA_FILE_VERSION_* numbers fixed at compile time.
 */
#include "platform/localreg/VersionResource.h"

#include <mutex>

namespace corvana {

namespace {
std::mutex g_versionMutex;
std::shared_ptr<VersionResource> &slot()
{
    static std::shared_ptr<VersionResource> r = std::make_shared<BuildVersionResource>();
    return r;
}
} // namespace

std::shared_ptr<VersionResource> VersionResource::instance()
{
    std::lock_guard lock(g_versionMutex);
    return slot();
}

void VersionResource::setInstance(std::shared_ptr<VersionResource> resource)
{
    std::lock_guard lock(g_versionMutex);
    // Code that already fetched the previous object keeps it alive through its own shared_ptr;
    // only later instance() calls see the new one.
    slot() = resource ? std::move(resource) : std::make_shared<BuildVersionResource>();
}

std::optional<VersionResource::FileVersion> BuildVersionResource::fixedFileVersion() const
{
    return FileVersion{CORVANA_FILE_VERSION_MAJOR, CORVANA_FILE_VERSION_MINOR, CORVANA_FILE_VERSION_PATCH,
                       CORVANA_FILE_VERSION_TWEAK};
}

} // namespace corvana
