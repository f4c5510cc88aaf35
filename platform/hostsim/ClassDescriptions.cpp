/*
 * Turns class description text into the schemas that simulated hosts serve. Lexer cuts the text
 * into tokens, Parser makes ClassDecl records of them, and buildSchema resolves those for one
 * namespace and host version, merging inherited members and attaching provider hooks. Superclasses
 * must come before their subclasses, while types named by properties and parameters are checked
 * after all classes are in. The standard descriptions, bindings and schemas are built at first use
 * and then shared. A mistake in a description or binding ends in a std::logic_error, so no
 * half-built schema is handed out.
 */
#include "platform/hostsim/ClassDescriptions.h"

#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/wmi/WmiError.h"

#include <QFile>
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

// A resource of a static library must be registered by name before its first use.
static void initClassResources() { Q_INIT_RESOURCE(hostsim); }

namespace hostsim {

using wmi::CimType;
using wmi::ObjectData;
using wmi::PropertyData;
using wmi::WmiValue;

namespace {

[[noreturn]] void fail(const QString &source, int line, const QString &message)
{
    // Parse and resolve errors end here with a text such as cimv2.mof:12: '}' expected, which
    // leads straight to the place in the description.
    throw std::logic_error(QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message).toStdString());
}

// ---- the text ----

struct Token {
    // End is the default, so a token that is left untouched is the end marker. Parser relies on it
    // being the last one.
    enum Kind { End, Name, String, Number, Punct } kind = End;
    QString text;
    int line = 0;
};

class Lexer {
public:
    // Only references to the two texts are kept, so both must outlive the lexer.
    Lexer(const QString &text, const QString &source) : m_text(text), m_source(source) {}

    QVector<Token> tokens()
    {
        QVector<Token> r;
        for (;;) {
            skipSpace();
            Token t;
            // Taken after the blanks and comments are skipped, so the line is the one where the
            // token itself starts.
            t.line = m_line;
            if (m_pos >= m_text.size()) {
                r.push_back(t);
                return r;
            }
            const QChar c = m_text[m_pos];
            if (c.isLetter() || c == QLatin1Char('_')) {
                t.kind = Token::Name;
                while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('_')))
                    t.text += m_text[m_pos++];
            } else if (c.isDigit() || (c == QLatin1Char('-') && peekDigit())) {
                // A minus starts a number only when a digit follows; on its own it is an
                // unexpected character. Letters are taken along, so 12ab is one token here and is
                // refused later, when the text is converted.
                t.kind = Token::Number;
                t.text += m_text[m_pos++];
                while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('.')))
                    t.text += m_text[m_pos++];
            } else if (c == QLatin1Char('"')) {
                t.kind = Token::String;
                t.text = string();
            } else if (QStringLiteral("{}()[];,:=#").contains(c)) {
                t.kind = Token::Punct;
                t.text = c;
                ++m_pos;
            } else {
                fail(m_source, m_line, QStringLiteral("unexpected character '%1'").arg(c));
            }
            r.push_back(t);
        }
    }

private:
    bool peekDigit() const { return m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit(); }

    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('\n')) {
                ++m_line;
                ++m_pos;
            } else if (c.isSpace()) {
                ++m_pos;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("//")) {
                while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char('\n'))
                    ++m_pos;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("/*")) {
                const int end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0)
                    fail(m_source, m_line, QStringLiteral("unterminated comment"));
                // The position jumps over the whole comment, so its line breaks are counted here;
                // otherwise later errors would name too early a line.
                m_line += int(m_text.mid(m_pos, end - m_pos).count(QLatin1Char('\n')));
                m_pos = end + 2;
            } else {
                return;
            }
        }
    }

    QString string()
    {
        QString s;
        ++m_pos; // the opening quote
        while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char('"')) {
            QChar c = m_text[m_pos++];
            // A string may not run over a line break. A forgotten quote is therefore reported on
            // the line where the string began, and m_line needs no counting in here.
            if (c == QLatin1Char('\n'))
                fail(m_source, m_line, QStringLiteral("unterminated string"));
            if (c == QLatin1Char('\\')) {
                // A backslash as the very last character leaves the loop and is reported below as
                // an unterminated string.
                if (m_pos >= m_text.size())
                    break;
                const QChar e = m_text[m_pos++];
                if (e == QLatin1Char('\\') || e == QLatin1Char('"') || e == QLatin1Char('\''))
                    c = e;
                else if (e == QLatin1Char('n'))
                    c = QLatin1Char('\n');
                else if (e == QLatin1Char('t'))
                    c = QLatin1Char('\t');
                else
                    fail(m_source, m_line, QStringLiteral("unknown escape \\%1").arg(e));
            }
            s += c;
        }
        if (m_pos >= m_text.size())
            fail(m_source, m_line, QStringLiteral("unterminated string"));
        ++m_pos; // the closing quote
        return s;
    }

    const QString &m_text;
    const QString &m_source;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// A literal of a default value or a qualifier.
