#pragma once
// Where a host's machine consoles are served when the host is not reached over the network:
// the program's start-up and the tests map each name a simulated host answers to (the local
// computer's full name included) to the loopback port its console service listens on. A
// console client asks here before it connects; a host with no route is a real one, reached
// at its own name on the console port. Names compare without regard to case. Any thread.
#include <QString>
#include <optional>

namespace corvana {

class ConsoleRoutes {
public:
    static void Set(const QString &hostName, quint16 loopbackPort);
    static void Remove(const QString &hostName);
    // Removes every route to the port (a console service that stopped).
    static void RemovePort(quint16 loopbackPort);
    static void Clear();
    // The loopback port that serves the host's consoles; nullopt for a host reached directly.
    static std::optional<quint16> Find(const QString &hostName);
};

} // namespace corvana
