/*
 * Turns object path text into its parts and back, and compares two paths. parse reads from left to
 * right (server and namespace, class name, then keys) and throws InvalidObjectPath at the first
 * piece that does not fit. relPath and path write the text again, with keyText and quote giving
 * each key value the form parse reads back. A key with an empty name stands for the short form
 * Class=value, which holds just one key.
 */
#include "platform/wmi/ObjectPath.h"

#include "platform/wmi/WmiError.h"


namespace wmi {

namespace {
[[noreturn]] void bad(const QString &text) { throw WmiError(wbem::InvalidObjectPath, text); }

// The reverse of the unescaping in parse: C:\a becomes "C:\\a". Without it a quote inside the
// value would end the value early.
QString quote(const QString &s)
{
    QString r;
    r.reserve(s.size() + 2);
    r += QLatin1Char('"');
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            r += QLatin1Char('\\');
        r += c;
    }
    r += QLatin1Char('"');
    return r;
}

// Booleans and integers are written bare and other types quoted, so parse reads the string "5"
// back as a string and a bare 5 as an integer.
QString keyText(const WmiValue &v)
{
    if (v.isNull())
        return QStringLiteral("NULL");
    switch (v.type()) {
    case CimType::Boolean: return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CimType::SInt8: case CimType::SInt16: case CimType::SInt32: case CimType::SInt64:
    case CimType::UInt8: case CimType::UInt16: case CimType::UInt32: case CimType::UInt64:
        return v.toString();
    default: return quote(v.toString());
    }
}
} // namespace