struct Literal {
    enum Kind { String, Number, Boolean, Null, Array } kind = Null;
    QString text;
    bool boolean = false;
    QVector<Literal> elements;
    int line = 0;
};

struct Qualifier {
    QString name;
    // No value is not the same as NULL: a bare [Key] counts as TRUE in boolean(), while
    // [Key(NULL)] is an error there.
    std::optional<Literal> value; // Name(value) or Name{a, b}
    int line = 0;
};

class Parser {
public:
    Parser(QVector<Token> tokens, QString source, std::optional<NamespaceKind> kind)
        : m_tokens(std::move(tokens)), m_source(std::move(source)), m_givenKind(kind), m_kind(kind)
    {
    }

    QVector<ClassDecl> parse()
    {
        QVector<ClassDecl> r;
        while (peek().kind != Token::End) {
            if (isPunct("#")) {
                pragma();
                continue;
            }
            const QVector<Qualifier> q = qualifiers();
            r.push_back(classDecl(q));
        }
        return r;
    }

private:
    // Looking past the end gives the last token again. The lexer closes its list with End, so
    // there is at least one token and callers can look ahead without a bounds check.
    const Token &peek(int ahead = 0) const { return m_tokens[std::min<qsizetype>(m_pos + ahead, m_tokens.size() - 1)]; }
    const Token &next()
    {
        const Token &t = peek();
        // The position stays on End, so a loop that reads on at the end of the text keeps seeing
        // End. The reference returned stays valid because m_tokens does not change during parsing.
        if (m_pos < m_tokens.size() - 1)
            ++m_pos;
        return t;
    }
    bool isPunct(const char *p, int ahead = 0) const
    {
        return peek(ahead).kind == Token::Punct && peek(ahead).text == QLatin1String(p);
    }
    bool isName(const char *n, int ahead = 0) const
    {
        return peek(ahead).kind == Token::Name && peek(ahead).text.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    }
    [[noreturn]] void error(const QString &message, int line = 0) const
    {
        // A line of 0 stands for the current token; callers that have already read past the
        // culprit pass the line they noted.
        fail(m_source, line ? line : peek().line, message);
    }
    void expect(const char *p)
    {
        if (!isPunct(p))
            error(QStringLiteral("'%1' expected%2").arg(QLatin1String(p), found()));
        next();
    }
    QString found() const
    {
        return peek().kind == Token::End ? QStringLiteral(" at the end") : QStringLiteral(" before '%1'").arg(peek().text);
    }
    QString name(const char *what)
    {
        if (peek().kind != Token::Name)
            error(QStringLiteral("%1 expected%2").arg(QLatin1String(what), found()));
        return next().text;
    }

    void pragma()
    {
        next(); // '#'
        const int line = peek().line;
        if (!isName("pragma") || !isName("namespace", 1))
            error(QStringLiteral("only #pragma namespace(\"...\") is known"));
        next();
        next();
        expect("(");
        if (peek().kind != Token::String)
            error(QStringLiteral("namespace name expected"));
        const QString ns = next().text;
        expect(")");
        if (m_givenKind)
            error(QStringLiteral("the namespace is given; this text may not name one"), line);
        m_kind = namespaceKind(ns);
        if (!m_kind)
            error(QStringLiteral("unknown namespace %1").arg(ns), line);
    }

    Literal literal()
    {
        Literal l;
        l.line = peek().line;
        if (isPunct("{")) {
            next();
            l.kind = Literal::Array;
            // An empty list {} is accepted, and so is a comma before the closing brace, since the
            // loop tests for the brace again after each comma. Lists inside lists pass here and
            // are refused by value() and codes().
            while (!isPunct("}")) {
                l.elements.push_back(literal());
                if (!isPunct("}"))
                    expect(",");
            }
            next();
        } else if (peek().kind == Token::String) {
            l.kind = Literal::String;
            l.text = next().text;
        } else if (peek().kind == Token::Number) {
            l.kind = Literal::Number;
            l.text = next().text;
        } else if (isName("TRUE") || isName("FALSE")) {
            l.kind = Literal::Boolean;
            // The word must be looked at before next() moves on.
            l.boolean = isName("TRUE");
            next();
        } else if (isName("NULL")) {
            l.kind = Literal::Null;
            next();
        } else {
            error(QStringLiteral("value expected%1").arg(found()));
        }
        return l;
    }

