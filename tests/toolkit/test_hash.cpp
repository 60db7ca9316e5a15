// nox_hash: the text hash, bucket doubling, ownership of names and values,
// iteration, pools, bad keys, exhausted memory and a randomised model test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nox_hash.h"
#include "nox_memory.h"
#include "nox_pool.h"

namespace {

struct Entry {
    int32_t bucket;
    std::string name;
    uint32_t hash;
    uintptr_t value;
    bool operator==(const Entry &other) const
    {
        return bucket == other.bucket && name == other.name && hash == other.hash &&
               value == other.value;
    }
};

// Every entry, in the order get_next visits them.
std::vector<Entry> walk(const nox_hash &hash)
{
    std::vector<Entry> entries;
    int32_t bucket = 0;
    nox_hash_node *node = nullptr;
    while (bucket < hash.buckets.count) {
        int32_t at = bucket;
        uintptr_t value = nox_hash_get_next(&hash, &bucket, &node);
        if (node)
            entries.push_back(
                {at, nox_hash_get_name(&hash, at, node), nox_hash_get_key(&hash, at, node), value});
    }
    return entries;
}

std::vector<uintptr_t> seen;
void NOX_CDECL record(uintptr_t value)
{
    seen.push_back(value);
}

// Constructor for 8-byte value blocks: marks the block.
void NOX_CDECL mark_block(uintptr_t value)
{
    seen.push_back(value);
    memcpy(reinterpret_cast<void *>(value), "made", 5);
}

class HashTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        seen.clear();
        nox_hash_init(&hash, 1, 0);
    }
    void TearDown() override
    {
        nox_heap_fail_after(-1);
        nox_hash_term(&hash);
    }
    nox_hash hash;
};

} // namespace

TEST(HashKey, XorsLittleEndianWordsAndPadsTheTail)
{
    struct Case {
        const char *text;
        int32_t length;
        uint32_t expected;
    } cases[] = {
        {"abcd", 4, 0x64636261u},
        {"abcde", 5, 0x64636204u},
        {"abcde", -1, 0x64636204u},
        {"abcdabcd", 8, 0u},
        {"abcdefgh", 8, 0x64636261u ^ 0x68676665u},
        {"\xff\x80", 2, 0x80ffu},
        {"ab\0d", 4, 0x64006261u}, // with a length, zero bytes count
        {"", 0, 0u},
        {"", -1, 0u},
        {nullptr, 4, 0u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(c.expected, nox_hash_key(c.text, c.length));
    }
}

TEST_F(HashTest, InitMakesOnlyThePoolsAskedFor)
{
    EXPECT_NE(nullptr, hash.node_pool);
    EXPECT_EQ(1, hash.owns_node_pool);
    EXPECT_EQ(static_cast<int32_t>(sizeof(nox_hash_node)), hash.node_pool->block_size);
    EXPECT_EQ(nullptr, hash.element_pool);
    EXPECT_EQ(nullptr, hash.buckets.table);

    nox_hash both;
    nox_hash_init(&both, 1, 1);
    ASSERT_NE(nullptr, both.element_pool);
    EXPECT_EQ(1, both.owns_element_pool);
    EXPECT_EQ(0, both.element_pool->block_size);
    nox_hash_term(&both);
    nox_hash_term(&both); // a terminated table is zeroed: harmless again
    EXPECT_EQ(nullptr, both.node_pool);
}

TEST(HashTerm, ReleasesEveryOwnedPoolAndName)
{
    // The leak checker of the sanitizer build verifies the releases.
    nox_hash hash;
    nox_hash_init(&hash, 1, 1);
    hash.element_pool->block_size = 32;
    nox_pool *table_pool = static_cast<nox_pool *>(nox_malloc(sizeof(nox_pool)));
    nox_pool_init(table_pool);
    hash.buckets.pool = table_pool;
    hash.buckets.owns_pool = 1;
    for (int i = 0; i < 50; ++i)
        nox_hash_set(&hash, ("t" + std::to_string(i)).c_str(), -1, nullptr);
    nox_hash_term(&hash);
    EXPECT_EQ(nullptr, hash.buckets.pool);
    EXPECT_EQ(nullptr, hash.element_pool);
    EXPECT_EQ(0, hash.count);
}

TEST_F(HashTest, BucketsStartAtFourAndDoubleAtFourEntriesPerBucket)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i)
        keys.push_back("key" + std::to_string(i));
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(1, nox_hash_insert(&hash, keys[i].c_str(), -1, i + 100u));
        int32_t entries = i + 1;
        int32_t expected = entries < 16 ? 4 : entries < 32 ? 8 : 16;
        ASSERT_EQ(expected, hash.buckets.count) << "after " << entries << " entries";
        ASSERT_EQ(entries, hash.count);
    }
    // After the splits every entry sits in the bucket its hash names and all
    // are still found.
    for (const Entry &entry : walk(hash))
        EXPECT_EQ(static_cast<uint32_t>(entry.bucket), entry.hash & 15u) << entry.name;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(i + 100u, nox_hash_get(&hash, keys[i].c_str(), -1));
    EXPECT_EQ(40u, walk(hash).size());
}

