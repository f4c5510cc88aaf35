/*
 * Keeps hash buckets of raw item pointers in step with the text fields that serve as keys.
 * Assigning or destroying an attached field updates its index, and lookups search a bucket by
 * position. Each bucket is ordered by Index(), so an item's position must be right before its
 * field is attached.
 */
#include "core/model/OwnedCollection.h"

namespace {
bool byPosition(const TCollectionItem *a, const TCollectionItem *b) { return a->Index() < b->Index(); }
}

IndexedText::~IndexedText()
{
    if (m_index)
        m_index->detach(*this);
}

IndexedText &IndexedText::assign(const QString &v)
{
    if (v == m_value)
        return *this;
    if (m_index) {
        // The old key goes while m_value still holds it, since that text names the bucket. An
        // empty text has no bucket, so its half of the move is skipped.
        if (!m_value.isEmpty())
            m_index->removeKey(m_value, m_item);
        if (!v.isEmpty())
            m_index->insertKey(v, m_item);
    }
    m_value = v;
    return *this;
}

void KeyIndex::attach(IndexedText &field, TCollectionItem *item)
{
    field.m_index = this;
    field.m_item = item;
    if (!field.m_value.isEmpty())
        insertKey(field.m_value, item);
}

void KeyIndex::detach(IndexedText &field)
{
    // A field that belongs to another index, or to none, is left alone, so detaching twice does no
    // harm.
    if (field.m_index != this)
        return;
    if (!field.m_value.isEmpty())
        removeKey(field.m_value, field.m_item);
    field.m_index = nullptr;
    field.m_item = nullptr;
}

void KeyIndex::clearBuckets() { m_buckets.clear(); }

// Skips the search that insertKey makes, so it suits a rebuild: buckets cleared first, then fields
// added in list order. It relies on m_item being set by an earlier attach.
void KeyIndex::append(IndexedText &field)
{
    field.m_index = this;
    if (!field.m_value.isEmpty())
        m_buckets[field.m_value].push_back(field.m_item);
}

TCollectionItem *KeyIndex::first(const QString &key, int from) const
{
    CollectionWork::Add(1);
    const auto it = m_buckets.constFind(key);
    if (it == m_buckets.constEnd())
        return nullptr;
    const auto &bucket = *it;
    // Binary search by position: with items at 2, 5 and 9 and from 3, it lands on 5.
    const auto pos = std::lower_bound(bucket.begin(), bucket.end(), from,
                                      [](const TCollectionItem *i, int f) { return i->Index() < f; });
    return pos == bucket.end() ? nullptr : *pos;
}

TCollectionItem *KeyIndex::first(const QString &key, int from,
                                 const std::function<bool(const TCollectionItem &)> &accept) const
{
    CollectionWork::Add(1);
    const auto it = m_buckets.constFind(key);
    if (it == m_buckets.constEnd())
        return nullptr;
    const auto &bucket = *it;
    auto pos = std::lower_bound(bucket.begin(), bucket.end(), from,
                                [](const TCollectionItem *i, int f) { return i->Index() < f; });
    // Walks on in collection order, so the first accepted item is also the one with the lowest
    // position.
    for (; pos != bucket.end(); ++pos) {
        CollectionWork::Add(1);
        if (accept(**pos))
            return *pos;
    }
    return nullptr;
}

void KeyIndex::insertKey(const QString &key, TCollectionItem *item)
{
    CollectionWork::Add(1);
    auto &bucket = m_buckets[key];
    const auto pos = std::upper_bound(bucket.begin(), bucket.end(), item, byPosition);
    CollectionWork::Add(quint64(bucket.end() - pos));
    bucket.insert(pos, item);
}

void KeyIndex::removeKey(const QString &key, TCollectionItem *item)
{
    CollectionWork::Add(1);
    const auto it = m_buckets.find(key);
    if (it == m_buckets.end())
        return;
    auto &bucket = *it;
    auto pos = std::lower_bound(bucket.begin(), bucket.end(), item, byPosition);
    if (pos != bucket.end() && *pos == item) {
        CollectionWork::Add(quint64(bucket.end() - pos));
        bucket.erase(pos);
    } else {
        // The position search did not land on this item, so the whole bucket is scanned to leave
        // no pointer to it behind.
        CollectionWork::Add(quint64(bucket.size()));
        bucket.erase(std::remove(bucket.begin(), bucket.end(), item), bucket.end());
    }
    if (bucket.empty())
        m_buckets.erase(it);
}
