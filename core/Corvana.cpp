/*
 * Builds and tears down the root object that owns the machine and host collections, and holds text
 * helpers for WMI identifiers plus a set of polling defaults. Teardown runs in a fixed order:
 * self-freeing workers, polling threads, machines, then hosts. ModelLock covers only the detaching
 * of the machines and the clearing of each host's back pointer.
 */
#include "core/Corvana.h"

#include "core/machines/VirtualMachineItem.h"

#include "platform/wmi/ValueText.h"

#include <QUuid>

TCorvana::TCorvana(QObject *AOwner) : QObject(AOwner)
{
    VirtualMachineCollection = std::make_unique<TVirtualMachineCollection>(this);
    HyperVServerCollection = std::make_unique<THyperVServerCollection>(this);
}

TCorvana::~TCorvana()
{
    WaitForSelfFreeingWorkers();
    // The polling threads read the machines: they end before the machines go.
    StopAllPolling();
    std::unique_ptr<TVirtualMachineCollection> machines;
    {
        TModelGuard guard(ModelLock);
        machines = std::move(VirtualMachineCollection);
        // A host that someone still holds must not reach back into a freed core.
        for (const auto &host : HyperVServerCollection->Items())
            host->MyCorvana = nullptr;
    }
    // The guard's scope has ended, so the machines are destroyed without this function holding
    // ModelLock.
    machines.reset();
    HyperVServerCollection.reset();
}

void TCorvana::StopAllPolling()
{
    if (!HyperVServerCollection)
        return;
    // Ask every thread first so they end together, then wait for each.
    const auto hosts = HyperVServerCollection->Items();
    for (const auto &host : hosts)
        if (host->UpdateThread)
            host->UpdateThread->requestStop();
    for (const auto &host : hosts)
        host->StopPolling();
}

// ---- text routines ----

QString TCorvana::StringAsWQLString(const QString &ASource) { return wmi::escapeWqlString(ASource); }

QString TCorvana::CreateGuid(bool StripBrackets)
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return {};
    QString text = id.toString(QUuid::WithBraces).toUpper();
    // Cuts the first and last character: 38 characters with braces become 36.
    if (StripBrackets)
        text = text.mid(1, text.size() - 2);
    return text;
}

QString TCorvana::ExtractInstanceID(const QString &ASource)
{
    const int at = ASource.indexOf(QLatin1String("Microsoft:"));
    if (at < 0)
        return {};
    QString id = ASource.mid(at);
    // Undoes the doubled backslashes of a quoted WMI path, then drops the last character, whatever
    // it is: X="Microsoft:A\\0" gives Microsoft:A\0.
    id.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    id.chop(1);
    return id;
}

QString TCorvana::ExtractVMIDFromInstanceID(const QString &ASource)
{
    // Cuts at the first backslash and keeps the prefix: Microsoft:A\0 gives Microsoft:A.
    const int at = ASource.indexOf(QLatin1Char('\\'));
    return at < 0 ? ASource : ASource.left(at);
}

// Overwrites the current values unconditionally and starts no polling itself.
void applyCorvana1Values(TCorvana &c)
{
    c.WMILocatorTimeOutMilliSec = 10000;
    c.PollMachinesMilliSec = 10000;
    c.PollMachinesActive = true;
    c.PollFocusedMachineMilliSec = 1500;
    c.PollFocusedMachineActive = true;
    c.PollJobsMilliSec = 2500;
    c.PollJobsActive = true;
    c.ImageSize = 0;
    c.PollServerDisksMilliSec = 60000;
    c.PollServerPerfDataMilliSec = 12000;
    c.PollFocusedServerMilliSec = 1500;
    c.PollServerDisksActive = true;
    c.PollServerDisksLogicalOnly = false;
    c.HandleAutoAttach = false;
    c.PollServerPerfData = true;
}
