/*
 * Carries the core's WMI traffic with a host: it opens connections, walks query rows, converts
 * property values, and builds and calls methods. A query runs from a Services object through Query
 * and ForEachRow, on which Rows and LastRow are built. A method call goes from SpawnInParameters
 * through the setters to CallMethod, and Accepted judges the output object. The functions share no
 * state, and host settings are copied under the model lock, which is released before the host is
 * contacted. Exceptions pass through to the caller, except in ApplyPropertyChanges, which drops a
 * failing entry and goes on.
 */
#include "core/hosts/WmiConventions.h"

#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/Logging.h"

namespace corewmi {

wmi::Services Connect(const THyperVServerItem &Host, const QString &NameSpace, int SecurityFlags)
{
    QString server, user, password;
    // A host read under the model lock would stall every other thread of the core.
    if (Host.MyCorvana && Host.MyCorvana->ModelLock.heldByCurrentThread())
        throw corvana::Exception(QStringLiteral("host connection refused under the model lock"));
    {
        // The three fields are copied under one lock, so an edit on another thread cannot pair a
        // new user with an old password.
        auto lock = LockModelOf(Host.MyCorvana);
        server = Host.ServerNameOrIP;
        user = Host.UserName;
        password = Host.Password;
    }
    // The block above has already released the model lock, so other threads keep working while the
    // host is slow to answer.
    wmi::Locator locator;
    return locator.ConnectServer(server, NameSpace, user, password, {}, {}, SecurityFlags);
}

wmi::Services ServicesOrConnect(const wmi::Services &Given, const THyperVServerItem &Host,
                                const QString &NameSpace)
{
    return Given.isNull() ? Connect(Host, NameSpace) : Given;
}

QString OwnNamespace(const THyperVServerItem &Host)
{
    auto lock = LockModelOf(Host.MyCorvana);
    return Host.StringVMIPath;
}

wmi::Services ServicesOrConnectOwn(const wmi::Services &Given, const THyperVServerItem &Host)
{
    return Given.isNull() ? Connect(Host, OwnNamespace(Host)) : Given;
}

wmi::ObjectSet Query(wmi::Services &Services, const QString &Wql, int Flags)
{
    return Services.ExecQuery(Wql, QStringLiteral("WQL"), Flags);
}

void ForEachRow(wmi::Services &Services, const QString &Wql, const std::function<void(const wmi::Object &)> &Fn,
                int Flags)
{
    wmi::ObjectSet rows = Query(Services, Wql, Flags);
    wmi::Object row;
    // The same row variable is refilled on each pass, so a callback that wants to keep a row must
    // copy it. An exception from Next or from Fn ends the walk, and the rows after it are not
    // delivered.
    while (rows.Next(row))
        Fn(row);
}

std::vector<wmi::Object> Rows(wmi::Services &Services, const QString &Wql, int Flags)
{
    std::vector<wmi::Object> out;
    ForEachRow(Services, Wql, [&](const wmi::Object &row) { out.push_back(row); }, Flags);
    return out;
}

wmi::Object LastRow(wmi::Services &Services, const QString &Wql, int Flags)
{
    wmi::Object last;
    ForEachRow(Services, Wql, [&](const wmi::Object &row) { last = row; }, Flags);
    return last;
}

QString Text(const wmi::Object &Obj, const QString &Name) { return wmi::valueToText(Obj.Get(Name)); }

// The value goes through its text form, so a number held as a number and one held as a string read
// alike: "4096" gives 4096.
int Int(const wmi::Object &Obj, const QString &Name, int Def) { return wmi::toInt32(Text(Obj, Name), Def); }

wmi::CimDateTime DateTime(const wmi::Object &Obj, const QString &Name)
{
    return wmi::parseCimDateTime(Text(Obj, Name));
}

wmi::Object SpawnClassInstance(wmi::Services &Services, const QString &ClassName)
{
    return Services.Get(ClassName).SpawnInstance_(0);
}

wmi::Object SpawnInParameters(const wmi::Object &Target, const QString &Method)
{
    const wmi::Object cls = Target.Methods_(Method).InParameters();
    return cls.isNull() ? wmi::Object() : cls.SpawnInstance_(0);
}

void SetReference(wmi::Object &InParams, const QString &Name, const wmi::Object &Obj)
{
    InParams.Set(Name, wmi::WmiValue(Obj.Path_().path()));
}

void SetEmbedded(wmi::Object &InParams, const QString &Name, const wmi::Object &Obj)
{
    InParams.Set(Name, wmi::WmiValue(Obj.GetText_(1)));
}

void SetParam(wmi::Object &InParams, const QString &Name, const wmi::WmiValue &Value)
{
    InParams.Set(Name, Value);
}

bool Connected(const std::shared_ptr<THyperVServerItem> &Host, const QString &Operation)
{
    // The status is loaded once, so the test and the message speak of the same value even if
    // another thread changes it meanwhile. A null Host counts as ssUnknown and is reported like a
    // host that is not connected.
    const TServerStatusType status = Host ? Host->Status.load() : ssUnknown;
    if (status == ssConnected)
        return true;
    HostError::Report(HostError::Found(
        QStringLiteral("The host is not connected (%1).").arg(ServerStatusText(status)), Operation));
    return false;
}

bool Accepted(const wmi::Object &OutParams, const QString &Method)
{
    // The default is -1 because 0 would mean success: an output without a ReturnValue must not
    // pass as completed. As quint32 it reaches the error as 4294967295.
    const int rv = Int(OutParams, QStringLiteral("ReturnValue"), -1);
    if (rv == ReturnCompleted || rv == ReturnJobStarted)
        return true;
    HostError::Report(HostError::FromReturnValue(quint32(rv), Method));
    return false;
}

MethodResult CallMethod(wmi::Services &Services, const wmi::Object &Target, const QString &Method,
                        const wmi::Object &InParams)
{
    MethodResult r;
    r.OutParams = Target.ExecMethod_(Method, InParams, 0);
    r.ReturnValue = Int(r.OutParams, QStringLiteral("ReturnValue"), -1);
    // Job stays null for every other return value, so test JobStarted before using it.
    if (r.JobStarted()) {
        const QString jobPath = Text(r.OutParams, QStringLiteral("Job"));
        r.Job = Services.Get(jobPath);
    }
    return r;
}

int ApplyPropertyChanges(wmi::Object &Obj, const PropertyChangeList &Changes, const THyperVServerItem *Host)
{
    int applied = 0;
    for (const auto &e : Changes.Entries()) {
        try {
            Obj.Properties_().Item(e.Name).SetValue(e.Object.Variant);
            // Counted only after SetValue has returned: with three entries of which the second
            // throws, the first and third are set and the result is 2.
            ++applied;
        } catch (const std::exception &) {
            // this entry fails alone; the next one is tried
            corvana::LogSwallowed(lcCore(), QStringLiteral("setting the property ") + e.Name,
                                  Host ? HostLabel(*Host) : QString());
        }
    }
    return applied;
}

} // namespace corewmi
