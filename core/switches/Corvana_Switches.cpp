// A host's virtual switches and their ports, made and removed through its switch management
// service (first-generation model, "root\virtualization").
//
// Everything made here is named by a new GUID; the name the user gives is the friendly name.
// A new switch's ports are made on the switch found by its new Name, never by its friendly
// name, so two switches of one friendly name never get each other's ports. Nothing is left
// half-built: an external switch is made only for an enabled adapter, and is taken down again
// when a later step fails; an internal switch whose host adapter cannot be connected loses
// that adapter and its port again. Removal finds the host adapters behind a switch through
// its associations, as the switch poll does.
//
// Each refusal or failure is reported (HostError) with the host's text and code; removal goes
// on past a step that fails, as far as it can.
#include "core/Corvana.h"
#include "core/Logging.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/switches/HyperVNWSwitchItem.h"
#include "core/switches/SwitchGraph.h"

#include "platform/runtime/Logging.h"
#include "platform/runtime/Waits.h"

#include <functional>

namespace {

constexpr int kLearnableAddresses = 1024;
// The pause before a switch whose ports were deleted is deleted itself.
constexpr int kPauseBeforeDeleteMs = 1000;

const QString kService = QStringLiteral("Msvm_VirtualSwitchManagementService");

QString newGuid() { return TCorvana::CreateGuid(true); }

// One worker's session with the host's switch management service. What runs now (a method,
// a query's class) names a failure raised on the way.
class SwitchSession {
public:
    SwitchSession(const wmi::Services &given, THyperVServerItem &host, const QString &nameSpace)
        : m_host(host)
    {
        Step = QStringLiteral("connecting");
        Services = corewmi::ServicesOrConnect(given, host, nameSpace);
        Step = kService;
        Service = corewmi::LastRow(Services, wql::switchManagementService());
        if (Service.isNull())
            HostError::Report(HostError::Found(QStringLiteral("The host has no virtual switch management service."),
                                               kService));
    }

    bool ready() const { return !Service.isNull(); }

    // The last row of a query; null when there is none.
    wmi::Object last(const QString &query, const QString &what)
    {
        Step = what;
        return corewmi::LastRow(Services, query);
    }
    std::vector<wmi::Object> rows(const QString &query, const QString &what)
    {
        Step = what;
        return corewmi::Rows(Services, query);
    }

    // Calls a method of the service with the in-parameters fill sets; the output when the
    // service took it (done or a job started), null (and reported) when it refused.
    wmi::Object call(const QString &method, const std::function<void(wmi::Object &)> &fill)
    {
        Step = method;
        wmi::Object in = corewmi::SpawnInParameters(Service, method);
        fill(in);
        const wmi::Object out = Service.ExecMethod_(method, in, 0);
        return corewmi::Accepted(out, method) ? out : wmi::Object();
    }

    // Runs an undo step or a removal step that may fail alone: its failure is reported (the
    // first report of the caller's scope is the one kept) and the work goes on.
    void tryStep(const std::function<void()> &step)
    {
        try {
            step();
        } catch (const std::exception &e) {
            HostError::Report(HostError::FromException(e, Step));
        }
    }

    void resetPolls() { m_host.ResetPolls(); }

    wmi::Services Services;
    wmi::Object Service;
    QString Step;

private:
    THyperVServerItem &m_host;
};

void setRef(wmi::Object &in, const char *name, const wmi::Object &o) { corewmi::SetReference(in, QLatin1String(name), o); }
void setText(wmi::Object &in, const char *name, const QString &v)
{
    corewmi::SetParam(in, QLatin1String(name), wmi::WmiValue(v));
}

// A new switch of the friendly name, named Name; true when the host made it.
bool createSwitch(SwitchSession &s, const QString &friendly, const QString &name)
{
    return !s.call(QStringLiteral("CreateSwitch"), [&](wmi::Object &in) {
                  setText(in, "FriendlyName", friendly);
                  setText(in, "Name", name);
                  corewmi::SetParam(in, QStringLiteral("NumLearnableAddresses"), wmi::WmiValue(qint32(kLearnableAddresses)));
              }).isNull();
}

// A new port on the switch; the created port's path, empty when none was made.
QString createPortOn(SwitchSession &s, const wmi::Object &sw, const QString &name, const QString &friendly)
{
    const wmi::Object out = s.call(QStringLiteral("CreateSwitchPort"), [&](wmi::Object &in) {
        setText(in, "FriendlyName", friendly);
        setText(in, "Name", name);
        setRef(in, "VirtualSwitch", sw);
        setText(in, "ScopeofResidence", QString());
    });
    if (out.isNull())
        return {};
    const QString created = corewmi::Text(out, QStringLiteral("CreatedSwitchPort"));
    return created == QLatin1String("NULL") ? QString() : created;
}

// The switch of that Name, or the port of that Name, as the host lists it now.
wmi::Object switchNamed(SwitchSession &s, const QString &name)
{
    return s.last(wql::switchByName(name), QStringLiteral("Msvm_VirtualSwitch"));
}
wmi::Object portNamed(SwitchSession &s, const QString &name)
{
    return s.last(wql::switchPortByName(name), QStringLiteral("Msvm_SwitchPort"));
}

// Reported when an object the worker has just made is not listed by the host.
void reportMissing(const QString &what, const QString &operation)
{
    HostError::Report(HostError::Found(QStringLiteral("The host does not list the %1 it has just made.").arg(what),
                                       operation));
}

// Deletes what a creation made, last made first; each step may fail alone.
struct Made {
    wmi::Object Switch, InternalPort, ExternalPort, HostAdapter;