    QVector<Qualifier> qualifiers()
    {
        QVector<Qualifier> r;
        if (!isPunct("["))
            return r;
        next();
        // At least one qualifier is needed: [] fails because name() finds no name.
        for (;;) {
            Qualifier q;
            q.line = peek().line;
            q.name = name("qualifier");
            if (isPunct("(")) {
                next();
                q.value = literal();
                expect(")");
            } else if (isPunct("{")) {
                // The brace is left in place, because literal() needs it to recognise the list.
                q.value = literal();
            }
            r.push_back(q);
            if (isPunct("]"))
                break;
            expect(",");
        }
        next();
        return r;
    }

    // The type of a property or parameter: a CIM type, Class REF, or a class name (an
    // embedded object of that class).
    void type(CimType &t, QString &cls)
    {
        const int line = peek().line;
        // The name is read before its meaning is known, since only the following word REF tells a
        // reference from an embedded object. For a built-in type cls stays empty, which checkTypes
        // takes as nothing to look up.
        const QString n = name("type");
        if (isName("REF")) {
            next();
            t = CimType::Reference;
            cls = n;
            return;
        }
        const auto builtin = wmi::cimTypeFromName(n);
        if (builtin && *builtin != CimType::Reference) {
            t = *builtin;
            return;
        }
        if (builtin)
            error(QStringLiteral("a reference is written Class REF"), line);
        t = CimType::Object;
        cls = n; // checked once every class is known
    }

    OsVersion version(const Qualifier &q) const
    {
        if (!q.value || q.value->kind != Literal::String)
            error(QStringLiteral("Since takes a version such as \"6.1\""), q.line);
        const OsVersion v = OsVersion::parse(q.value->text);
        if (v.major == 0)
            error(QStringLiteral("Since takes a version such as \"6.1\""), q.line);
        return v;
    }

    static bool flag(const Qualifier &q, const char *name)
    {
        return q.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    }

    bool boolean(const Qualifier &q) const
    {
        // A qualifier without a value switches its flag on, so [Abstract] and [Abstract(TRUE)] are
        // the same.
        if (!q.value)
            return true;
        if (q.value->kind != Literal::Boolean)
            error(QStringLiteral("%1 takes TRUE or FALSE").arg(q.name), q.line);
        return q.value->boolean;
    }

    [[noreturn]] void unknownQualifier(const Qualifier &q, const char *where) const
    {
        error(QStringLiteral("unknown qualifier %1 on %2").arg(q.name, QLatin1String(where)), q.line);
    }

    ClassDecl classDecl(const QVector<Qualifier> &qs)
    {
        ClassDecl c;
        // The qualifiers have been read by parse() already, so this is the line of the word class,
        // which later errors about the class refer to.
        c.line = peek().line;
        c.source = m_source;
        if (!isName("class"))
            error(QStringLiteral("class expected%1").arg(found()));
        next();
        if (!m_kind)
            error(QStringLiteral("no #pragma namespace before the first class"));
        c.kind = *m_kind;
        c.name = name("class name");
        // A qualifier that is not known is an error, so a misspelt Singleton cannot quietly leave
        // the class an ordinary one.
        for (const Qualifier &q : qs) {
            if (flag(q, "Abstract"))
                c.isAbstract = boolean(q);
            else if (flag(q, "Association"))
                c.isAssociation = boolean(q);
            else if (flag(q, "Singleton"))
                c.isSingleton = boolean(q);
            else if (flag(q, "Since"))
                c.since = version(q);
            else
                unknownQualifier(q, "a class");
        }
        if (isPunct(":")) {
            next();
            c.superclass = name("superclass");
        }
        expect("{");
        while (!isPunct("}")) {
            // Tested here so that a missing brace is reported with the name of its class rather
            // than as a missing type.
            if (peek().kind == Token::End)
                error(QStringLiteral("'}' expected at the end of %1").arg(c.name));
            feature(c);
        }
        next();
        expect(";");
        return c;
    }

