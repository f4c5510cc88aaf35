/*
 * Evaluates WHERE conditions against rows in three-valued logic. Operand::of reads a constant into
 * each form it can take, such as integer, real, boolean or text, and compareValues picks the form
 * that suits the property's type. PropertyRef finds the property's value in the row. The compare,
 * LIKE and null tests are the leaves of a tree that NotNode and JunctionNode combine. check()
 * walks the same tree against a class definition and throws for mistakes that evaluation would
 * merely report as Unknown or null.
 */
#include "platform/hostsim/wql/WqlConditions.h"

#include "platform/wmi/ObjectPath.h"
#include "platform/wmi/WmiError.h"

#include <cmath>
#include <limits>

namespace hostsim::wql {

using wmi::CimType;
using wmi::WmiValue;

namespace {

[[noreturn]] void invalid(const QString &what)
{
    throw wmi::WmiError(wmi::wbem::InvalidQuery, QStringLiteral("(%1)").arg(what));
}

// Splits a number into sign and magnitude, so signed and unsigned 64-bit values share one form.
// Negating the lowest qint64 directly would overflow; adding 1 first avoids that:
// -9223372036854775808 becomes 9223372036854775807, and the final + 1 on the unsigned side
// restores the magnitude.
Integer fromSigned(qint64 v)
{
    if (v >= 0)
        return {false, quint64(v)};
    return {true, quint64(-(v + 1)) + 1};
}

// Exact over the full signed and unsigned 64-bit ranges. Between two negatives the larger
// magnitude is the smaller number: for -5 and -3 the magnitudes give 1, returned as -1. Zero must
// not be marked negative, or it would sort below plain zero.
int compareIntegers(const Integer &a, const Integer &b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int c = a.magnitude < b.magnitude ? -1 : (a.magnitude > b.magnitude ? 1 : 0);
    return a.negative ? -c : c;
}

double toDouble(const Integer &v) { return v.negative ? -double(v.magnitude) : double(v.magnitude); }

// NaN has no order, so the result is empty and compareValues turns it into Unknown.
std::optional<int> compareReals(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::nullopt;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A text read as an exact integer: optional sign and decimal digits, blanks around allowed.
std::optional<Integer> integerFromText(const QString &text)
{
    const QString s = text.trimmed();
    qsizetype k = 0;
    Integer r;
    if (k < s.size() && (s.at(k) == u'-' || s.at(k) == u'+')) {
        r.negative = s.at(k) == u'-';
        ++k;
    }
    if (k == s.size())
        return std::nullopt;
    for (; k < s.size(); ++k) {
        const QChar c = s.at(k);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 d = quint64(c.unicode() - u'0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next
        // digit of 5 reaches exactly the largest quint64 and passes, while 6 is refused. A text
        // refused here can still have a real form in Operand::of.
        if (r.magnitude > (std::numeric_limits<quint64>::max() - d) / 10)
            return std::nullopt;
        r.magnitude = r.magnitude * 10 + d;
    }
    // Keeps the rule that zero has no sign, so "-0" equals 0.
    if (r.magnitude == 0)
        r.negative = false;
    return r;
}

// Unsigned types are read through toUInt64, because values above the qint64 maximum do not fit the
// signed route.
Integer integerOf(const WmiValue &v)
{
    return wmi::isUnsignedInteger(v.type()) ? Integer{false, v.toUInt64()} : fromSigned(v.toInt64());
}

bool isTextType(CimType t) { return t == CimType::String || t == CimType::DateTime || t == CimType::Reference; }

// Turns a three-way result into an answer for the operator. Callers that know only equal or
// unequal pass 0 or 1, so they must restrict themselves to Eq and Ne.
bool apply(CompareOp op, int c)
{
    switch (op) {
    case CompareOp::Eq: return c == 0;
    case CompareOp::Ne: return c != 0;
    case CompareOp::Lt: return c < 0;
    case CompareOp::Gt: return c > 0;
    case CompareOp::Le: return c <= 0;
    case CompareOp::Ge: return c >= 0;
    }
    return false;
}

Truth truth(bool b) { return b ? Truth::True : Truth::False; }

// References are equal when they name the same object, whatever the case of names and
// key values and however they are written; anything that is no path compares as text.
std::optional<bool> sameReference(const QString &a, const QString &b)
{
    try {
        return wmi::ObjectPath::parse(a).sameObject(wmi::ObjectPath::parse(b));
    } catch (const wmi::WmiError &) {
        return std::nullopt;
    }
}

struct SystemProperty {
    const char *name;
    CimType type;
    bool isArray;
};
// Gives the names and types that check() needs, while systemValue supplies the values. A name
// added here needs a branch there too, or lookup returns a default value for it.
const SystemProperty kSystemProperties[] = {
    {"__CLASS", CimType::String, false},       {"__SUPERCLASS", CimType::String, false},
    {"__DYNASTY", CimType::String, false},     {"__DERIVATION", CimType::String, true},
    {"__NAMESPACE", CimType::String, false},   {"__SERVER", CimType::String, false},
    {"__RELPATH", CimType::String, false},     {"__PATH", CimType::String, false},
    {"__GENUS", CimType::SInt32, false},       {"__PROPERTY_COUNT", CimType::SInt32, false},
};

const SystemProperty *systemProperty(const QString &name)
{
    // The prefix test keeps ordinary property names from scanning the table.
    if (!name.startsWith(QLatin1String("__")))
        return nullptr;
    for (const SystemProperty &p : kSystemProperties)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// Computes a system property from the row's own fields. The derivation list runs from the nearest
// parent to the root, so its first entry is the superclass and its last the dynasty. A class
// without ancestors has a null superclass and is its own dynasty.
WmiValue systemValue(const wmi::ObjectData &row, const QString &name)
{
    const QString n = name.toUpper();
    auto textOrNull = [](const QString &s) { return s.isEmpty() ? WmiValue::null(CimType::String) : WmiValue(s); };
    if (n == QLatin1String("__CLASS"))
        return WmiValue(row.className);
    if (n == QLatin1String("__SUPERCLASS"))
        return textOrNull(row.derivation.value(0));
    if (n == QLatin1String("__DYNASTY"))
        return WmiValue(row.derivation.isEmpty() ? row.className : row.derivation.back());
    if (n == QLatin1String("__DERIVATION")) {
        QVector<WmiValue> e;
        for (const QString &d : row.derivation)
            e.push_back(WmiValue(d));
        return WmiValue::array(CimType::String, e);
    }
    if (n == QLatin1String("__NAMESPACE"))
        return textOrNull(row.nameSpace);
    if (n == QLatin1String("__SERVER"))
        return textOrNull(row.server);
    if (n == QLatin1String("__RELPATH"))
        return WmiValue(row.path().relPath());
    if (n == QLatin1String("__PATH"))
        return WmiValue(row.path().path());
    if (n == QLatin1String("__GENUS"))
        return WmiValue(qint32(row.isClass ? 1 : 2));
    if (n == QLatin1String("__PROPERTY_COUNT"))
        return WmiValue(qint32(row.properties.size()));
    return {};
}

// lookup returns a reference, so its answer for an unknown name needs an object that outlives the
// call.
const WmiValue kNull;

} // namespace

bool isSystemProperty(const QString &name) { return systemProperty(name) != nullptr; }

// The operator to use once the two sides are swapped: 5 < X becomes X > 5. Equality and inequality
// read the same both ways.
CompareOp mirrored(CompareOp op)
{
    switch (op) {
    case CompareOp::Lt: return CompareOp::Gt;
    case CompareOp::Gt: return CompareOp::Lt;
    case CompareOp::Le: return CompareOp::Ge;
    case CompareOp::Ge: return CompareOp::Le;
    case CompareOp::Eq:
    case CompareOp::Ne: break;
    }
    return op;
}

// Fills every form the value can be compared in, so that compareValues need not convert it again.
// Null and array values leave with no form set, and comparing with them gives Unknown.
Operand Operand::of(const WmiValue &v)
{
    Operand o;
    o.value = v;
    if (v.isNull() || v.isArray())
        return o;
    const CimType t = v.type();
    if (wmi::isInteger(t)) {
        o.asInteger = integerOf(v);
        o.asReal = toDouble(*o.asInteger);
        o.text = v.toString();
    } else if (wmi::isReal(t)) {
        const double d = v.toDouble();
        o.asReal = d;
        // A whole real also gets an integer form, so 3.0 meets integers exactly. The limit of
        // 1.8e19 lies just below 2^64, about 1.845e19, which keeps the cast to quint64 in range.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1.8e19)
            o.asInteger = d < 0 ? Integer{true, quint64(-d)} : Integer{false, quint64(d)};
        o.text = v.toString();
    } else if (t == CimType::Boolean) {
        const bool b = v.toBool();
        o.asBool = b;
        // Lets an integer or real property be compared with TRUE as 1 and FALSE as 0.
        o.asInteger = Integer{false, b ? 1u : 0u};
        o.asReal = b ? 1.0 : 0.0;
        o.text = v.toString();
    } else if (isTextType(t)) {
        o.text = v.toString();
        // Quoted constants are tried in each form: "42" is both integer and real, "4.5" only real,
        // "true" a boolean. The text itself is kept for string comparisons.
        o.asInteger = integerFromText(o.text);
        bool ok = false;
        const double d = o.text.trimmed().toDouble(&ok); // C locale
        if (ok && std::isfinite(d))
            o.asReal = d;
        if (o.text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
            o.asBool = true;
        else if (o.text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
            o.asBool = false;
    } else if (t == CimType::Char16) {
        o.text = v.toString();
        o.asInteger = Integer{false, v.toChar16()};
        o.asReal = double(v.toChar16());
    }
    return o;
}

// The property's type decides how the constant is read, not the other way round. When the constant
// lacks the needed form the answer is Unknown rather than False, so that a surrounding NOT does
// not select the row.
Truth compareValues(const WmiValue &p, CompareOp op, const Operand &o)
{
    if (p.isNull() || o.value.isNull() || p.isArray() || o.value.isArray())
        return Truth::Unknown;
    const CimType t = p.type();
    if (wmi::isInteger(t)) {
        const Integer a = integerOf(p);
        // The integer form goes first because doubles lose digits: 9007199254740993 and
        // 9007199254740992 become the same double. The real form serves constants such as 4.5.
        if (o.asInteger)
            return truth(apply(op, compareIntegers(a, *o.asInteger)));
        if (o.asReal) {
            const auto c = compareReals(toDouble(a), *o.asReal);
            return c ? truth(apply(op, *c)) : Truth::Unknown;
        }
        return Truth::Unknown;
    }
    if (wmi::isReal(t)) {
        if (!o.asReal)
            return Truth::Unknown;
        // A real32 holds 0.1 as the nearest float, so the constant is rounded the same way.
        const double other = t == CimType::Real32 ? double(float(*o.asReal)) : *o.asReal;
        const auto c = compareReals(p.toDouble(), other);
        return c ? truth(apply(op, *c)) : Truth::Unknown;
    }
    if (t == CimType::Boolean) {
        // TRUE is 1 and FALSE 0; a boolean has no order.
        if (op != CompareOp::Eq && op != CompareOp::Ne)
            return Truth::Unknown;
        const bool a = p.toBool();
        if (o.asBool)
            return truth(apply(op, a == *o.asBool ? 0 : 1));
        // An integer other than 0 or 1 equals neither boolean, so TRUE = 2 is False.
        if (o.asInteger)
            return truth(apply(op, compareIntegers(Integer{false, a ? 1u : 0u}, *o.asInteger)));
        return Truth::Unknown;
    }
    if (t == CimType::Char16) {
        // An unquoted 65 is compared with the character's code, whereas a quoted '5' means the
        // character 5.
        if (!isTextType(o.value.type()) && o.asInteger)
            return truth(apply(op, compareIntegers(Integer{false, p.toChar16()}, *o.asInteger)));
        return truth(apply(op, p.toString().compare(o.text, Qt::CaseInsensitive)));
    }
    if (isTextType(t)) {
        if (o.value.type() == CimType::Object)
            return Truth::Unknown;
        const QString a = p.toString();
        if (t == CimType::Reference && (op == CompareOp::Eq || op == CompareOp::Ne)) {
            // When either text does not parse as a path, control falls through to the plain text
            // comparison below. Ordering operators on references go there directly.
            if (const auto same = sameReference(a, o.text))
                return truth(apply(op, *same ? 0 : 1));
        }
        // Case folding keeps the length, so texts of unequal length are never equal.
        if ((op == CompareOp::Eq || op == CompareOp::Ne) && a.size() != o.text.size())
            return truth(op == CompareOp::Ne);
        // Date-times compare by their text, which orders them when they share a zone.
        return truth(apply(op, a.compare(o.text, Qt::CaseInsensitive)));
    }
    return Truth::Unknown;
}

// Returns a reference into the row, into scratch or to kNull, so the caller must keep both row and
// scratch alive while using it. The row's own properties win over system ones.
const WmiValue &PropertyRef::lookup(const wmi::ObjectData &row, WmiValue &scratch) const
{
    // The hint is the index of the last hit, which spares a search when rows share a layout. The
    // name at that index is verified before use, so an outdated hint from another row or thread
    // costs only a search, and relaxed ordering is enough.
    const int hint = m_hint.load(std::memory_order_relaxed);
    if (hint >= 0 && hint < row.properties.size()) {
        const QString &n = row.properties[hint].name;
        if (n == m_name || n.compare(m_name, Qt::CaseInsensitive) == 0)
            return row.properties[hint].value;
    }
    const int i = row.indexOf(m_name);
    if (i >= 0) {
        m_hint.store(i, std::memory_order_relaxed);
        return row.properties[i].value;
    }
    if (isSystemProperty(m_name)) {
        scratch = systemValue(row, m_name);
        return scratch;
    }
    return kNull;
}

// A null result means a system property, which has no declaration in the class. Unknown names
// throw instead of returning.
const wmi::PropertyData *PropertyRef::resolve(const wmi::ObjectData &classDef) const
{
    if (const wmi::PropertyData *p = classDef.property(m_name))
        return p;
    if (isSystemProperty(m_name))
        return nullptr;
    invalid(QStringLiteral("%1 has no property %2").arg(classDef.className, m_name));
}

// The two constructors set either m_constant or m_right. evaluate and check rely on one being
// present, and use m_right when they find no constant.
CompareNode::CompareNode(PropertyRef left, CompareOp op, Operand constant)
    : m_left(std::move(left)), m_op(op), m_constant(std::move(constant))
{
}

CompareNode::CompareNode(PropertyRef left, CompareOp op, PropertyRef right)
    : m_left(std::move(left)), m_op(op), m_right(std::move(right))
{
}

Truth CompareNode::evaluate(const wmi::ObjectData &row) const
{
    WmiValue scratch;
    const WmiValue &v = m_left.lookup(row, scratch);
    if (m_constant)
        return compareValues(v, m_op, *m_constant);
    // A second scratch is needed because v may still refer to the first; reusing it would
    // overwrite the left value when both sides are system properties.
    WmiValue scratch2;
    return compareValues(v, m_op, Operand::of(m_right->lookup(row, scratch2)));
}

void CompareNode::collectProperties(QStringList &out) const
{
    out.push_back(m_left.name());
    if (m_right)
        out.push_back(m_right->name());
}

void CompareNode::check(const wmi::ObjectData &classDef) const
{
    const wmi::PropertyData *p = m_left.resolve(classDef);
    // Between two properties only their existence is checked. Types that do not fit surface in
    // evaluate as Unknown.
    if (m_right) {
        m_right->resolve(classDef);
        return;
    }
    CimType t = CimType::String;
    bool isArray = false;
    if (p) {
        t = p->type;
        isArray = p->isArray;
    } else if (const SystemProperty *s = systemProperty(m_left.name())) {
        t = s->type;
        isArray = s->isArray;
    }
    const QString name = m_left.name();
    if (isArray || t == CimType::Object)
        invalid(QStringLiteral("%1 cannot be compared").arg(name));
    const Operand &c = *m_constant;
    if (wmi::isInteger(t) || wmi::isReal(t)) {
        // The real form is enough for this test, as Operand::of gives one to every number it can
        // read, even when the integer form overflows. 'abc' and null have none and are refused.
        if (!c.asReal)
            invalid(QStringLiteral("%1 is compared with a constant that is no number").arg(name));
    } else if (t == CimType::Boolean) {
        if (m_op != CompareOp::Eq && m_op != CompareOp::Ne)
            invalid(QStringLiteral("a boolean %1 allows only =, <> and !=").arg(name));
        if (!c.asBool && !c.asInteger)
            invalid(QStringLiteral("%1 is compared with a constant that is no boolean").arg(name));
    }
}

// Numbers are matched by their text, so LIKE '1%' accepts the integer 10. Null, array and boolean
// values give Unknown.
Truth LikeNode::evaluate(const wmi::ObjectData &row) const
{
    WmiValue scratch;
    const WmiValue &v = m_property.lookup(row, scratch);
    if (v.isNull() || v.isArray())
        return Truth::Unknown;
    const CimType t = v.type();
    if (isTextType(t) || wmi::isInteger(t) || wmi::isReal(t) || t == CimType::Char16)
        return truth(m_pattern.matches(v.toString()));
    return Truth::Unknown;
}

void LikeNode::collectProperties(QStringList &out) const { out.push_back(m_property.name()); }

void LikeNode::check(const wmi::ObjectData &classDef) const
{
    const wmi::PropertyData *p = m_property.resolve(classDef);
    // System properties resolve to null and skip the type test.
    if (p && (p->isArray || p->type == CimType::Object || p->type == CimType::Boolean))
        invalid(QStringLiteral("LIKE needs a text, not %1").arg(m_property.name()));
}

// Gives True or False but not Unknown, so NOT around it simply inverts. For a null value with
// m_negated set, true != true yields False.
Truth IsNullNode::evaluate(const wmi::ObjectData &row) const
{
    WmiValue scratch;
    const bool isNull = m_property.lookup(row, scratch).isNull();
    return truth(isNull != m_negated);
}

void IsNullNode::collectProperties(QStringList &out) const { out.push_back(m_property.name()); }

// Called only for its throw on an unknown name.
void IsNullNode::check(const wmi::ObjectData &classDef) const { m_property.resolve(classDef); }

// NOT of Unknown stays Unknown: a row whose property is null fails "X = 1" and also
// "NOT (X = 1)". The platform treats every comparison with NULL as false, whichever way
// it is turned, so only IS [NOT] NULL selects by nullness.
Truth NotNode::evaluate(const wmi::ObjectData &row) const
{
    switch (m_inner->evaluate(row)) {
    case Truth::True: return Truth::False;
    case Truth::False: return Truth::True;
    case Truth::Unknown: break;
    }
    return Truth::Unknown;
}

Truth JunctionNode::evaluate(const wmi::ObjectData &row) const
{
    // Kleene logic: AND is False on any False, OR is True on any True, else Unknown wins.
    const Truth decisive = m_isAnd ? Truth::False : Truth::True;
    bool unknown = false;
    for (const NodePtr &t : m_terms) {
        const Truth r = t->evaluate(row);
        // A decisive term ends the walk. Unknown must not, since a later term may still decide:
        // Unknown AND False is False.
        if (r == decisive)
            return decisive;
        if (r == Truth::Unknown)
            unknown = true;
    }
    if (unknown)
        return Truth::Unknown;
    // Reached when no term was decisive or Unknown. An empty list would therefore give True for
    // AND and False for OR.
    return m_isAnd ? Truth::True : Truth::False;
}

void JunctionNode::collectProperties(QStringList &out) const
{
    for (const NodePtr &t : m_terms)
        t->collectProperties(out);
}

void JunctionNode::check(const wmi::ObjectData &classDef) const
{
    // Visits terms that evaluate might skip, so a wrong name is reported even behind a decisive
    // term.
    for (const NodePtr &t : m_terms)
        t->check(classDef);
}

} // namespace hostsim::wql
