// The recursive-descent parser of the WQL engine:
//   query      := select | associators
//   select     := SELECT ('*' | name (',' name)*) FROM name [WHERE or] END
//   or         := and (OR and)*
//   and        := not (AND not)*
//   not        := NOT not | '(' or ')' | predicate
//   predicate  := operand op operand | name LIKE string | name IS [NOT] NULL
//   operand    := name | string | integer | real | TRUE | FALSE
//   associators:= ASSOCIATORS OF path [WHERE (keyword '=' name | ClassDefsOnly)+] END
#include "platform/hostsim/wql/Wql.h"
#include "platform/hostsim/wql/WqlConditions.h"
#include "platform/hostsim/wql/WqlLexer.h"

#include "platform/wmi/WmiError.h"

namespace hostsim::wql {

namespace {

// Words that name() refuses as a property or class name, in any case. Without this, "SELECT FROM
// X" would take FROM for a property.
const char *const kReserved[] = {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "LIKE", "IS",
                                 "NULL", "TRUE", "FALSE", "ASSOCIATORS", "OF", "ISA"};

bool isReserved(const Token &t)
{
    for (const char *w : kReserved)
        if (t.isKeyword(w))
            return true;
    return false;
}

// Holds the whole token list and an index into it. Each grammar rule is a method that starts at
// the current token, takes what belongs to it and leaves the index on the token after it. A
// mismatch throws at once, so no rule ever has to step back.
class Parser {
public:
    explicit Parser(const QString &text) : m_tokens(tokenise(text)) {}

    Query run()
    {
        if (peek().kind == Token::End)
            fail(QStringLiteral("empty query"));
        if (peek().isKeyword("SELECT"))
            return select();
        if (peek().isKeyword("ASSOCIATORS"))
            return associators();
        fail(QStringLiteral("unsupported statement"));
    }

private:
    const Token &peek() const { return m_tokens[m_at]; }
    // Stays on the last token instead of running past it. As tokenise() ends the list with End,
    // peek() is valid however often this is called. The list does not change after construction,
    // so references to tokens remain good after a take().
    const Token &take() { return m_tokens[m_at < m_tokens.size() - 1 ? m_at++ : m_at]; }

    [[noreturn]] void fail(const QString &what) const
    {
        throw wmi::WmiError(wmi::wbem::InvalidQuery, QStringLiteral("(%1 at offset %2)").arg(what).arg(peek().pos));
    }

    void expectKeyword(const char *word)
    {
        if (!peek().isKeyword(word))
            fail(QStringLiteral("%1 expected").arg(QLatin1String(word)));
        take();
    }

    // what only goes into the error message, to say which kind of name was missing.
    QString name(const char *what)
    {
        if (peek().kind != Token::Ident || isReserved(peek()))
            fail(QStringLiteral("%1 expected").arg(QLatin1String(what)));
        return take().text;
    }

    void expectEnd()
    {
        // Without this check, words after a complete query would be silently ignored.
        if (peek().kind != Token::End)
            fail(QStringLiteral("unexpected text"));
    }

    SelectQuery select()
    {
        SelectQuery q;
        take(); // SELECT
        if (peek().kind == Token::Star) {
            take();
        } else {
            q.properties.push_back(name("property name or *"));
            while (peek().kind == Token::Comma) {
                take();
                q.properties.push_back(name("property name"));
            }
        }
        expectKeyword("FROM");
        q.className = name("class name");
        if (peek().isKeyword("WHERE")) {
            take();
            q.where = orTerm();
        }
        expectEnd();
        return q;
    }

    // OR binds loosest, so its terms are whole AND chains: "a = 1 OR b = 2 AND c = 3" becomes an
    // OR of a = 1 and the AND of the other two. A single term is returned as it is, which keeps
    // the rule that a JunctionNode has at least two terms.
    NodePtr orTerm()
    {
        QVector<NodePtr> terms{andTerm()};
        while (peek().isKeyword("OR")) {
            take();
            terms.push_back(andTerm());
        }
        return terms.size() == 1 ? terms.front() : std::make_shared<JunctionNode>(false, std::move(terms));
    }

    NodePtr andTerm()
    {
        QVector<NodePtr> terms{notTerm()};
        while (peek().isKeyword("AND")) {
            take();
            terms.push_back(notTerm());
        }
        return terms.size() == 1 ? terms.front() : std::make_shared<JunctionNode>(true, std::move(terms));
    }

