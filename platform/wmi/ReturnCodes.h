#pragma once
// The documented texts of the return codes of the Windows provider's methods.
#include <QString>

namespace wmi {

// CIM_DataFile and CIM_Directory: Copy, CopyEx, Delete, Rename (2 access denied,
// 15 sharing violation, ...).
QString logicalFileCodeText(quint32 code);
// Win32_Process.Create (2 access denied, 9 path not found, 21 invalid parameter, ...).
QString processCreateCodeText(quint32 code);
// StdRegProv's methods, which return Win32 error codes (2 no such key or value, 5 access
// denied, ...).
QString registryCodeText(quint32 code);

} // namespace wmi
