#pragma once
// A virtual hard disk's information as the image management service hands it over: an
// embedded instance in CIM-XML text, read into name=value lines.
#include <QString>
#include <QStringList>

namespace vhdinfo {

// Each PROPERTY of the instance with a VALUE becomes the line Name=value in List (the value
// trimmed, as its text stands, "&amp;" read as "&"; namevalue::set, so a line of that name
// is replaced and an empty value removes it). A property without a value gives no line.
// Text that is no instance (the "NULL" of a failed call) gives none; malformed text ends the
// reading where it stops, keeping the lines read before.
void addProperties(const QString &InstanceText, QStringList &List);

// Whether the information says the disk is no longer in use: an "InUse" line whose value
// is FALSE, name and value compared without regard to case (the instance writes booleans
// as "false"). No such line (the disk was not found) is not "not in use".
bool notInUse(const QStringList &Info);

} // namespace vhdinfo
