#pragma once
// Capturing the call stack and rendering it as text. The console installs a tracker as the
// stack capture of every exception the system raises; tests may install another.
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvana {

// The return addresses of a call stack, innermost first.
struct CapturedStack {
    std::vector<std::uintptr_t> frames;
};

class StackTracker {
public:
    virtual ~StackTracker() = default;
    // Starts tracking; false when stacks cannot be captured and named on this system.
    virtual bool start() = 0;
    virtual void stop() {}
    virtual std::unique_ptr<CapturedStack> capture() const = 0;
    // One text a frame: the function and, when known, its source file and line.
    virtual QStringList frameTexts(const CapturedStack &stack) const = 0;
};

class SystemStackTracker final : public StackTracker {
public:
    bool start() override;
    std::unique_ptr<CapturedStack> capture() const override;
    QStringList frameTexts(const CapturedStack &stack) const override;
};

} // namespace corvana