    void feature(ClassDecl &c)
    {
        const QVector<Qualifier> qs = qualifiers();
        const int line = peek().line;
        CimType t = CimType::String;
        QString cls;
        type(t, cls);
        const QString n = name("property or method name");
        // Properties and methods both begin with qualifiers, a type and a name; only the
        // parenthesis tells them apart. That is why the qualifiers are kept and judged afterwards,
        // by the rules of the one or the other.
        if (isPunct("(")) {
            method(c, qs, t, cls, n, line);
            return;
        }
        PropertyDecl p;
        p.name = n;
        p.type = t;
        p.className = cls;
        p.line = line;
        for (const Qualifier &q : qs) {
            if (flag(q, "Key"))
                p.key = boolean(q);
            else if (flag(q, "CIM_Key")) // a key of the CIM class that this one is not keyed by
                p.key = false;
            else if (flag(q, "Since"))
                p.since = version(q);
            else
                unknownQualifier(q, "a property");
        }
        if (isPunct("[")) {
            next();
            expect("]");
            p.isArray = true;
        }
        if (isPunct("=")) {
            next();
            // Read after the brackets, because the default has to match the type and also whether
            // the property is a list.
            p.value = value(literal(), p.type, p.isArray, p.name);
        }
        expect(";");
        // Since plays no part in this test, so one class cannot declare a property twice for
        // different host versions.
        for (const PropertyDecl &other : c.properties)
            if (other.name.compare(p.name, Qt::CaseInsensitive) == 0)
                error(QStringLiteral("%1.%2 is declared twice").arg(c.name, p.name), line);
        c.properties.push_back(p);
    }

    void method(ClassDecl &c, const QVector<Qualifier> &qs, CimType returnType, const QString &returnClass,
                const QString &n, int line)
    {
        // A reference or an object leaves a class name behind, so the first test refuses those and
        // the second refuses texts, reals and the other types that are not integers.
        if (!returnClass.isEmpty() || !wmi::isInteger(returnType))
            error(QStringLiteral("%1 must return an integer type").arg(n), line);
        MethodDecl m;
        m.name = n;
        m.returnType = returnType;
        m.line = line;
        for (const Qualifier &q : qs) {
            if (flag(q, "ValueMap"))
                m.returnCodes = codes(q);
            else if (flag(q, "InvalidParameterCode"))
                m.invalidParameterCode = code(q);
            else if (flag(q, "Since"))
                m.since = version(q);
            else
                unknownQualifier(q, "a method");
        }
        expect("(");
        while (!isPunct(")")) {
            m.params.push_back(param(m));
            if (!isPunct(")"))
                expect(",");
        }
        next();
        expect(";");
        for (const MethodDecl &other : c.methods)
            if (other.name.compare(m.name, Qt::CaseInsensitive) == 0)
                error(QStringLiteral("%1.%2 is declared twice").arg(c.name, m.name), line);
        c.methods.push_back(m);
    }

    // Reads one parameter up to, but not including, the comma or parenthesis behind it. The
    // method's earlier parameters are passed in to find duplicates.
    ParamDecl param(const MethodDecl &m)
    {
        const QVector<Qualifier> qs = qualifiers();
        ParamDecl p;
        p.line = peek().line;
        type(p.type, p.className);
        p.name = name("parameter name");
        if (isPunct("[")) {
            next();
            expect("]");
            p.isArray = true;
        }
        for (const Qualifier &q : qs) {
            if (flag(q, "In"))
                p.in = boolean(q);
            else if (flag(q, "Out"))
                p.out = boolean(q);
            else if (flag(q, "EmbeddedInstance")) {
                if (!q.value || q.value->kind != Literal::String)
                    error(QStringLiteral("EmbeddedInstance takes a class name"), q.line);
                p.embeddedClass = q.value->text;
            } else
                unknownQualifier(q, "a parameter");
        }
        // methodOf sorts parameters by these two flags, so one with neither would vanish from the
        // method. Both together are allowed.
        if (!p.in && !p.out)
            error(QStringLiteral("%1 of %2 is neither In nor Out").arg(p.name, m.name), p.line);
        if (!p.embeddedClass.isEmpty() && (p.type != CimType::String || !p.in))
            error(QStringLiteral("an embedded instance is an In string: %1").arg(p.name), p.line);
        // methodOf puts ReturnValue into the out-parameters itself, and a declared one would give
        // that object two properties of the same name.
        if (p.name.compare(QLatin1String("ReturnValue"), Qt::CaseInsensitive) == 0)
            error(QStringLiteral("ReturnValue is the method's own"), p.line);
        for (const ParamDecl &other : m.params)
            if (other.name.compare(p.name, Qt::CaseInsensitive) == 0)
                error(QStringLiteral("parameter %1 of %2 is declared twice").arg(p.name, m.name), p.line);
        return p;
    }

    quint32 number(const QString &text, int line) const
    {
        bool ok = false;
        // Decimal only. A sign of minus, a fraction, an empty text or anything above 4294967295
        // fails.
        const quint32 v = text.toUInt(&ok);
        if (!ok)
            error(QStringLiteral("%1 is not a return code").arg(text), line);
        return v;
    }

