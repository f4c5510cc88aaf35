#pragma once
// The nodes of a WHERE condition and the comparison of values with the platform's rules.
#include "platform/hostsim/wql/LikePattern.h"
#include "platform/hostsim/wql/Wql.h"

#include <QVector>
#include <atomic>
#include <optional>

namespace hostsim::wql {

// Three-valued: a comparison with a null value is Unknown, and a row matches only when
// the whole condition is True.
enum class Truth { False, True, Unknown };

enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };
CompareOp mirrored(CompareOp op); // the operator with its sides swapped: < becomes >

// An exact integer of any CIM integer type: the platform compares uint64 and sint64 exactly.
struct Integer {
    bool negative = false;
    quint64 magnitude = 0;
};

// A value prepared for comparison: the views it offers under the platform's coercions.
struct Operand {
    wmi::WmiValue value;
    std::optional<Integer> asInteger; // integer types, booleans (0/1), integer texts
    std::optional<double> asReal;     // every number, numeric texts
    std::optional<bool> asBool;       // booleans, "TRUE"/"FALSE" texts
    QString text;                     // strings as they are, numbers in decimal

    static Operand of(const wmi::WmiValue &v);
};

// Compares a property's value (whose CIM type decides the rules) with another operand.
Truth compareValues(const wmi::WmiValue &property, CompareOp op, const Operand &other);

// A property named in a condition; remembers where it was last found, as rows of one
// class share their layout.
class PropertyRef {
public:
    explicit PropertyRef(QString name) : m_name(std::move(name)) {}
    PropertyRef(const PropertyRef &o) : m_name(o.m_name), m_hint(o.m_hint.load(std::memory_order_relaxed)) {}
    PropertyRef &operator=(const PropertyRef &) = delete;

    const QString &name() const { return m_name; }
    // The value in the row; null when the row lacks the property. scratch holds a system
    // property's value.
    const wmi::WmiValue &lookup(const wmi::ObjectData &row, wmi::WmiValue &scratch) const;
    // The declared property of a class definition, or null for a system property; throws
    // InvalidQuery when the class has neither.
    const wmi::PropertyData *resolve(const wmi::ObjectData &classDef) const;

private:
    QString m_name;
    mutable std::atomic<int> m_hint{-1};
};

class Node : public Condition {
public:
    bool matches(const wmi::ObjectData &row) const final { return evaluate(row) == Truth::True; }
    virtual Truth evaluate(const wmi::ObjectData &row) const = 0;
};
using NodePtr = std::shared_ptr<const Node>;

class CompareNode final : public Node {
public:
    CompareNode(PropertyRef left, CompareOp op, Operand constant);
    CompareNode(PropertyRef left, CompareOp op, PropertyRef right);
    Truth evaluate(const wmi::ObjectData &row) const override;
    void collectProperties(QStringList &out) const override;
    void check(const wmi::ObjectData &classDef) const override;

private:
    PropertyRef m_left;
    CompareOp m_op;
    std::optional<Operand> m_constant;
    std::optional<PropertyRef> m_right;
};

class LikeNode final : public Node {
public:
    LikeNode(PropertyRef property, const QString &pattern) : m_property(std::move(property)), m_pattern(pattern) {}
    Truth evaluate(const wmi::ObjectData &row) const override;
    void collectProperties(QStringList &out) const override;
    void check(const wmi::ObjectData &classDef) const override;

private:
    PropertyRef m_property;
    LikePattern m_pattern;
};

class IsNullNode final : public Node {
public:
    IsNullNode(PropertyRef property, bool negated) : m_property(std::move(property)), m_negated(negated) {}
    Truth evaluate(const wmi::ObjectData &row) const override;
    void collectProperties(QStringList &out) const override;
    void check(const wmi::ObjectData &classDef) const override;

private:
    PropertyRef m_property;
    bool m_negated;
};

class NotNode final : public Node {
public:
    explicit NotNode(NodePtr inner) : m_inner(std::move(inner)) {}
    Truth evaluate(const wmi::ObjectData &row) const override;
    void collectProperties(QStringList &out) const override { m_inner->collectProperties(out); }
    void check(const wmi::ObjectData &classDef) const override { m_inner->check(classDef); }

private:
    NodePtr m_inner;
};

// AND or OR over two or more terms.
class JunctionNode final : public Node {
public:
    JunctionNode(bool isAnd, QVector<NodePtr> terms) : m_isAnd(isAnd), m_terms(std::move(terms)) {}
    Truth evaluate(const wmi::ObjectData &row) const override;
    void collectProperties(QStringList &out) const override;
    void check(const wmi::ObjectData &classDef) const override;

private:
    bool m_isAnd;
    QVector<NodePtr> m_terms;
};

} // namespace hostsim::wql