    // NOT binds tighter than AND, since it takes just one further notTerm: "NOT a = 1 AND b = 2"
    // negates only the first comparison. Parentheses start again at orTerm(), so they can hold a
    // whole condition.
    NodePtr notTerm()
    {
        if (peek().isKeyword("NOT")) {
            take();
            return std::make_shared<NotNode>(notTerm());
        }
        if (peek().kind == Token::LParen) {
            take();
            NodePtr inner = orTerm();
            if (peek().kind != Token::RParen)
                fail(QStringLiteral("')' expected"));
            take();
            return inner;
        }
        return predicate();
    }

    // One side of a comparison: a property name or a constant.
    struct Side {
        // Set exactly when the side names a property; otherwise constant holds the value.
        // predicate() decides by this which form of CompareNode to build.
        std::optional<QString> property;
        wmi::WmiValue constant;
    };

    Side operand()
    {
        const Token &t = peek();
        Side s;
        switch (t.kind) {
        case Token::Ident:
            if (t.isKeyword("TRUE") || t.isKeyword("FALSE")) {
                s.constant = wmi::WmiValue(t.isKeyword("TRUE"));
                take();
                return s;
            }
            // Tested before name(), which would refuse NULL too, but with a message that does not
            // point to IS NULL.
            if (t.isKeyword("NULL"))
                fail(QStringLiteral("NULL is only allowed after IS"));
            s.property = name("property name");
            return s;
        case Token::String: s.constant = wmi::WmiValue(t.text); break;
        case Token::Real: s.constant = wmi::WmiValue(t.real); break;
        case Token::Integer:
            // The lexer has limited a negative magnitude to 2^63. That one value does not fit a
            // qint64 before negation, so it maps straight to the minimum; 5 simply becomes -5.
            // Positive values stay signed while they fit, and only larger ones become quint64.
            if (t.negative)
                s.constant = wmi::WmiValue(t.magnitude == quint64(1) << 63 ? std::numeric_limits<qint64>::min()
                                                                          : -qint64(t.magnitude));
            else if (t.magnitude > quint64(std::numeric_limits<qint64>::max()))
                s.constant = wmi::WmiValue(t.magnitude);
            else
                s.constant = wmi::WmiValue(qint64(t.magnitude));
            break;
        default: fail(QStringLiteral("property name or constant expected"));
        }
        take();
        return s;
    }

    NodePtr predicate()
    {
        Side left = operand();
        // Bound to the token after the left operand, which decides between IS, LIKE and a
        // comparison.
        const Token &t = peek();
        if (t.isKeyword("IS")) {
            if (!left.property)
                fail(QStringLiteral("IS needs a property on its left"));
            take();
            bool negated = false;
            if (peek().isKeyword("NOT")) {
                take();
                negated = true;
            }
            expectKeyword("NULL");
            return std::make_shared<IsNullNode>(PropertyRef(*left.property), negated);
        }
        if (t.isKeyword("LIKE")) {
            if (!left.property)
                fail(QStringLiteral("LIKE needs a property on its left"));
            take();
            if (peek().kind != Token::String)
                fail(QStringLiteral("LIKE needs a string pattern"));
            return std::make_shared<LikeNode>(PropertyRef(*left.property), take().text);
        }
        if (t.kind != Token::Op)
            fail(QStringLiteral("operator expected"));
        const CompareOp op = compareOp(take().text);
        Side right = operand();
        if (left.property && right.property)
            return std::make_shared<CompareNode>(PropertyRef(*left.property), op, PropertyRef(*right.property));
        if (left.property)
            return std::make_shared<CompareNode>(PropertyRef(*left.property), op, Operand::of(right.constant));
        // CompareNode wants its property on the left, so the sides are swapped and the operator
        // with them: "5 < Size" is stored as Size > 5.
        if (right.property)
            return std::make_shared<CompareNode>(PropertyRef(*right.property), mirrored(op), Operand::of(left.constant));
        fail(QStringLiteral("a comparison needs a property"));
    }

    // Relies on the lexer's fixed set of operator spellings: once the others are ruled out, ">="
    // is the only one left.
    static CompareOp compareOp(const QString &op)
    {
        if (op == QLatin1String("="))
            return CompareOp::Eq;
        if (op == QLatin1String("<>") || op == QLatin1String("!="))
            return CompareOp::Ne;
        if (op == QLatin1String("<"))
            return CompareOp::Lt;
        if (op == QLatin1String(">"))
            return CompareOp::Gt;
        if (op == QLatin1String("<="))
            return CompareOp::Le;
        return CompareOp::Ge;
    }

