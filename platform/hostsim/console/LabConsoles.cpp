/*
 * Starts one console server for each Hyper-V host of a lab and publishes the ports to the console
 * clients. The constructor loads the shared certificate and opens the listeners, Route() then
 * registers names against the ports, and the destructor withdraws them. Servers are keyed by
 * case-folded host name.
 */
#include "platform/hostsim/console/LabConsoles.h"

#include "platform/consoleroutes/ConsoleRoutes.h"
#include "platform/hostsim/console/ConsoleCertificate.h"
#include "platform/localnames/LocalComputer.h"

#include <QDir>

namespace hostsim {

LabConsoles::LabConsoles(std::shared_ptr<Lab> lab, const QString &stateFolder, ConsoleServer::Options options)
    : m_lab(std::move(lab))
{
    const ConsoleCertificate certificate = ConsoleCertificate::LoadOrCreate(stateFolder);
    // Without a certificate no server is started, so the map stays empty and error() gives the
    // reason.
    if (!certificate.ok()) {
        m_error = certificate.error;
        return;
    }
    options.certificatePem = certificate.certificatePem;
    options.privateKeyPem = certificate.privateKeyPem;
    for (const auto &host : m_lab->hosts()) {
        if (!host->hasHyperV())
            continue;
        auto server = std::make_unique<ConsoleServer>(host, options);
        QString error;
        // A host that cannot listen gets no entry, yet the loop goes on; error() keeps the last
        // such failure.
        if (!server->Listen(&error)) {
            m_error = error;
            continue;
        }
        m_servers.emplace(host->name().toCaseFolded(), std::move(server));
    }
}

LabConsoles::~LabConsoles()
{
    // Runs before the members are destroyed, because Port() needs the servers alive.
    if (m_routed)
        for (const auto &[name, server] : m_servers)
            corvana::ConsoleRoutes::RemovePort(server->Port());
}

ConsoleServer *LabConsoles::Server(const QString &hostName) const
{
    // The lab resolves the name first, so the lookup uses the key the constructor stored.
    const auto host = m_lab->host(hostName);
    if (!host)
        return nullptr;
    const auto it = m_servers.find(host->name().toCaseFolded());
    return it == m_servers.end() ? nullptr : it->second.get();
}

void LabConsoles::Route()
{
    for (const auto &[name, server] : m_servers) {
        const auto &host = server->host();
        QStringList names = host->names();
        if (host->isLocal()) {
            const auto computer = corvana::LocalComputer::instance();
            names << corvana::FullQualifiedComputerName(computer->computerName(), computer->dnsDomain());
        }
        for (const QString &n : names)
            corvana::ConsoleRoutes::Set(n, server->Port());
    }
    m_routed = true;
}

QString LabConsoles::DefaultStateFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("corvana-lab"));
}

} // namespace hostsim
