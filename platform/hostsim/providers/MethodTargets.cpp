/*
 * Resolves a method's reference parameter to the stored machine it names, or refuses the call with
 * 32773.
 */
#include "platform/hostsim/providers/MethodTargets.h"

#include "platform/hostsim/providers/MethodCodes.h"
#include "platform/wmi/WmiError.h"

namespace hostsim {

std::shared_ptr<VirtualMachine> machineOfReference(MethodCall &call, const QString &param)
{
    const wmi::WmiValue ref = call.in(param);
    if (ref.isNull())
        call.refuse(codes::kInvalidParameter);
    // A path that does not parse ends in the same refusal as a wrong class, missing Name or
    // unknown machine.
    try {
        const wmi::ObjectPath p = wmi::ObjectPath::parse(ref.toString());
        const wmi::WmiValue name = pathKey(p, QStringLiteral("Name"));
        if (p.className.compare(QLatin1String("Msvm_ComputerSystem"), Qt::CaseInsensitive) == 0 && !name.isNull())
            if (auto m = call.host().hyperV().machine(name.toString()))
                return m;
    } catch (const wmi::WmiError &) {
    }
    // Nothing is returned after this, so refuse() must not come back.
    call.refuse(codes::kInvalidParameter);
}

} // namespace hostsim
