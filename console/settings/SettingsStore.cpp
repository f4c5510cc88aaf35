/*
 * Keeps the settings as a tree of named elements, loaded from an XML file by Reload and written
 * back by Flush; reads and writes in between touch the tree alone. Paths are element names joined
 * by backslashes and walked down from the root. When the file cannot be parsed, Reload leaves an
 * empty tree and tries to copy the file to a backup; until that succeeds, m_protected makes Flush
 * refuse to overwrite it. Texts that XML cannot hold are escaped and marked with an attribute.
 */
#include "console/settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <algorithm>

namespace {

const QLatin1String kEscapedAttr("escaped");

// One hook for all stores. Flush calls it with the offset of each block before writing, and a true
// result makes that write fail.
TSettingsStore::WriteFaultHook &writeFault()
{
    static TSettingsStore::WriteFaultHook h;
    return h;
}

QString &folderOverride()
{
    static QString f;
    return f;
}

// Empty names are dropped, so a leading, doubled or trailing backslash does no harm, and an empty
// path gives an empty list, which stands for the root.
QStringList parts(const QString &Path)
{
    return Path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The character ranges XML 1.0 allows: no control characters but tab, line feed and carriage
// return, no surrogates, and neither U+FFFE nor U+FFFF.
bool holdable(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether every character of the text can stand in an XML document.
bool allHoldable(const QString &Text)
{
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        // A proper pair stands for a code point above U+FFFF, which XML can hold; a surrogate on
        // its own is refused below.
        if (c.isHighSurrogate() && i + 1 < Text.size() && Text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || !holdable(c.unicode()))
            return false;
    }
    return true;
}

QString escapeUnholdable(const QString &Text)
{
    QString out;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c.isHighSurrogate() && i + 1 < Text.size() && Text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += Text.at(++i);
        } else if (c == QLatin1Char('\\')) {
            out += QLatin1String("\\\\");
        } else if (c.isSurrogate() || !holdable(c.unicode())) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

bool unescape(const QString &Text, QString &Out)
{
    Out.clear();
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c != QLatin1Char('\\')) {
            Out += c;
            continue;
        }
        if (i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('\\')) {
            Out += c;
            ++i;
            continue;
        }
        // With the backslash at i, the four digits stand at i + 2 to i + 5, which must exist.
        // Skipping 5, with the loop's own step, lands on the character after them.
        if (i + 5 < Text.size() && Text.at(i + 1) == QLatin1Char('u')) {
            bool ok = false;
            const uint code = Text.mid(i + 2, 4).toUInt(&ok, 16);
            if (!ok)
                return false;
            Out += QChar(char16_t(code));
            i += 5;
            continue;
        }
        return false;
    }
    return true;
}

