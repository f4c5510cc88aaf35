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
wmi::ObjectData project(const wmi::ObjectData &row, const QStringList &properties);

} // namespace hostsim::wql