    void undo(SwitchSession &s) const
    {
        if (!HostAdapter.isNull())
            s.tryStep([&] {
                s.call(QStringLiteral("DeleteInternalEthernetPort"),
                       [&](wmi::Object &in) { setRef(in, "InternalEthernetPort", HostAdapter); });
            });
        for (const wmi::Object *port : {&ExternalPort, &InternalPort})
            if (!port->isNull())
                s.tryStep([&] {
                    s.call(QStringLiteral("DeleteSwitchPort"), [&](wmi::Object &in) { setRef(in, "SwitchPort", *port); });
                });
        if (!Switch.isNull())
            s.tryStep([&] {
                s.call(QStringLiteral("DeleteSwitch"), [&](wmi::Object &in) { setRef(in, "VirtualSwitch", Switch); });
            });
    }
};

struct SwitchAdapters {
    std::vector<wmi::Object> External, Internal;
};

// The adapters behind the switch by its associations; when that walk fails, by friendly
// name: the physical adapter the switch list names, and the host adapters named by the
// switch's Name.
SwitchAdapters findAdapters(SwitchSession &s, const wmi::Object &sw, const QString &name, const QString &extCardName,
                            const THyperVServerItem &host)
{
    try {
        SwitchAdapters r;
        s.Step = QStringLiteral("CIM_HostedAccessPoint");
        switchgraph::ForEachHostAdapter(sw, [&](const wmi::Object &nic, bool external) {
            (external ? r.External : r.Internal).push_back(nic);
        });
        return r;
    } catch (const std::exception &) {
        corvana::LogSwallowed(lcCore(), QStringLiteral("walking a virtual switch's host adapters"), HostLabel(host));
    }
    SwitchAdapters r;
    r.External = s.rows(wql::externalPortNamesByElementName(extCardName), QStringLiteral("Msvm_ExternalEthernetPort"));
    r.Internal = s.rows(wql::internalPortNamesByElementName(name), QStringLiteral("Msvm_InternalEthernetPort"));
    return r;
}

// Runs work in a session with the host's switch management service, for a connected host
// only. A failure raised on the way is reported, onRaised then runs (when the session
// stands) and the result is failed.
template <class R, class Work>
R inSession(const wmi::Services &given, const std::shared_ptr<THyperVServerItem> &host, const QString &operation,
            const QString &nameSpace, R failed, Work work,
            const std::function<void(SwitchSession &)> &onRaised = {})
{
    if (!corewmi::Connected(host, operation))
        return failed;
    std::optional<SwitchSession> s;
    try {
        s.emplace(given, *host, nameSpace);
        if (!s->ready())
            return failed;
        return work(*s);
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, s ? s->Step : QStringLiteral("connecting")));
        if (s && s->ready() && onRaised)
            onRaised(*s);
        return failed;
    }
}

} // namespace

QString TCorvana::CreateSwitchInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                  const QString &Name)
{
    return inSession(wmiServices, AServer, QStringLiteral("CreateSwitch"), corewmi::virtualization(), QString(),
                     [&](SwitchSession &s) {
                         const QString friendly = Name.isEmpty() ? newGuid() : Name;
                         const QString g1 = newGuid();
                         if (!createSwitch(s, friendly, g1))
                             return QString();
                         s.resetPolls();
                         return g1;
                     });
}

