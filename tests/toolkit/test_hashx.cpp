// nox_hashx: 64-bit keys bucketed by their low 32 bits and matched whole,
// key 0, iteration and a randomised model test with crowded low bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "nox_hashx.h"
#include "nox_pool.h"

namespace {

struct Entry {
    int32_t bucket;
    uint64_t key;
    uintptr_t value;
    bool operator==(const Entry &other) const
    {
        return bucket == other.bucket && key == other.key && value == other.value;
    }
};

// Collects every entry in walk order by calling nox_hashx_get_next until the bucket index reaches
// buckets.count. The call moves both bucket and node on, so the bucket the returned value belongs
// to is saved in at first and is used with the returned node to read the key. A null node after
// the call yields no entry.
std::vector<Entry> walk(const nox_hashx &table)
{
    std::vector<Entry> entries;
    int32_t bucket = 0;
    nox_hashx_node *node = nullptr;
    while (bucket < table.buckets.count) {
        int32_t at = bucket;
        uintptr_t value = nox_hashx_get_next(&table, &bucket, &node);
        if (node)
            entries.push_back({at, nox_hashx_get_key(&table, at, node), value});
    }
    return entries;
}

// Values passed to record, in call order; SetUp clears it, so each test sees only its own
// destructor calls.
std::vector<uintptr_t> seen;
void NOX_CDECL record(uintptr_t value)
{
    seen.push_back(value);
}

class HashxTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        seen.clear();
        nox_hashx_init(&table, 1, 0);
    }
    void TearDown() override { nox_hashx_term(&table); }
    nox_hashx table;
};

// Adding kHigh (2 to the 32nd) changes only bits above 31, so k and k + kHigh share their low 32
// bits and therefore a bucket, yet are different keys.
constexpr uint64_t kHigh = 0x100000000ull;

} // namespace

TEST_F(HashxTest, KeysSharingLowBitsAreDistinctEntriesOfOneBucket)
{
    EXPECT_EQ(static_cast<int32_t>(sizeof(nox_hashx_node)), table.node_pool->block_size);
    EXPECT_EQ(1, nox_hashx_insert(&table, 5, 1));
    EXPECT_EQ(1, nox_hashx_insert(&table, 5 + kHigh, 2));
    EXPECT_EQ(1, nox_hashx_insert(&table, kHigh, 3)); // low bits 0, still a key
    EXPECT_EQ(0, nox_hashx_insert(&table, 5 + kHigh, 9));
    // kHigh has low bits 0 and sits in bucket 0; 5 and 5 + kHigh both land in bucket 1. The value
    // 2 shows that the refused insert of 9 left the stored value alone.
    std::vector<Entry> expected = {{0, kHigh, 3}, {1, 5, 1}, {1, 5 + kHigh, 2}};
    EXPECT_EQ(expected, walk(table));

    // update hands back the previous value 2 and stores 4.
    EXPECT_EQ(2u, nox_hashx_update(&table, 5 + kHigh, 4));
    EXPECT_EQ(1u, nox_hashx_get(&table, 5));
    EXPECT_EQ(4u, nox_hashx_get(&table, 5 + kHigh));
    EXPECT_EQ(0, nox_hashx_find(&table, 5 + 2 * kHigh));
    EXPECT_EQ(1u, nox_hashx_remove(&table, 5));
    EXPECT_EQ(4u, nox_hashx_get(&table, 5 + kHigh));
    // With a null node, get_key reads bucket 1, which after removing 5 holds only 5 + kHigh;
    // bucket 2 yields 0.
    EXPECT_EQ(5 + kHigh, nox_hashx_get_key(&table, 1, nullptr));
    EXPECT_EQ(0u, nox_hashx_get_key(&table, 2, nullptr));
    EXPECT_EQ(2, table.count);
}