TEST_F(HashTest, SplittingKeepsInsertionOrderWithinBuckets)
{
    // Single letters: the hash is the byte. Insert 16 keys so the table
    // doubles from 4 to 8 buckets and check each bucket's order.
    std::string order = "pdlhaeimbjfncgko";
    for (char c : order)
        ASSERT_EQ(1, nox_hash_insert(&hash, &c, 1, static_cast<uintptr_t>(c)));
    ASSERT_EQ(8, hash.buckets.count);
    std::vector<Entry> entries = walk(hash);
    ASSERT_EQ(16u, entries.size());
    // Expected: bucket by bucket, and within a bucket in insertion order.
    std::vector<std::string> expected;
    for (int b = 0; b < 8; ++b)
        for (char c : order)
            if ((static_cast<unsigned char>(c) & 7) == b)
                expected.push_back(std::string(1, c));
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(expected[i], entries[i].name) << i;
}

TEST_F(HashTest, InsertUpdateAndSetSemantics)
{
    EXPECT_EQ(1, nox_hash_insert(&hash, "alpha", -1, 7));
    EXPECT_EQ(0, nox_hash_insert(&hash, "alpha", 5, 9));
    EXPECT_EQ(7u, nox_hash_get(&hash, "alpha", -1));

    EXPECT_EQ(0u, nox_hash_update(&hash, "beta", -1, 5));
    EXPECT_EQ(0, nox_hash_find(&hash, "beta", -1));
    EXPECT_EQ(1, hash.count);

    EXPECT_EQ(7u, nox_hash_update(&hash, "alpha", -1, 11));
    EXPECT_EQ(11u, nox_hash_get(&hash, "alpha", -1));
    // set on an existing key returns its value and creates nothing.
    EXPECT_EQ(11u, nox_hash_set(&hash, "alpha", -1, record));
    EXPECT_TRUE(seen.empty());
    // Without an element pool a new entry from set has the value 0.
    EXPECT_EQ(0u, nox_hash_set(&hash, "gamma", -1, record));
    EXPECT_EQ(1, nox_hash_find(&hash, "gamma", -1));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(2, hash.count);
    // Keys given with a length only use those bytes.
    EXPECT_EQ(11u, nox_hash_get(&hash, "alphabet", 5));
    EXPECT_EQ(0u, nox_hash_get(&hash, "alph", -1));
}

