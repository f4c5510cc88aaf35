/*
 * Turns query text into a flat list of tokens in one pass from left to right. The main loop skips
 * white space, chooses the kind of token by the next character, and hands strings, numbers, object
 * paths and operators to helpers that move the shared offset past what they read. The list closes
 * with an End token, so the parser can look at the current token without testing for the end. Text
 * that forms no token throws InvalidQuery with an offset.
 */
#include "platform/hostsim/wql/WqlLexer.h"

#include "platform/wmi/WmiError.h"

#include <cmath>
#include <limits>

namespace hostsim::wql {

namespace {

[[noreturn]] void fail(const QString &what, qsizetype pos)
{
    throw wmi::WmiError(wmi::wbem::InvalidQuery, QStringLiteral("(%1 at offset %2)").arg(what).arg(pos));
}

// These tests cover ASCII alone, unlike QChar's own: an accented letter or a non-Latin digit
// starts no token, and the digit arithmetic in number() relies on getting '0' to '9'.
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isIdentStart(QChar c) { return isAsciiLetter(c) || c == u'_'; }
bool isIdentPart(QChar c) { return isIdentStart(c) || isDigit(c); }

class Lexer {
public:
    explicit Lexer(const QString &text) : s(text) {}

    QVector<Token> run()
    {
        QVector<Token> out;
        for (;;) {
            while (i < s.size() && s.at(i).isSpace())
                ++i;
            Token t;
            // Taken after the white space, so that an error points at the token itself; for End it
            // is the length of the text.
            t.pos = i;
            if (i >= s.size()) {
                out.push_back(t);
                return out;
            }
            const QChar c = s.at(i);
            if (isIdentStart(c)) {
                const qsizetype b = i;
                while (i < s.size() && isIdentPart(s.at(i)))
                    ++i;
                t.kind = Token::Ident;
                t.text = s.mid(b, i - b);
            } else if (c == u'"' || c == u'\'') {
                t.kind = Token::String;
                t.text = quoted(c);
            } else if (isDigit(c) || startsNumber()) {
                number(t);
            } else if (c == u'{') {
                t.kind = Token::Path;
                t.text = path();
            } else if (c == u'(') {
                t.kind = Token::LParen;
                ++i;
            } else if (c == u')') {
                t.kind = Token::RParen;
                ++i;
            } else if (c == u',') {
                t.kind = Token::Comma;
                ++i;
            } else if (c == u'*') {
                t.kind = Token::Star;
                ++i;
            } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
                t.kind = Token::Op;
                t.text = op();
            } else {
                fail(QStringLiteral("unexpected character '%1'").arg(c), i);
            }
            out.push_back(std::move(t));
        }
    }

private:
    // Gives a null character past the end, which matches none of the characters tested for, so the
    // helpers can look ahead without checking the length.
    QChar at(qsizetype k) const { return k < s.size() ? s.at(k) : QChar(); }

    // A sign or a point only starts a number when digits follow: "-5", "+.5", ".5".
    bool startsNumber() const
    {
        qsizetype k = i;
        if (at(k) == u'-' || at(k) == u'+')
            ++k;
        if (at(k) == u'.')
            ++k;
        return k > i && isDigit(at(k));
    }

    QString quoted(QChar quote)
    {
        const qsizetype start = i++;
        QString v;
        while (i < s.size()) {
            const QChar c = s.at(i++);
            if (c == quote)
                return v;
            if (c == u'\\') {
                // Only a backslash or a quote may follow: the platform refuses any other
                // escape, so an unescaped path such as "C:\Windows" is an invalid query.
                const QChar e = at(i);
                if (e != u'\\' && e != u'"' && e != u'\'')
                    fail(QStringLiteral("invalid escape in a string"), i - 1);
                v += e;
                ++i;
            } else {
                v += c;
            }
        }
        fail(QStringLiteral("unterminated string"), start);
    }

