#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>

namespace data::dicom::cache {

// Values by key, each put with its size in bytes. While the total is over the budget the
// value used longest ago goes first; putting a value (new or again) or get() marks it
// most recently used. Not thread-safe: the owning cache holds its own lock around it.
// A total that would fall below zero after a removal or eviction is held at zero.
template <typename Key, typename Value>
class SizeBoundedLruStore {
public:
    explicit SizeBoundedLruStore(qint64 maxBytes) : budget(maxBytes) {}

    // A hit is marked most recently used.
    const Value* get(const Key& key)
    {
        const auto it = entries.constFind(key);
        if (it == entries.constEnd()) return nullptr;
        touch(key);
        return &it->value;
    }

    // Recency is left as it is.
    const Value* peek(const Key& key) const
    {
        const auto it = entries.constFind(key);
        return it == entries.constEnd() ? nullptr : &it->value;
    }

    // For changes in place that keep the value's size; recency is left as it is.
    Value* peekMutable(const Key& key)
    {
        const auto it = entries.find(key);
        return it == entries.end() ? nullptr : &it->value;
    }

    // Evicts afterwards, so a value larger than the budget does not stay.
    void put(const Key& key, const Value& value, qint64 bytes)
    {
        auto it = entries.find(key);
        if (it == entries.end()) {
            entries.insert(key, Entry{value, bytes});
            order.append(key);
        } else {
            total -= it->bytes;
            *it = Entry{value, bytes};
            touch(key);
        }
        total += bytes;
        evictIfNecessary();
    }

    void remove(const Key& key)
    {
        removeOne(key);
        clampTotal();
    }

    template <typename Keys>
    void removeAll(const Keys& keys)
    {
        for (const Key& key : keys) removeOne(key);
        clampTotal();
    }

    void clear()
    {
        entries.clear();
        order.clear();
        total = 0;
    }

    void setMaxBytes(qint64 bytes)
    {
        budget = bytes;
        evictIfNecessary();
    }

    qint64 maxBytes() const { return budget; }
    qint64 totalBytes() const { return total; }

private:
    struct Entry {
        Value value;
        qint64 bytes = 0;
    };

    void touch(const Key& key)
    {
        order.removeOne(key);
        order.append(key);
    }

    void removeOne(const Key& key)
    {
        auto it = entries.find(key);
        if (it == entries.end()) return;
        total -= it->bytes;
        entries.erase(it);
        order.removeOne(key);
    }

    void evictIfNecessary()
    {
        while (total > budget && !order.isEmpty()) {
            const Key key = order.takeFirst();
            auto it = entries.find(key);
            if (it != entries.end()) {
                total -= it->bytes;
                entries.erase(it);
            }
        }
        clampTotal();
    }

    void clampTotal()
    {
        if (total < 0) total = 0;
    }

    QHash<Key, Entry> entries;
    QList<Key> order;
    qint64 total = 0;
    qint64 budget;
};

} // namespace data::dicom::cache