TEST_F(HashTest, SetTakesOneConstructedBlockPerNewEntry)
{
    nox_hash table;
    nox_hash_init(&table, 1, 1);
    table.element_pool->block_size = 8;
    uintptr_t first = nox_hash_set(&table, "session", -1, mark_block);
    ASSERT_NE(0u, first);
    EXPECT_STREQ("made", reinterpret_cast<const char *>(first));
    EXPECT_EQ(first, nox_hash_set(&table, "session", -1, mark_block));
    EXPECT_EQ(1u, seen.size());
    uintptr_t second = nox_hash_set(&table, "other", -1, nullptr);
    EXPECT_NE(0u, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(2, table.element_pool->in_use);
    nox_hash_term(&table);
}

TEST_F(HashTest, KeysWithTheSameHashAreDistinctEntries)
{
    ASSERT_EQ(nox_hash_key("abcdefgh", 8), nox_hash_key("efghabcd", 8));
    EXPECT_EQ(1, nox_hash_insert(&hash, "abcdefgh", 8, 1));
    EXPECT_EQ(1, nox_hash_insert(&hash, "efghabcd", 8, 2));
    std::vector<Entry> entries = walk(hash);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(entries[0].bucket, entries[1].bucket);
    EXPECT_EQ("abcdefgh", entries[0].name);
    EXPECT_EQ("efghabcd", entries[1].name);

    EXPECT_EQ(1u, nox_hash_remove(&hash, "abcdefgh", -1));
    EXPECT_EQ(0u, nox_hash_get(&hash, "abcdefgh", -1));
    EXPECT_EQ(2u, nox_hash_get(&hash, "efghabcd", -1));
    EXPECT_EQ(1, hash.count);
}

TEST_F(HashTest, RefusedKeysStoreNothingAndAnswerZero)
{
    struct Case {
        const char *name;
        const char *key;
        int32_t length;
    } cases[] = {
        {"null", nullptr, 3},
        {"empty by length", "abc", 0},
        {"empty text", "", -1},
        {"zero byte inside", "ab\0cd", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0u, nox_hash_set(&hash, c.key, c.length, record));
        EXPECT_EQ(0, nox_hash_insert(&hash, c.key, c.length, 5));
        EXPECT_EQ(0u, nox_hash_update(&hash, c.key, c.length, 5));
        EXPECT_EQ(0u, nox_hash_get(&hash, c.key, c.length));
        EXPECT_EQ(0, nox_hash_find(&hash, c.key, c.length));
        EXPECT_EQ(0u, nox_hash_remove(&hash, c.key, c.length));
        EXPECT_EQ(0, hash.count);
    }
    // "ab" is a real key and must not be reached through "ab\0cd".
    nox_hash_insert(&hash, "ab", -1, 3);
    EXPECT_EQ(0u, nox_hash_get(&hash, "ab\0cd", 5));
    EXPECT_TRUE(seen.empty());
}

TEST(HashNull, NullRecordsAndArgumentsAreNeutral)
{
    int32_t bucket = 0;
    nox_hash_node *node = nullptr;
    nox_hash_init(nullptr, 1, 1);
    nox_hash_term(nullptr);
    nox_hash_remove_all(nullptr);
    EXPECT_EQ(0, nox_hash_free_all(nullptr, record));
    EXPECT_EQ(0u, nox_hash_set(nullptr, "a", 1, record));
    EXPECT_EQ(0, nox_hash_insert(nullptr, "a", 1, 1));
    EXPECT_EQ(0u, nox_hash_update(nullptr, "a", 1, 1));
    EXPECT_EQ(0u, nox_hash_get(nullptr, "a", 1));
    EXPECT_EQ(0, nox_hash_find(nullptr, "a", 1));
    EXPECT_EQ(0u, nox_hash_remove(nullptr, "a", 1));
    EXPECT_EQ(0u, nox_hash_get_next(nullptr, &bucket, &node));
    EXPECT_EQ(nullptr, nox_hash_get_name(nullptr, 0, nullptr));
    EXPECT_EQ(0u, nox_hash_get_key(nullptr, 0, nullptr));

    nox_hash empty;
    nox_hash_init(&empty, 1, 0);
    EXPECT_EQ(0u, nox_hash_get_next(&empty, &bucket, &node)); // no buckets yet
    EXPECT_EQ(0u, nox_hash_get_next(&empty, nullptr, &node));
    EXPECT_EQ(nullptr, nox_hash_get_name(&empty, 0, nullptr));
    nox_hash_term(&empty);
}

TEST_F(HashTest, IterationVisitsBucketsInOrderAndChainsInInsertionOrder)
{
    // d and h land in bucket 0 of 4, g and c in bucket 3.
    for (const char *key : {"g", "d", "c", "h"})
        nox_hash_insert(&hash, key, -1, static_cast<uintptr_t>(key[0]));
    std::vector<Entry> expected = {
        {0, "d", 'd', 'd'}, {0, "h", 'h', 'h'}, {3, "g", 'g', 'g'}, {3, "c", 'c', 'c'}};
    EXPECT_EQ(expected, walk(hash));

    // A zero value still counts as an entry: the node tells.
    nox_hash_update(&hash, "h", -1, 0);
    EXPECT_EQ(4u, walk(hash).size());

    // Node 0 asks for the first node of a bucket within the capacity.
    EXPECT_STREQ("d", nox_hash_get_name(&hash, 0, nullptr));
    EXPECT_EQ(static_cast<uint32_t>('g'), nox_hash_get_key(&hash, 3, nullptr));
    EXPECT_EQ(nullptr, nox_hash_get_name(&hash, 1, nullptr));
    EXPECT_EQ(nullptr, nox_hash_get_name(&hash, 4, nullptr));
    EXPECT_EQ(nullptr, nox_hash_get_name(&hash, -1, nullptr));
    EXPECT_EQ(0u, nox_hash_get_key(&hash, 99, nullptr));

    // A walk from a negative bucket ends instead of looping.
    int32_t bucket = -3;
    nox_hash_node *node = nullptr;
    EXPECT_EQ(0u, nox_hash_get_next(&hash, &bucket, &node));
    EXPECT_GE(bucket, hash.buckets.count);
}

TEST_F(HashTest, RemoveReturnsTheValueAndFreesTheName)
{
    for (int i = 0; i < 20; ++i)
        nox_hash_insert(&hash, ("n" + std::to_string(i)).c_str(), -1, i + 1u);
    EXPECT_EQ(8, hash.buckets.count);
    for (int i = 0; i < 20; i += 2)
        EXPECT_EQ(i + 1u, nox_hash_remove(&hash, ("n" + std::to_string(i)).c_str(), -1));
    EXPECT_EQ(0u, nox_hash_remove(&hash, "n0", -1));
    EXPECT_EQ(10, hash.count);
    EXPECT_EQ(10, hash.node_pool->in_use);
    EXPECT_EQ(8, hash.buckets.count); // tables never shrink
    for (int i = 1; i < 20; i += 2)
        EXPECT_EQ(i + 1u, nox_hash_get(&hash, ("n" + std::to_string(i)).c_str(), -1));
    // Names of the remaining entries are freed by term (checked by the
    // leak checker in the sanitizer build).
}

TEST_F(HashTest, RemoveAllAndFreeAllReturnToTheStateAfterInit)
{
    for (int i = 0; i < 20; ++i)
        nox_hash_insert(&hash, ("k" + std::to_string(i)).c_str(), -1, i + 1u);
    nox_hash_remove_all(&hash);
    EXPECT_EQ(0, hash.count);
    EXPECT_EQ(0, hash.buckets.count);
    EXPECT_EQ(0, hash.buckets.capacity);
    EXPECT_EQ(nullptr, hash.buckets.table);
    EXPECT_EQ(0, hash.node_pool->in_use);
    EXPECT_EQ(0u, nox_hash_get(&hash, "k1", -1));

    // Usable again; free_all hands every non-zero value to the destructor.
    nox_hash_insert(&hash, "x", -1, 5);
    nox_hash_insert(&hash, "y", -1, 0);
    nox_hash_insert(&hash, "z", -1, 6);
    EXPECT_EQ(4, hash.buckets.count);
    EXPECT_EQ(0, nox_hash_free_all(&hash, record));
    EXPECT_EQ(2u, seen.size());
    EXPECT_EQ(0, hash.count);
    EXPECT_EQ(nullptr, hash.buckets.table);
    EXPECT_EQ(0, hash.node_pool->in_use);
}

TEST_F(HashTest, FreeAllLeavesValuesAloneWithoutAnElementPool)
{
    // Caller-supplied values that are not heap blocks: they must only reach
    // the destructor, never the heap.
    uintptr_t values[] = {1, 2, 0x1234};
    nox_hash_insert(&hash, "one", -1, values[0]);
    nox_hash_insert(&hash, "two", -1, values[1]);
    nox_hash_insert(&hash, "big", -1, values[2]);
    nox_hash_free_all(&hash, record);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::vector<uintptr_t>(values, values + 3), seen);
    // And without a destructor nothing happens to them either.
    nox_hash_insert(&hash, "one", -1, 1);
    EXPECT_EQ(0, nox_hash_free_all(&hash, nullptr));
}

