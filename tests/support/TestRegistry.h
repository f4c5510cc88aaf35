#pragma once
// Test classes register themselves; the area's executable runs them all (or the one named
// as its first argument), so an area is one CTest entry however many classes it holds.
#include <QObject>
#include <functional>

namespace testsupport {
using Factory = std::function<QObject *()>;
int registerTest(const char *name, Factory factory);
}

#define CORVANA_TEST(Class)                                                                          \
    static const int corvana_test_reg_##Class [[maybe_unused]] =                                     \
        ::testsupport::registerTest(#Class, [] { return static_cast<QObject *>(new Class); });
