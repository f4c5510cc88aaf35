#include "platform/runtime/Waits.h"

#include "platform/runtime/GuiSync.h"

#include <QCoreApplication>
#include <chrono>

namespace {
std::atomic<bool> g_instant{false};
int g_pumpDepth = 0; // GUI thread only

}

Waits::Pumping::Pumping() : m_counted(GuiSync::isGuiThread()) { g_pumpDepth += m_counted ? 1 : 0; }

Waits::Pumping::~Pumping() { g_pumpDepth -= m_counted ? 1 : 0; }

int Waits::pumpDepth() { return g_pumpDepth; }

void Waits::processGuiEvents()
{
    if (!QCoreApplication::instance() || !GuiSync::isGuiThread())
        return;
    const Pumping counted;
    // The handlers that run now are not the pumping caller's work.
    const NestedRun theirs;
    QCoreApplication::processEvents();
}

void Waits::setInstantPauses(bool on) { g_instant.store(on); GuiSync::wake(); }

bool Waits::instantPauses() { return g_instant.load(); }

void Waits::pause(int ms)
{
    if (ms <= 0 || instantPauses())
        return;
    const auto clock = corvana::Clock::instance();
    const TPollTime deadline = clock->steady() + corvana::Clock::Duration(ms);
    const std::shared_ptr<StopToken> stop = GuiSync::currentStopToken();
    GuiSync::waitUntil([&] {
        return instantPauses() || (stop && stop->stopRequested()) || clock->steady() >= deadline;
    });
}

bool Waits::pumpUntil(const std::function<bool()> &done, TPollTime deadline)
{
    const auto clock = corvana::Clock::instance();
    const Pumping depth;
    for (;;) {
        if (done())
            return true;
        if (clock->steady() >= deadline)
            return done();
        // The step is real time: it only sets how often the GUI gets a turn.
        const auto stepEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(StepMs);
        GuiSync::waitUntil([&] {
            return done() || std::chrono::steady_clock::now() >= stepEnd || clock->steady() >= deadline;
        });
        if (QCoreApplication::instance() && GuiSync::isGuiThread()) {
            // The handlers that run now are not the waiting caller's work.
            const NestedRun theirs;
            QCoreApplication::processEvents();
        }
    }
}
