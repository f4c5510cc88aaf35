/*
 * Looks up a machine's devices by key, by text or by their place in the parent tree, and cuts
 * names out of WMI path texts. Devices hold no pointers to each other: parent and child are found
 * by comparing one item's Path with the other's Parent, raw or stripped. New items pass through
 * ItemCreated, which records them in LastAdded; RefreshIt runs the host readers again and returns
 * that record. The lookups take no lock themselves.
 */
#include "core/devices/HyperVDeviceItem.h"

#include "core/Corvana.h"
#include "core/Logging.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/Waits.h"

using Item = THyperVDeviceItem;

namespace {

// The text after the first marker (a key and an opening quote) up to the next quote or the end.
QString quotedAfter(const QString &text, const QString &marker)
{
    // With the marker ,SystemName=" the text ,SystemName="SW1",Name="P1" gives SW1. A text without
    // the marker gives a null string.
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseSensitive);
    if (at < 0)
        return QString();
    const qsizetype from = at + marker.size();
    const qsizetype to = text.indexOf(QLatin1Char('"'), from);
    return to < 0 ? text.mid(from) : text.mid(from, to - from);
}

// A drive's or medium's parent matches a path when Parent is the path or its stripped text
// contains it.
bool parentMatches(const Item &i, const QString &parent)
{
    // The second test lets a caller pass part of the parent's key, with single backslashes, in
    // place of the full path.
    return i.Parent == parent || textContains(i.ParentAsStrippedString(), parent);
}

} // namespace

QString DeviceFields::ParentAsStrippedString() const
{
    QString result;
    QChar previous;
    bool havePrevious = false;
    bool pastEquals = false;
    const QChar backslash(QLatin1Char('\\'));
    // Each character is held back one step and added only when the next one arrives, which drops
    // the last character, normally the closing quote. X.InstanceID="A\\B" becomes "A\B with its
    // opening quote kept: of two backslashes in a row only the second is added.
    for (const QChar c : Parent) {
        if (!pastEquals) {
            pastEquals = c == QLatin1Char('=');
            continue;
        }
        if (havePrevious && !(previous == backslash && c == backslash))
            result += previous;
        previous = c;
        havePrevious = true;
    }
    // Empty when Parent has no equals sign, as with "NULL".
    return result;
}

QString DeviceFields::ConnectionAsSwitchName() const
{
    return quotedAfter(Connection, QStringLiteral(",SystemName=\""));
}

QString DeviceFields::ConnectionAsSwitchPortName() const
{
    // The leading comma matters: without it the marker would also match inside SystemName=".
    return quotedAfter(Connection, QStringLiteral(",Name=\""));
}

DeviceSnapshot DeviceSnapshot::Of(const THyperVDeviceItem &Item)
{
    DeviceSnapshot s;
    // Copies only the DeviceFields part of the item. The key lies outside that base and is copied
    // on its own; the poll stamp and the owner pointer stay behind.
    static_cast<DeviceFields &>(s) = Item;
    s.InstanceID = Item.InstanceID;
    return s;
}

THyperVDeviceCollection::THyperVDeviceCollection() { addKeyIndex(&Item::InstanceID); }

THyperVDeviceCollection::~THyperVDeviceCollection() = default;

void THyperVDeviceCollection::ItemCreated(Item &item)
{
    item.MyCorvana = MyCorvana;
    // The hook gets a reference, so the shared pointer is fetched by index. A later read that
    // finds the same device again creates nothing and leaves LastAdded as it is.
    LastAdded = GetItem(item.Index());
}