// Every entry point refuses key 0: nothing is stored, nothing is returned and set never calls the
// constructor.
TEST_F(HashxTest, KeyZeroIsNeverStored)
{
    EXPECT_EQ(0, nox_hashx_insert(&table, 0, 5));
    EXPECT_EQ(0u, nox_hashx_set(&table, 0, record));
    EXPECT_EQ(0u, nox_hashx_update(&table, 0, 5));
    EXPECT_EQ(0u, nox_hashx_get(&table, 0));
    EXPECT_EQ(0, nox_hashx_find(&table, 0));
    EXPECT_EQ(0u, nox_hashx_remove(&table, 0));
    EXPECT_EQ(0, table.count);
    EXPECT_TRUE(seen.empty());
}

TEST_F(HashxTest, SetAndFreeAllWithAnOwnedElementPool)
{
    nox_hashx owned;
    nox_hashx_init(&owned, 1, 1);
    // The element block size must be set before set allocates. set makes a block, calls record
    // once and returns the block; a second set on the same key returns the same block without a
    // second record call.
    owned.element_pool->block_size = 16;
    uintptr_t value = nox_hashx_set(&owned, kHigh + 1, record);
    ASSERT_NE(0u, value);
    EXPECT_EQ(value, nox_hashx_set(&owned, kHigh + 1, record));
    EXPECT_EQ(1u, seen.size());
    nox_hashx_insert(&owned, 7, 0); // a zero value skips the destructor
    seen.clear();
    // free_all calls record only for non-zero values, so the entry stored with 0 adds nothing to
    // seen, and every element block goes back to the owned pool.
    EXPECT_EQ(0, nox_hashx_free_all(&owned, record));
    EXPECT_EQ(std::vector<uintptr_t>{value}, seen);
    EXPECT_EQ(0, owned.element_pool->in_use);
    EXPECT_EQ(0, owned.count);
    nox_hashx_remove_all(&owned);
    nox_hashx_term(&owned);
}

TEST_F(HashxTest, RandomisedAgainstUnorderedMap)
{
    // A fixed seed makes a failure reproducible; the traces print the seed and step with any
    // failing assertion.
    const unsigned seed = 777;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::unordered_map<uint64_t, uintptr_t> model;
    uintptr_t next_value = 1;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Low 32 bits from a small range, high bits from four choices: many
        // keys share a bucket and differ only above bit 31.
        uint64_t key = (random() % 200) | (random() % 4) << 32;
        // Keys whose two random parts are both 0 give key 0, which the table refuses, so such keys
        // are never put in the model.
        bool stored = key != 0;
        auto found = model.find(key);
        bool present = found != model.end();
        uintptr_t current = present ? found->second : 0;
        switch (random() % 5) {
        case 0:
            // insert returns 1 only for a new non-zero key. next_value grows on every insert or
            // update, so each stored value is distinct.
            ASSERT_EQ(stored && !present ? 1 : 0, nox_hashx_insert(&table, key, next_value));
            if (stored && !present)
                model[key] = next_value;
            ++next_value;
            break;
        case 1:
            // update returns the old value, or 0 when the key is absent, and adds nothing in that
            // case, so the model changes only when the key is present.
            ASSERT_EQ(current, nox_hashx_update(&table, key, next_value));
            if (present)
                found->second = next_value;
            ++next_value;
            break;
        case 2:
        case 3:
            // Removal has two of the five choices, which keeps the table from only growing.
            ASSERT_EQ(current, nox_hashx_remove(&table, key));
            model.erase(key);
            break;
        default:
            ASSERT_EQ(current, nox_hashx_get(&table, key));
        }
        ASSERT_EQ(static_cast<int32_t>(model.size()), table.count);
        // Every 50 steps and at the last step, the whole table is walked. Each entry's bucket must
        // equal the key's low 32 bits masked by count - 1; for example, with 8 buckets, key 5 + 3
        // * kHigh gives 5 & 7 = 5. No key may appear twice, and the visited entries must equal the
        // model.
        if (step % 50 == 0 || step == 5999) {
            std::unordered_map<uint64_t, uintptr_t> visited;
            for (const Entry &entry : walk(table)) {
                ASSERT_EQ(static_cast<uint32_t>(entry.bucket),
                          static_cast<uint32_t>(entry.key) &
                              static_cast<uint32_t>(table.buckets.count - 1));
                ASSERT_TRUE(visited.emplace(entry.key, entry.value).second) << entry.key;
            }
            ASSERT_EQ(model, visited);
        }
    }
}
