// nox_hashd: buckets picked by the key, doubling, key 0, iteration, pools
// and values at free_all, exhausted memory and a randomised model test.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "nox_hashd.h"
#include "nox_memory.h"
#include "nox_pool.h"

namespace {

struct Entry {
    int32_t bucket;
    uint32_t key;
    uintptr_t value;
    bool operator==(const Entry &other) const
    {
        return bucket == other.bucket && key == other.key && value == other.value;
    }
};

// Collects every entry in the order get_next visits them. The bucket is saved in at before each
// call because get_next moves it forward, and a call that leaves node null adds nothing. The loop
// ends once bucket reaches buckets.count, so a table with no buckets yet gives an empty list.
std::vector<Entry> walk(const nox_hashd &table)
{
    std::vector<Entry> entries;
    int32_t bucket = 0;
    nox_hashd_node *node = nullptr;
    while (bucket < table.buckets.count) {
        int32_t at = bucket;
        uintptr_t value = nox_hashd_get_next(&table, &bucket, &node);
        if (node)
            entries.push_back({at, nox_hashd_get_key(&table, at, node), value});
    }
    return entries;
}

// Shared by every test and cleared in SetUp; record appends each value it is handed, so a test can
// check which values a destructor received.
std::vector<uintptr_t> seen;
void NOX_CDECL record(uintptr_t value)
{
    seen.push_back(value);
}

// Each test starts with a table that owns its node pool and has no element pool. TearDown turns
// heap failure off before term, so term runs with a working heap even when a test ends with
// failure still armed.
class HashdTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        seen.clear();
        nox_hashd_init(&table, 1, 0);
    }
    void TearDown() override
    {
        nox_heap_fail_after(-1);
        nox_hashd_term(&table);
    }
    nox_hashd table;
};

} // namespace

TEST_F(HashdTest, KeysPickTheirBucketAndTheTableDoubles)
{
    EXPECT_EQ(static_cast<int32_t>(sizeof(nox_hashd_node)), table.node_pool->block_size);
    for (uint32_t key = 1; key <= 40; ++key) {
        ASSERT_EQ(1, nox_hashd_insert(&table, key * 7, key));
        // The table starts at 4 buckets and doubles when the count reaches four per bucket. For
        // example, key 15 leaves 4 buckets, key 16 gives 8, and key 32 gives 16.
        int32_t expected = key < 16 ? 4 : key < 32 ? 8 : 16;
        ASSERT_EQ(expected, table.buckets.count) << "after " << key << " entries";
    }
    // With 16 buckets, each key must sit in bucket key & 15. For example, 7 * 5 = 35 belongs in
    // bucket 3.
    for (const Entry &entry : walk(table))
        EXPECT_EQ(static_cast<uint32_t>(entry.bucket), entry.key & 15u);
    for (uint32_t key = 1; key <= 40; ++key)
        EXPECT_EQ(key, nox_hashd_get(&table, key * 7));
}

TEST_F(HashdTest, InsertUpdateSetAndRemove)
{
    EXPECT_EQ(1, nox_hashd_insert(&table, 42, 7));
    EXPECT_EQ(0, nox_hashd_insert(&table, 42, 9));
    EXPECT_EQ(7u, nox_hashd_get(&table, 42));
    EXPECT_EQ(0u, nox_hashd_update(&table, 43, 1));
    EXPECT_EQ(0, nox_hashd_find(&table, 43));
    EXPECT_EQ(7u, nox_hashd_update(&table, 42, 8));
    EXPECT_EQ(8u, nox_hashd_set(&table, 42, record));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(1, table.count);
    EXPECT_EQ(8u, nox_hashd_remove(&table, 42));
    EXPECT_EQ(0u, nox_hashd_remove(&table, 42));
    EXPECT_EQ(0, table.count);
    EXPECT_EQ(0, table.node_pool->in_use);
    // The largest key is an ordinary key.
    EXPECT_EQ(1, nox_hashd_insert(&table, UINT32_MAX, 3));
    EXPECT_EQ(3u, nox_hashd_get(&table, UINT32_MAX));
}

// Every call with key 0 answers 0 and stores nothing. No bucket table is even allocated, so
// table.buckets.table stays null.
TEST_F(HashdTest, KeyZeroIsNeverStored)
{
    EXPECT_EQ(0, nox_hashd_insert(&table, 0, 5));
    EXPECT_EQ(0u, nox_hashd_set(&table, 0, record));
    EXPECT_EQ(0u, nox_hashd_update(&table, 0, 5));
    EXPECT_EQ(0u, nox_hashd_get(&table, 0));
    EXPECT_EQ(0, nox_hashd_find(&table, 0));
    EXPECT_EQ(0u, nox_hashd_remove(&table, 0));
    EXPECT_EQ(0, table.count);
    EXPECT_EQ(nullptr, table.buckets.table);
    EXPECT_TRUE(seen.empty());
}

