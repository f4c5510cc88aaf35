#pragma once
// A teardown that cannot hang the test executable. A fixture's teardown joins the threads its
// test started (polls, workers); when one of them cannot end, because the test failed half
// way and left a call waiting, the executable ends with a line naming the teardown (exit
// code 3) instead of hanging until the test runner's time-out.
//
// A fixture declares a TeardownBound as its first member, so that it goes last, and calls
// begin() first in its destructor; a cleanup() makes one on the stack with its name.
#include <memory>

namespace testsupport {

// How long a teardown may take: CORVANA_TEST_TEARDOWN_MS, else 60000 ms (sanitizer builds
// are slow, and a teardown that works takes a fraction of that).
int teardownBoundMs();

class TeardownBound {
public:
    TeardownBound();
    explicit TeardownBound(const char *teardown);
    ~TeardownBound();
    TeardownBound(const TeardownBound &) = delete;
    TeardownBound &operator=(const TeardownBound &) = delete;

    // From here until this object goes, the teardown has teardownBoundMs().
    void begin(const char *teardown);

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};

} // namespace testsupport
