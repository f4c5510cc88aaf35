#pragma once
// A first-generation snapshot configuration file, edited as XML: each of its disks is a
// "pathname" element holding the disk's path, followed by its "type" sibling. Blanking a
// disk empties that path and makes the type "NONE"; every other byte of the file stays as
// it was (its encoding and byte order mark too).
#include <QByteArray>
#include <QString>

namespace snapshotconfig {

struct Edit {
    bool Ok = false;      // the file parsed, and so does the result
    QByteArray Content;   // the edited file (the original when nothing matched)
    int Blanked = 0;      // disks blanked
    QString Error;        // why not Ok
};

// Blanks every disk whose path is a drive ("G:") followed by RelativePath ("\VMs\disk.vhd"),
// compared without regard to case, so a volume that moved to another letter still matches.
// A matching path without a "type" sibling after it fails the edit.
Edit BlankDisk(const QByteArray &Content, const QString &RelativePath);

} // namespace snapshotconfig
