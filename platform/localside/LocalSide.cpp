/*
 * Holds the process-wide LocalSide and supplies the empty one used until another is installed.
 * instance() and setInstance() reach the shared pointer through slot() under g_mutex, which guards
 * the pointer and not the calls made on the object.
 */
#include "platform/localside/LocalSide.h"

#include <mutex>

namespace corvana {

namespace {

// No keys, no files; writes are refused.
class EmptyLocalSide final : public LocalSide {
public:
    // nullopt here means the key is not there, which differs from an existing key with an empty
    // list.
    std::optional<QStringList> valueNames(const QString &) const override { return std::nullopt; }
    std::optional<QString> expandedString(const QString &, const QString &) const override { return std::nullopt; }
    bool setExpandedString(const QString &, const QString &, const QString &, QString *error) override
    {
        return refuse(error);
    }
    bool deleteValue(const QString &, const QString &, QString *error) override { return refuse(error); }
    bool fileExists(const QString &) const override { return false; }
    std::optional<QByteArray> readFile(const QString &) const override { return std::nullopt; }
    bool replaceFile(const QString &, const QByteArray &, QString *error) override { return refuse(error); }

private:
    // Shared by the three writing methods so they fail alike; error may be null, and the result is
    // false either way.
    static bool refuse(QString *error)
    {
        if (error)
            *error = QStringLiteral("The local computer's registry and files are not available.");
        return false;
    }
};

std::mutex g_mutex;
std::shared_ptr<LocalSide> &slot()
{
    static std::shared_ptr<LocalSide> side = std::make_shared<EmptyLocalSide>();
    return side;
}

} // namespace

std::shared_ptr<LocalSide> LocalSide::instance()
{
    std::lock_guard lock(g_mutex);
    return slot();
}

void LocalSide::setInstance(std::shared_ptr<LocalSide> side)
{
    std::lock_guard lock(g_mutex);
    // A null argument builds a fresh empty side, so slot() never holds null and callers of
    // instance() need no check.
    slot() = side ? std::move(side) : std::make_shared<EmptyLocalSide>();
}

} // namespace corvana
