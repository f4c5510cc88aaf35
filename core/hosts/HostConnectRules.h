#pragma once
// The two rules of a host connection that depend on nothing but a text.
#include "core/hosts/HyperVServerItem.h"

#include <QString>

// The Hyper-V interface and namespace of a Windows version text: "6.0…" wmi2008, "6.1…"
// wmi2008R2, "6.2…" and "6.3…" wmi2012 with "root\virtualization\v2"; any other text
// (also an empty one) wmi2008 with "root\virtualization". Each test looks at where the
// first occurrence of the digit stands.
void HostInterfaceOfVersion(const QString &OperatingSystemVersion, TWMIVersionType &Version, QString &NameSpace);

// The host's memory in MiB from Win32_ComputerSystem.TotalPhysicalMemory (bytes, 64-bit):
// rounded to the nearest whole number, a half to the even neighbour; 0 when not a number.
double ServerMemoryOfText(const QString &TotalPhysicalMemory);
