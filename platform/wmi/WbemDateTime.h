#pragma once
// Stands for WbemScripting.SWbemDateTime: a CIM date-time text and its fields.
#include "platform/wmi/ValueText.h"

namespace wmi {

class WbemDateTime {
public:
    QString Value() const { return m_value; }
    void SetValue(const QString &cimText); // throws WmiError(InvalidParameter) when unparsable
    // The moment as local time of this computer.
    QDateTime GetVarDate(bool local = true) const;
    void SetVarDate(const QDateTime &dt, bool local = true);
    int UTC() const; // offset in minutes

private:
    QString m_value = QStringLiteral("00000000000000.000000+000");
};

} // namespace wmi