TEST_F(HashdTest, IterationVisitsBucketsInOrderAndChainsInInsertionOrder)
{
    // With 4 buckets, 8 & 3 and 4 & 3 are 0, while 7 & 3 and 3 & 3 are 3. Each bucket keeps its
    // keys in the order they were inserted.
    for (uint32_t key : {7u, 8u, 3u, 4u})
        nox_hashd_insert(&table, key, key * 10);
    std::vector<Entry> expected = {{0, 8, 80}, {0, 4, 40}, {3, 7, 70}, {3, 3, 30}};
    EXPECT_EQ(expected, walk(table));
    // A null node asks for the first node of a bucket. Bucket 1 is empty and bucket 4 is past the
    // table, so both give 0, as does a null table.
    EXPECT_EQ(8u, nox_hashd_get_key(&table, 0, nullptr));
    EXPECT_EQ(0u, nox_hashd_get_key(&table, 1, nullptr));
    EXPECT_EQ(0u, nox_hashd_get_key(&table, 4, nullptr));
    EXPECT_EQ(0u, nox_hashd_get_key(nullptr, 0, nullptr));
}

TEST_F(HashdTest, FreeAllDestroysValuesAndResetsAnOwnedElementPool)
{
    nox_hashd owned;
    nox_hashd_init(&owned, 1, 1);
    // The owned element pool is given 24-byte blocks, so set hands each new key its own block as
    // the value. free_all passes every block to the destructor and then leaves the pool with
    // nothing in use.
    owned.element_pool->block_size = 24;
    std::vector<uintptr_t> values;
    for (uint32_t key = 1; key <= 20; ++key)
        values.push_back(nox_hashd_set(&owned, key, nullptr));
    EXPECT_EQ(20, owned.element_pool->in_use);
    EXPECT_EQ(0, nox_hashd_free_all(&owned, record));
    std::sort(values.begin(), values.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(values, seen);
    EXPECT_EQ(0, owned.element_pool->in_use);
    EXPECT_EQ(0, owned.node_pool->in_use);
    EXPECT_EQ(0, owned.count);
    EXPECT_EQ(0, owned.buckets.count);
    // Values handed out again after the reset.
    EXPECT_NE(0u, nox_hashd_set(&owned, 5, nullptr));
    nox_hashd_term(&owned);
}

// Without an element pool the values are plain numbers. free_all passes each one to record and
// frees nothing else.
TEST_F(HashdTest, FreeAllWithoutAnElementPoolLeavesValuesToTheDestructor)
{
    // Plain numbers as values: they must never reach the heap.
    for (uint32_t key = 1; key <= 5; ++key)
        nox_hashd_insert(&table, key, key + 1000);
    nox_hashd_free_all(&table, record);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<uintptr_t>{1001, 1002, 1003, 1004, 1005}), seen);
    nox_hashd_insert(&table, 1, 1);
    nox_hashd_free_all(&table, nullptr);
    EXPECT_EQ(0, table.count);
}

// Both pools belong to the caller. free_all and remove_all must return every node, and free_all
// every value block, so in_use drops to 0. nox_pool_term is left to the caller.
TEST(HashdPools, SharedPoolsGetEveryBlockBack)
{
    nox_pool nodes, values;
    nox_pool_init(&nodes);
    nodes.block_size = sizeof(nox_hashd_node);
    nox_pool_init(&values);
    values.block_size = 8;
    nox_hashd table;
    nox_hashd_init(&table, 0, 0);
    table.node_pool = &nodes;
    table.element_pool = &values;
    for (uint32_t key = 1; key <= 30; ++key)
        ASSERT_NE(0u, nox_hashd_set(&table, key, nullptr));
    EXPECT_EQ(30, nodes.in_use);
    EXPECT_EQ(30, values.in_use);
    nox_hashd_free_all(&table, nullptr);
    EXPECT_EQ(0, nodes.in_use);
    EXPECT_EQ(0, values.in_use);

    for (uint32_t key = 1; key <= 30; ++key)
        nox_hashd_insert(&table, key, key);
    nox_hashd_remove_all(&table);
    EXPECT_EQ(0, nodes.in_use);
    nox_hashd_term(&table);
    nox_pool_term(&nodes);
    nox_pool_term(&values);

    // No node pool at all: nothing can be created.
    nox_hashd bare;
    nox_hashd_init(&bare, 0, 0);
    EXPECT_EQ(0, nox_hashd_insert(&bare, 1, 1));
    EXPECT_EQ(0u, nox_hashd_set(&bare, 1, nullptr));
    EXPECT_EQ(0, bare.count);
    nox_hashd_term(&bare);
}