    // Reads the object path and then the optional keywords, which may come in any order with no
    // separator between them, each at most once.
    AssociatorsQuery associators()
    {
        AssociatorsQuery q;
        take(); // ASSOCIATORS
        expectKeyword("OF");
        if (peek().kind != Token::Path)
            fail(QStringLiteral("{object path} expected"));
        q.objectPath = take().text;
        // The lexer trims the path, so "{ }" ends up here as well as "{}".
        if (q.objectPath.isEmpty())
            fail(QStringLiteral("empty object path"));
        if (peek().isKeyword("WHERE")) {
            take();
            // Ties a keyword to the field of q that receives its value, so one loop serves them
            // all; seen catches repeats.
            struct Slot {
                const char *keyword;
                QString *value;
                bool seen = false;
            };
            Slot keywords[] = {{"AssocClass", &q.assocClass},
                            {"ResultClass", &q.resultClass},
                            {"ResultRole", &q.resultRole},
                            {"Role", &q.role},
                            {"RequiredQualifier", &q.requiredQualifier},
                            {"RequiredAssocQualifier", &q.requiredAssocQualifier}};
            bool any = false;
            while (peek().kind != Token::End) {
                any = true;
                if (peek().isKeyword("ClassDefsOnly")) {
                    if (q.classDefsOnly)
                        fail(QStringLiteral("ClassDefsOnly given twice"));
                    take();
                    q.classDefsOnly = true;
                    continue;
                }
                Slot *slot = nullptr;
                for (Slot &s : keywords)
                    if (peek().isKeyword(s.keyword))
                        slot = &s;
                if (!slot)
                    fail(QStringLiteral("associators keyword expected"));
                if (slot->seen)
                    fail(QStringLiteral("%1 given twice").arg(QLatin1String(slot->keyword)));
                slot->seen = true;
                take();
                if (peek().kind != Token::Op || peek().text != QLatin1String("="))
                    fail(QStringLiteral("'=' expected"));
                take();
                // Any identifier will do here, even a reserved word, because the '=' before it
                // leaves no doubt that a value follows.
                if (peek().kind != Token::Ident)
                    fail(QStringLiteral("name expected"));
                *slot->value = take().text;
            }
            // The loop runs until End, so a WHERE with nothing after it is caught only by this
            // flag.
            if (!any)
                fail(QStringLiteral("associators keyword expected"));
        }
        expectEnd();
        // Checked after the loop because either keyword may come first.
        if (q.classDefsOnly && !q.resultClass.isEmpty())
            fail(QStringLiteral("ClassDefsOnly and ResultClass exclude each other"));
        return q;
    }

    QVector<Token> m_tokens;
    qsizetype m_at = 0;
};

} // namespace

// The Parser's constructor tokenises the whole text, so a malformed token anywhere is reported
// before any grammar error.
Query parse(const QString &text) { return Parser(text).run(); }

// Gathers the names in the select list and in the condition. "SELECT *" leaves the select list
// empty, so the result then holds just the condition's names and does not tell that all properties
// were asked for. An associators query gives an empty list.
QStringList referencedProperties(const Query &query)
{
    const auto *select = std::get_if<SelectQuery>(&query);
    if (!select)
        return {};
    QStringList all = select->properties;
    if (select->where)
        select->where->collectProperties(all);
    QStringList out;
    // Names that differ only in case are one property, and the first spelling is kept: "SELECT
    // size FROM X WHERE Size > 1" yields only "size".
    for (const QString &n : all)
        if (!out.contains(n, Qt::CaseInsensitive))
            out.push_back(n);
    return out;
}

// Kept apart from parse(), as it needs the class definition. Each selected name must be a property
// of the class or a system property, and the first that is neither throws InvalidQuery; the
// condition's nodes then check their own names.
void validate(const SelectQuery &query, const wmi::ObjectData &classDef)
{
    for (const QString &p : query.properties)
        if (classDef.indexOf(p) < 0 && !isSystemProperty(p))
            throw wmi::WmiError(wmi::wbem::InvalidQuery,
                                QStringLiteral("(%1 has no property %2)").arg(classDef.className, p));
    if (query.where)
        query.where->check(classDef);
}

} // namespace hostsim::wql