QString TCorvana::CreateInternalSwitchInt(const wmi::Services &wmiServices,
                                          const std::shared_ptr<THyperVServerItem> &AServer, const QString &Name)
{
    QString made;    // the new switch's Name once the host made it; it stays whatever follows
    Made connection; // what goes again when the host adapter cannot be connected
    inSession(
        wmiServices, AServer, QStringLiteral("CreateSwitch"), corewmi::virtualization(), false,
        [&](SwitchSession &s) {
            const QString friendly = Name.isEmpty() ? newGuid() : Name;
            const QString g1 = newGuid();
            if (!createSwitch(s, friendly, g1))
                return false;
            made = g1;
            s.resetPolls();
            const wmi::Object sw = switchNamed(s, g1);
            if (sw.isNull()) {
                reportMissing(QStringLiteral("switch"), QStringLiteral("CreateSwitch"));
                return false;
            }
            // Without its port the switch gets no host adapter.
            const QString g2 = newGuid();
            if (createPortOn(s, sw, g2, friendly + QStringLiteral("_InternalPort")).isEmpty())
                return false;
            connection.InternalPort = portNamed(s, g2);
            if (connection.InternalPort.isNull()) {
                reportMissing(QStringLiteral("switch port"), QStringLiteral("CreateSwitchPort"));
                return false;
            }
            const QString g3 = newGuid();
            const wmi::Object adapter = s.call(QStringLiteral("CreateInternalEthernetPortDynamicMac"), [&](wmi::Object &in) {
                setText(in, "Name", g3);
                setText(in, "FriendlyName", friendly);
            });
            if (adapter.isNull())
                return false; // the switch and its port stay, unconnected
            s.Step = QStringLiteral("Msvm_InternalEthernetPort");
            connection.HostAdapter = s.Services.Get(corewmi::Text(adapter, QStringLiteral("CreatedInternalEthernetPort")));
            s.Step = QStringLiteral("CIM_DeviceSAPImplementation");
            wmi::ObjectSet endpoints = connection.HostAdapter.Associators_(QStringLiteral("CIM_DeviceSAPImplementation"),
                                                                           QStringLiteral("Cim_LanEndpoint"));
            wmi::Object endpoint, row;
            while (endpoints.Next(row))
                endpoint = row;
            if (endpoint.isNull()) {
                HostError::Report(HostError::Found(QStringLiteral("The host adapter of the switch has no LAN endpoint."),
                                                   QStringLiteral("ConnectSwitchPort")));
                connection.undo(s);
                return false;
            }
            if (s.call(QStringLiteral("ConnectSwitchPort"), [&](wmi::Object &in) {
                     setRef(in, "SwitchPort", connection.InternalPort);
                     setRef(in, "LANEndPoint", endpoint);
                 }).isNull()) {
                connection.undo(s);
                return false;
            }
            s.resetPolls();
            return true;
        },
        [&](SwitchSession &s) {
            // Once the host adapter is there it and the port go again; before, both stay.
            if (!connection.HostAdapter.isNull())
                connection.undo(s);
        });
    return made;
}

QString TCorvana::CreateExternalSwitchInt(const wmi::Services &wmiServices,
                                          const std::shared_ptr<THyperVServerItem> &AServer,
                                          const QString &PhysicalAdapterElementName, const QString &Name)
{
    Made made; // everything goes again when a step fails
    return inSession(
        wmiServices, AServer, QStringLiteral("SetupSwitch"), corewmi::virtualization(), QString(),
        [&](SwitchSession &s) {
            const QString friendly = Name.isEmpty() ? newGuid() : Name;
            const wmi::Object nic = s.last(wql::enabledExternalPortByElementName(PhysicalAdapterElementName),
                                           QStringLiteral("Msvm_ExternalEthernetPort"));
            if (nic.isNull()) {
                HostError::Report(HostError::Found(
                    QStringLiteral("The host has no enabled physical network adapter \"%1\".").arg(PhysicalAdapterElementName),
                    QStringLiteral("SetupSwitch")));
                return QString();
            }
            const QString g1 = newGuid();
            if (!createSwitch(s, friendly, g1))
                return QString();
            s.resetPolls();
            made.Switch = switchNamed(s, g1);
            if (made.Switch.isNull()) {
                reportMissing(QStringLiteral("switch"), QStringLiteral("CreateSwitch"));
                return QString();
            }
            const QString g2 = newGuid();
            const QString g3 = newGuid();
            const bool ported = !createPortOn(s, made.Switch, g2, friendly + QStringLiteral("_InternalPort")).isEmpty() &&
                                !(made.InternalPort = portNamed(s, g2)).isNull() &&
                                !createPortOn(s, made.Switch, g3, friendly + QStringLiteral("_ExternalPort")).isEmpty() &&
                                !(made.ExternalPort = portNamed(s, g3)).isNull();
            // The host adapter of the switch is named like the external port.
            if (!ported || s.call(QStringLiteral("SetupSwitch"), [&](wmi::Object &in) {
                                 setRef(in, "InternalSwitchPort", made.InternalPort);
                                 setRef(in, "ExternalEthernetPort", nic);
                                 setRef(in, "ExternalSwitchPort", made.ExternalPort);
                                 setText(in, "InternalEthernetPortName", g3);
                                 setText(in, "InternalEthernetPortFriendlyName", friendly);
                             }).isNull()) {
                made.undo(s);
                return QString();
            }
            s.resetPolls();
            return g1;
        },
        [&](SwitchSession &s) { made.undo(s); });
}