TEST(HashPools, SharedPoolsTakeNodesAndValuesBackOneByOne)
{
    nox_pool nodes, values;
    nox_pool_init(&nodes);
    nodes.block_size = sizeof(nox_hash_node);
    nox_pool_init(&values);
    values.block_size = 16;

    nox_hash first, second;
    nox_hash_init(&first, 0, 0);
    nox_hash_init(&second, 0, 0);
    first.node_pool = second.node_pool = &nodes;
    first.element_pool = second.element_pool = &values;

    for (int i = 0; i < 10; ++i) {
        std::string key = "s" + std::to_string(i);
        ASSERT_NE(0u, nox_hash_set(&first, key.c_str(), -1, nullptr));
        ASSERT_NE(0u, nox_hash_set(&second, key.c_str(), -1, nullptr));
    }
    EXPECT_EQ(20, nodes.in_use);
    EXPECT_EQ(20, values.in_use);

    // remove_all forgets the values but returns the nodes; the other table
    // is untouched.
    nox_hash_remove_all(&first);
    EXPECT_EQ(10, nodes.in_use);
    EXPECT_EQ(20, values.in_use);
    EXPECT_NE(0u, nox_hash_get(&second, "s3", -1));

    seen.clear();
    nox_hash_free_all(&second, record);
    EXPECT_EQ(10u, seen.size());
    EXPECT_EQ(0, nodes.in_use);
    EXPECT_EQ(10, values.in_use); // only the first table's forgotten values

    // term never releases pools the table does not own.
    nox_hash_term(&first);
    nox_hash_term(&second);
    EXPECT_EQ(static_cast<int32_t>(sizeof(nox_hash_node)), nodes.block_size);
    nox_pool_term(&nodes);
    nox_pool_term(&values);
}

