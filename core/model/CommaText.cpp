/*
 * Writes a list of strings as one line of comma text and reads such a line back. Joining quotes
 * just the items that splitting would cut or misread, and both sides draw the line at character
 * code 32. Splitting is one forward walk: the blank skipping, the quoted branch and the plain
 * branch all move the same position.
 */
#include "core/model/CommaText.h"

namespace {

const QChar kQuote(QLatin1Char('"'));
const QChar kComma(QLatin1Char(','));

// Code 0 is left out because splitCommaText stops at the first NUL, so its skip loops never meet
// one.
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

bool needsQuotes(const QString &item)
{
    for (const QChar c : item)
        if (c.unicode() <= 32 || c == kQuote || c == kComma)
            return true;
    return false;
}

QString quoted(const QString &item)
{
    QString out(kQuote);
    for (const QChar c : item) {
        out += c;
        if (c == kQuote)
            out += kQuote;
    }
    out += kQuote;
    return out;
}

} // namespace

QString joinCommaText(const QStringList &items)
{
    // Without this case the list would join to an empty text, which splits into no items at all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += kComma;
        out += needsQuotes(items[i]) ? quoted(items[i]) : items[i];
    }
    return out;
}

QStringList splitCommaText(const QString &text)
{
    QStringList items;
    // Like the platform, a NUL ends the text.
    const qsizetype end = [&] {
        const qsizetype nul = text.indexOf(QChar(0));
        return nul < 0 ? text.size() : nul;
    }();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < end && isBlank(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < end) {
        QString item;
        if (text[p] == kQuote) {
            // Up to the closing quote (a doubled quote stands for one), or to the end.
            ++p;
            while (p < end) {
                if (text[p] == kQuote) {
                    // Tested before the quote is taken as closing: "a""b",c gives the items a"b
                    // and c.
                    if (p + 1 < end && text[p + 1] == kQuote) {
                        item += kQuote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype from = p;
            // Stops at once on a comma, so a,,b yields an empty middle item. A quote met after the
            // first character is kept as ordinary text.
            while (p < end && text[p].unicode() > 32 && text[p] != kComma)
                ++p;
            item = text.mid(from, p - from);
        }
        items << item;
        skipBlanks();
        // The comma is optional here, because blanks alone also part items: a b gives two.
        if (p < end && text[p] == kComma) {
            if (p + 1 == end)
                items << QString(); // a trailing comma stands for an empty last item
            do
                ++p;
            while (p < end && isBlank(text[p]));
        }
    }
    return items;
}
