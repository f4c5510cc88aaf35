#pragma once
// Every pause and every waiting loop of the program goes through here, so that no test spends
// real seconds on them.
//
// - Pauses and deadlines are measured on the injectable clock (corvana::Clock). With the
//   system clock they take real time.
// - A waiting loop checks its condition and the clock in short real-time slices, so it sees
//   a ManualClock move within a few milliseconds.
//
// In tests: install a corvana::ManualClock and advance it (from a QTimer that fires while
// the GUI thread waits, from another thread, or from a simulated host's hanging call) to
// run out a deadline or to end a pause. Or hold a Waits::InstantPauses for the test's
// duration: every pause then returns at once, while deadlines still follow the clock.
#include "platform/runtime/PollClock.h"

#include <atomic>
#include <functional>

class Waits {
public:
    // The step of a GUI-thread wait for a worker.
    static constexpr int StepMs = 100;

    // Pauses the calling thread for ms on the clock. Ends early when the calling thread is
    // asked to stop (StoppableThread); on the GUI thread it serves GUI hand-offs meanwhile.
    // Returns at once while instant pauses are on.
    static void pause(int ms);

    // Waits until done() holds or the clock reaches deadline, in steps: each step waits up
    // to StepMs of real time (less once done() holds or the deadline passed), serving GUI
    // hand-offs, then lets the GUI process its pending events (on the GUI thread). Other
    // handlers, timers and nested waits run in that time. Returns done().
    static bool pumpUntil(const std::function<bool()> &done, TPollTime deadline);

    // Lets the GUI thread process its pending events once. Every event pump of a handler
    // goes through here (or holds a Pumping), so it counts like a wait.
    static void processGuiEvents();

    // How many waits and event pumps the GUI thread is inside now; a handler that would
    // free what such a pump's caller still uses (a form, a window) waits for 0.
    static int pumpDepth();

    // Counts the GUI thread's own event loop for as long as it lives (a modal dialog's).
    class Pumping {
    public:
        Pumping();
        ~Pumping();
        Pumping(const Pumping &) = delete;
        Pumping &operator=(const Pumping &) = delete;

    private:
        bool m_counted;
    };

    static void setInstantPauses(bool on);
    static bool instantPauses();

    // Instant pauses for as long as it lives (tests).
    class InstantPauses {
    public:
        InstantPauses() : m_before(instantPauses()) { setInstantPauses(true); }
        ~InstantPauses() { setInstantPauses(m_before); }
        InstantPauses(const InstantPauses &) = delete;
        InstantPauses &operator=(const InstantPauses &) = delete;

    private:
        bool m_before;
    };
};
