#pragma once
// Array parameters of method calls: "variant" arrays (each element keeps its own type),
// bounds 0 to n-1.
#include "platform/wmi/WmiValue.h"

#include <QVector>

// Each integer becomes an unsigned 32-bit element.
wmi::WmiValue IntArrayToVarArray(const QVector<int> &Values);
wmi::WmiValue VariantsToVarArray(const QVector<wmi::WmiValue> &Values);