    void number(Token &t)
    {
        const qsizetype b = i;
        if (at(i) == u'-' || at(i) == u'+')
            ++i;
        while (isDigit(at(i)))
            ++i;
        bool isReal = false;
        if (at(i) == u'.') {
            isReal = true;
            ++i;
            while (isDigit(at(i)))
                ++i;
        }
        // An exponent counts only when a digit follows it or its sign. In "1e" the e is left over,
        // and the check below refuses the number.
        if ((at(i) == u'e' || at(i) == u'E') &&
            (isDigit(at(i + 1)) || ((at(i + 1) == u'-' || at(i + 1) == u'+') && isDigit(at(i + 2))))) {
            isReal = true;
            i += 2;
            while (isDigit(at(i)))
                ++i;
        }
        // Refuses text glued to a number, such as "12ab" or "1.2.3", which would otherwise split
        // into two tokens.
        if (isIdentPart(at(i)) || at(i) == u'.')
            fail(QStringLiteral("malformed number"), b);
        const QString text = s.mid(b, i - b);
        if (isReal) {
            bool ok = false;
            t.kind = Token::Real;
            t.real = text.toDouble(&ok); // C locale
            if (!ok || !std::isfinite(t.real))
                fail(QStringLiteral("number out of range"), b);
            return;
        }
        t.kind = Token::Integer;
        qsizetype k = 0;
        if (text.at(0) == u'-' || text.at(0) == u'+') {
            t.negative = text.at(0) == u'-';
            k = 1;
        }
        quint64 v = 0;
        for (; k < text.size(); ++k) {
            const quint64 d = quint64(text.at(k).unicode() - u'0');
            // Tested before multiplying, as unsigned arithmetic would wrap silently. With v =
            // 1844674407370955161, the digit 5 gives a limit of the same value and passes; the
            // digit 6 gives a limit one lower and fails.
            if (v > (std::numeric_limits<quint64>::max() - d) / 10)
                fail(QStringLiteral("number out of range"), b);
            v = v * 10 + d;
        }
        // A negative number may reach 2^63, one more than the largest qint64, because that is the
        // magnitude of the smallest qint64.
        if (t.negative && v > quint64(std::numeric_limits<qint64>::max()) + 1)
            fail(QStringLiteral("number out of range"), b);
        // "-0" becomes plain 0, so zero has a single representation.
        if (v == 0)
            t.negative = false;
        t.magnitude = v;
    }

    // What stands between the braces is an object path: it holds quoted key values with
    // escapes (and may hold braces inside them), so scan to the matching brace outside quotes.
    QString path()
    {
        const qsizetype start = i++;
        int depth = 1;
        QChar quote;
        while (i < s.size()) {
            const QChar c = s.at(i++);
            if (!quote.isNull()) {
                // Steps over the escaped character, so that an escaped quote does not end the
                // quoted value. The escapes themselves stay in the path text.
                if (c == u'\\')
                    ++i;
                else if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}' && --depth == 0) {
                // i already stands past the closing brace, so the length leaves out both braces:
                // for "{ab}" at offset 0, i is 4 and mid(1, 2) gives "ab".
                return s.mid(start + 1, i - start - 2).trimmed();
            }
        }
        fail(QStringLiteral("unterminated object path"), start);
    }

    QString op()
    {
        const QChar c = s.at(i);
        const QChar n = at(i + 1);
        // The two-character operators are tried first, or "<=" would come out as "<" and "=".
        if ((c == u'<' && (n == u'=' || n == u'>')) || (c == u'>' && n == u'=') || (c == u'!' && n == u'=')) {
            i += 2;
            return QString(c) + n;
        }
        if (c == u'!')
            fail(QStringLiteral("unexpected character '!'"), i);
        ++i;
        return QString(c);
    }

    // Held by reference: the text must outlive the Lexer, as it does in tokenise().
    const QString &s;
    qsizetype i = 0;
};

} // namespace

QVector<Token> tokenise(const QString &text) { return Lexer(text).run(); }

} // namespace hostsim::wql
