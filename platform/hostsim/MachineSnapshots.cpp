/*
 * Copies a machine's settings and resource list into snapshots and back, and keeps the links
 * between snapshots whole. A machine's snapshots form a flat list tied together by parent ids,
 * with currentSnapshot naming the one its settings descend from. Lookups ignore the case of ids
 * and go through findSnapshot, whose pointer reaches into that list. Applying a snapshot also
 * changes the host's network store, because an adapter names its port and the port names the
 * machine, and both sides must agree. Removal touches only the list, the parent links and
 * currentSnapshot.
 */
#include "platform/hostsim/MachineSnapshots.h"

#include "platform/hostsim/MachineModel.h"
#include "platform/runtime/Exception.h"

#include <QJsonArray>
#include <algorithm>
#include <QLocale>
#include <QSet>

namespace hostsim {

namespace {

bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool isAdapter(const VirtualResource &r)
{
    return r.kind == ResourceKind::SyntheticAdapter || r.kind == ResourceKind::EmulatedAdapter;
}

// An absent or null key gives the fallback; a negative number or any other type throws. A fraction
// is cut off, so 2048.7 gives 2048.
quint64 numberOr(const QJsonObject &o, const char *key, quint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isDouble() || v.toDouble() < 0)
        throw corvana::Exception(QStringLiteral("lab file: a snapshot's \"%1\" is not a number").arg(QLatin1String(key)));
    return quint64(v.toDouble());
}

} // namespace

MachineConfiguration configurationOf(const VirtualMachine &m)
{
    MachineConfiguration c;
    c.notes = m.notes;
    c.processors = m.processors;
    c.processorWeight = m.processorWeight;
    c.processorReservation = m.processorReservation;
    c.processorLimit = m.processorLimit;
    c.memoryMb = m.memoryMb;
    c.memoryMinMb = m.memoryMinMb;
    c.memoryMaxMb = m.memoryMaxMb;
    c.dynamicMemory = m.dynamicMemory;
    c.biosNumLock = m.biosNumLock;
    c.bootOrder = m.bootOrder;
    c.resources = m.resources;
    // A machine that is already saved counts like an active one, so applying the snapshot later
    // leaves it saved in both cases.
    c.savedState = isActive(m) || m.enabledState == 32769;
    return c;
}

MachineSnapshot *findSnapshot(VirtualMachine &m, const QString &id)
{
    // The result points into the machine's list, so adding or removing a snapshot may leave it
    // dangling.
    for (MachineSnapshot &s : m.snapshots)
        if (same(s.id, id))
            return &s;
    return nullptr;
}

const MachineSnapshot *findSnapshot(const VirtualMachine &m, const QString &id)
{
    return findSnapshot(const_cast<VirtualMachine &>(m), id);
}

std::shared_ptr<VirtualMachine> machineOfSnapshot(const Host &host, const QString &id)
{
    // Without this test an empty id would match a snapshot whose own id is empty.
    if (id.isEmpty())
        return nullptr;
    for (const auto &m : const_cast<Host &>(host).hyperV().machines)
        if (findSnapshot(*m, id))
            return m;
    return nullptr;
}

void addSnapshot(VirtualMachine &m, MachineSnapshot snapshot)
{
    // The order matters: the parent is read before currentSnapshot is overwritten, or the snapshot
    // would become its own parent, and the id is copied before the snapshot is moved away. A
    // parent set by the caller is replaced.
    snapshot.parent = m.currentSnapshot;
    m.currentSnapshot = snapshot.id;
    m.snapshots.push_back(std::move(snapshot));
}

bool applySnapshot(Host &host, VirtualMachine &m, const QString &id)
{
    const MachineSnapshot *s = findSnapshot(m, id);
    if (!s)
        return false;
    const MachineConfiguration c = s->configuration;
    NetworkStore &net = host.network();
    // Frees the ports of the present adapters while m.resources still lists them. If the
    // snapshot's adapter uses port B and the present one port A, A would otherwise go on leading
    // to this machine with no adapter behind it.
    for (const VirtualResource &r : m.resources)
        if (isAdapter(r) && !r.port.isEmpty())
            net.connectMachine(r.port, QString());
    m.notes = c.notes;
    m.processors = c.processors;
    m.processorWeight = c.processorWeight;
    m.processorReservation = c.processorReservation;
    m.processorLimit = c.processorLimit;
    m.memoryMb = c.memoryMb;
    m.memoryMinMb = c.memoryMinMb;
    m.memoryMaxMb = c.memoryMaxMb;
    m.dynamicMemory = c.dynamicMemory;
    m.biosNumLock = c.biosNumLock;
    m.bootOrder = c.bootOrder;
    // The loop below clears ports in the machine's copy only. The snapshot keeps its port names,
    // so applying it again later tries them afresh.
    m.resources = c.resources;
    // An adapter takes its port again only while the port leads nowhere else; a port that
    // has gone since leaves it connected to nothing.
    for (VirtualResource &r : m.resources) {
        if (!isAdapter(r) || r.port.isEmpty())
            continue;
        // After the release above, a port can still lead to this machine when an earlier turn of
        // this loop has just taken it; that counts as available, while a link to another machine
        // or to a host adapter does not.
        const SwitchPort *p = net.findPort(r.port);
        if (!p || (p->link != SwitchPort::Link::None &&
                   !(p->link == SwitchPort::Link::Machine && same(p->target, m.name))))
            r.port.clear();
        else
            net.connectMachine(r.port, m.name);
    }
    m.enabledState = c.savedState ? 32769 : 3;
    m.requestedState = 12;
    m.timeOfLastStateChangeUtc = corvana::Clock::instance()->wallUtc();
    // The pointer is still good because nothing above changes m.snapshots. Taking the id from it
    // keeps the stored spelling rather than the caller's.
    m.currentSnapshot = s->id;
    return true;
}

