#pragma once
// How every worker of the core talks to a host: opening a connection from a host item,
// running queries, reading values, calling methods and applying property changes.
#include "core/model/PropertyChangeList.h"

#include "platform/wmi/Scripting.h"
#include "platform/wmi/ValueText.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class THyperVServerItem;

namespace corewmi {

constexpr int ConnectFlags = wmi::flags::ConnectUseMaxWait;                          // 128
constexpr int QueryFlags = wmi::flags::ReturnImmediately | wmi::flags::ForwardOnly; // 48
constexpr int ReturnCompleted = 0;
constexpr int ReturnJobStarted = 4096;

inline QString cimv2() { return QStringLiteral("root\\CIMV2"); }
inline QString virtualization() { return QStringLiteral("root\\virtualization"); }
inline QString virtualizationV2() { return QStringLiteral("root\\virtualization\\v2"); }

// Connects to a namespace of the host with its address, user and password (empty locale
// and authority, flags 128). The calling thread needs a wmi::ThreadScope. Refuses (throws)
// when the calling thread holds the core's model lock.
// The late-bound calls (registry, processes) pass no security flags: SecurityFlags 0.
wmi::Services Connect(const THyperVServerItem &Host, const QString &NameSpace, int SecurityFlags = ConnectFlags);
// The given services object, or a new connection when it is null.
wmi::Services ServicesOrConnect(const wmi::Services &Given, const THyperVServerItem &Host,
                                const QString &NameSpace);
// The host's own Hyper-V namespace (StringVMIPath), read under its core's model lock.
QString OwnNamespace(const THyperVServerItem &Host);
// The given services object, or a new connection to the host's own Hyper-V namespace.
wmi::Services ServicesOrConnectOwn(const wmi::Services &Given, const THyperVServerItem &Host);

wmi::ObjectSet Query(wmi::Services &Services, const QString &Wql, int Flags = QueryFlags);
// Runs the query and hands every row to fn in turn.
void ForEachRow(wmi::Services &Services, const QString &Wql, const std::function<void(const wmi::Object &)> &Fn,
                int Flags = QueryFlags);
// Every row of the query, fetched before anything is applied.
std::vector<wmi::Object> Rows(wmi::Services &Services, const QString &Wql, int Flags = QueryFlags);
// The last row of the query; null when it yields none.
wmi::Object LastRow(wmi::Services &Services, const QString &Wql, int Flags = QueryFlags);

// A property's value as text (value-to-text rules), as an integer (signed 32-bit, Def when
// the text is none) and as a CIM date-time.
QString Text(const wmi::Object &Obj, const QString &Name);
int Int(const wmi::Object &Obj, const QString &Name, int Def = 0);
wmi::CimDateTime DateTime(const wmi::Object &Obj, const QString &Name);

// An embedded instance to pass in: the class object's SpawnInstance_(0).
wmi::Object SpawnClassInstance(wmi::Services &Services, const QString &ClassName);
// A method's in-parameters, spawned from the target's method (flags 0); null when the
// method takes none.
wmi::Object SpawnInParameters(const wmi::Object &Target, const QString &Method);
// An object reference is passed as its path text, an embedded instance as its CIM-XML
// text (format 1).
void SetReference(wmi::Object &InParams, const QString &Name, const wmi::Object &Obj);
void SetEmbedded(wmi::Object &InParams, const QString &Name, const wmi::Object &Obj);
void SetParam(wmi::Object &InParams, const QString &Name, const wmi::WmiValue &Value);

struct MethodResult {
    wmi::Object OutParams;
    int ReturnValue = -1;
    wmi::Object Job; // fetched by path when the method started one
    bool Completed() const { return ReturnValue == ReturnCompleted; }
    bool JobStarted() const { return ReturnValue == ReturnJobStarted; }
    bool Failed() const { return !Completed() && !JobStarted(); }
};
// Whether the host is ssConnected; when it is not, that is reported as a HostError of
// Operation (a worker does nothing for a host that is not connected).
bool Connected(const std::shared_ptr<THyperVServerItem> &Host, const QString &Operation);

// Whether a method's output says it was done (ReturnValue 0) or started a job (4096); any
// other value (or none) is the host's refusal, reported as a HostError of Method.
bool Accepted(const wmi::Object &OutParams, const QString &Method);

// ExecMethod_ with flags 0, then ReturnValue; with 4096 the job object by its Job path.
MethodResult CallMethod(wmi::Services &Services, const wmi::Object &Target, const QString &Method,
                        const wmi::Object &InParams);

// Copies each entry's value into the property of the same name, in list order; an entry
// that fails is skipped (and traced as Host's) and the next one tried. Returns the number
// applied.
int ApplyPropertyChanges(wmi::Object &Obj, const PropertyChangeList &Changes, const THyperVServerItem *Host = nullptr);

} // namespace corewmi
