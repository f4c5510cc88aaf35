/*
 * Translates CIM types to their text names and back through one shared table, so the two
 * directions cannot drift apart, and sorts the integer types into signed and unsigned.
 * CimType::Empty has no row in the table, so it has no name and no name leads to it.
 */
#include "platform/wmi/CimType.h"

#include <array>
#include <utility>

namespace wmi {

namespace {
constexpr std::array<std::pair<CimType, const char *>, 16> kNames{{
    {CimType::SInt8, "sint8"},       {CimType::UInt8, "uint8"},     {CimType::SInt16, "sint16"},
    {CimType::UInt16, "uint16"},     {CimType::SInt32, "sint32"},   {CimType::UInt32, "uint32"},
    {CimType::SInt64, "sint64"},     {CimType::UInt64, "uint64"},   {CimType::Real32, "real32"},
    {CimType::Real64, "real64"},     {CimType::Boolean, "boolean"}, {CimType::String, "string"},
    {CimType::DateTime, "datetime"}, {CimType::Reference, "reference"},
    {CimType::Char16, "char16"},     {CimType::Object, "object"},
}};
}

QString cimTypeName(CimType t)
{
    for (const auto &[type, name] : kNames)
        if (type == t)
            return QString::fromLatin1(name);
    return {};
}

std::optional<CimType> cimTypeFromName(const QString &name)
{
    // The lookup ignores case, so "UInt16" finds UInt16, while cimTypeName() gives back the
    // lower-case spelling "uint16".
    for (const auto &[type, n] : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return type;
    return std::nullopt;
}

bool isSignedInteger(CimType t)
{
    return t == CimType::SInt8 || t == CimType::SInt16 || t == CimType::SInt32 || t == CimType::SInt64;
}

bool isUnsignedInteger(CimType t)
{
    return t == CimType::UInt8 || t == CimType::UInt16 || t == CimType::UInt32 || t == CimType::UInt64;
}

} // namespace wmi