    quint32 code(const Qualifier &q) const
    {
        // Both InvalidParameterCode(5) and InvalidParameterCode("5") are accepted, as a number
        // token keeps its text.
        if (!q.value || (q.value->kind != Literal::Number && q.value->kind != Literal::String))
            error(QStringLiteral("%1 takes a number").arg(q.name), q.line);
        return number(q.value->text, q.line);
    }

    // "0", "4096", "32768..32778"
    QVector<QPair<quint32, quint32>> codes(const Qualifier &q) const
    {
        if (!q.value || q.value->kind != Literal::Array || q.value->elements.isEmpty())
            error(QStringLiteral("ValueMap takes a list such as {\"0\", \"32768..32778\"}"), q.line);
        QVector<QPair<quint32, quint32>> r;
        for (const Literal &e : q.value->elements) {
            if (e.kind != Literal::String)
                error(QStringLiteral("ValueMap's entries are texts"), e.line);
            // "4096" gives one part and the pair 4096, 4096; "32768..32778" gives two parts and
            // the pair 32768, 32778, both ends included. "5.." has an empty second part, which
            // number() refuses.
            const QStringList range = e.text.split(QStringLiteral(".."));
            if (range.size() > 2)
                error(QStringLiteral("%1 is not a return code").arg(e.text), e.line);
            const quint32 low = number(range.front(), e.line);
            const quint32 high = range.size() == 2 ? number(range.back(), e.line) : low;
            if (high < low)
                error(QStringLiteral("%1 is an empty range").arg(e.text), e.line);
            r.push_back({low, high});
        }
        return r;
    }

    // A default value in the property's type.
    WmiValue value(const Literal &l, CimType t, bool isArray, const QString &prop) const
    {
        // Comes before the other tests, so NULL is a valid default for lists, references and
        // objects too. The null still carries the declared type.
        if (l.kind == Literal::Null)
            return WmiValue::null(t, isArray);
        // Both directions fail: one value for a list, and a list for a single value. The second
        // also stops a list inside a list, as elements are read with isArray false.
        if (isArray != (l.kind == Literal::Array))
            error(QStringLiteral("%1 takes %2").arg(prop, isArray ? QStringLiteral("a list {...}") : QStringLiteral("one value")), l.line);
        if (t == CimType::Reference || t == CimType::Object)
            error(QStringLiteral("%1 takes no default").arg(prop), l.line);
        // A conversion that throws WmiError and a number that cannot be read both end at the error
        // below, which names the property and the type it should have had.
        try {
            if (isArray) {
                QVector<WmiValue> e;
                for (const Literal &x : l.elements)
                    e << value(x, t, false, prop);
                return WmiValue::array(t, e);
            }
            switch (l.kind) {
            case Literal::String:
                // Texts and date-times keep the literal as written; for other types the text is
                // converted, so a quoted number can serve as the default of an integer.
                return t == CimType::String || t == CimType::DateTime ? WmiValue::text(t, l.text)
                                                                      : WmiValue(l.text).coercedTo(t, false);
            case Literal::Boolean:
                return WmiValue(l.boolean).coercedTo(t, false);
            case Literal::Number: {
                bool ok = false;
                // The narrowest reading that fits is tried first, to keep integers exact.
                // 18446744073709551615 is too large for qint64 and is read as quint64; 1.5 fails
                // both and becomes a double.
                if (const qint64 i = l.text.toLongLong(&ok); ok)
                    return WmiValue(i).coercedTo(t, false);
                if (const quint64 u = l.text.toULongLong(&ok); ok)
                    return WmiValue(u).coercedTo(t, false);
                if (const double d = l.text.toDouble(&ok); ok)
                    return WmiValue(d).coercedTo(t, false);
                break;
            }
            default:
                break;
            }
        } catch (const wmi::WmiError &) {
        }
        error(QStringLiteral("the default of %1 is not a %2").arg(prop, wmi::cimTypeName(t)), l.line);
    }

    QVector<Token> m_tokens;
    qsizetype m_pos = 0;
    QString m_source;
    std::optional<NamespaceKind> m_givenKind;
    std::optional<NamespaceKind> m_kind;
};

// ---- resolving ----

bool hasReached(const OsVersion &version, const OsVersion &since)
{
    // Only major and minor count. A Since of 6.1 is reached by 6.1 and 6.2 but not by 6.0.
    return version.atLeast(since.major, since.minor);
}

// Higher than the Since values in use, so a schema built for it holds the classes and members of
// all host versions up to there.
const OsVersion kEveryVersion{99, 0, 0};