TEST_F(HashdTest, AFailedDoublingKeepsTheOldBucketsAndRetries)
{
    for (uint32_t key = 1; key <= 15; ++key)
        nox_hashd_insert(&table, key, key);
    // Fifteen entries in 4 buckets means the 16th entry triggers a doubling. With the heap
    // failing, the new table cannot be allocated, yet the insert still succeeds, the 4 buckets are
    // kept, and the next insert retries the doubling.
    nox_heap_fail_after(0); // the 16th node still fits the first pool chunk
    EXPECT_EQ(1, nox_hashd_insert(&table, 16, 16));
    EXPECT_EQ(4, table.buckets.count);
    nox_heap_fail_after(-1);
    EXPECT_EQ(1, nox_hashd_insert(&table, 17, 17));
    EXPECT_EQ(8, table.buckets.count);
    for (uint32_t key = 1; key <= 17; ++key)
        EXPECT_EQ(key, nox_hashd_get(&table, key));
    // After the retried doubling there are 8 buckets, so every key must sit in bucket key & 7.
    for (const Entry &entry : walk(table))
        EXPECT_EQ(static_cast<uint32_t>(entry.bucket), entry.key & 7u);
}

TEST_F(HashdTest, RandomisedAgainstUnorderedMap)
{
    const unsigned seed = 424242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::unordered_map<uint32_t, uintptr_t> model;
    uintptr_t next_value = 1;
    for (int step = 0; step < 8000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Keys 0 to 400 with a few large ones sharing low bits.
        uint32_t key = random() % 401;
        if (random() % 8 == 0)
            key |= 0x80000000u;
        bool stored = key != 0;
        auto found = model.find(key);
        bool present = found != model.end();
        uintptr_t current = present ? found->second : 0;
        switch (random() % 6) {
        case 0:
            // next_value goes up even when the insert is refused, so every value ever offered is
            // unique.
            ASSERT_EQ(stored && !present ? 1 : 0, nox_hashd_insert(&table, key, next_value));
            if (stored && !present)
                model[key] = next_value;
            ++next_value;
            break;
        case 1:
            ASSERT_EQ(current, nox_hashd_update(&table, key, next_value));
            if (present)
                found->second = next_value;
            ++next_value;
            break;
        case 2:
            // With no element pool, set answers the current value, or 0 for a new key, and stores
            // 0 for that new key.
            ASSERT_EQ(current, nox_hashd_set(&table, key, nullptr));
            if (stored && !present)
                model[key] = 0;
            break;
        // Removal covers two of the six cases, so it happens twice as often as any other
        // operation.
        case 3:
        case 4:
            ASSERT_EQ(current, nox_hashd_remove(&table, key));
            model.erase(key);
            break;
        default:
            ASSERT_EQ(current, nox_hashd_get(&table, key));
            ASSERT_EQ(present ? 1 : 0, nox_hashd_find(&table, key));
        }
        ASSERT_EQ(static_cast<int32_t>(model.size()), table.count);
        // Every 50 steps, and on the last step, the walk must match the model exactly. Each key
        // must sit in the bucket its low bits name, no key may repeat, and the load must stay
        // below four per bucket. The max keeps that bound meaningful while there are no buckets.
        if (step % 50 == 0 || step == 7999) {
            std::unordered_map<uint32_t, uintptr_t> visited;
            for (const Entry &entry : walk(table)) {
                ASSERT_EQ(static_cast<uint32_t>(entry.bucket),
                          entry.key & static_cast<uint32_t>(table.buckets.count - 1));
                ASSERT_TRUE(visited.emplace(entry.key, entry.value).second) << entry.key;
            }
            ASSERT_EQ(model, visited);
            ASSERT_LT(table.count, 4 * std::max(table.buckets.count, 1));
        }
    }
    // Nodes in use must equal the model size, so no removal or update lost a node.
    EXPECT_EQ(static_cast<int32_t>(model.size()), table.node_pool->in_use);
}
