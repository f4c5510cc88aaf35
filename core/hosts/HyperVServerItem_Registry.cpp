// The host's registry (StdRegProv) and processes on the host (Win32_Process), each call
// through its own connection to root\CIMV2 made by the scripting locator.
#include "core/hosts/HyperVServerItem.h"

#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "platform/runtime/Waits.h"

#include "core/Logging.h"
#include "platform/wmi/Processes.h"
#include "platform/wmi/ReturnCodes.h"
#include "platform/wmi/Scripting.h"
#include "platform/wmi/ValueText.h"

namespace {

// Serves both as the class the calls go to and as the first half of the label in each error, for
// example "StdRegProv.DeleteValue".
const QString kRegProv = QStringLiteral("StdRegProv");

// The locator's ConnectServer with the host's address and credentials only (no flags).
wmi::Services connectCimv2(const THyperVServerItem &Host) { return corewmi::Connect(Host, corewmi::cimv2(), 0); }

// One StdRegProv method with its named string inputs; the output parameters.
wmi::Object callRegistry(wmi::Services &Services, const QString &Method,
                         const QList<QPair<QString, QString>> &Inputs)
{
    // The class is fetched on each call because its method definition supplies the input parameter
    // object. A throw from here on is left to the calling method's try block.
    const wmi::Object cls = Services.Get(kRegProv);
    // No hive is set on the new instance, so hDefKey keeps the provider's default,
    // HKEY_LOCAL_MACHINE. Key paths are therefore given without a hive name.
    wmi::Object in = cls.Methods_(Method).InParameters().SpawnInstance_(0);
    // The first of each pair must be the provider's own parameter name, such as sSubKeyName; the
    // value goes in as a string.
    for (const auto &i : Inputs)
        in.Set(i.first, wmi::WmiValue(i.second));
    return Services.ExecMethod(kRegProv, Method, in);
}

// A write the host refused reaches the caller's error scope with the registry's code.
bool succeeded(const wmi::Object &Out, const QString &Method)
{
    // An answer without a ReturnValue becomes -1, so it counts as a refusal and not as success.
    const qint64 rv = corewmi::Int(Out, QStringLiteral("ReturnValue"), -1);
    if (rv != 0)
        HostError::Report(HostError::FromReturnValue(quint32(rv), kRegProv + QLatin1Char('.') + Method,
                                                     wmi::registryCodeText(quint32(rv))));
    return rv == 0;
}

// For calls that threw, where there is no return code to judge; refusals that came back as a code
// go through succeeded instead.
void reportFailure(const std::exception &e, const QString &Method)
{
    HostError::Report(HostError::FromException(e, kRegProv + QLatin1Char('.') + Method));
}

// Shared by both listing methods, which differ only in the provider method they name. Keys is
// never cleared, so a caller wanting a fresh list must pass an empty one.
void appendNames(const THyperVServerItem &Host, const QString &Method, const QString &SubKey, QStringList &Keys)
{
    try {
        wmi::Services services = connectCimv2(Host);
        const wmi::Object out = callRegistry(services, Method, {{QStringLiteral("sSubKeyName"), SubKey}});
        const wmi::WmiValue names = out.Get(QStringLiteral("sNames"));
        // ReturnValue is not looked at here: null names end the call with Keys unchanged and
        // nothing reported.
        if (names.isNull())
            return; // a missing key, or a key without values
        // A null element still adds an empty entry, so Keys grows by exactly the number of names
        // returned.
        for (const wmi::WmiValue &n : names.elements())
            Keys.append(n.isNull() ? QString() : n.toString());
    } catch (const std::exception &e) {
        // nothing more is appended
        reportFailure(e, Method);
        corvana::LogSwallowed(lcCore(), QStringLiteral("the registry's ") + Method + QStringLiteral(" of ") + SubKey,
                              HostLabel(Host));
    }
}

} // namespace

void THyperVServerItem::GetRegSubKeys(const QString &sSubKeyName, QStringList &Keys) const
{
    appendNames(*this, QStringLiteral("EnumKey"), sSubKeyName, Keys);
}

void THyperVServerItem::GetRegValueNames(const QString &sSubKeyName, QStringList &Keys) const
{
    appendNames(*this, QStringLiteral("EnumValues"), sSubKeyName, Keys);
}

