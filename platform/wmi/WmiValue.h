#pragma once
// A CIM value: null or a scalar or an array, always with its CIM type.
#include "platform/wmi/CimType.h"

#include <QString>
#include <QVector>
#include <memory>
#include <variant>

namespace wmi {

struct ObjectData;

class WmiValue {
public:
    WmiValue() = default; // null without a type
    WmiValue(bool v);
    WmiValue(qint32 v);
    WmiValue(quint32 v);
    WmiValue(qint64 v);
    WmiValue(quint64 v);
    WmiValue(double v);
    WmiValue(const QString &v);
    WmiValue(const char *v);

    static WmiValue null(CimType type, bool isArray = false);
    static WmiValue integer(CimType type, qint64 v);   // any signed or unsigned integer type
    static WmiValue uinteger(CimType type, quint64 v); // any integer type, from an unsigned value
    static WmiValue real(CimType type, double v);
    static WmiValue text(CimType type, const QString &v); // String, DateTime or Reference
    static WmiValue char16(char16_t c);
    static WmiValue dateTime(const QString &cimText) { return text(CimType::DateTime, cimText); }
    static WmiValue reference(const QString &path) { return text(CimType::Reference, path); }
    static WmiValue object(std::shared_ptr<const ObjectData> obj);
    // An array; elementType Empty makes a "variant" array whose elements keep their own types.
    static WmiValue array(CimType elementType, QVector<WmiValue> elements);

    CimType type() const { return m_type; }
    bool isArray() const { return m_isArray; }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_data); }

    // Raw accessors; they convert between numbers and from text where that is exact,
    // and throw a type-mismatch WmiError otherwise.
    bool toBool() const;
    qint64 toInt64() const;
    quint64 toUInt64() const;
    double toDouble() const;
    QString toString() const; // strings, datetimes, references, numbers in C-locale text
    char16_t toChar16() const;
    std::shared_ptr<const ObjectData> toObject() const;
    const QVector<WmiValue> &elements() const; // empty for a scalar or null

    // Converts to a declared type as the platform does when a property or parameter is set:
    // integers between integer types within range, numbers to and from text, a scalar is
    // not an array. Throws WmiError (type mismatch) when it cannot.
    WmiValue coercedTo(CimType type, bool isArray) const;

    bool operator==(const WmiValue &o) const;
    bool operator!=(const WmiValue &o) const { return !(*this == o); }

private:
    using Data = std::variant<std::monostate, bool, qint64, quint64, double, QString, char16_t,
                              std::shared_ptr<const ObjectData>, std::shared_ptr<const QVector<WmiValue>>>;
    CimType m_type = CimType::Empty;
    bool m_isArray = false;
    Data m_data;
};

} // namespace wmi
