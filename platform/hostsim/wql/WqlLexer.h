#pragma once
// The tokeniser of the WQL engine.
#include <QString>
#include <QVector>

namespace hostsim::wql {

struct Token {
    enum Kind {
        Ident,   // a name or a keyword (keywords are told apart by the parser)
        String,  // text: the value with its escapes resolved
        Integer, // negative, magnitude
        Real,    // real
        Path,    // text: what stands between { and }, trimmed
        Op,      // text: = <> != < > <= >=
        LParen,
        RParen,
        Comma,
        Star,
        End,
    };
    Kind kind = End;
    QString text;
    bool negative = false;
    quint64 magnitude = 0;
    double real = 0;
    qsizetype pos = 0; // offset in the query text

    bool isKeyword(const char *word) const
    {
        return kind == Ident && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
};

// Throws wmi::WmiError(wbem::InvalidQuery) for a character that starts no token, an
// unterminated string or path, an unknown escape or a number out of range.
QVector<Token> tokenise(const QString &text);

} // namespace hostsim::wql
