/*
 * Holds the state of one simulated Windows host and answers by which names it is known and which
 * credentials it takes. The constructor completes the configuration, so later code finds a name, a
 * caption and valid boot and install dates. Time moves on only through advance(), which drives
 * jobs, files and machines due to appear later under the host's mutex.
 */
#include "platform/hostsim/Host.h"

#include <QSysInfo>

namespace hostsim {

// The first match in list order wins, and null means none. A machine still in definedLater is not
// found.
std::shared_ptr<VirtualMachine> HyperVStore::machine(const QString &name) const
{
    for (const auto &m : machines)
        if (m->name.compare(name, Qt::CaseInsensitive) == 0)
            return m;
    return nullptr;
}

Host::Host(HostConfig config)
    : m_config(std::move(config)), m_version(OsVersion::parse(m_config.version)), m_reachable(m_config.reachable),
      m_latencyMs(m_config.latencyMs), m_callDelayMs(m_config.callDelayMs)
{
    if (m_config.name.isEmpty()) {
        m_config.name = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUpper();
        if (m_config.name.isEmpty())
            m_config.name = QStringLiteral("LOCALHOST");
    }
    if (m_config.local)
        m_config.credentials.push_back({});
    OsFacts &os = m_config.os;
    if (os.caption.isEmpty())
        os.caption = defaultCaption(m_version);
    // Unset and empty differ: an empty text from the configuration means no service pack and
    // stays. Only a derived text sets servicePackMajor, for example 1 for build 7601.
    if (!os.csdVersion) {
        if (m_version.build == 6002 || m_version.build == 7601)
            os.csdVersion = m_version.build == 6002 ? QStringLiteral("Service Pack 2") : QStringLiteral("Service Pack 1");
        else
            os.csdVersion = QString();
        if (!os.csdVersion->isEmpty())
            os.servicePackMajor = m_version.build == 6002 ? 2 : 1;
    }
    const QDateTime now = corvana::Clock::instance()->wallUtc();
    if (!os.lastBootUpTimeUtc.isValid())
        os.lastBootUpTimeUtc = now.addDays(-3).addSecs(-4 * 3600);
    // Counted back from the boot time, so that has to be settled first.
    if (!os.installDateUtc.isValid())
        os.installDateUtc = os.lastBootUpTimeUtc.addDays(-200);
}

QStringList Host::names() const
{
    QStringList r{m_config.name};
    r += m_config.aliases;
    if (m_config.local) {
        r << QStringLiteral(".") << QStringLiteral("localhost") << QStringLiteral("127.0.0.1") << QStringLiteral("::1");
        const QString own = QSysInfo::machineHostName();
        if (!own.isEmpty())
            r << own << own.section(QLatin1Char('.'), 0, 0);
    }
    return r;
}

bool Host::answersTo(const QString &nameOrAddress) const
{
    const QString n = nameOrAddress.trimmed();
    // An empty name means the local host.
    if (n.isEmpty())
        return m_config.local;
    return names().contains(n, Qt::CaseInsensitive);
}

bool Host::accepts(const QString &user, const QString &password) const
{
    // User names ignore case, passwords do not.
    for (const Credential &c : m_config.credentials)
        if (c.user.compare(user, Qt::CaseInsensitive) == 0 && c.password == password)
            return true;
    return false;
}

Rows &Host::staticInstances(NamespaceKind ns, const QString &className)
{
    // The class name is lower-cased so that its spelling does not matter; the first request
    // creates an empty entry.
    return m_static[QString::number(int(ns)) + QLatin1Char(':') + className.toLower()];
}

void Host::advance()
{
    std::lock_guard lock(m_mutex);
    m_jobs.advance(*this);
    m_files.advance();
    auto &later = m_hyperV.definedLater;
    const auto now = corvana::Clock::instance()->steady();
    for (auto it = later.begin(); it != later.end();) {
        if (it->first <= now) {
            m_hyperV.machines.push_back(it->second);
            // erase returns the next element, so only the other branch steps on.
            it = later.erase(it);
        } else {
            ++it;
        }
    }
}

QString Host::defaultCaption(const OsVersion &v)
{
    // Newest first, because atLeast(6, 1) holds for the later versions too.
    if (v.atLeast(10, 0))
        return QStringLiteral("Microsoft Windows Server 2016 Datacenter");
    if (v.atLeast(6, 3))
        return QStringLiteral("Microsoft Windows Server 2012 R2 Datacenter");
    if (v.atLeast(6, 2))
        return QStringLiteral("Microsoft Windows Server 2012 Datacenter");
    if (v.atLeast(6, 1))
        return QStringLiteral("Microsoft Windows Server 2008 R2 Enterprise ");
    return QStringLiteral("Microsoft\u00AE Windows Server\u00AE 2008 Enterprise ");
}

} // namespace hostsim
