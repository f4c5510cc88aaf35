#pragma once
// The owned collection every model collection derives from: an ordered list of items held
// by std::shared_ptr (a thread or handler that still holds an item never touches freed
// memory), typed access by position, hash indexes beside the list for the exact key
// lookups, and the poll stamp-and-prune rule.
//
// The locking rule of every collection of the model (this one and the host collection):
// the core's model lock guards the collection and its items' fields. Only the core touches
// a collection; the GUI reads snapshots and changes fields through TCorvana. Inside the
// core a caller holds the lock around each access, a lookup together with the use of what
// it found, a walk, an insert or a removal (assigning a key field changes an index), and
// never across a host call, a sleep, a wait or a hand-off to the GUI. An item leaves its
// collection under the lock and is released after it, since releasing the last reference
// to a host joins its polling thread. This class takes no lock of its own: its callers hold
// the model lock. The host collection's members take it themselves (it is recursive, so a
// caller may hold it already) because adding a host starts its polling thread and removing
// one joins it, both outside the lock.
#include "platform/runtime/Clock.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class KeyIndex;

// The work the collections do on the calling thread, in steps: one for each item a scan,
// a renumbering or a rebuild visits, one for each hash lookup and one for each entry an
// insert or erase moves. Tests read it to see how an operation grows with the number of
// items, which no clock shows reliably on a busy machine.
struct CollectionWork {
    static quint64 Steps() { return steps(); }
    static void Add(quint64 n) { steps() += n; }

private:
    static quint64 &steps()
    {
        static thread_local quint64 s = 0;
        return s;
    }
};

// The "contains" rule of the model lookups: case-sensitive, and an empty argument or an
// empty field never matches.
inline bool textContains(const QString &field, const QString &part)
{
    return !part.isEmpty() && !field.isEmpty() && field.contains(part, Qt::CaseSensitive);
}

// An item's place in its collection. Index() is its 0-based position, -1 once it has left.
class TCollectionItem {
public:
    TCollectionItem() = default;
    TCollectionItem(const TCollectionItem &) = delete;
    TCollectionItem &operator=(const TCollectionItem &) = delete;
    virtual ~TCollectionItem() = default;

    int Index() const { return m_index; }

private:
    template <class> friend class TOwnedCollection;
    int m_index = -1;
};

// A text field that is the key of an exact lookup. It reads like a QString; assigning it
// keeps its collection's index current, so readers can set keys as plain fields.
class IndexedText {
public:
    IndexedText() = default;
    IndexedText(const QString &v) : m_value(v) {}
    IndexedText(const char *v) : m_value(QString::fromUtf8(v)) {}
    IndexedText(const IndexedText &o) : m_value(o.m_value) {}
    ~IndexedText();
    IndexedText &operator=(const IndexedText &o) { return assign(o.m_value); }
    IndexedText &operator=(const QString &v) { return assign(v); }
    IndexedText &operator=(const char *v) { return assign(QString::fromUtf8(v)); }

    operator const QString &() const { return m_value; }
    const QString &text() const { return m_value; }
    bool isEmpty() const { return m_value.isEmpty(); }
    bool contains(const QString &s) const { return m_value.contains(s, Qt::CaseSensitive); }

    friend bool operator==(const IndexedText &a, const IndexedText &b) { return a.m_value == b.m_value; }
    friend bool operator==(const IndexedText &a, const QString &b) { return a.m_value == b; }
    friend bool operator==(const QString &a, const IndexedText &b) { return a == b.m_value; }
    friend bool operator==(const IndexedText &a, const char *b) { return a.m_value == QString::fromUtf8(b); }

private:
    friend class KeyIndex;
    IndexedText &assign(const QString &v);

    QString m_value;
    KeyIndex *m_index = nullptr;
    TCollectionItem *m_item = nullptr;
};

// Items by key, each key's items kept in collection order. Items keep their relative order
// through inserts and deletes, so a bucket sorted once by Index() stays sorted. Empty keys
// are not held: an exact lookup of an empty text scans the list instead.
class KeyIndex {
public:
    KeyIndex() = default;
    KeyIndex(const KeyIndex &) = delete;
    KeyIndex &operator=(const KeyIndex &) = delete;

    void attach(IndexedText &field, TCollectionItem *item);
    void detach(IndexedText &field);
    void clearBuckets();
    void append(IndexedText &field); // field's item is last in collection order
    // First item of the key at a position >= from, or null.
    TCollectionItem *first(const QString &key, int from) const;
    // The same among the items that accept() takes.
    TCollectionItem *first(const QString &key, int from,
                           const std::function<bool(const TCollectionItem &)> &accept) const;

private:
    friend class IndexedText;
    void insertKey(const QString &key, TCollectionItem *item);
    void removeKey(const QString &key, TCollectionItem *item);

