#pragma once
// The WQL engine of the simulated hosts: a tokeniser and parser for SELECT and
// ASSOCIATORS OF, and the evaluation of WHERE conditions with the platform's semantics
// (case-insensitive names and strings, coercion of quoted numbers, NOT > AND > OR, LIKE).
#include "platform/wmi/ObjectData.h"

#include <QStringList>
#include <memory>
#include <variant>

namespace hostsim::wql {

class Condition {
public:
    virtual ~Condition() = default;
    virtual bool matches(const wmi::ObjectData &row) const = 0;
    // The property names the condition reads, as written, in order of appearance.
    virtual void collectProperties(QStringList &out) const { Q_UNUSED(out); }
    // Throws wmi::WmiError(wbem::InvalidQuery) when the condition names a property the class
    // lacks or compares a property with a constant of the wrong type.
    virtual void check(const wmi::ObjectData &classDef) const { Q_UNUSED(classDef); }
};

struct SelectQuery {
    QString className;
    QStringList properties; // empty for SELECT *
    std::shared_ptr<const Condition> where; // null: every row
};

struct AssociatorsQuery {
    QString objectPath; // the text between the braces
    QString assocClass;
    QString resultClass;
    QString resultRole;
    QString role;
    QString requiredQualifier;
    QString requiredAssocQualifier;
    bool classDefsOnly = false;
};

using Query = std::variant<SelectQuery, AssociatorsQuery>;

// Throws wmi::WmiError(wbem::InvalidQuery) for a malformed query.
Query parse(const QString &text);

// A row of a property-list query: the listed properties plus the keys, so it keeps its path.
// Properties keep the row's order and types; names the row lacks are ignored, and an empty
// list gives the keys alone.
wmi::ObjectData project(const wmi::ObjectData &row, const QStringList &properties);

// Every property name a SELECT names (its list, then its WHERE), each once (names compared
// without regard to case), as first written. An ASSOCIATORS query names none.
QStringList referencedProperties(const Query &query);

// Checks a SELECT against the definition of its class (a class object or any instance):
// a property the class lacks, in the list or in WHERE, or a constant of the wrong type for
// its property (a text that is no number for an integer, an ordering test on a boolean)
// throws wmi::WmiError(wbem::InvalidQuery), as the platform refuses such a query.
// System properties (__CLASS, __PATH, __RELPATH, ...) are always known.
void validate(const SelectQuery &query, const wmi::ObjectData &classDef);

// True for the system property names a row answers without declaring them.
bool isSystemProperty(const QString &name);

} // namespace hostsim::wql
