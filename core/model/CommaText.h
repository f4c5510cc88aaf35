#pragma once
// Comma text, with the quoting rules of the platform's string lists: items joined by commas;
// an item holding a blank or control character, a comma or a double quote is written in
// double quotes with inner quotes doubled; a list of one empty item is written as "".
// Reading splits at commas and at blanks outside double quotes.
#include <QString>
#include <QStringList>

QString joinCommaText(const QStringList &items);
QStringList splitCommaText(const QString &text);