    QHash<QString, std::vector<TCollectionItem *>> m_buckets;
};

template <class Item>
class TOwnedCollection {
public:
    using ItemPtr = std::shared_ptr<Item>;
    using ItemList = std::vector<ItemPtr>;

    TOwnedCollection() = default;
    TOwnedCollection(const TOwnedCollection &) = delete;
    TOwnedCollection &operator=(const TOwnedCollection &) = delete;
    virtual ~TOwnedCollection() { releaseAll(); }

    int Count() const { return static_cast<int>(m_items.size()); }
    // The item at a position; none outside 0 .. Count() - 1.
    ItemPtr GetItem(int Index) const
    {
        return Index >= 0 && Index < Count() ? m_items[static_cast<size_t>(Index)] : ItemPtr();
    }
    ItemPtr Add() { return insertAt(Count()); }
    // A position outside 0 .. Count() is held to that range.
    ItemPtr Insert(int Index) { return insertAt(std::clamp(Index, 0, Count())); }
    // Deletes the item at a position; a position outside the collection deletes nothing.
    void Delete(int Index);
    void Clear();
    // Position of the item by identity, -1 when it is not in this collection.
    int IndexOf(const Item *AItem) const
    {
        const int i = AItem ? static_cast<const TCollectionItem *>(AItem)->Index() : -1;
        return i >= 0 && i < Count() && m_items[static_cast<size_t>(i)].get() == AItem ? i : -1;
    }
    int IndexOf(const ItemPtr &AItem) const { return IndexOf(AItem.get()); }

    typename ItemList::const_iterator begin() const { return m_items.begin(); }
    typename ItemList::const_iterator end() const { return m_items.end(); }

protected:
    // Hooks for the typed collections: what Add and Insert set on a new item, and what a
    // collection forgets when one of its items leaves it.
    virtual void ItemCreated(Item &) {}
    virtual void ItemRemoving(const ItemPtr &) {}

    // Makes a key field of every item an indexed key; called once from the constructor.
    void addKeyIndex(IndexedText Item::*field)
    {
        m_keys.push_back({field, std::make_unique<KeyIndex>()});
    }

    // Exact, case-sensitive, whole-text lookup on an indexed key from a start position.
    ItemPtr findExact(IndexedText Item::*field, const QString &key, int from = 0) const
    {
        from = std::max(from, 0);
        if (key.isEmpty())
            return findWhere([&](const Item &i) { return (i.*field).isEmpty(); }, from);
        for (const auto &k : m_keys)
            if (k.field == field) {
                TCollectionItem *hit = k.index->first(key, from);
                return hit ? m_items[static_cast<size_t>(hit->Index())] : ItemPtr();
            }
        return findWhere([&](const Item &i) { return (i.*field).text() == key; }, from);
    }
    // The same among the items that accept() takes.
    template <class Pred>
    ItemPtr findExact(IndexedText Item::*field, const QString &key, int from, Pred accept) const
    {
        from = std::max(from, 0);
        if (key.isEmpty())
            return findWhere([&](const Item &i) { return (i.*field).isEmpty() && accept(i); }, from);
        for (const auto &k : m_keys)
            if (k.field == field) {
                TCollectionItem *hit = k.index->first(key, from, [&](const TCollectionItem &c) {
                    return accept(static_cast<const Item &>(c));
                });
                return hit ? m_items[static_cast<size_t>(hit->Index())] : ItemPtr();
            }
        return findWhere([&](const Item &i) { return (i.*field).text() == key && accept(i); }, from);
    }
    // Same with a start index written back on a hit and left as it was on a miss.
    ItemPtr findExactFrom(IndexedText Item::*field, const QString &key, int &start) const
    {
        ItemPtr hit = findExact(field, key, start);
        if (hit)
            start = hit->Index();
        return hit;
    }

    // First item from a position on (a negative one counts as 0) that satisfies pred.
    template <class Pred>
    ItemPtr findWhere(Pred pred, int from = 0) const
    {
        for (size_t i = static_cast<size_t>(std::max(from, 0)); i < m_items.size(); ++i) {
            CollectionWork::Add(1);
            if (pred(static_cast<const Item &>(*m_items[i])))
                return m_items[i];
        }
        return ItemPtr();
    }
    template <class Pred>
    ItemPtr findWhereFrom(Pred pred, int &start) const
    {
        ItemPtr hit = findWhere(pred, start);
        if (hit)
            start = hit->Index();
        return hit;
    }

