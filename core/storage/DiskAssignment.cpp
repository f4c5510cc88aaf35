#include "core/storage/DiskAssignment.h"

#include "core/model/CommaText.h"
#include "core/model/NameValueList.h"

namespace diskassignment {

QString Key() { return QStringLiteral("Software\\Zendrik\\Corvana\\Pellinor"); }

QStringList Pairs(const QString &Text)
{
    QStringList pairs = splitCommaText(Text);
    // An empty item (two commas in a row, a trailing comma) names no pair.
    pairs.removeAll(QString());
    return pairs;
}

QString Text(const QStringList &Pairs)
{
    QStringList kept = Pairs;
    kept.removeAll(QString());
    // A NUL would end the text for every reader.
    for (QString &p : kept)
        p.remove(QChar(0));
    return joinCommaText(kept);
}

QString Value(const QStringList &Pairs, const QString &Name) { return namevalue::value(Pairs, Name); }

void Set(QStringList &Pairs, const QString &Name, const QString &Value) { namevalue::set(Pairs, Name, Value); }

QString RelativePath(const QString &Path)
{
    const QChar slash(QLatin1Char('\\'));
    qsizetype drive = 0;
    if (Path.size() >= 2 && Path[1] == QLatin1Char(':')) {
        drive = 2;
    } else if (Path.startsWith(QStringLiteral("\\\\"))) {
        // \\server\share: up to the backslash after the share (or the end).
        const qsizetype afterServer = Path.indexOf(slash, 2);
        if (afterServer < 0) {
            drive = Path.size();
        } else {
            const qsizetype afterShare = Path.indexOf(slash, afterServer + 1);
            drive = afterShare < 0 ? Path.size() : afterShare;
        }
    }
    qsizetype from = drive;
    while (from < Path.size() && Path[from] == slash)
        ++from;
    return Path.mid(from);
}

} // namespace diskassignment
