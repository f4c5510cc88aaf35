/*
 * Writes and removes the files of machine snapshots in the host's file store: a configuration
 * listing the hard disks, under the machine's data root, and a stub in the registration folder.
 * Both are named after the snapshot's id, which is how removal finds them again. The per-snapshot
 * functions take no lock themselves; writeSnapshotFiles holds the host's mutex around its whole
 * walk.
 */
#include "platform/hostsim/SnapshotFiles.h"

#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/Host.h"
#include "platform/hostsim/MachineResources.h"

namespace hostsim {

namespace {
const QString kRegistrations = QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V\\Snapshots");

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('\\')) ? folder + name : folder + QLatin1Char('\\') + name;
}

QString quoted(const char *text) { return QLatin1Char('"') + QLatin1String(text) + QLatin1Char('"'); }
} // namespace

QByteArray snapshotConfigurationText(const VirtualMachine &m, const MachineSnapshot &s)
{
    const QString string = QStringLiteral(" type=") + quoted("string");
    QString x = QStringLiteral("<?xml version=") + quoted("1.0") + QStringLiteral(" encoding=") + quoted("UTF-8") +
                QStringLiteral("?>\n<configuration>\n  <properties>\n");
    // Escaped because a name such as R&D would otherwise make the document malformed.
    x += QStringLiteral("    <name") + string + QLatin1Char('>') + s.elementName.toHtmlEscaped() +
         QStringLiteral("</name>\n");
    x += QStringLiteral("    <global_id") + string + QLatin1Char('>') + m.name.toHtmlEscaped() +
         QStringLiteral("</global_id>\n  </properties>\n");
    int n = 0;
    for (const VirtualResource &r : s.configuration.resources) {
        if (r.kind != ResourceKind::HardDisk)
            continue;
        // Only hard disks are counted, so a hard disk, another resource and a second hard disk
        // give disk0 and disk1 without a gap.
        const QString tag = QStringLiteral("disk%1").arg(n++);
        // value(0) gives an empty string for a disk without a connection, so its element is still
        // written, with an empty path.
        const QString path = r.connection.value(0);
        x += QStringLiteral("  <") + tag + QStringLiteral(">\n");
        x += QStringLiteral("    <pathname") + string + QLatin1Char('>') + path.toHtmlEscaped() +
             QStringLiteral("</pathname>\n");
        x += QStringLiteral("    <type") + string + QLatin1Char('>') +
             (path.endsWith(QLatin1String(".vhdx"), Qt::CaseInsensitive) ? QStringLiteral("VHDX") : QStringLiteral("VHD")) +
             QStringLiteral("</type>\n");
        x += QStringLiteral("  </") + tag + QStringLiteral(">\n");
    }
    x += QStringLiteral("</configuration>\n");
    return x.toUtf8();
}

void writeSnapshotFilesOf(Host &host, const VirtualMachine &m, const MachineSnapshot &s)
{
    FileStore &files = host.files();
    const QString folder = joined(m.externalDataRoot, QStringLiteral("Snapshots"));
    files.makeFolder(folder);
    const QString file = joined(folder, s.id + QStringLiteral(".xml"));
    // A configuration that could not be stored gets no registration either.
    if (files.writeContent(file, snapshotConfigurationText(m, s)) != FileStore::Result::Done)
        return;
    // A machine in the default data root keeps its snapshots where they are registered.
    const QString registration = joined(kRegistrations, s.id + QStringLiteral(".xml"));
    files.makeFolder(kRegistrations);
    // Without this test the stub would overwrite the configuration just written.
    if (FileStore::keyOf(registration) != FileStore::keyOf(file))
        files.writeContent(registration, QByteArrayLiteral("<?xml version=\"1.0\"?>\n<registration/>\n"));
}

void removeSnapshotFilesOf(Host &host, const VirtualMachine &m, const QString &id)
{
    FileStore &files = host.files();
    // When both paths name the same file, the second lookup finds nothing once the first pass has
    // removed it. A folder of that name is left alone.
    for (const QString &file : {joined(joined(m.externalDataRoot, QStringLiteral("Snapshots")), id + QStringLiteral(".xml")),
                                joined(kRegistrations, id + QStringLiteral(".xml"))})
        if (const StoredFile *f = files.find(file); f && !f->folder)
            files.remove(file);
}

void writeSnapshotFiles(Host &host)
{
    std::lock_guard lock(host.mutex());
    for (const auto &m : host.hyperV().machines)
        for (const MachineSnapshot &s : m->snapshots)
            writeSnapshotFilesOf(host, *m, s);
}

} // namespace hostsim