TEST(HashPools, WithoutAUsableNodePoolNothingIsCreated)
{
    nox_hash hash;
    nox_hash_init(&hash, 0, 0);
    EXPECT_EQ(0, nox_hash_insert(&hash, "a", -1, 1));
    EXPECT_EQ(0u, nox_hash_set(&hash, "a", -1, nullptr));
    EXPECT_EQ(0, hash.count);

    // A shared pool whose blocks are too small for a node is not written to.
    nox_pool small;
    nox_pool_init(&small);
    small.block_size = 4;
    hash.node_pool = &small;
    EXPECT_EQ(0, nox_hash_insert(&hash, "a", -1, 1));
    EXPECT_EQ(0, small.in_use);
    nox_hash_term(&hash);
    nox_pool_term(&small);
}

TEST_F(HashTest, ExhaustedMemoryLeavesTheTableConsistent)
{
    // The first node comes from a new pool chunk; then the bucket table.
    nox_heap_fail_after(0);
    EXPECT_EQ(0, nox_hash_insert(&hash, "a", -1, 1));
    EXPECT_EQ(0, hash.count);
    nox_heap_fail_after(-1);

    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(1, nox_hash_insert(&hash, ("e" + std::to_string(i)).c_str(), -1, i + 1u));
    ASSERT_EQ(4, hash.buckets.count);
    // One removal gives the pool its free page, so that returning a node
    // below needs no memory.
    ASSERT_EQ(1u, nox_hash_remove(&hash, "e0", -1));
    ASSERT_EQ(1, nox_hash_insert(&hash, "e0", -1, 1));

    // No memory for the name: the node goes back, nothing is counted.
    int32_t in_use = hash.node_pool->in_use;
    nox_heap_fail_after(0);
    EXPECT_EQ(0, nox_hash_insert(&hash, "e15", -1, 16));
    EXPECT_EQ(0u, nox_hash_set(&hash, "e15", -1, nullptr));
    EXPECT_EQ(15, hash.count);
    EXPECT_EQ(in_use, hash.node_pool->in_use);

    // Memory for the name only: the entry is made, the doubling waits.
    nox_heap_fail_after(1);
    EXPECT_EQ(1, nox_hash_insert(&hash, "e15", -1, 16));
    EXPECT_EQ(16, hash.count);
    EXPECT_EQ(4, hash.buckets.count);
    nox_heap_fail_after(-1);

    // The next insertion doubles, and everything is still there.
    EXPECT_EQ(1, nox_hash_insert(&hash, "e16", -1, 17));
    EXPECT_EQ(8, hash.buckets.count);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(i + 1u, nox_hash_get(&hash, ("e" + std::to_string(i)).c_str(), -1));
}

