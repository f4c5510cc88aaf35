#pragma once
// A LIKE pattern, compiled once: % any run, _ one character, [abc] [a-z] [^abc] one
// character of (or not of) a set; every test ignores case.
#include <QString>
#include <QStringView>
#include <QVector>

namespace hostsim::wql {

class LikePattern {
public:
    LikePattern() = default;
    explicit LikePattern(const QString &pattern);

    bool matches(QStringView text) const;
    const QString &text() const { return m_text; }

private:
    struct Range {
        char16_t lo;
        char16_t hi;
    };
    struct Item {
        enum Kind { AnyRun, AnyOne, Char, Set } kind = Char;
        char16_t ch = 0;       // Char: case-folded
        bool negated = false;  // Set
        QVector<Range> ranges; // Set
    };
    static bool matchesOne(const Item &item, char16_t c);

    QString m_text;
    QVector<Item> m_items;
};

} // namespace hostsim::wql
