/*
 * Compiles a LIKE pattern into a list of items and tests texts against it. The constructor reads
 * the pattern once; matches() then walks text and items together and asks matchesOne about items
 * that take a single character. Literals are folded when compiled and the text when tested, so
 * both sides must go through the same fold().
 */
#include "platform/hostsim/wql/LikePattern.h"

#include <QChar>

namespace hostsim::wql {

namespace {
// ASCII takes a short cut: 'A' is 65, plus 32 gives 97, 'a'. The rest goes through Qt one UTF-16
// unit at a time.
char16_t fold(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}
char16_t upper(char16_t c) { return QChar(c).toUpper().unicode(); }
} // namespace

LikePattern::LikePattern(const QString &pattern) : m_text(pattern)
{
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = pattern.at(i).unicode();
        Item item;
        if (c == u'%') {
            // Adjacent % signs collapse into one item: "a%%b" compiles like "a%b".
            if (!m_items.isEmpty() && m_items.back().kind == Item::AnyRun)
                continue;
            item.kind = Item::AnyRun;
        } else if (c == u'_') {
            item.kind = Item::AnyOne;
        } else if (c == u'[') {
            // A set; the first member is taken as written even when it is ']' or '^' after
            // the negation, so "[]]" and "[^^]" work. A '[' that is never closed is an
            // ordinary character: a name holding one still finds itself.
            qsizetype j = i + 1;
            Item set;
            set.kind = Item::Set;
            if (j < n && pattern.at(j) == u'^') {
                set.negated = true;
                ++j;
            }
            bool first = true;
            bool closed = false;
            while (j < n) {
                const char16_t m = pattern.at(j).unicode();
                if (m == u']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                // A '-' makes a range only with a member after it, so "[a-]" holds 'a' and '-'.
                if (j + 2 < n && pattern.at(j + 1) == u'-' && pattern.at(j + 2) != u']') {
                    set.ranges.push_back({m, pattern.at(j + 2).unicode()});
                    j += 3;
                } else {
                    set.ranges.push_back({m, m});
                    ++j;
                }
            }
            if (closed) {
                m_items.push_back(std::move(set));
                // j stands on the ']', and the loop's ++i steps past it.
                i = j;
                continue;
            }
            item.kind = Item::Char;
            item.ch = fold(c);
        } else {
            item.kind = Item::Char;
            item.ch = fold(c);
        }
        m_items.push_back(std::move(item));
    }
}

bool LikePattern::matchesOne(const Item &item, char16_t c)
{
    switch (item.kind) {
    case Item::AnyOne: return true;
    case Item::Char: return fold(c) == item.ch;
    case Item::Set: {
        const char16_t f = fold(c);
        const char16_t u = upper(c);
        bool in = false;
        for (const Range &r : item.ranges) {
            // Bounds are kept as written, so three forms are tried: 'q' falls in [A-Z] through
            // 'Q'.
            if ((c >= r.lo && c <= r.hi) || (f >= r.lo && f <= r.hi) || (u >= r.lo && u <= r.hi)) {
                in = true;
                break;
            }
        }
        return in != item.negated;
    }
    // matches() handles % itself before calling here.
    case Item::AnyRun: break;
    }
    return false;
}

bool LikePattern::matches(QStringView text) const
{
    // Greedy walk with one back-track point: every item but % takes exactly one
    // character, so retrying from the last % is enough (no exponential search).
    const qsizetype n = text.size();
    const qsizetype m = m_items.size();
    qsizetype t = 0, p = 0, runP = -1, runT = 0;
    while (t < n) {
        if (p < m && m_items[p].kind == Item::AnyRun) {
            runP = p++;
            runT = t;
        } else if (p < m && matchesOne(m_items[p], text.at(t).unicode())) {
            ++p;
            ++t;
        } else if (runP >= 0) {
            // Let the last % take one more character. For "%ab" on "aab", 'b' fails against the
            // second 'a', so the walk resumes there and succeeds.
            p = runP + 1;
            t = ++runT;
        } else {
            return false;
        }
    }
    // Trailing % may match nothing, so "abc%" accepts "abc".
    while (p < m && m_items[p].kind == Item::AnyRun)
        ++p;
    return p == m;
}

} // namespace hostsim::wql
