// Two small readers of a host's hardware for the dialogs: its enabled physical network
// adapters (less those a switch uses) and its CD and DVD drives. Each opens its own
// connection; a failure is reported (HostError) and leaves the list as far as it was filled.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/switches/HyperVNWSwitchItem.h"

namespace {

// The index of the entry equal to text, without regard to case (as a string list finds
// it); -1 when none.
qsizetype indexOfText(const QStringList &list, const QString &text)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The index of the name=value pair of that name, without regard to case; -1 when none.
qsizetype indexOfName(const QStringList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const qsizetype eq = list.at(i).indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(list.at(i)).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

void TCorvana::EnumerateNWCards(const std::shared_ptr<THyperVServerItem> &AServer, QStringList &ResultStr,
                                bool RemoveUsedCards)
{
    if (!corewmi::Connected(AServer, QStringLiteral("Msvm_ExternalEthernetPort")))
        return;
    ResultStr.clear();
    try {
        wmi::Services svc = corewmi::Connect(*AServer, corewmi::OwnNamespace(*AServer));
        corewmi::ForEachRow(svc, wql::enabledExternalPorts(), [&](const wmi::Object &row) {
            ResultStr << corewmi::Text(row, QStringLiteral("ElementName"));
        });
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, QStringLiteral("Msvm_ExternalEthernetPort")));
        return;
    }
    if (!RemoveUsedCards)
        return;
    auto lock = LockModelOf(AServer->MyCorvana);
    for (const auto &sw : *AServer->HyperVNWSwitchCollection) {
        const qsizetype i = indexOfText(ResultStr, sw->ExtNWCardName);
        if (i >= 0)
            ResultStr.removeAt(i);
    }
}

void TCorvana::EnumeratePhysicalDVD(const std::shared_ptr<THyperVServerItem> &AServer, QStringList &ResultStr)
{
    if (!corewmi::Connected(AServer, QStringLiteral("Win32_CDROMDrive")))
        return;
    ResultStr.clear();
    try {
        wmi::Services svc = corewmi::Connect(*AServer, corewmi::cimv2());
        corewmi::ForEachRow(svc, wql::cdromDrives(), [&](const wmi::Object &row) {
            const QString drive = corewmi::Text(row, QStringLiteral("Drive"));
            const QString pair = drive + QLatin1Char('=') + corewmi::Text(row, QStringLiteral("DeviceID"));
            const qsizetype i = indexOfName(ResultStr, drive);
            if (i >= 0)
                ResultStr[i] = pair;
            else
                ResultStr << pair;
        });
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, QStringLiteral("Win32_CDROMDrive")));
    }
}
