#include "core/hosts/WmiVariantArrays.h"

#include "platform/wmi/ThreadScope.h"

namespace {
// The program's main thread talks to WMI from its start to its end.
const wmi::ThreadScope g_mainThreadScope;
} // namespace

wmi::WmiValue IntArrayToVarArray(const QVector<int> &Values)
{
    QVector<wmi::WmiValue> elements;
    elements.reserve(Values.size());
    for (const int v : Values)
        elements.append(wmi::WmiValue(quint32(v)));
    return wmi::WmiValue::array(wmi::CimType::Empty, std::move(elements));
}

wmi::WmiValue VariantsToVarArray(const QVector<wmi::WmiValue> &Values)
{
    return wmi::WmiValue::array(wmi::CimType::Empty, Values);
}