QString THyperVServerItem::GetRegStr(const QString &sSubKeyName, const QString &sValueName) const
{
    try {
        wmi::Services services = connectCimv2(*this);
        const wmi::Object out = callRegistry(services, QStringLiteral("GetExpandedStringValue"),
                                             {{QStringLiteral("sSubKeyName"), sSubKeyName},
                                              {QStringLiteral("sValueName"), sValueName}});
        // Only the value decides the result, so an empty text can mean a missing value or one that
        // is really empty. A thrown failure also gives an empty text, but it is reported.
        const wmi::WmiValue value = out.Get(QStringLiteral("sValue"));
        // A missing value comes back null: that is no text, not the text "NULL".
        return value.isNull() ? QString() : wmi::valueToText(value);
    } catch (const std::exception &e) {
        reportFailure(e, QStringLiteral("GetExpandedStringValue"));
        corvana::LogSwallowed(lcCore(), QStringLiteral("the registry's GetExpandedStringValue of ") + sSubKeyName +
                                            QLatin1Char('\\') + sValueName, HostLabel(*this));
        return {};
    }
}

bool THyperVServerItem::DelRegValue(const QString &sSubKeyName, const QString &sValueName) const
{
    try {
        wmi::Services services = connectCimv2(*this);
        // True only for return code 0. Any other code is reported by succeeded, and a throw by the
        // catch below, so one failure is not reported by both.
        return succeeded(callRegistry(services, QStringLiteral("DeleteValue"),
                                      {{QStringLiteral("sSubKeyName"), sSubKeyName},
                                       {QStringLiteral("sValueName"), sValueName}}),
                         QStringLiteral("DeleteValue"));
    } catch (const std::exception &e) {
        reportFailure(e, QStringLiteral("DeleteValue"));
        corvana::LogSwallowed(lcCore(), QStringLiteral("the registry's DeleteValue of ") + sSubKeyName +
                                            QLatin1Char('\\') + sValueName, HostLabel(*this));
        return false;
    }
}

bool THyperVServerItem::SetRegStr(const QString &sSubKeyName, const QString &sValueName,
                                  const QString &AValue) const
{
    try {
        wmi::Services services = connectCimv2(*this);
        // Has its own try so that a failed key creation does not stop the write. Both calls share
        // the one connection.
        try {
            // The output is dropped, so a nonzero code from CreateKey goes unnoticed here; if the
            // key is really unusable, the write's own result shows it.
            callRegistry(services, QStringLiteral("CreateKey"), {{QStringLiteral("sSubKeyName"), sSubKeyName}});
        } catch (const std::exception &) {
            // an existing key, for one: the write below tells
            corvana::LogSwallowed(lcCore(), QStringLiteral("the registry's CreateKey of ") + sSubKeyName,
                                  HostLabel(*this));
        }
        return succeeded(callRegistry(services, QStringLiteral("SetExpandedStringValue"),
                                      {{QStringLiteral("sSubKeyName"), sSubKeyName},
                                       {QStringLiteral("sValueName"), sValueName},
                                       {QStringLiteral("sValue"), AValue}}),
                         QStringLiteral("SetExpandedStringValue"));
    } catch (const std::exception &e) {
        reportFailure(e, QStringLiteral("SetExpandedStringValue"));
        corvana::LogSwallowed(lcCore(), QStringLiteral("the registry's SetExpandedStringValue of ") + sSubKeyName +
                                            QLatin1Char('\\') + sValueName, HostLabel(*this));
        return false;
    }
}

int THyperVServerItem::CreateRemoteProcess(const QString &CommandLine) const
{
    // There is no try here, unlike in the registry methods: a failed connection or call throws to
    // the caller, and only a code from Create is returned.
    wmi::Services services = connectCimv2(*this);
    const wmi::Object out = wmi::createHiddenProcess(services, CommandLine);
    // Blocks the calling thread for 200 ms after each answered call, also when Create refused to
    // start the process.
    Waits::pause(200);
    // A missing ReturnValue gives -1, which is reported as well, cast to the unsigned 4294967295,
    // while the caller still receives -1.
    const int rv = corewmi::Int(out, QStringLiteral("ReturnValue"), -1);
    if (rv != 0)
        HostError::Report(HostError::FromReturnValue(quint32(rv), QStringLiteral("Win32_Process.Create"),
                                                     wmi::processCreateCodeText(quint32(rv))));
    return rv;
}