TEST_F(HashTest, RandomisedAgainstUnorderedMap)
{
    const unsigned seed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Short keys from a small alphabet: frequent repeats, many equal hashes
    // (word permutations) and chains of several nodes.
    std::vector<std::string> keys;
    for (int i = 0; i < 600; ++i) {
        std::string key(1 + random() % 9, 'a');
        for (char &c : key)
            c = "abcd"[random() % 4];
        keys.push_back(key);
    }
    std::unordered_map<std::string, uintptr_t> model;
    uintptr_t next_value = 1;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const std::string &key = keys[random() % keys.size()];
        const char *text = key.c_str();
        auto found = model.find(key);
        bool present = found != model.end();
        switch (random() % 6) {
        case 0: {
            uintptr_t value = next_value++;
            ASSERT_EQ(present ? 0 : 1, nox_hash_insert(&hash, text, -1, value));
            if (!present)
                model[key] = value;
            break;
        }
        case 1: {
            uintptr_t value = next_value++;
            ASSERT_EQ(present ? found->second : 0u,
                      nox_hash_update(&hash, text, static_cast<int32_t>(key.size()), value));
            if (present)
                found->second = value;
            break;
        }
        case 2:
            ASSERT_EQ(present ? found->second : 0u, nox_hash_set(&hash, text, -1, nullptr));
            if (!present)
                model[key] = 0;
            break;
        case 3:
        case 4:
            ASSERT_EQ(present ? found->second : 0u, nox_hash_remove(&hash, text, -1));
            model.erase(key);
            break;
        default:
            ASSERT_EQ(present ? found->second : 0u, nox_hash_get(&hash, text, -1));
            ASSERT_EQ(present ? 1 : 0, nox_hash_find(&hash, text, -1));
        }
        ASSERT_EQ(static_cast<int32_t>(model.size()), hash.count);
        if (step % 50 == 0 || step == 5999) {
            std::vector<Entry> entries = walk(hash);
            ASSERT_EQ(model.size(), entries.size());
            std::unordered_map<std::string, uintptr_t> visited;
            for (const Entry &entry : entries) {
                ASSERT_EQ(nox_hash_key(entry.name.c_str(), -1), entry.hash);
                ASSERT_EQ(static_cast<uint32_t>(entry.bucket),
                          entry.hash & static_cast<uint32_t>(hash.buckets.count - 1));
                ASSERT_TRUE(visited.emplace(entry.name, entry.value).second) << entry.name;
            }
            ASSERT_EQ(model, visited);
            ASSERT_LT(hash.count, 4 * std::max(hash.buckets.count, 1));
        }
    }
    EXPECT_EQ(static_cast<int32_t>(model.size()), hash.node_pool->in_use);
}
