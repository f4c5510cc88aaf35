#pragma once
// The program's own file version, the stand-in for the fixed file information of a version
// resource. BuildVersionResource answers with the project version the program was built as.
#include <array>
#include <memory>
#include <optional>

namespace corvana {

class VersionResource {
public:
    using FileVersion = std::array<unsigned short, 4>; // major, minor, release, build
    virtual ~VersionResource() = default;
    // nullopt when the resource has no fixed file information.
    virtual std::optional<FileVersion> fixedFileVersion() const = 0;

    static std::shared_ptr<VersionResource> instance();
    static void setInstance(std::shared_ptr<VersionResource> resource); // nullptr restores the build's
};

class BuildVersionResource final : public VersionResource {
public:
    std::optional<FileVersion> fixedFileVersion() const override;
};

} // namespace corvana
