/*
 * Tests a store that is bounded by byte size and evicts least recently used entries. Each put
 * carries a size, and entries are evicted until the total fits. get refreshes an entry's recency
 * but peek does not. Removals and a lowered limit adjust the total at once.
 */
#include "data/dicom/cache/SizeBoundedLruStore.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

using Store = data::dicom::cache::SizeBoundedLruStore<QString, int>;

namespace {

// Uses peek so that checking which keys remain does not itself change the recency order the later
// puts depend on.
QStringList keysOf(const Store& store, const QStringList& candidates)
{
    QStringList kept;
    for (const QString& key : candidates)
        if (store.peek(key)) kept << key;
    return kept;
}

} // namespace

TEST(SizeBoundedLruStore, GetMarksRecentPeekDoesNot)
{
    Store store(30);
    store.put("a", 1, 10);
    store.put("b", 2, 10);
    store.put("c", 3, 10);
    ASSERT_TRUE(store.peek("a"));
    ASSERT_TRUE(store.get("b"));
    store.put("d", 4, 10); // over by 10: "a" was only peeked, so it is the oldest
    EXPECT_EQ(keysOf(store, {"a", "b", "c", "d"}), QStringList({"b", "c", "d"}));
    store.put("c", 30, 15); // again: replaced, newest, accounted anew; "b" goes
    // Replacing c makes b 10 + d 10 + c 15 = 35, over the limit of 30, so dropping the oldest
    // entry, b, leaves 25.
    EXPECT_EQ(store.totalBytes(), 25);
    EXPECT_EQ(keysOf(store, {"b", "c", "d"}), QStringList({"c", "d"}));
    EXPECT_EQ(*store.peek("c"), 30);
    store.put("e", 5, 5);
    store.removeAll(QStringList({"c", "missing"}));
    // The absent key is ignored; d 10 + e 5 leaves 15.
    EXPECT_EQ(store.totalBytes(), 15);
    // Lowering the limit evicts at once: d is older than e, so only e's 5 bytes fit.
    store.setMaxBytes(5);
    EXPECT_EQ(keysOf(store, {"d", "e"}), QStringList({"e"}));
    EXPECT_EQ(store.totalBytes(), 5);
}
