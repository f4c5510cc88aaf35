#pragma once
// Values typed as the providers declare them, for building rows.
#include "platform/wmi/WmiValue.h"

namespace hostsim {

inline wmi::WmiValue u16(quint32 v) { return wmi::WmiValue::uinteger(wmi::CimType::UInt16, v); }
inline wmi::WmiValue u32(quint32 v) { return wmi::WmiValue::uinteger(wmi::CimType::UInt32, v); }
inline wmi::WmiValue u64(quint64 v) { return wmi::WmiValue::uinteger(wmi::CimType::UInt64, v); }

} // namespace hostsim
