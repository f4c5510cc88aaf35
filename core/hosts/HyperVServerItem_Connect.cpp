// Connecting a registered host: ping, operating system facts, default folders, event logs,
// Hyper-V interface and namespace, the companion service, and the first machine list.
#include "core/hosts/HyperVServerItem.h"

#include "core/Corvana.h"
#include "core/hosts/HostConnectRules.h"
#include "core/hosts/HostFieldMaps.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/threads/ExecThread.h"
#include "platform/runtime/Waits.h"

#include "core/Logging.h"
#include "eventlog/zkWMIEventLogList.h"
#include "platform/wmi/ValueText.h"

#include <cmath>

namespace {

constexpr int kConnectWaitMs = 30000;
const QString kPellinorKey = QStringLiteral("SYSTEM\\CurrentControlSet\\services\\Pellinor");

// Where the first occurrence of c stands, counted from 1; 0 when it does not occur.
int firstAt(const QString &Text, QChar C) { return int(Text.indexOf(C)) + 1; }

// The first row of a query of the local computer's ping. Failures reach the caller.
bool firstPingRow(const QString &Wql, wmi::Object &row)
{
    wmi::Locator locator;
    wmi::Services local =
        locator.ConnectServer(QStringLiteral("."), corewmi::cimv2(), {}, {}, {}, {}, corewmi::ConnectFlags);
    wmi::ObjectSet rows = corewmi::Query(local, Wql, wmi::flags::ReturnImmediately);
    return rows.Next(row);
}

// Why a ping found no answer: the platform's own row for the address tells whether the
// name did not resolve or the host did not answer.
THostFailure pingFailure(const QString &address)
{
    try {
        wmi::Object row;
        if (firstPingRow(wql::pingStatus(address), row))
            return THostFailure::OfPing(
                quint32(wmi::toInt64(corewmi::Text(row, QStringLiteral("PrimaryAddressResolutionStatus")), 0)),
                quint32(wmi::toInt64(corewmi::Text(row, QStringLiteral("StatusCode")), 0)));
    } catch (const std::exception &e) {
        THostFailure f = THostFailure::Of(e);
        f.What = THostFailure::NotReachable;
        return f;
    }
    return THostFailure::OfPing(0, 0);
}

} // namespace

void HostInterfaceOfVersion(const QString &OperatingSystemVersion, TWMIVersionType &Version, QString &NameSpace)
{
    const QString &v = OperatingSystemVersion;
    Version = wmi2008;
    NameSpace = corewmi::virtualization();
    const bool six = firstAt(v, QLatin1Char('6')) == 1;
    if (six && firstAt(v, QLatin1Char('0')) == 3) {
        Version = wmi2008;
    } else if (six && firstAt(v, QLatin1Char('1')) == 3) {
        Version = wmi2008R2;
    } else if (six && (firstAt(v, QLatin1Char('2')) == 3 || firstAt(v, QLatin1Char('3')) == 3)) {
        Version = wmi2012;
        NameSpace = corewmi::virtualizationV2();
    }
}

double ServerMemoryOfText(const QString &TotalPhysicalMemory)
{
    // Bytes as a 64-bit number: hosts have far more than 2 GiB.
    const qint64 bytes = wmi::toInt64(TotalPhysicalMemory, 0);
    // MiB, rounded to the nearest whole number with a half to the even neighbour.
    return std::nearbyint(double(bytes) / 1048576.0);
}

bool THyperVServerItem::PingServer()
{
    try {
        QString address;
        {
            auto lock = LockModelOf(MyCorvana);
            address = ServerNameOrIP;
        }
        wmi::Object row;
        return firstPingRow(wql::pingAnswer(address), row);
    } catch (const std::exception &) {
        corvana::LogSwallowed(lcCore(), QStringLiteral("pinging"), HostLabel(*this));
        return false;
    }
}

