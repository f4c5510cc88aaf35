/*
 * Blanks matching disks by splicing the decoded text instead of writing the XML anew, which leaves
 * the rest of the markup as it stood. BlankDisk picks the encoding, decodes, and walks the
 * elements while noting character ranges; it then replaces those ranges and parses the result
 * before encoding it. A failure returns early with Error set and Content still the input.
 */
#include "core/storage/SnapshotConfiguration.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <vector>

namespace snapshotconfig {

namespace {

struct Encoding {
    QByteArray Bom;
    QStringConverter::Encoding Kind = QStringConverter::Utf8;
};

Encoding encodingOf(const QByteArray &Content)
{
    if (Content.startsWith("\xEF\xBB\xBF"))
        return {Content.left(3), QStringConverter::Utf8};
    if (Content.startsWith("\xFF\xFE"))
        return {Content.left(2), QStringConverter::Utf16LE};
    if (Content.startsWith("\xFE\xFF"))
        return {Content.left(2), QStringConverter::Utf16BE};
    // Without a mark: UTF-16 shows as a zero byte beside the first "<".
    if (Content.size() >= 2 && Content[0] == '<' && Content[1] == '\0')
        return {{}, QStringConverter::Utf16LE};
    if (Content.size() >= 2 && Content[0] == '\0' && Content[1] == '<')
        return {{}, QStringConverter::Utf16BE};
    // An encoding named in the XML declaration is not consulted; bytes that are not valid UTF-8
    // fail the decode in BlankDisk.
    return {{}, QStringConverter::Utf8};
}

// An element's text as it stands in the file: [From, To) of the decoded text.
struct TextRange {
    qsizetype From = 0, To = 0;
};

// Where the current end tag begins (the reader stands just after it).
qsizetype endTagStart(const QString &Text, const QXmlStreamReader &Reader)
{
    return Text.lastIndexOf(QStringLiteral("</"), qsizetype(Reader.characterOffset()) - 1);
}

bool parses(const QString &Text)
{
    QXmlStreamReader r(Text);
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}

// RelativePath needs its leading backslash: "G:\VMs\d.vhd" is compared from "\VMs\d.vhd" on. An
// empty one matches nothing, so a bare "G:" is not blanked.
bool isPathOf(const QString &Path, const QString &RelativePath)
{
    const QString p = Path.trimmed();
    return p.size() >= 2 && p[0].isLetter() && p[1] == QLatin1Char(':') && !RelativePath.isEmpty() &&
           p.mid(2).compare(RelativePath, Qt::CaseInsensitive) == 0;
}

} // namespace

Edit BlankDisk(const QByteArray &Content, const QString &RelativePath)
{
    Edit edit;
    edit.Content = Content;
    const Encoding enc = encodingOf(Content);
    // Stateless makes a sequence cut off at the end of the content count as an error too.
    QStringDecoder decode(enc.Kind, QStringConverter::Flag::Stateless);
    const QString text = decode(Content.mid(enc.Bom.size()));
    if (decode.hasError()) {
        edit.Error = QStringLiteral("The file is not in the encoding it claims.");
        return edit;
    }

    // The texts to replace, in file order.
    std::vector<std::pair<TextRange, QString>> replacements;
    QXmlStreamReader r(text);
    int depth = 0;
    // A matching path element just ended at this depth; its type sibling comes next.
    int awaitingTypeAt = -1;
    int pathnameDepth = -1, typeDepth = -1;
    bool pathMatches = false;
    QString pathText;
    TextRange range;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            // Depth is back at the path's level only for its next sibling, so that very element
            // has to be the type.
            if (awaitingTypeAt == depth) {
                if (r.name().compare(QLatin1String("type"), Qt::CaseInsensitive) != 0) {
                    edit.Error = QStringLiteral("A disk's path is not followed by its type.");
                    return edit;
                }
                awaitingTypeAt = -1;
                typeDepth = depth;
                range.From = qsizetype(r.characterOffset());
            } else if (pathnameDepth < 0 && r.name().compare(QLatin1String("pathname"), Qt::CaseInsensitive) == 0) {
                pathnameDepth = depth;
                pathText.clear();
                range.From = qsizetype(r.characterOffset());
            }
        } else if (r.isCharacters() && pathnameDepth == depth) {
            // Text may come in several pieces, so it is gathered until the end tag.
            pathText += r.text();
        } else if (r.isEndElement()) {
            if (awaitingTypeAt == depth + 1) {
                // The parent ended before a type sibling came.
                edit.Error = QStringLiteral("A disk's path is not followed by its type.");
                return edit;
            }
            if (pathnameDepth == depth) {
                pathnameDepth = -1;
                pathMatches = isPathOf(pathText, RelativePath);
                if (pathMatches) {
                    // In "<pathname>G:\VMs\d.vhd</pathname>" at the start of the text, From is 10
                    // and To is 22, where "</" begins.
                    range.To = endTagStart(text, r);
                    replacements.push_back({range, QString()});
                    awaitingTypeAt = depth;
                }
            } else if (typeDepth == depth) {
                typeDepth = -1;
                range.To = endTagStart(text, r);
                replacements.push_back({range, QStringLiteral("NONE")});
                ++edit.Blanked;
            }
            --depth;
        }
    }
    if (r.hasError()) {
        edit.Error = QStringLiteral("The file is no well-formed XML: %1 (line %2).").arg(r.errorString()).arg(r.lineNumber());
        return edit;
    }
    // Reached when the matching path is the root element, which has no parent whose end would
    // raise this.
    if (awaitingTypeAt >= 0) {
        edit.Error = QStringLiteral("A disk's path is not followed by its type.");
        return edit;
    }
    // No match counts as success: Blanked is 0 and Content keeps the original bytes.
    if (replacements.empty()) {
        edit.Ok = true;
        return edit;
    }
    QString result = text;
    // Works from the back, since each replacement shifts what follows: emptying a 12-character
    // path first would leave its type's range 12 too far right.
    std::sort(replacements.begin(), replacements.end(),
              [](const auto &a, const auto &b) { return a.first.From > b.first.From; });
    for (const auto &[where, with] : replacements) {
        // A self-closing type has no end tag; endTagStart then finds an earlier one, To falls
        // before From, and the edit is refused.
        if (where.From < 0 || where.To < where.From || where.To > result.size()) {
            edit.Error = QStringLiteral("A disk's path could not be found in the file's text.");
            return edit;
        }
        result.replace(where.From, where.To - where.From, with);
    }
    if (!parses(result)) {
        edit.Error = QStringLiteral("The edited file would not be well-formed XML.");
        return edit;
    }
    QStringEncoder encode(enc.Kind, QStringConverter::Flag::Stateless);
    // The encoder writes no byte order mark without being told to, so the original one, or none,
    // is put back in front.
    edit.Content = enc.Bom + QByteArray(encode(result));
    edit.Ok = true;
    return edit;
}

} // namespace snapshotconfig