// Builds a class's property from its declaration and, when it redeclares one, from the
// superclass's property. inherited is null for a new property.
PropertyData propertyOf(const PropertyDecl &d, const PropertyData *inherited)
{
    PropertyData p;
    p.name = d.name;
    p.type = d.type;
    p.isArray = d.isArray;
    // The key has three states: a declared TRUE or FALSE wins, and an unset one takes over what
    // the superclass says, or false without one.
    p.isKey = d.key.value_or(inherited && inherited->isKey);
    // The property's own default comes first, and a written NULL counts as one, so it can clear an
    // inherited value. An inherited default is taken over only while type and list form are
    // unchanged; otherwise it would not fit the new declaration.
    if (d.value)
        p.value = *d.value;
    else if (inherited && inherited->type == d.type && inherited->isArray == d.isArray)
        p.value = inherited->value;
    else
        p.value = WmiValue::null(d.type, d.isArray);
    return p;
}

ParamDef paramOf(const ParamDecl &d)
{
    ParamDef p;
    p.name = d.name;
    p.type = d.type;
    p.isArray = d.isArray;
    // Only the fact that an instance is embedded is passed on here; the class name itself is
    // checked by checkTypes.
    p.embedded = !d.embeddedClass.isEmpty();
    if (d.type == CimType::Reference)
        p.refClass = d.className;
    return p;
}

std::shared_ptr<const ObjectData> paramsObject(const QVector<ParamDef> &params)
{
    // A method without in-parameters has no parameter object at all. The out side has at least
    // ReturnValue, so it gets one.
    if (params.isEmpty())
        return nullptr;
    auto o = std::make_shared<ObjectData>();
    // The class name WMI gives to the objects that carry a method's parameters.
    o->className = QStringLiteral("__PARAMETERS");
    o->isClass = true;
    for (const ParamDef &p : params) {
        PropertyData d;
        d.name = p.name;
        d.type = p.type;
        d.isArray = p.isArray;
        d.value = WmiValue::null(p.type, p.isArray);
        o->properties.push_back(d);
    }
    return o;
}

MethodDef methodOf(const ClassDecl &c, const MethodDecl &d)
{
    MethodDef m;
    m.name = d.name;
    m.declaredBy = c.name;
    m.returnCodes = d.returnCodes;
    // ReturnValue is placed first and handled like any other out-parameter from here on.
    m.out.push_back({QStringLiteral("ReturnValue"), d.returnType, false, false, {}});
    // A parameter that is both In and Out goes into both lists, so it shows up in both parameter
    // objects.
    for (const ParamDecl &p : d.params) {
        if (p.in)
            m.in.push_back(paramOf(p));
        if (p.out)
            m.out.push_back(paramOf(p));
    }
    // Without the qualifier, the default of MethodDef stays, and the check below applies to that
    // code as well.
    if (d.invalidParameterCode)
        m.invalidParameterCode = *d.invalidParameterCode;
    // A method that takes an embedded instance can refuse it, so the code it would use must be one
    // its ValueMap allows. Checked while the schema is built, so a wrong description shows before
    // a call is made.
    const bool embeds = std::any_of(d.params.begin(), d.params.end(), [](const ParamDecl &p) { return !p.embeddedClass.isEmpty(); });
    if (embeds && !m.mayReturn(m.invalidParameterCode))
        fail(c.source, d.line, QStringLiteral("%1 refuses a malformed instance with %2, which its ValueMap does not list")
                                   .arg(d.name)
                                   .arg(m.invalidParameterCode));
    return m;
}