void THyperVDeviceCollection::ItemRemoving(const ItemPtr &item)
{
    // LastAdded shares ownership, so without this a deleted device would stay alive and RefreshIt
    // would still return it. No older item takes its place.
    if (LastAdded == item)
        LastAdded.reset();
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::ItemByInstanceID(const QString &AVMName,
                                                                           bool ExactMatch) const
{
    // Goes through the key index set up in the constructor; a partial match has to test the items'
    // texts instead.
    if (ExactMatch)
        return findExact(&Item::InstanceID, AVMName);
    return findWhere([&](const Item &i) { return textContains(i.InstanceID, AVMName); });
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::ItemByElementName(const QString &AVMName,
                                                                            bool ExactMatch) const
{
    return findWhere([&](const Item &i) {
        return ExactMatch ? i.ElementName == AVMName : textContains(i.ElementName, AVMName);
    });
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::ItemByParent(const QString &ParentID, bool ExactMatch) const
{
    return findWhere([&](const Item &i) {
        // Exact means the raw Parent text here, whereas ItemByInstanceIDAndParent compares the
        // stripped one.
        if (ExactMatch)
            return i.Parent == ParentID;
        return textContains(i.ParentAsStrippedString(), ParentID) || textContains(i.Parent, ParentID);
    });
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::ItemByInstanceIDAndParent(const QString &InstanceID,
                                                                                    const QString &ParentID,
                                                                                    bool ExactMatch) const
{
    return findWhere([&](const Item &i) {
        if (ExactMatch)
            return i.InstanceID == InstanceID && i.ParentAsStrippedString() == ParentID;
        return textContains(i.InstanceID, InstanceID) && textContains(i.ParentAsStrippedString(), ParentID);
    });
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::ItemByResourceSubType(const QString &AResourceSubType,
                                                                                int &StartFomIndex) const
{
    return findWhereFrom([&](const Item &i) { return textContains(i.ResourceSubType, AResourceSubType); },
                         StartFomIndex);
}

THyperVDeviceCollection::ItemPtr
THyperVDeviceCollection::ItemByResourceSubTypeAndparent(const QString &AResourceSubType, const QString &AParent,
                                                        int &StartFomIndex) const
{
    return findWhereFrom(
        [&](const Item &i) { return textContains(i.ResourceSubType, AResourceSubType) && parentMatches(i, AParent); },
        StartFomIndex);
}

THyperVDeviceCollection::ItemPtr
THyperVDeviceCollection::ItemByResourceSubTypeAndParentAsPath(const QString &AResourceSubType,
                                                              const QString &AParentPath, int &StartFomIndex) const
{
    return findWhereFrom(
        [&](const Item &i) {
            // Only the raw Parent is searched, so AParentPath needs its backslashes doubled
            // wherever Parent has them.
            return textContains(i.ResourceSubType, AResourceSubType) && textContains(i.Parent, AParentPath);
        },
        StartFomIndex);
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::GetChild(const Item *AParent, int &StartFomIndex,
                                                                   const QString &AResourceSubType) const
{
    if (!AParent)
        return ItemPtr();
    const QString path = AParent->Path;
    return findWhereFrom(
        [&](const Item &i) {
            return (AResourceSubType.isEmpty() || textContains(i.ResourceSubType, AResourceSubType)) &&
                   parentMatches(i, path);
        },
        StartFomIndex);
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::GetParent(const Item *AItem) const
{
    if (!AItem)
        return ItemPtr();
    const QString parent = AItem->Parent;
    const QString stripped = AItem->ParentAsStrippedString();
    // The reverse of parentMatches: the child's two texts are fixed and each candidate's Path is
    // tested against them.
    return findWhere([&](const Item &i) { return i.Path == parent || textContains(stripped, i.Path); });
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::GetNew(int &StartFomIndex) const
{
    (void)StartFomIndex;
    return LastAdded;
}

THyperVDeviceCollection::ItemPtr THyperVDeviceCollection::RefreshIt(const std::shared_ptr<TVirtualMachineItem> &AMachine,
                                                                    bool WaitForNew)
{
    if (!AMachine)
        return ItemPtr();
    std::shared_ptr<THyperVServerItem> host;
    QString name;
    TCorvana *core = AMachine->MyCorvana;
    if (!core)
        return ItemPtr();
    {
        // Host and name are copied under the lock because the reads below run without it and take
        // it themselves.
        TModelGuard guard(core->ModelLock);
        host = AMachine->Host;
        name = AMachine->Name;
    }
    if (host && host->MyCorvana)
        core = host->MyCorvana;
    const auto read = [&] {
        // What the readers report is not looked at: the result is what the collection holds.
        try {
            // The null connection makes the reader open its own, and the null thread means no
            // OnGotMachineDevices call. If another reader has claimed the collection this returns
            // at once, and LastAdded is sampled as it stands.
            core->GetVirtualMachineRecourcesInt(wmi::Services(), name, host, nullptr);
            core->GetVirtualMachineCPUInformationInt(wmi::Services(), host, name);
        } catch (const std::exception &) {
            // A failed read ends only this round; the loop below can still try again.
            corvana::LogSwallowed(lcCore(), QStringLiteral("RefreshIt of ") + name, host ? HostLabel(*host) : QString());
        }
        TModelGuard guard(core->ModelLock);
        return LastAdded;
    };
    Waits::pause(500);
    ItemPtr result = read();
    // The 15 s start after the first read and are checked only before a round, so a round begun at
    // 14.9 s still pauses 500 ms and reads to its end.
    const TPollTime deadline = SteadyNow() + corvana::Clock::Duration(15000);
    while (WaitForNew && !result && SteadyNow() < deadline) {
        Waits::pause(500);
        result = read();
    }
    return result;
}
