#pragma once
// The console services of a lab: one ConsoleServer per host with Hyper-V, on loopback ports
// the lab assigns, sharing the lab's TLS identity (made once, kept in the lab's state folder).
// Route() hands the console clients the way to them: every name a host answers to (for the
// local computer also its full name) maps to the host's port, which stands in for the
// platform's console port 2179.
//
//     hostsim::LabConsoles consoles(lab, stateFolder);
//     if (!consoles.ok()) ... consoles.error() ...
//     consoles.Route();
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/console/ConsoleServer.h"

#include <QString>
#include <map>
#include <memory>

namespace hostsim {

class LabConsoles {
public:
    // options' certificate is replaced by the lab's own.
    LabConsoles(std::shared_ptr<Lab> lab, const QString &stateFolder, ConsoleServer::Options options = {});
    // Removes the routes it set, then stops every server.
    ~LabConsoles();
    LabConsoles(const LabConsoles &) = delete;
    LabConsoles &operator=(const LabConsoles &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // The host's server; nullptr for a host without one.
    ConsoleServer *Server(const QString &hostName) const;
    void Route();

    // The folder of the lab's state below the user's data folder.
    static QString DefaultStateFolder(const QString &dataFolder);

private:
    std::shared_ptr<Lab> m_lab;
    std::map<QString, std::unique_ptr<ConsoleServer>> m_servers; // by the host's name, folded
    QString m_error;
    bool m_routed = false;
};

} // namespace hostsim
