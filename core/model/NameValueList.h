#pragma once
// Lists of name=value lines, as the workers hand them to callers (a disk's information,
// say): a name is matched without regard to case, and a line whose name holds no "=" has
// no value.
#include <QString>
#include <QStringList>

namespace namevalue {

// The position of the first line of that name; -1 when there is none.
qsizetype indexOf(const QStringList &List, const QString &Name);
// The value of the first line of that name; empty when there is none.
QString value(const QStringList &List, const QString &Name);
// Whether a line of that name is there.
bool has(const QStringList &List, const QString &Name);
// Name := Value: the first line of that name is replaced, an empty value removes it, a new
// name is appended.
void set(QStringList &List, const QString &Name, const QString &Value);

} // namespace namevalue
