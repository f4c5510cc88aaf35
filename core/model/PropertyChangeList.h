#pragma once
// What a caller hands a settings writer: WMI property names in order, each with its new
// value. The list owns its values; a worker only reads it.
#include "platform/wmi/WmiValue.h"

#include <QString>
#include <vector>

// An object that owns one value.
class TVariantObj {
public:
    explicit TVariantObj(const wmi::WmiValue &AVariant) : Variant(AVariant) {}
    wmi::WmiValue Variant;
};

class PropertyChangeList {
public:
    struct Entry {
        QString Name;
        TVariantObj Object;
    };

    // Appends a property name with its value; returns its index.
    int AddObject(const QString &Name, const wmi::WmiValue &Value);
    int Count() const { return int(m_entries.size()); }
    const QString &Strings(int Index) const { return m_entries.at(size_t(Index)).Name; }
    const TVariantObj &Objects(int Index) const { return m_entries.at(size_t(Index)).Object; }
    // Position of the first entry of that name (exact), -1 when none.
    int IndexOf(const QString &Name) const;
    void Delete(int Index);
    void Clear() { m_entries.clear(); }
    const std::vector<Entry> &Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