std::shared_ptr<ClassDef> classOf(const Schema &schema, const ClassDecl &c)
{
    const ClassDef *super = nullptr;
    // The superclass is looked up among the classes already added, so it must stand earlier in the
    // declarations. One that stands later is reported as unknown.
    if (!c.superclass.isEmpty() && !(super = schema.find(c.superclass)))
        fail(c.source, c.line, QStringLiteral("unknown superclass %1 of %2").arg(c.superclass, c.name));
    const OsVersion &version = schema.version();

    auto def = std::make_shared<ClassDef>();
    def->name = c.name;
    def->isAbstract = c.isAbstract;
    QVector<PropertyData> props;
    if (super) {
        def->superclass = super->name;
        // Nearest ancestor first: for C derived from B and B from A, this gives B, A.
        def->derivation = QStringList{super->name} + super->derivation;
        def->isAssociation = super->isAssociation;
        def->isSingleton = super->isSingleton;
        def->refClasses = super->refClasses;
        // Inherited members are copied, so the changes below leave the superclass as it is. They
        // were already filtered by version when the superclass was built.
        def->methods = super->methods;
        props = super->object->properties;
    }
    // These two flags can be added by a subclass but not taken back. Being abstract is not
    // inherited, so a concrete class can derive from an abstract one.
    def->isAssociation = def->isAssociation || c.isAssociation;
    def->isSingleton = def->isSingleton || c.isSingleton;
    for (const PropertyDecl &p : c.properties) {
        // A redeclaration that the host's version has not reached is passed over, and the
        // inherited property stays in force.
        if (!hasReached(version, p.since))
            continue;
        auto it = std::find_if(props.begin(), props.end(),
                               [&](const PropertyData &q) { return q.name.compare(p.name, Qt::CaseInsensitive) == 0; });
        // A redeclared property replaces the inherited one. propertyOf returns a new object, so
        // the old key and default are read before they are overwritten.
        if (it != props.end())
            *it = propertyOf(p, &*it);
        else
            props.push_back(propertyOf(p, nullptr));
        if (p.type == CimType::Reference)
            def->refClasses.insert(p.name.toLower(), p.className);
    }
    // Inherited and own properties are sorted together by name, so their order does not depend on
    // which class declared them.
    std::stable_sort(props.begin(), props.end(), [](const PropertyData &a, const PropertyData &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    for (const MethodDecl &d : c.methods) {
        if (!hasReached(version, d.since))
            continue;
        MethodDef m = methodOf(c, d);
        auto it = std::find_if(def->methods.begin(), def->methods.end(),
                               [&](const MethodDef &q) { return q.name.compare(m.name, Qt::CaseInsensitive) == 0; });
        // An override replaces the inherited method as a whole, with its return codes and
        // parameters, and keeps its place in the list. declaredBy then names this class.
        if (it != def->methods.end())
            *it = m;
        else
            def->methods.push_back(m);
    }

    // The same class once more, in the form of a WMI class object with default values and method
    // signatures. Subclasses start from its property list.
    auto obj = std::make_shared<ObjectData>();
    obj->className = def->name;
    obj->derivation = def->derivation;
    obj->nameSpace = schema.nameSpace();
    obj->isClass = true;
    obj->properties = props;
    auto methods = std::make_shared<wmi::MethodList>();
    for (const MethodDef &m : def->methods)
        methods->push_back({m.name, paramsObject(m.in), paramsObject(m.out)});
    obj->methods = methods;
    def->object = obj;
    return def;
}

// Every class a reference, an embedded object or an embedded instance names is there.
void checkTypes(const Schema &schema, const ClassDecl &c)
{
    // An empty name means that the member needs no class, as with built-in types.
    auto known = [&](const QString &cls, int line) {
        if (!cls.isEmpty() && !schema.find(cls))
            fail(c.source, line, QStringLiteral("unknown type %1 in %2").arg(cls, c.name));
    };
    // Members the host's version has not reached are left out, because the classes they name may
    // not be there either.
    for (const PropertyDecl &p : c.properties)
        if (hasReached(schema.version(), p.since))
            known(p.className, p.line);
    for (const MethodDecl &m : c.methods) {
        if (!hasReached(schema.version(), m.since))
            continue;
        for (const ParamDecl &p : m.params) {
            known(p.className, p.line);
            known(p.embeddedClass, p.line);
        }
    }
}

const ClassDecl *declOf(const QVector<ClassDecl> &decls, NamespaceKind kind, const QString &name)
{
    for (const ClassDecl &d : decls)
        if (d.kind == kind && d.name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

QString readResource(const QString &path)
{
    // Must come before the file is opened, or the resource path may not be found.
    initClassResources();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::logic_error("missing class description " + path.toStdString());
    return QString::fromUtf8(f.readAll());
}

} // namespace

QVector<ClassDecl> parseClassDescriptions(const QString &text, const QString &source, std::optional<NamespaceKind> kind)
{
    // The lexer is a temporary that refers to text and source. It is done once tokens() returns,
    // and Parser works on its own copies.
    return Parser(Lexer(text, source).tokens(), source, kind).parse();
}

std::shared_ptr<const Schema> buildSchema(NamespaceKind kind, const OsVersion &version, const QVector<ClassDecl> &decls,
                                          const QVector<const Bindings *> &bindings)
{
    auto schema = std::make_shared<Schema>(kind, version);
    // Goes through the declarations in their order, since classOf needs each superclass in the
    // schema already.
    for (const ClassDecl &c : decls) {
        if (c.kind != kind || !hasReached(version, c.since))
            continue;
        if (schema->find(c.name))
            fail(c.source, c.line, QStringLiteral("duplicate class %1").arg(c.name));
        if (!c.superclass.isEmpty()) {
            const ClassDecl *super = declOf(decls, kind, c.superclass);
            // A class from 6.0 whose superclass comes with 6.2 would have no parent on a 6.1 host.
            // Comparing the two Since values reports this on newer hosts as well, where both
            // classes exist. A superclass that is not declared at all is left to classOf.
            if (super && !hasReached(c.since, super->since))
                fail(c.source, c.line, QStringLiteral("%1 is there before its superclass %2").arg(c.name, c.superclass));
        }
        auto def = classOf(*schema, c);
        for (const Bindings *b : bindings) {
            if (auto hooks = b->find(c.name)) {
                // Two binding sets may not both supply hooks for a class, as the later one would
                // silently replace the earlier.
                if (def->provider)
                    fail(c.source, c.line, QStringLiteral("%1 is bound twice").arg(c.name));
                def->provider = hooks;
            }
        }
        // A class without hooks gets a plain Provider, so provider is set for every class in the
        // schema.
        if (!def->provider)
            def->provider = std::make_shared<Provider>();
        schema->add(def);
    }
    // A second pass, because a property or parameter may name a class that is declared further
    // down or refers back to this one.
    for (const ClassDecl &c : decls)
        if (c.kind == kind && hasReached(version, c.since))
            checkTypes(*schema, c);
    return schema;
}

void checkBindings(const QVector<ClassDecl> &decls, const Bindings &bindings)
{
    // Against every namespace as its newest hosts have it, hooks aside.
    std::map<int, std::shared_ptr<const Schema>> schemas;
    // One schema for each namespace that occurs in the declarations. No bindings are passed, since
    // only the class and method names are compared here.
    for (const ClassDecl &c : decls)
        if (!schemas.count(int(c.kind)))
            schemas[int(c.kind)] = buildSchema(c.kind, kEveryVersion, decls, {});
    for (const auto &hooks : bindings.all()) {
        bool described = false;
        // Starts with the names of all hooked methods and strikes out those found in any
        // namespace. A class described in two namespaces may thus have a hook that only one of
        // them declares; a name left at the end has no method to serve.
        QStringList methods = hooks->methodNames();
        for (const auto &[kind, schema] : schemas) {
            const ClassDef *cls = schema->find(hooks->className());
            if (!cls)
                continue;
            described = true;
            methods.erase(std::remove_if(methods.begin(), methods.end(), [&](const QString &m) { return cls->method(m); }),
                          methods.end());
        }
        if (!described)
            throw std::logic_error(
                QStringLiteral("hooks are bound to %1, which no class description has").arg(hooks->className()).toStdString());
        if (!methods.isEmpty())
            throw std::logic_error(QStringLiteral("a hook is bound to %1.%2, which its class description does not have")
                                       .arg(hooks->className(), methods.front())
                                       .toStdString());
    }
}

const QVector<ClassDecl> &standardDescriptions()
{
    // Parsed at the first call, and the language lets only one thread do it while others wait. If
    // parsing throws, the static stays unset and the next call tries again.
    static const QVector<ClassDecl> decls = [] {
        QVector<ClassDecl> r;
        for (const char *file : {"cimv2.mof", "virtualization.mof", "virtualization_v2.mof"}) {
            const QString name = QString::fromLatin1(file);
            r += parseClassDescriptions(readResource(QStringLiteral(":/hostsim/classes/") + name), name);
        }
        return r;
    }();
    return decls;
}

const Bindings &standardBindings()
{
    static const Bindings bindings = [] {
        Bindings b;
        bindStandardClasses(b);
        // Checked before the bindings are handed out, so a hook with a misspelt class or method
        // name stops the first use instead of never being called.
        checkBindings(standardDescriptions(), b);
        return b;
    }();
    return bindings;
}

std::shared_ptr<const Schema> standardSchema(NamespaceKind kind, const OsVersion &version)
{
    static std::mutex mutex;
    static std::map<std::tuple<int, int, int>, std::shared_ptr<const Schema>> schemas;
    const Bindings &bindings = standardBindings();
    std::lock_guard lock(mutex);
    // The third version number is not part of the key, so hosts that differ only in it share one
    // schema. For a new key the map creates an empty pointer.
    auto &s = schemas[std::make_tuple(int(kind), version.major, version.minor)];
    // Built while the lock is held, so two threads asking for the same schema get one object. If
    // building throws, the entry stays empty and the next call builds again.
    if (!s)
        s = buildSchema(kind, version, standardDescriptions(), {&bindings});
    return s;
}

} // namespace hostsim