    // Removes every item for which doomed() holds, deciding and announcing them from the
    // last position to the first, in one pass over the list. Returns how many went.
    int removeWhere(const std::function<bool(const Item &)> &doomed);

private:
    struct Key {
        IndexedText Item::*field;
        std::unique_ptr<KeyIndex> index;
    };

    ItemPtr insertAt(int pos);
    void renumberFrom(size_t pos)
    {
        CollectionWork::Add(m_items.size() - std::min(pos, m_items.size()));
        for (size_t i = pos; i < m_items.size(); ++i)
            static_cast<TCollectionItem &>(*m_items[i]).m_index = static_cast<int>(i);
    }
    void detachKeys(Item &item)
    {
        for (auto &k : m_keys)
            k.index->detach(item.*k.field);
    }
    void releaseAll()
    {
        CollectionWork::Add(m_items.size());
        for (auto &p : m_items) {
            detachKeys(*p);
            static_cast<TCollectionItem &>(*p).m_index = -1;
        }
        m_items.clear();
        for (auto &k : m_keys)
            k.index->clearBuckets();
    }

    ItemList m_items;
    std::vector<Key> m_keys;
};

template <class Item>
typename TOwnedCollection<Item>::ItemPtr TOwnedCollection<Item>::insertAt(int pos)
{
    auto item = std::make_shared<Item>();
    const auto at = static_cast<size_t>(pos);
    CollectionWork::Add(m_items.size() - at);
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), item);
    renumberFrom(at);
    for (auto &k : m_keys)
        k.index->attach((*item).*k.field, item.get());
    ItemCreated(*item);
    return item;
}

template <class Item>
void TOwnedCollection<Item>::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    const auto at = static_cast<size_t>(Index);
    ItemPtr item = m_items[at];
    ItemRemoving(item);
    detachKeys(*item); // while its position still orders the buckets
    CollectionWork::Add(m_items.size() - at);
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(at));
    static_cast<TCollectionItem &>(*item).m_index = -1;
    renumberFrom(at);
}

template <class Item>
void TOwnedCollection<Item>::Clear()
{
    for (size_t i = m_items.size(); i-- > 0;)
        ItemRemoving(m_items[i]);
    releaseAll();
}

template <class Item>
int TOwnedCollection<Item>::removeWhere(const std::function<bool(const Item &)> &doomed)
{
    std::vector<char> gone(m_items.size(), 0);
    int removed = 0;
    CollectionWork::Add(m_items.size());
    for (size_t i = m_items.size(); i-- > 0;)
        if (doomed(static_cast<const Item &>(*m_items[i]))) {
            gone[i] = 1;
            ++removed;
            ItemRemoving(m_items[i]);
        }
    if (removed == 0)
        return 0;
    ItemList kept;
    kept.reserve(m_items.size() - static_cast<size_t>(removed));
    for (auto &k : m_keys)
        k.index->clearBuckets();
    CollectionWork::Add(m_items.size() * (1 + m_keys.size()));
    for (size_t i = 0; i < m_items.size(); ++i) {
        Item &item = *m_items[i];
        if (gone[i]) {
            for (auto &k : m_keys)
                k.index->detach(item.*k.field);
            static_cast<TCollectionItem &>(item).m_index = -1;
        } else {
            kept.push_back(std::move(m_items[i]));
        }
    }
    m_items = std::move(kept);
    renumberFrom(0);
    // Rebuilding costs one pass; removing many items one by one from large buckets would not.
    for (auto &p : m_items)
        for (auto &k : m_keys)
            k.index->append((*p).*k.field);
    return removed;
}

// The collections that a poll fills: every row seen is stamped with the poll's start time,
// and afterwards the items with an older stamp are pruned.
template <class Item, corvana::Clock::TimePoint Item::*Stamp>
class TStampedCollection : public TOwnedCollection<Item> {
public:
    // The start time of a poll, taken once before its first row.
    static corvana::Clock::TimePoint PollStart() { return corvana::Clock::instance()->steady(); }

    // Stamps an item seen by a poll that started at start. A stamp never goes back: when
    // reads overlap, the one that started first may stamp last, and the later read's prune
    // must not drop what it has just seen.
    static void StampItem(Item &item, corvana::Clock::TimePoint start)
    {
        if (item.*Stamp < start)
            item.*Stamp = start;
    }

    // Deletes, from the last position to the first, every item stamped before start (an
    // equal stamp stays). With a filter only the items it accepts are considered, so a poll
    // of one host prunes only that host's machines.
    int PruneOlderThan(corvana::Clock::TimePoint start,
                       const std::function<bool(const Item &)> &onlyThese = {})
    {
        return this->removeWhere([&](const Item &i) { return i.*Stamp < start && (!onlyThese || onlyThese(i)); });
    }
};
