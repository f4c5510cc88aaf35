#include "TestRegistry.h"

#include <QApplication>
#include <QTest>
#include <memory>
#include <vector>

namespace testsupport {
namespace {
struct Entry {
    const char *name;
    Factory factory;
};
std::vector<Entry> &registry()
{
    static std::vector<Entry> r;
    return r;
}
} // namespace

int registerTest(const char *name, Factory factory)
{
    registry().push_back({name, std::move(factory)});
    return int(registry().size());
}
} // namespace testsupport

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-'))) {
        only = args.at(1);
        args.removeAt(1);
    }
    int failed = 0;
    int ran = 0;
    for (const auto &e : testsupport::registry()) {
        if (!only.isEmpty() && only != QLatin1String(e.name))
            continue;
        std::unique_ptr<QObject> obj(e.factory());
        failed += QTest::qExec(obj.get(), args) != 0 ? 1 : 0;
        ++ran;
    }
    if (ran == 0) {
        qWarning("no test class ran");
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
