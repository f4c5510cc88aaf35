#pragma once
#include <QString>
#include <optional>

namespace wmi {

// The platform's CIM type numbers (wbemCimtype…); an array is the element type with isArray set.
enum class CimType : int {
    Empty = 0, // no declared type: a "variant" array, or a value not yet typed
    SInt16 = 2,
    SInt32 = 3,
    Real32 = 4,
    Real64 = 5,
    String = 8,
    Boolean = 11,
    Object = 13,
    SInt8 = 16,
    UInt8 = 17,
    UInt16 = 18,
    UInt32 = 19,
    SInt64 = 20,
    UInt64 = 21,
    DateTime = 101,
    Reference = 102,
    Char16 = 103,
};

// "string", "uint16", "datetime", "reference", "object", … as MOF and CIM-XML name them.
QString cimTypeName(CimType t);
std::optional<CimType> cimTypeFromName(const QString &name); // case-insensitive

bool isSignedInteger(CimType t);
bool isUnsignedInteger(CimType t);
inline bool isInteger(CimType t) { return isSignedInteger(t) || isUnsignedInteger(t); }
inline bool isReal(CimType t) { return t == CimType::Real32 || t == CimType::Real64; }

} // namespace wmi
