#pragma once
// How an item's fields are filled from the rows of a WMI class: one entry per field, naming
// the WMI property, the field, and how the property's text (by the value-to-text rules)
// becomes the field's value. Each reader runs its item's map, so a property added to a map
// never shifts another, and the map reads as the list of what the item takes from the host.
//
//     const FieldMap<TThing> kThingFields{
//         {"Caption", &TThing::Caption},                   // text as it is
//         {"HealthState", &TThing::HealthState},           // signed 32-bit, 0 when none
//         {"Weight", &TThing::Weight, 1},                  // ... 1 when none
//         Field<TThing>("ReplicationMode", &TThing::Mode).Second(), // only on 6.2 and later
//         {"StartTime", [](TThing &t, const QString &v) { t.StartTime = dateText(v); }},
//     };
//
// Three ways to run a map: FillEach reads and stores each field on its own (a property that
// fails leaves its field as it was), FillAll stores field after field and stops at the first
// that fails, and Read then Apply fetch a row's texts first (outside the model lock) and
// store them afterwards (under it), failing the whole row when a property cannot be read.
#include "platform/runtime/Logging.h"
#include "platform/wmi/Scripting.h"
#include "platform/wmi/ValueText.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace wmi {

// Which hosts a field is read on: both generations of the Hyper-V interface, only the first
// (before 6.2) or only the second (6.2 and 6.3).
enum class FieldGeneration { Both, First, Second };

template <class Item>
struct Field {
    using Reader = std::function<QString(const wmi::Object &)>;
    using Store = std::function<void(Item &, const QString &)>;
    // Stores from the value itself, for fields whose conversion needs no text (integers):
    // the same result as Set with the value's text, without making it.
    using ValueStore = std::function<void(Item &, const wmi::WmiValue &)>;

    QString Property;
    Store Set;
    ValueStore SetValue; // empty: Set with the value's text
    Reader Get; // empty: the property's value as text
    FieldGeneration Generation = FieldGeneration::Both;
    bool Unguarded = false; // FillEach lets its failure end the fill

    // A text field (QString, or any field a text is assigned to): the text as it is.
    template <class Text, class Owner,
              std::enable_if_t<std::is_base_of_v<Owner, Item> && std::is_assignable_v<Text &, const QString &> &&
                                   !std::is_arithmetic_v<Text>,
                               int> = 0>
    Field(const char *property, Text Owner::*field)
        : Property(QLatin1String(property)), Set([field](Item &i, const QString &v) { i.*field = v; })
    {
    }
    Field(const char *property, int Item::*field, int Default = 0)
        : Property(QLatin1String(property)),
          Set([field, Default](Item &i, const QString &v) { i.*field = wmi::toInt32(v, Default); }),
          SetValue([field, Default](Item &i, const wmi::WmiValue &v) { i.*field = wmi::valueToInt32(v, Default); })
    {
    }
    Field(const char *property, qint64 Item::*field)
        : Property(QLatin1String(property)), Set([field](Item &i, const QString &v) { i.*field = wmi::toInt64(v); }),
          SetValue([field](Item &i, const wmi::WmiValue &v) { i.*field = wmi::valueToInt64(v); })
    {
    }
    Field(const char *property, Store store) : Property(QLatin1String(property)), Set(std::move(store)) {}
    // A field filled from an integer: Convert gets the value's integer by the text rule
    // (wmi::toInt32 of its text, 0 when none), read without making the text.
    static Field Integer(const char *property, std::function<void(Item &, int)> convert)
    {
        Field f(property, Store([convert](Item &i, const QString &v) { convert(i, wmi::toInt32(v)); }));
        f.SetValue = [convert](Item &i, const wmi::WmiValue &v) { convert(i, wmi::valueToInt32(v)); };
        return f;
    }

    Field First() const { return on(FieldGeneration::First); }
    Field Second() const { return on(FieldGeneration::Second); }
    Field ReadBy(Reader reader) const
    {
        Field f = *this;
        f.Get = std::move(reader);
        return f;
    }
    Field MustRead() const
    {
        Field f = *this;
        f.Unguarded = true;
        return f;
    }

    bool ReadOn(bool v2) const
    {
        return Generation == FieldGeneration::Both || (Generation == FieldGeneration::Second) == v2;
    }
    QString Text(const wmi::Object &row) const { return Get ? Get(row) : wmi::valueToText(row.Get(Property)); }
    void StoreValue(Item &item, const wmi::WmiValue &value) const
    {
        if (SetValue)
            SetValue(item, value);
        else
            Set(item, wmi::valueToText(value));
    }
    // The row's property into the item: by the reader when the field has one, else from the
    // value.
    void Fill(Item &item, const wmi::Object &row) const
    {
        if (Get)
            Set(item, Get(row));
        else
            StoreValue(item, row.Get(Property));
    }

private:
    Field on(FieldGeneration g) const
    {
        Field f = *this;
        f.Generation = g;
        return f;
    }
};

// Where FillEach traces a field it passes over: the layer's category, the work and the host.
struct SkipTrace {
    const QLoggingCategory *Category;
    QString Work;
    QString Host;
};

template <class Item>
class FieldMap {
public:
    FieldMap(std::initializer_list<Field<Item>> fields) : m_fields(fields) {}
    explicit FieldMap(std::vector<Field<Item>> fields) : m_fields(std::move(fields)) {}

    const std::vector<Field<Item>> &Fields() const { return m_fields; }

    void FillEach(Item &item, const wmi::Object &row, bool v2, const SkipTrace &trace) const
    {
        for (const Field<Item> &f : m_fields) {
            if (!f.ReadOn(v2))
                continue;
            if (f.Unguarded) {
                f.Fill(item, row);
                continue;
            }
            try {
                f.Fill(item, row);
            } catch (const std::exception &) {
                // this field keeps its value; the others go on
                corvana::LogSwallowed(*trace.Category, trace.Work + QStringLiteral(" (") + f.Property + QLatin1Char(')'),
                                      trace.Host);
            }
        }
    }

    void FillAll(Item &item, const wmi::Object &row, bool v2 = false) const
    {
        for (const Field<Item> &f : m_fields)
            if (f.ReadOn(v2))
                f.Fill(item, row);
    }

    // The texts of one row in the map's order (empty for a field not read on the host).
    QStringList Read(const wmi::Object &row, bool v2 = false) const
    {
        QStringList texts;
        texts.reserve(qsizetype(m_fields.size()));
        for (const Field<Item> &f : m_fields)
            texts << (f.ReadOn(v2) ? f.Text(row) : QString());
        return texts;
    }
    void Apply(Item &item, const QStringList &texts, bool v2 = false) const
    {
        for (size_t i = 0; i < m_fields.size() && qsizetype(i) < texts.size(); ++i)
            if (m_fields[i].ReadOn(v2))
                m_fields[i].Set(item, texts[qsizetype(i)]);
    }
    // The text a Read took for a property (as the host wrote it, before any conversion of
    // the map's); empty when the map reads no such property.
    QString Value(const QStringList &texts, const QString &property, bool v2 = false) const
    {
        for (size_t i = 0; i < m_fields.size() && qsizetype(i) < texts.size(); ++i)
            if (m_fields[i].ReadOn(v2) && m_fields[i].Property.compare(property, Qt::CaseInsensitive) == 0)
                return texts[qsizetype(i)];
        return QString();
    }

private:
    std::vector<Field<Item>> m_fields;
};

} // namespace wmi