// Markup characters, and carriage returns, which a parser would otherwise turn into line feeds.
QString escapeMarkup(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    for (const QChar c : Text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

// Writes the node and, two spaces deeper, its children. The name goes out as it stands, so names
// used in paths must be valid XML names.
void writeNode(const TSettingsStore::Node &N, int Depth, QString &Out)
{
    const QString indent(Depth * 2, QLatin1Char(' '));
    Out += indent + QLatin1Char('<') + N.Name;
    // An unreadable value goes back as the file had it.
    const bool escaped = N.Unreadable || !allHoldable(N.Text);
    // A holdable text keeps its backslashes single: without the attribute, readNode does not
    // unescape it.
    const QString text = escaped && !N.Unreadable ? escapeUnholdable(N.Text) : N.Text;
    if (escaped)
        Out += QLatin1String(" escaped=\"1\"");
    if (N.Children.empty()) {
        if (text.isEmpty()) {
            Out += QLatin1String("/>\n");
            return;
        }
        Out += QLatin1Char('>') + escapeMarkup(text) + QLatin1String("</") + N.Name + QLatin1String(">\n");
        return;
    }
    Out += QLatin1Char('>');
    if (!text.isEmpty())
        Out += escapeMarkup(text);
    Out += QLatin1Char('\n');
    for (const auto &child : N.Children)
        writeNode(child, Depth + 1, Out);
    Out += indent + QLatin1String("</") + N.Name + QLatin1String(">\n");
}

// Expects the reader on the element's start tag and leaves it on the matching end tag. Each child
// is consumed whole by the recursion, so an end tag met in this loop is the node's own. False
// means the document broke off or has an error.
bool readNode(QXmlStreamReader &R, TSettingsStore::Node &N)
{
    N.Name = R.name().toString();
    const bool escaped = R.attributes().value(kEscapedAttr) == QLatin1String("1");
    QString text;
    while (!R.atEnd()) {
        switch (R.readNext()) {
        case QXmlStreamReader::StartElement: {
            TSettingsStore::Node child;
            if (!readNode(R, child))
                return false;
            N.Children.push_back(std::move(child));
            break;
        }
        case QXmlStreamReader::Characters:
            // One text may arrive in several pieces, for instance around a comment, so they are
            // joined.
            text += R.text();
            break;
        // Passing over an entity that cannot be resolved would silently lose part of a value, so
        // the whole document is refused.
        case QXmlStreamReader::EntityReference:
            R.raiseError(QStringLiteral("Unknown entity \"%1\"").arg(R.name()));
            return false;
        case QXmlStreamReader::EndElement:
            // Between child elements only the layout's white space stands.
            if (!N.Children.empty() && text.trimmed().isEmpty())
                text.clear();
            // When unescaping fails, the raw text is kept and flagged; the readers then do not
            // offer it as a value, and writeNode puts it back unchanged.
            if (escaped) {
                if (!unescape(text, N.Text)) {
                    N.Text = text;
                    N.Unreadable = true;
                }
            } else {
                N.Text = text;
            }
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

// Does not touch the file: the tree is a bare root until Reload.
TSettingsStore::TSettingsStore(QString FileName) : m_fileName(std::move(FileName))
{
    m_root.Name = RootName();
}

// The tree stays, so a Flush writes it to the new file. What was remembered about a bad file
// belonged to the old name and is dropped.
void TSettingsStore::SetFileName(const QString &FileName)
{
    m_fileName = FileName;
    m_seenBad = false;
    m_badContent.clear();
    m_protected = false;
}

// Builds the tree in a local node, so Root is unchanged on failure. Error may be null.
bool TSettingsStore::ParseXml(const QByteArray &Bytes, Node &Root, QString *Error)
{
    QXmlStreamReader r(Bytes);
    Node root;
    auto fail = [&](const QString &why) {
        if (Error)
            *Error = why;
        return false;
    };
    if (!r.readNextStartElement())
        return fail(r.hasError() ? r.errorString() : QStringLiteral("No root element"));
    if (r.name() != RootName())
        return fail(QStringLiteral("The root element is \"%1\", not \"%2\"").arg(r.name(), RootName()));
    if (!readNode(r, root))
        return fail(r.hasError() ? r.errorString() : QStringLiteral("Premature end of document"));
    // Reads on to the end, since an error behind the root element, such as stray text, shows up
    // just then.
    while (!r.atEnd())
        r.readNext();
    if (r.hasError())
        return fail(r.errorString());
    Root = std::move(root);
    return true;
}

TSettingsStore::ReloadResult TSettingsStore::Reload()
{
    ReloadResult result;
    // Emptied before the file is looked at, so a missing or bad file leaves no values of an
    // earlier load.
    m_root = Node{RootName(), {}, {}, false};
    QFile f(m_fileName);
    if (!f.exists()) {
        m_protected = false;
        result.Outcome = ReadOutcome::Missing;
        return result;
    }
    QByteArray bytes;
    bool readable = f.open(QIODevice::ReadOnly);
    if (readable) {
        bytes = f.readAll();
        // readAll returns what it got even after an error, so a partial read is recognised by the
        // file's error state.
        readable = f.error() == QFileDevice::NoError;
    }
    Node root;
    QString error;
    if (readable && ParseXml(bytes, root, &error)) {
        m_root = std::move(root);
        m_protected = false;
        m_seenBad = false;
        m_badContent.clear();
        result.Outcome = ReadOutcome::Read;
        return result;
    }
    result.Outcome = ReadOutcome::Unparsable;
    result.Error = readable ? error : f.errorString();
    // A file that cannot be read has no content to compare, so a fixed marker stands in and
    // repeated failures count as the same one. The length is given because the marker starts with
    // a zero byte, which would otherwise end it.
    const QByteArray seen = readable ? bytes : QByteArray("\0unreadable", 11);
    if (m_seenBad && seen == m_badContent) {
        // Already copied (or found uncopyable) by an earlier reload.
        result.Protected = m_protected;
        return result;
    }
    m_seenBad = true;
    m_badContent = seen;
    // Set before the copy is tried and lifted after a complete commit, so a failure at any step
    // between leaves the file protected.
    m_protected = true;
    result.FirstReport = true;
    if (readable) {
        QString backup = m_fileName + QLatin1String(".bak");
        // Takes the first free name, ".bak", then ".bak-2", ".bak-3" and so on, so earlier backups
        // are kept.
        for (int n = 2; QFileInfo::exists(backup); ++n)
            backup = m_fileName + QStringLiteral(".bak-%1").arg(n);
        QSaveFile copy(backup);
        if (copy.open(QIODevice::WriteOnly)) {
            // Restricted to the owner before the content is written.
            copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (copy.write(bytes) == bytes.size() && copy.commit()) {
                m_protected = false;
                result.NewBackup = true;
                result.BackupFileName = backup;
            }
        }
    }
    result.Protected = m_protected;
    return result;
}

// Among children of the same name the first one wins. A path without names gives the root, so
// callers that want a value test for that first. The pointer is good until the tree changes.
const TSettingsStore::Node *TSettingsStore::find(const QString &Path) const
{
    const Node *n = &m_root;
    for (const QString &p : parts(Path)) {
        const Node *next = nullptr;
        for (const auto &c : n->Children)
            if (c.Name == p) {
                next = &c;
                break;
            }
        if (!next)
            return nullptr;
        n = next;
    }
    return n;
}

// Adds whatever is missing on the way: "A\B" in an empty tree adds A, then B below it, and returns
// B. Use the reference before the tree is changed again.
TSettingsStore::Node &TSettingsStore::make(const QString &Path)
{
    Node *n = &m_root;
    for (const QString &p : parts(Path)) {
        Node *next = nullptr;
        for (auto &c : n->Children)
            if (c.Name == p) {
                next = &c;
                break;
            }
        if (!next) {
            n->Children.push_back(Node{p, {}, {}, false});
            next = &n->Children.back();
        }
        n = next;
    }
    return *n;
}

bool TSettingsStore::PathExists(const QString &Path) const
{
    return !parts(Path).isEmpty() && find(Path) != nullptr;
}

QString TSettingsStore::ReadString(const QString &Path, const QString &Default) const
{
    const Node *n = parts(Path).isEmpty() ? nullptr : find(Path);
    if (!n)
        return Default;
    // An unreadable element gives an empty string, not Default, while ReadInteger gives Default
    // for it.
    return n->Unreadable ? QString() : n->Text;
}

int TSettingsStore::ReadInteger(const QString &Path, int Default) const
{
    const Node *n = parts(Path).isEmpty() ? nullptr : find(Path);
    if (!n || n->Unreadable)
        return Default;
    bool ok = false;
    // Surrounding blanks are accepted, so " 12 " gives 12; an empty text, "12a" or a number beyond
    // int gives Default.
    const int v = n->Text.trimmed().toInt(&ok, 10);
    return ok ? v : Default;
}

// Names come in document order, with duplicates repeated. An empty path lists the root's children.
QStringList TSettingsStore::ChildNames(const QString &Path) const
{
    QStringList names;
    if (const Node *n = find(Path))
        for (const auto &c : n->Children)
            names << c.Name;
    return names;
}

bool TSettingsStore::HasChildren(const QString &Path) const
{
    const Node *n = find(Path);
    return n && !n->Children.empty();
}

// Looks through the whole subtree: one unreadable descendant is enough for false.
static bool allReadable(const TSettingsStore::Node &N)
{
    if (N.Unreadable)
        return false;
    return std::all_of(N.Children.begin(), N.Children.end(), [](const auto &c) { return allReadable(c); });
}

bool TSettingsStore::IsReadable(const QString &Path) const
{
    const Node *n = find(Path);
    return n && allReadable(*n);
}

void TSettingsStore::WriteString(const QString &Path, const QString &Value)
{
    // The root itself holds no value, so an empty path is ignored.
    if (parts(Path).isEmpty())
        return;
    make(Path).Text = Value;
}

void TSettingsStore::WriteInteger(const QString &Path, int Value)
{
    WriteString(Path, QString::number(Value));
}

// Removes the first element of that name with everything below it. Walks the path itself instead
// of calling make, which would create the missing parents of something to be deleted.
void TSettingsStore::DeletePath(const QString &Path)
{
    QStringList p = parts(Path);
    if (p.isEmpty())
        return;
    const QString last = p.takeLast();
    Node *parent = &m_root;
    for (const QString &name : p) {
        Node *next = nullptr;
        for (auto &c : parent->Children)
            if (c.Name == name) {
                next = &c;
                break;
            }
        if (!next)
            return;
        parent = next;
    }
    auto &kids = parent->Children;
    for (auto it = kids.begin(); it != kids.end(); ++it)
        if (it->Name == last) {
            // Returns at once, since erasing invalidates the iterator.
            kids.erase(it);
            return;
        }
}

// Hands out a copy, which later changes to the tree do not affect.
std::optional<TSettingsStore::Node> TSettingsStore::Subtree(const QString &Path) const
{
    const Node *n = parts(Path).isEmpty() ? nullptr : find(Path);
    if (!n)
        return std::nullopt;
    return *n;
}

void TSettingsStore::WriteSubtree(const QString &Path, const Node &Element)
{
    const QStringList p = parts(Path);
    if (p.isEmpty())
        return;
    Node &n = make(Path);
    n = Element;
    // The copied element brings its own name along, so it is renamed to fit the path: a subtree
    // taken from "A" and written to "B" must be found as "B".
    n.Name = p.last();
}

QByteArray TSettingsStore::ToXml() const
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n");
    writeNode(m_root, 0, text);
    // The byte order mark tells a parser which byte order the declared UTF-16 has.
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

// Writes through QSaveFile, so the old file stays in place until commit replaces it; a failure
// before that leaves it as it was. The reason for a false result is in m_lastError.
bool TSettingsStore::Flush()
{
    m_lastError.clear();
    if (m_protected) {
        m_lastError = QStringLiteral("\"%1\" could not be read or copied; it is not overwritten.").arg(m_fileName);
        return false;
    }
    const QFileInfo info(m_fileName);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral("."))) {
            m_lastError = QStringLiteral("The folder \"%1\" could not be made.").arg(dir.path());
            return false;
        }
        // Applies to a folder made just now; an existing one keeps its permissions.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        m_lastError = f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = ToXml();
    constexpr qint64 kBlock = 4096;
    // Goes block by block so that the hook can fail at a chosen offset: 10000 bytes are written at
    // 0, 4096 and 8192, the last block being 1808 long.
    for (qint64 at = 0; at < bytes.size(); at += kBlock) {
        const qint64 n = std::min(kBlock, bytes.size() - at);
        if ((writeFault() && writeFault()(at)) || f.write(bytes.constData() + at, n) != n) {
            // The message is taken before cancelWriting, which sets an error of its own. The
            // commit that follows then discards the temporary file and leaves the target alone.
            m_lastError = f.error() != QFileDevice::NoError ? f.errorString() : QStringLiteral("Write failed");
            f.cancelWriting();
            f.commit();
            return false;
        }
    }
    if (!f.commit()) {
        m_lastError = f.errorString();
        return false;
    }
    return true;
}

void TSettingsStore::SetWriteFaultHook(WriteFaultHook Hook)
{
    writeFault() = std::move(Hook);
}

// The folder set in code comes first, then the environment variable, then the user's data folder;
// an empty value counts as not set, so SetSettingsFolder with an empty string removes the
// override.
QString SettingsFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString env = qEnvironmentVariable("CORVANA_SETTINGS_DIR");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

void SetSettingsFolder(const QString &Folder)
{
    folderOverride() = Folder;
}

QString SettingsFileName()
{
    return QDir(SettingsFolder()).filePath(QStringLiteral("corvana-setttings.xml"));
}
