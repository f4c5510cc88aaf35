/*
 * Answers what this computer is called, which DNS domain it is in and whether it has joined a
 * domain. The name comes from Qt, the rest from the resolver and Samba configuration files, which
 * are read anew on each call. One shared instance serves the process and can be replaced through
 * setInstance(). The free functions at the end turn the answers into a full name and a domain
 * name.
 */
#include "platform/localnames/LocalComputer.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextStream>
#include <mutex>

namespace corvana {

namespace {
// Guards the pointer in slot(), not the object behind it. instance() hands out its own shared_ptr,
// so a computer replaced meanwhile lives on until its last user lets go.
std::mutex g_mutex;
// Built on first use; the reference may be used only while g_mutex is held.
std::shared_ptr<LocalComputer> &slot()
{
    static std::shared_ptr<LocalComputer> c = std::make_shared<SystemLocalComputer>();
    return c;
}

// The lines of a text file, without comments; nullopt when it cannot be read.
std::optional<QStringList> configLines(const QString &file, const QString &commentMarks)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QStringList lines;
    QTextStream in(&f);
    while (!in.atEnd()) {
        QString line = in.readLine();
        // Cuts the line at each mark in turn, wherever it stands: "search lan # office" leaves
        // "search lan".
        for (const QChar mark : commentMarks) {
            const qsizetype at = line.indexOf(mark);
            if (at >= 0)
                line.truncate(at);
        }
        line = line.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}
} // namespace

std::shared_ptr<LocalComputer> LocalComputer::instance()
{
    std::lock_guard lock(g_mutex);
    return slot();
}

void LocalComputer::setInstance(std::shared_ptr<LocalComputer> computer)
{
    std::lock_guard lock(g_mutex);
    // A null pointer brings back the system's own implementation, so the slot is never empty.
    slot() = computer ? std::move(computer) : std::make_shared<SystemLocalComputer>();
}

SystemLocalComputer::SystemLocalComputer() : SystemLocalComputer(Files{}) {}

SystemLocalComputer::SystemLocalComputer(Files files) : m_files(std::move(files)) {}

QString SystemLocalComputer::computerName() const
{
    return QSysInfo::machineHostName();
}

QString SystemLocalComputer::dnsDomain() const
{
    const auto lines = configLines(m_files.resolverConfig, QStringLiteral("#;"));
    if (!lines)
        return {};
    // "domain" and "search" exclude each other; the last one wins, and a search list's
    // first entry is the local domain.
    QString domain;
    for (const QString &line : *lines) {
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // A keyword without a value is skipped and leaves an earlier domain in force.
        if (words.size() < 2)
            continue;
        if (words.first() == QLatin1String("domain") || words.first() == QLatin1String("search"))
            domain = words.at(1);
    }
    // Turns "lan." into "lan", the form that FullQualifiedComputerName() can append.
    while (domain.endsWith(QLatin1Char('.')))
        domain.chop(1); // "." is the root domain: none
    return domain;
}

std::optional<LocalComputer::Join> SystemLocalComputer::joinInformation() const
{
    const auto lines = configLines(m_files.sambaConfig, QStringLiteral("#;"));
    // An unreadable file counts as not joined, whereas a readable one without the settings below
    // gives the workgroup WORKGROUP.
    if (!lines)
        return Join{JoinStatus::Unjoined, {}};
    bool global = true; // settings before the first section count as global
    QString security = QStringLiteral("user");
    QString workgroup = QStringLiteral("WORKGROUP");
    for (const QString &line : *lines) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            global = line.mid(1, line.size() - 2).trimmed().compare(QLatin1String("global"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!global || eq <= 0)
            continue;
        // Spacing and case in a key do not matter, and a later setting replaces an earlier one.
        const QString key = line.left(eq).simplified().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("security"))
            security = value.toLower();
        else if (key == QLatin1String("workgroup"))
            workgroup = value;
    }
    // Only these two modes mean a domain: "security = ADS" with "workgroup = CORP" gives Domain
    // and CORP, while any other mode gives a workgroup.
    if (security == QLatin1String("ads") || security == QLatin1String("domain"))
        return Join{JoinStatus::Domain, workgroup};
    return Join{JoinStatus::Workgroup, workgroup};
}

QString FullQualifiedComputerName(const QString &computerName, const QString &dnsDomain)
{
    // A name that could not be read stays empty: ".domain" names no computer.
    if (!computerName.isEmpty() && !dnsDomain.isEmpty() && !computerName.contains(QLatin1Char('.')))
        return computerName + QLatin1Char('.') + dnsDomain;
    return computerName;
}

QString JoinedDomainName(const std::optional<LocalComputer::Join> &join)
{
    // Empty for a workgroup, an unjoined computer or an unknown state, so a workgroup's name is
    // never taken for a domain.
    return join && join->status == LocalComputer::JoinStatus::Domain ? join->name : QString();
}

} // namespace corvana