TServerStatusType THyperVServerItem::ConnectInt()
{
    TCorvana *const core = MyCorvana;
    // The status this step reaches; the host's own field can meanwhile be marked offline by
    // a wrapper whose time ran out, and that mark must not become the result.
    TServerStatusType reached = ssConnecting;
    const unsigned epoch = ConnectionEpoch.load();
    auto current = [&] { return ConnectionEpoch.load() == epoch; };
    auto setStatus = [&](TServerStatusType s) {
        reached = s;
        if (current())
            Status = s;
    };
    auto setFailure = [&](const THostFailure &f) {
        auto lock = LockModelOf(core);
        if (current())
            ConnectFailure = f;
    };
    const std::shared_ptr<THyperVServerItem> self = weak_from_this().lock();
    try {
        setStatus(ssConnecting);
        setFailure({});

        QString address;
        {
            auto lock = LockModelOf(core);
            address = ServerNameOrIP;
        }
        if (address != QLatin1String(".") && !PingServer()) {
            setFailure(pingFailure(address));
            setStatus(ssOffline);
            return reached;
        }

        // Operating system and computer facts; what was read before a failure stays.
        try {
            wmi::Services cimv2 = corewmi::Connect(*this, corewmi::cimv2());
            corewmi::ForEachRow(
                cimv2,
                wql::operatingSystem(),
                [&](const wmi::Object &row) {
                    const QStringList facts = hostfields::OperatingSystem().Read(row);
                    {
                        auto lock = LockModelOf(core);
                        hostfields::OperatingSystem().Apply(*this, facts);
                    }
                    try {
                        const wmi::CimDateTime boot = corewmi::DateTime(row, QStringLiteral("LastBootUpTime"));
                        if (boot.isValid()) {
                            // The host's local time, its offset kept beside it.
                            const QDateTime at = boot.toUtc().toOffsetFromUtc(boot.utcOffsetMinutes * 60);
                            auto lock = LockModelOf(core);
                            LastBootTime = at;
                        }
                    } catch (const std::exception &) {
                        // this one value fails alone
                        corvana::LogSwallowed(lcCore(), QStringLiteral("reading the last boot time"), address);
                    }
                });
            corewmi::ForEachRow(cimv2, wql::computerSystemMemory(),
                                [&](const wmi::Object &row) {
                                    ServerMemory = ServerMemoryOfText(
                                        corewmi::Text(row, QStringLiteral("TotalPhysicalMemory")));
                                });
        } catch (const std::exception &) {
            corvana::LogSwallowed(lcCore(), QStringLiteral("reading the operating system and computer"), address);
        }

        // Default folders (this runs before the namespace is decided).
        try {
            if (core && self)
                core->GetServiceSettings(wmi::Services(), self);
        } catch (const std::exception &) {
            corvana::LogSwallowed(lcCore(), QStringLiteral("reading the default folders"), address);
        }

        // Event log component.
        try {
            {
                // Model lock first, then the component's own lock.
                auto lock = LockModelOf(core);
                std::lock_guard logs(EventLogList->DataLock());
                EventLogList->EventLogs.Clear();
                EventLogList->Computer = address;
                EventLogList->User = UserName;
                EventLogList->Pass = Password;
            }
            EventLogList->GetAllLogs(true);
        } catch (const std::exception &) {
            corvana::LogSwallowed(lcCore(), QStringLiteral("listing the event logs"), address);
        }

        // Interface and namespace.
        QString osVersion;
        {
            auto lock = LockModelOf(core);
            osVersion = OperatingSystemVersion;
        }
        TWMIVersionType version = wmi2008;
        QString nameSpace;
        HostInterfaceOfVersion(osVersion, version, nameSpace);
        {
            auto lock = LockModelOf(core);
            StringVMIPath = nameSpace;
            ServerVersion = version;
        }

        // Companion service.
        QStringList names;
        {
            // A probe: a host without the key, or one that refuses the read, has no service.
            HostErrorScope probe;
            GetRegValueNames(kPellinorKey, names);
        }
        PellinorInstalled = !names.isEmpty();

        PollServicesDropRequested = true;

        try {
            wmi::Services hyperV = corewmi::Connect(*this, nameSpace);
            setStatus(ssConnected);
            if (current())
                NotAnswering = false;
            if (current()) {
                Active = true;
                // A disconnect between the test and the write wins.
                if (!current()) {
                    Active = false;
                    Status = ssNotConnected;
                }
            }
            try {
                if (core && self && current()) {
                    core->GetVirtualMachinesInt(hyperV, self, QString(), true);
                    // Raised on the GUI thread, where the connection is known to be still the
                    // latest, before the connect returns (its wrapper serves the hand-off).
                    QString key;
                    {
                        auto lock = LockModelOf(core);
                        key = InstanceGUID;
                    }
                    GuiSync::call([core, self, epoch, key] {
                        if (self->ConnectionEpoch.load() == epoch)
                            emit core->OnMachinesUpdated(key);
                    });
                }
            } catch (const std::exception &) {
                corvana::LogSwallowed(lcCore(), QStringLiteral("reading the first machine list"), address);
            }
            Waits::pause(200);
        } catch (const corvana::Exception &e) {
            setFailure(THostFailure::Of(e));
            // "Invalid namespace": the host has no Hyper-V namespace.
            setStatus(e.message().startsWith(QLatin1String("Invalid name")) ? ssNoHyperV : ssOffline);
        } catch (const std::exception &e) {
            setFailure(THostFailure::Of(e));
            setStatus(ssOffline);
        }
    } catch (const std::exception &e) {
        setFailure(THostFailure::Of(e));
        setStatus(ssOffline);
    }
    Waits::pause(1000);
    return reached;
}

