// StdRegProv: the host's registry through the platform's registry provider. Its methods are
// static (called on the class); paths are relative to the hive hDefKey, HKEY_LOCAL_MACHINE
// when none is given. Return values are Win32 codes: 0 success, 2 no such key or value.
// The documentation names no further codes; a value asked for with the wrong method gives
// the type-mismatch code, and a value missing from an existing key 1, as the provider is
// commonly seen to answer.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/HostRegistry.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"

namespace hostsim {

using wmi::CimType;
using wmi::WmiValue;

namespace {

constexpr quint32 kValueMissing = 1;

QString text(const MethodCall &call, const char *name)
{
    const WmiValue v = call.in(QLatin1String(name));
    return v.isNull() ? QString() : v.toString();
}

// The hive of the call, or a refusal for a number that names none.
reg::Hive hiveOf(const MethodCall &call)
{
    const WmiValue v = call.in(QStringLiteral("hDefKey"));
    const quint32 h = v.isNull() ? quint32(reg::LocalMachine) : quint32(v.toUInt64());
    switch (h) {
    case reg::ClassesRoot:
    case reg::CurrentUser:
    case reg::LocalMachine:
    case reg::Users:
    case reg::CurrentConfig:
        return reg::Hive(h);
    default:
        call.refuse(reg::InvalidHandle);
    }
}

RegistryKey &existingKey(MethodCall &call)
{
    RegistryKey *k = call.host().registry().find(hiveOf(call), text(call, "sSubKeyName"));
    if (!k)
        call.refuse(reg::FileNotFound);
    return *k;
}

void enumKey(MethodCall &call)
{
    const RegistryKey &k = existingKey(call);
    if (!k.subkeys.empty()) {
        QVector<WmiValue> names;
        for (const auto &s : k.subkeys)
            names << WmiValue(s->name);
        call.out(QStringLiteral("sNames"), WmiValue::array(CimType::String, names));
    }
    call.returns(reg::Success);
}

void enumValues(MethodCall &call)
{
    const RegistryKey &k = existingKey(call);
    QVector<WmiValue> names, types;
    for (const RegistryValue &v : k.values) {
        if (v.name.isEmpty())
            continue; // the default value is not listed
        names << WmiValue(v.name);
        types << WmiValue(qint32(v.type));
    }
    // "Returns null if only the default value is available."
    if (!names.isEmpty()) {
        call.out(QStringLiteral("sNames"), WmiValue::array(CimType::String, names));
        call.out(QStringLiteral("Types"), WmiValue::array(CimType::SInt32, types));
    }
    call.returns(reg::Success);
}

void getExpandedStringValue(MethodCall &call)
{
    const RegistryKey &k = existingKey(call);
    const RegistryValue *v = k.value(text(call, "sValueName"));
    if (!v)
        call.refuse(kValueMissing);
    if (v->type != reg::ExpandSz && v->type != reg::Sz)
        call.refuse(reg::TypeMismatch);
    call.out(QStringLiteral("sValue"),
             v->type == reg::ExpandSz ? expandEnvironment(call.host(), v->text) : v->text);
    call.returns(reg::Success);
}

void setExpandedStringValue(MethodCall &call)
{
    // Unlike CreateKey, the write needs its key to be there.
    RegistryKey &k = existingKey(call);
    RegistryValue value;
    value.name = text(call, "sValueName");
    value.type = reg::ExpandSz;
    value.text = text(call, "sValue");
    if (RegistryValue *old = k.value(value.name))
        *old = value;
    else
        k.values.push_back(value);
    call.returns(reg::Success);
}

void createKey(MethodCall &call)
{
    const QString path = text(call, "sSubKeyName");
    if (path.trimmed().isEmpty())
        call.refuse(reg::InvalidParameter);
    call.host().registry().create(hiveOf(call), path);
    call.returns(reg::Success);
}

void deleteValue(MethodCall &call)
{
    RegistryKey &k = existingKey(call);
    const QString name = text(call, "sValueName");
    if (name.isEmpty()) {
        // "The default named value is not deleted": it becomes "value not set".
        k.removeValue(name);
        call.returns(reg::Success);
        return;
    }
    if (!k.removeValue(name))
        call.refuse(reg::FileNotFound);
    call.returns(reg::Success);
}

} // namespace

void bindRegistryClasses(Bindings &b)
{
    b.bind(QStringLiteral("StdRegProv"))
        .enumerate([](const ProviderContext &, Rows &) {})
        .onMethod(QStringLiteral("EnumKey"), enumKey)
        .onMethod(QStringLiteral("EnumValues"), enumValues)
        .onMethod(QStringLiteral("GetExpandedStringValue"), getExpandedStringValue)
        .onMethod(QStringLiteral("SetExpandedStringValue"), setExpandedStringValue)
        .onMethod(QStringLiteral("CreateKey"), createKey)
        .onMethod(QStringLiteral("DeleteValue"), deleteValue);
}

} // namespace hostsim
