/*
 * Finds and edits name=value lines in a plain string list. Reading, testing and setting all locate
 * their line through indexOf, so they agree on which of several equal names counts.
 */
#include "core/model/NameValueList.h"

namespace namevalue {

namespace {
QString nameOf(const QString &Line)
{
    const qsizetype eq = Line.indexOf(QLatin1Char('='));
    return eq < 0 ? Line : Line.left(eq);
}
} // namespace

qsizetype indexOf(const QStringList &List, const QString &Name)
{
    // The test for "=" comes first because nameOf returns a line without one whole, which could
    // then match as a name.
    for (qsizetype i = 0; i < List.size(); ++i)
        if (List.at(i).contains(QLatin1Char('=')) && nameOf(List.at(i)).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString value(const QStringList &List, const QString &Name)
{
    const qsizetype i = indexOf(List, Name);
    // Cuts at the first "=", so path=a=b has the value a=b.
    return i < 0 ? QString() : List.at(i).mid(List.at(i).indexOf(QLatin1Char('=')) + 1);
}

bool has(const QStringList &List, const QString &Name) { return indexOf(List, Name) >= 0; }

void set(QStringList &List, const QString &Name, const QString &Value)
{
    const qsizetype i = indexOf(List, Name);
    if (Value.isEmpty()) {
        if (i >= 0)
            List.removeAt(i);
    } else if (i >= 0) {
        // The line keeps its position but takes the caller's spelling of the name.
        List[i] = Name + QLatin1Char('=') + Value;
    } else {
        List.append(Name + QLatin1Char('=') + Value);
    }
}

} // namespace namevalue