bool removeSnapshot(VirtualMachine &m, const QString &id)
{
    const MachineSnapshot *s = findSnapshot(m, id);
    if (!s)
        return false;
    // Both texts are copied because the erase below moves and destroys list elements, including
    // the one s points to.
    const QString gone = s->id;
    const QString parent = s->parent;
    // With A <- B <- C, removing B makes C descend from A. Removing A leaves B with A's own
    // parent, which is empty for a root.
    for (MachineSnapshot &child : m.snapshots)
        if (same(child.parent, gone))
            child.parent = parent;
    if (same(m.currentSnapshot, gone))
        m.currentSnapshot = parent;
    m.snapshots.erase(std::remove_if(m.snapshots.begin(), m.snapshots.end(),
                                     [&](const MachineSnapshot &x) { return same(x.id, gone); }),
                      m.snapshots.end());
    return true;
}

bool removeSnapshotTree(VirtualMachine &m, const QString &id)
{
    const MachineSnapshot *root = findSnapshot(m, id);
    if (!root)
        return false;
    const QString parent = root->parent;
    // Ids are upper-cased because the set compares exactly, while snapshot ids match without
    // regard to case.
    QSet<QString> subtree{root->id.toUpper()};
    // Passes repeat until one adds nothing, so children may stand before their parents in the
    // list. For C (parent B), B (parent A), A and root A, the first pass adds B, the second C, and
    // the third ends the loop. An id enters once, so the loop ends even if parents form a ring.
    for (bool grew = true; grew;) {
        grew = false;
        for (const MachineSnapshot &s : m.snapshots)
            if (!subtree.contains(s.id.toUpper()) && subtree.contains(s.parent.toUpper())) {
                subtree.insert(s.id.toUpper());
                grew = true;
            }
    }
    if (subtree.contains(m.currentSnapshot.toUpper()))
        m.currentSnapshot = parent;
    m.snapshots.erase(std::remove_if(m.snapshots.begin(), m.snapshots.end(),
                                     [&](const MachineSnapshot &x) { return subtree.contains(x.id.toUpper()); }),
                      m.snapshots.end());
    return true;
}

QString newSnapshotName(const VirtualMachine &m, const QDateTime &utc, int utcOffsetMinutes)
{
    // The offset is added to the UTC time and the result formatted as it stands, so the time zone
    // of the running process plays no part. 02:45:05 on 12/27 with an offset of -300 becomes
    // 9:45:05 PM on 12/26. The C locale keeps the text the same under any user locale.
    const QDateTime local = utc.toUTC().addSecs(qint64(utcOffsetMinutes) * 60);
    return m.elementName + QStringLiteral(" - (") +
           QLocale::c().toString(local, QStringLiteral("M/d/yyyy - h:mm:ss AP")) + QLatin1Char(')');
}

void loadSnapshotConfigurations(Host &host)
{
    for (const auto &m : host.hyperV().machines) {
        const QJsonArray entries = m->data.value(QLatin1String("snapshots")).toArray();
        // Entries and snapshots are paired by position, not by id, so the machine's list must
        // still be in the file's order. The shorter of the two ends the loop.
        for (int i = 0; i < m->snapshots.size() && i < entries.size(); ++i) {
            const QJsonObject e = entries.at(i).toObject();
            MachineConfiguration c = configurationOf(*m);
            // A new memory size has to fit its bounds. With dynamic memory they only widen: 512 to
            // 4096 with a size of 8192 becomes 512 to 8192. Without it both bounds equal the size.
            if (e.contains(QLatin1String("memoryMb"))) {
                c.memoryMb = numberOr(e, "memoryMb", c.memoryMb);
                c.memoryMinMb = c.dynamicMemory ? std::min(c.memoryMinMb, c.memoryMb) : c.memoryMb;
                c.memoryMaxMb = c.dynamicMemory ? std::max(c.memoryMaxMb, c.memoryMb) : c.memoryMb;
            }
            // A count of 0 is raised to 1.
            c.processors = quint16(std::max<quint64>(1, numberOr(e, "processors", c.processors)));
            const QJsonArray disks = e.value(QLatin1String("disks")).toArray();
            int next = 0;
            // Only hard disks use up a path. Disks beyond the list keep their present path, and
            // surplus paths are ignored.
            for (VirtualResource &r : c.resources)
                if (r.kind == ResourceKind::HardDisk && next < disks.size())
                    r.connection = {disks.at(next++).toString()};
            m->snapshots[i].configuration = std::move(c);
        }
    }
}

} // namespace hostsim