QString TCorvana::RemovewitchInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                 const QString &Name)
{
    if (Name.isEmpty())
        return {};
    inSession(wmiServices, AServer, QStringLiteral("DeleteSwitch"), corewmi::virtualization(), false, [&](SwitchSession &s) {
        const wmi::Object sw = switchNamed(s, Name);
        if (sw.isNull()) {
            HostError::Report(HostError::Found(QStringLiteral("The host has no such switch (any more)."),
                                               QStringLiteral("DeleteSwitch")));
            return false;
        }
        const QString switchName = corewmi::Text(sw, QStringLiteral("Name"));
        QString extCardName;
        bool listed = false;
        {
            auto lock = LockModelOf(AServer->MyCorvana);
            if (const auto item = AServer->HyperVNWSwitchCollection->ItemByName(switchName)) {
                listed = true;
                extCardName = item->ExtNWCardName;
            }
        }
        if (!listed) {
            HostError::Report(HostError::Found(
                QStringLiteral("The switch is not in the host's switch list yet; refresh the list first."),
                QStringLiteral("DeleteSwitch")));
            return false;
        }

        SwitchAdapters adapters = findAdapters(s, sw, Name, extCardName, *AServer);
        if (!adapters.External.empty() && !adapters.Internal.empty()) {
            s.tryStep([&] {
                s.call(QStringLiteral("TeardownSwitch"), [&](wmi::Object &in) {
                    setRef(in, "ExternalEthernetPort", adapters.External.back());
                    setRef(in, "InternalEthernetPort", adapters.Internal.back());
                });
            });
            // What the teardown took along is not there to unbind or delete.
            s.tryStep([&] { adapters = findAdapters(s, sw, Name, extCardName, *AServer); });
        }
        for (const wmi::Object &nic : adapters.External)
            s.tryStep([&] {
                s.call(QStringLiteral("UnbindExternalEthernetPort"),
                       [&](wmi::Object &in) { setRef(in, "ExternalEthernetPort", nic); });
            });
        for (const wmi::Object &nic : adapters.Internal)
            s.tryStep([&] {
                s.call(QStringLiteral("DeleteInternalEthernetPort"),
                       [&](wmi::Object &in) { setRef(in, "InternalEthernetPort", nic); });
            });
        std::vector<wmi::Object> ports;
        s.tryStep([&] { ports = s.rows(wql::switchPortsOfSwitch(switchName), QStringLiteral("Msvm_SwitchPort")); });
        for (const wmi::Object &port : ports)
            s.tryStep([&] { RemoveSwitchPortInt(s.Services, AServer, corewmi::Text(port, QStringLiteral("Name"))); });
        Waits::pause(kPauseBeforeDeleteMs);
        return !s.call(QStringLiteral("DeleteSwitch"), [&](wmi::Object &in) { setRef(in, "VirtualSwitch", sw); }).isNull();
    });
    return {};
}

QString TCorvana::CreateSwitchPortInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                      const QString &SwitchName, const QString &Name, const QString &FriendlyName)
{
    return inSession(wmiServices, AServer, QStringLiteral("CreateSwitchPort"), corewmi::virtualization(), QString(),
                     [&](SwitchSession &s) {
                         const QString name = Name.isEmpty() ? newGuid() : Name;
                         const QString friendly = FriendlyName.isEmpty() ? name : FriendlyName;
                         const wmi::Object sw =
                             s.last(wql::switchByElementName(SwitchName), QStringLiteral("Msvm_VirtualSwitch"));
                         if (sw.isNull()) {
                             HostError::Report(HostError::Found(
                                 QStringLiteral("The host has no switch \"%1\".").arg(SwitchName),
                                 QStringLiteral("CreateSwitchPort")));
                             return QString();
                         }
                         const QString path = createPortOn(s, sw, name, friendly);
                         s.resetPolls();
                         return path;
                     });
}

bool TCorvana::RemoveSwitchPortInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                   const QString &SwitchPortName)
{
    if (!corewmi::Connected(AServer, QStringLiteral("DeleteSwitchPort")))
        return false; // before the host's namespace is read
    return inSession(wmiServices, AServer, QStringLiteral("DeleteSwitchPort"), corewmi::OwnNamespace(*AServer), false,
                     [&](SwitchSession &s) {
                         const wmi::Object port = portNamed(s, SwitchPortName);
                         if (port.isNull())
                             return false; // nothing to delete: no call
                         const bool deleted = !s.call(QStringLiteral("DeleteSwitchPort"), [&](wmi::Object &in) {
                                                    setRef(in, "SwitchPort", port);
                                                }).isNull();
                         s.resetPolls();
                         return deleted;
                     });
}
