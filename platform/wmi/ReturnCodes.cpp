/*
 * Maps numeric return codes to fixed English texts, with one function for each family of methods.
 * The same number differs between families: 2 is a denied access for files and processes but a
 * missing item for the registry, and 9 is an invalid object for files but a missing path for
 * processes. The caller must therefore pick the function by the method it ran. An unlisted code
 * gets a general text, so the result is never empty.
 */
#include "platform/wmi/ReturnCodes.h"

namespace wmi {

QString logicalFileCodeText(quint32 code)
{
    switch (code) {
    case 0: return QStringLiteral("Success");
    case 2: return QStringLiteral("Access denied");
    case 8: return QStringLiteral("Unspecified failure");
    case 9: return QStringLiteral("Invalid object");
    case 10: return QStringLiteral("Object already exists");
    case 11: return QStringLiteral("File system not NTFS");
    case 12: return QStringLiteral("Platform not Windows NT or Windows 2000");
    case 13: return QStringLiteral("Drive not the same");
    case 14: return QStringLiteral("Directory not empty");
    case 15: return QStringLiteral("Sharing violation");
    case 16: return QStringLiteral("Invalid start file");
    case 17: return QStringLiteral("Privilege not held");
    case 21: return QStringLiteral("Invalid parameter");
    // The number is not part of the text, so a caller that needs to tell unlisted codes apart must
    // report the code itself.
    default: return QStringLiteral("Other");
    }
}

QString processCreateCodeText(quint32 code)
{
    switch (code) {
    case 0: return QStringLiteral("Successful completion");
    case 2: return QStringLiteral("Access denied");
    case 3: return QStringLiteral("Insufficient privilege");
    case 8: return QStringLiteral("Unknown failure");
    case 9: return QStringLiteral("Path not found");
    case 21: return QStringLiteral("Invalid parameter");
    default: return QStringLiteral("Other");
    }
}

QString registryCodeText(quint32 code)
{
    switch (code) {
    case 0: return QStringLiteral("The operation completed successfully");
    case 1: return QStringLiteral("Incorrect function");
    case 2: return QStringLiteral("The system cannot find the file specified");
    case 5: return QStringLiteral("Access is denied");
    case 87: return QStringLiteral("The parameter is incorrect");
    // This is 0x80041005, a WMI error rather than a small Win32 code. It exceeds the signed 32-bit
    // range, so it matches only as unsigned; the same bits read as signed are -2147217403.
    case 2147749893u: return QStringLiteral("Type mismatch");
    default: return QStringLiteral("The registry call failed");
    }
}

} // namespace wmi
