/*
 * Keeps one process-wide table from host name to loopback port behind a mutex, so a port given to
 * Set is what Find returns until it is replaced or removed.
 */
#include "platform/consoleroutes/ConsoleRoutes.h"

#include <QHash>
#include <mutex>

namespace corvana {

namespace {
std::mutex g_mutex;
// Built at the first call, so it exists whenever a caller asks for it. Hold g_mutex while using
// the reference.
QHash<QString, quint16> &routes()
{
    static QHash<QString, quint16> r;
    return r;
}
QString keyOf(const QString &hostName) { return hostName.trimmed().toCaseFolded(); }
} // namespace

void ConsoleRoutes::Set(const QString &hostName, quint16 loopbackPort)
{
    // A name made only of blanks has an empty key and is ignored.
    if (keyOf(hostName).isEmpty())
        return;
    std::lock_guard lock(g_mutex);
    routes().insert(keyOf(hostName), loopbackPort);
}

void ConsoleRoutes::Remove(const QString &hostName)
{
    std::lock_guard lock(g_mutex);
    routes().remove(keyOf(hostName));
}

void ConsoleRoutes::RemovePort(quint16 loopbackPort)
{
    std::lock_guard lock(g_mutex);
    routes().removeIf([loopbackPort](const auto &entry) { return entry.value() == loopbackPort; });
}

void ConsoleRoutes::Clear()
{
    std::lock_guard lock(g_mutex);
    routes().clear();
}

std::optional<quint16> ConsoleRoutes::Find(const QString &hostName)
{
    std::lock_guard lock(g_mutex);
    const auto it = routes().constFind(keyOf(hostName));
    if (it == routes().constEnd())
        return std::nullopt;
    return it.value();
}

} // namespace corvana