ObjectPath ObjectPath::parse(const QString &text)
{
    ObjectPath p;
    QString rest = text.trimmed();
    if (rest.isEmpty())
        bad(text);
    if (rest.startsWith(QLatin1String("\\\\")) || rest.startsWith(QLatin1String("//"))) {
        // \\server\namespace:... The server's name ends at the next separator, whatever it
        // holds (a quote, say), and the namespace at the first ':' after it.
        qsizetype sep = 2;
        while (sep < rest.size() && rest[sep] != QLatin1Char('\\') && rest[sep] != QLatin1Char('/'))
            ++sep;
        // The search starts after the server's name, so a colon inside that name is not taken for
        // the end of the namespace. In \\HOST\root/x:Cls, sep is 6, the server is HOST and the
        // namespace becomes root\x.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'), sep);
        if (sep == 2 || colon < 0)
            bad(text);
        p.server = rest.mid(2, sep - 2);
        p.nameSpace = rest.mid(sep + 1, colon - sep - 1).replace(QLatin1Char('/'), QLatin1Char('\\'));
        // A quote here means the colon found lies inside a key value, as in
        // \\HOST\Cls.Name="C:\\x", so the text has no namespace part.
        if (p.nameSpace.isEmpty() || p.nameSpace.contains(QLatin1Char('"')))
            bad(text);
        rest = rest.mid(colon + 1);
    } else {
        // Namespace part: up to the first ':' that precedes any quote.
        const qsizetype quotePos = rest.indexOf(QLatin1Char('"'));
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        // In Cls.Name="C:\\x" the quote is at 9 and the colon at 11, so the drive's colon does not
        // split the text and the whole of it is read as class and keys.
        if (colon >= 0 && (quotePos < 0 || colon < quotePos)) {
            p.nameSpace = rest.left(colon).replace(QLatin1Char('/'), QLatin1Char('\\'));
            rest = rest.mid(colon + 1);
            if (p.nameSpace.isEmpty())
                bad(text);
        }
    }
    // Class name: letters, digits and '_'.
    int i = 0;
    while (i < rest.size() && (rest[i].isLetterOrNumber() || rest[i] == QLatin1Char('_')))
        ++i;
    if (i == 0)
        bad(text);
    p.className = rest.left(i);
    if (i == rest.size())
        return p;
    // Must come before the general '=' case, which would read @ as a bare key value and reject it.
    if (rest.mid(i) == QLatin1String("=@")) {
        p.singleton = true;
        return p;
    }
    const QChar sep = rest[i];
    if (sep != QLatin1Char('.') && sep != QLatin1Char('='))
        bad(text);
    bool unnamed = sep == QLatin1Char('=');
    ++i;
    while (true) {
        QString name;
        if (!unnamed) {
            int s = i;
            while (i < rest.size() && (rest[i].isLetterOrNumber() || rest[i] == QLatin1Char('_')))
                ++i;
            name = rest.mid(s, i - s);
            if (name.isEmpty() || i >= rest.size() || rest[i] != QLatin1Char('='))
                bad(text);
            ++i;
        }
        if (i >= rest.size())
            bad(text);
        WmiValue value;
        if (rest[i] == QLatin1Char('"')) {
            ++i;
            QString v;
            bool closed = false;
            while (i < rest.size()) {
                QChar c = rest[i++];
                // The character after a backslash is taken as it is, so \" does not close the
                // value. A backslash at the very end of the text is kept as a character, and the
                // missing quote then raises the error.
                if (c == QLatin1Char('\\') && i < rest.size()) {
                    v += rest[i++];
                } else if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    v += c;
                }
            }
            if (!closed)
                bad(text);
            value = WmiValue(v);
        } else {
            int s = i;
            while (i < rest.size() && rest[i] != QLatin1Char(','))
                ++i;
            QString tok = rest.mid(s, i - s).trimmed();
            bool ok = false;
            if (tok.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
                value = WmiValue(true);
            else if (tok.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
                value = WmiValue(false);
            else if (qint64 n = tok.toLongLong(&ok); ok)
                value = WmiValue(n);
            else if (quint64 u = tok.toULongLong(&ok); ok)
                value = WmiValue(u);
            else
                bad(text);
        }
        p.keys.push_back({name, value});
        if (i == rest.size())
            break;
        // Another key may follow only a named one. After the comma the loop needs a name again, so
        // a trailing comma is rejected.
        if (rest[i] != QLatin1Char(',') || unnamed)
            bad(text);
        ++i;
    }
    return p;
}

QString ObjectPath::relPath() const
{
    QString r = className;
    if (singleton)
        return r + QStringLiteral("=@");
    if (keys.size() == 1 && keys.front().first.isEmpty())
        return r + QLatin1Char('=') + keyText(keys.front().second);
    for (int i = 0; i < keys.size(); ++i) {
        r += i == 0 ? QLatin1Char('.') : QLatin1Char(',');
        r += keys[i].first + QLatin1Char('=') + keyText(keys[i].second);
    }
    return r;
}

QString ObjectPath::path() const
{
    // A server without a namespace is left out of the text, while a namespace without a server is
    // still written, as root\x:Cls.
    if (nameSpace.isEmpty())
        return relPath();
    QString prefix = server.isEmpty() ? QString() : QStringLiteral("\\\\") + server + QLatin1Char('\\');
    return prefix + nameSpace + QLatin1Char(':') + relPath();
}

WmiValue ObjectPath::key(const QString &name) const
{
    for (const auto &k : keys)
        if (k.first.compare(name, Qt::CaseInsensitive) == 0)
            return k.second;
    return {};
}

// Server and namespace take no part, so equal keys on two hosts compare as the same object. Keys
// are matched by name, so their order does not matter.
bool ObjectPath::sameObject(const ObjectPath &o) const
{
    if (className.compare(o.className, Qt::CaseInsensitive) != 0 || singleton != o.singleton ||
        keys.size() != o.keys.size())
        return false;
    for (const auto &k : keys) {
        WmiValue other = o.key(k.first);
        // A name missing from the other path is accepted only when both have one key and the
        // other's is unnamed: Cls.Name="a" matches an other path of Cls="a".
        if (other.isNull() && !(keys.size() == 1 && o.keys.front().first.isEmpty()))
            return false;
        if (other.isNull())
            other = o.keys.front().second;
        // Comparing as text lets integers of different widths match, since parse gives 64-bit
        // values whatever the property's declared type.
        if (k.second.toString().compare(other.toString(), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// The path is passed in unescaped, because relPath does the escaping: C:\a.txt gives
// Name="C:\\a.txt". A path escaped beforehand would have its backslashes doubled twice.
QString fileObjectPath(const QString &className, const QString &path)
{
    ObjectPath p;
    p.className = className;
    p.keys.push_back({QStringLiteral("Name"), WmiValue(path)});
    return p.relPath();
}

} // namespace wmi
