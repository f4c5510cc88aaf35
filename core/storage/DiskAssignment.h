#pragma once
// The companion service's disk assignments: one expandable-string value per assignment
// under HKEY_LOCAL_MACHINE "Software\Zendrik\Corvana\Pellinor", named by its settings UID
// (a GUID without braces), holding a comma text of Name=Value pairs:
//
//     VolumeSerial=B07C21E4,"VolumeText=Backup Drive USB Device",DeviceID=F:,
//     VMElementName=App01,VMName=2F3A4B5C-...,VirtualDiskFile=Hyper-V\Transfer.vhdx
//
// A pair holding a blank, a control character, a comma or a double quote is written in
// double quotes (inner quotes doubled); readers split by the same rule, cut each item at its
// first "=", and compare pair names without regard to case. A pair with an empty value is
// not written. The disks page writes them on a host; the automatic attach reads them from
// the local computer.
#include <QString>
#include <QStringList>

namespace diskassignment {

// The key of the assignments, below HKEY_LOCAL_MACHINE.
QString Key();

// The pairs of an assignment's text, in their order.
QStringList Pairs(const QString &Text);
// The text of the pairs: what Pairs reads back as the same pairs.
QString Text(const QStringList &Pairs);
// A pair's value (its name without regard to case); empty when there is none.
QString Value(const QStringList &Pairs, const QString &Name);
// Name := Value in the pair's own place, appended when there is none; an empty value
// removes the pair.
void Set(QStringList &Pairs, const QString &Name, const QString &Value);

// A path below its volume's root: without its drive (a letter with its colon, or the
// server and share of a network path) and without leading backslashes.
// "C:\a\b.vhd" gives "a\b.vhd", "\\srv\share\x.vhd" gives "x.vhd".
QString RelativePath(const QString &Path);

} // namespace diskassignment
