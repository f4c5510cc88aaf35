/*
 * Builds the in-memory WMI instance that the WQL tests query, so they run without a WMI service.
 * item() assembles a new object on each call and fills it through prop(), so a test can change its
 * copy without touching another test's. The order of the list and the key flags are part of the
 * contract: the projection test expects Name and Slot as the keys and the kept properties in this
 * order.
 */
#pragma once
// Small rows for the WQL tests: one instance with a property of every CIM type.
#include "platform/wmi/ObjectData.h"

namespace wqltest {

// isArray is derived from the value, but the CIM type is taken as given and not compared with the
// value's own, so the caller keeps the two in step. For Tags, an array of "a" and "b" passed with
// String gives type String and isArray true.
inline wmi::PropertyData prop(const QString &name, wmi::CimType type, const wmi::WmiValue &value, bool key = false)
{
    wmi::PropertyData p;
    p.name = name;
    p.type = type;
    p.isArray = value.isArray();
    p.isKey = key;
    p.value = value;
    return p;
}

// Test_Item.Name="Alpha-01",Slot=7 in root\test on HOST.
inline wmi::ObjectData item()
{
    using wmi::CimType;
    using wmi::WmiValue;
    wmi::ObjectData o;
    o.className = QStringLiteral("Test_Item");
    o.derivation = {QStringLiteral("Test_Base")};
    o.server = QStringLiteral("HOST");
    o.nameSpace = QStringLiteral("root\\test");
    // Big is the largest unsigned and Neg the smallest signed 64-bit value, so neither fits the
    // other's type. Ratio 0.25 is exact in binary, while Load 0.1 is rounded.
    o.properties = {
        prop("Name", CimType::String, WmiValue("Alpha-01"), true),
        prop("Slot", CimType::UInt16, WmiValue::integer(CimType::UInt16, 7), true),
        prop("Caption", CimType::String, WmiValue(R"(The "quoted" C:\path it's)")),
        prop("Pattern", CimType::String, WmiValue("Disk[1]_a%b")),
        prop("EventType", CimType::UInt8, WmiValue::integer(CimType::UInt8, 1)),
        prop("RecordNumber", CimType::UInt32, WmiValue(quint32(150))),
        prop("Big", CimType::UInt64, WmiValue(quint64(18446744073709551615ull))),
        prop("Neg", CimType::SInt64, WmiValue(qint64(std::numeric_limits<qint64>::min()))),
        prop("Small", CimType::SInt8, WmiValue::integer(CimType::SInt8, -5)),
        prop("Level", CimType::SInt16, WmiValue::integer(CimType::SInt16, -300)),
        prop("Offset", CimType::SInt32, WmiValue(qint32(-70000))),
        prop("Temp", CimType::Real64, WmiValue(21.5)),
        prop("Ratio", CimType::Real32, WmiValue::real(CimType::Real32, 0.25)),
        prop("Load", CimType::Real32, WmiValue::real(CimType::Real32, 0.1)),
        prop("Enabled", CimType::Boolean, WmiValue(true)),
        prop("Hidden", CimType::Boolean, WmiValue(false)),
        prop("Stamp", CimType::DateTime, WmiValue::dateTime("20240315103000.000000+060")),
        prop("Owner", CimType::Reference,
             WmiValue::reference(R"(\\HOST\root\virtualization:Msvm_ComputerSystem.CreationClassName="Msvm_ComputerSystem",Name="VM-1")")),
        prop("Letter", CimType::Char16, WmiValue::char16(u'C')),
        prop("Note", CimType::String, WmiValue::null(CimType::String)),
        prop("Count", CimType::SInt32, WmiValue::null(CimType::SInt32)),
        prop("Tags", CimType::String, WmiValue::array(CimType::String, {WmiValue("a"), WmiValue("b")})),
        prop("Embedded", CimType::Object, WmiValue::object(std::make_shared<wmi::ObjectData>())),
    };
    return o;
}

} // namespace wqltest