TServerStatusType THyperVServerItem::Connect()
{
    const std::shared_ptr<THyperVServerItem> self = weak_from_this().lock();
    if (!self)
        return Status; // a worker thread can only share an item held by a shared pointer
    TCorvana *const core = MyCorvana;
    const int locatorTimeOut = core ? core->WMILocatorTimeOutMilliSec.load() : 0;
    const TPollTime deadline = SteadyNow() + corvana::Clock::Duration(kConnectWaitMs);

    auto worker = std::make_shared<TExecThread>(QStringLiteral("Connect"));
    worker->Server = self;
    worker->Corvana = core;
    worker->MachineName.clear();
    const bool selfFreeing = locatorTimeOut <= 0;

    const unsigned epoch = ++ConnectionEpoch;
    // After a disconnect that came while this connection ran, what the step may still have
    // done before it noticed (an active host, machines read) is undone here; a newer
    // connection owns the host instead and is left alone.
    auto settle = [&] {
        const unsigned d = DisconnectEpoch.load();
        if (d > epoch && d == ConnectionEpoch.load()) {
            Active = false;
            Status = ssNotConnected;
            if (core)
                core->ClearMachines(self);
        }
        return Status.load();
    };

    Status = ssConnecting;
    if (selfFreeing) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        TExecThread::StartSelfFreeing(std::move(worker), ended);
        // The signal belongs to this wrapper; the worker object is never touched again.
        Waits::pumpUntil([ended] { return ended->load(std::memory_order_acquire); }, deadline);
        return settle();
    }

    worker->StartWorker();
    TExecThread *w = worker.get();
    const bool inTime = Waits::pumpUntil([w] { return w->Finished.load(std::memory_order_acquire); }, deadline);
    if (!inTime && ConnectionEpoch.load() == epoch) {
        Status = ssOffline;
        auto lock = LockModelOf(core);
        ConnectFailure = THostFailure::OfTimeOut(kConnectWaitMs / 1000);
    }
    worker->join(); // serves its hand-offs meanwhile; the step runs to its end
    // The step's own outcome stands, also when it came after the time-out.
    if (ConnectionEpoch.load() == epoch && w->Finished.load(std::memory_order_acquire)
        && !w->Failed.load(std::memory_order_acquire))
        if (const auto *s = std::get_if<TServerStatusType>(&w->Result)) {
            Status = *s;
            if (*s == ssConnected) {
                auto lock = LockModelOf(core);
                ConnectFailure = {};
            }
        }
    worker.reset();
    return settle();
}

void THyperVServerItem::MarkDisconnected()
{
    DisconnectEpoch = ++ConnectionEpoch;
    Active = false;
    Status = ssNotConnected;
    NotAnswering = false;
    auto lock = LockModelOf(MyCorvana);
    ConnectFailure = {};
    PollFailure = {};
}
