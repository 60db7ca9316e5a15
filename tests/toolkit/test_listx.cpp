// nox_listx: filing under keys, bucket order, doubling, round-robin reads,
// ownership in remove_all and free_all, and a randomised comparison with a
// model of insertion-ordered entries.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "nox_listx.h"
#include "nox_memory.h"

namespace {

// Ties a nox_listx to a scope: init runs at construction and term at destruction, so each test
// ends with term even when an assertion leaves it early. The two flags go straight to init. Tests
// that pass 0, 0 either attach pools themselves or check that filing fails without them.
struct Listx {
    explicit Listx(int32_t own_nodes = 1, int32_t own_elements = 1)
    {
        nox_listx_init(&x, own_nodes, own_elements);
    }
    ~Listx() { nox_listx_term(&x); }
    nox_listx x;
};

// Declared before the Listx that borrows it, so the list is termed first and the pool afterwards,
// because locals are destroyed in reverse order. block_size is set after init.
struct Pool {
    explicit Pool(int32_t block_size)
    {
        nox_pool_init(&pool);
        pool.block_size = block_size;
    }
    ~Pool() { nox_pool_term(&pool); }
    nox_pool pool;
};

using Entry = std::pair<uint32_t, uintptr_t>; // key, value
using Buckets = std::vector<std::vector<Entry>>;

// Walks each bucket's chain through next, so each inner vector shows one bucket in chain order. A
// null table yields no buckets.
Buckets buckets_of(const nox_listx &x)
{
    Buckets buckets(x.buckets.table ? x.buckets.count : 0);
    for (size_t b = 0; b < buckets.size(); ++b) {
        for (auto *node = reinterpret_cast<const nox_listx_node *>(x.buckets.table[b]); node;
             node = node->next)
            buckets[b].push_back({node->key, node->value});
    }
    return buckets;
}

// What the buckets must hold: the entries in filing order, split by key.
Buckets expected_buckets(const std::vector<Entry> &entries, size_t bucket_count)
{
    // A key goes to bucket key & (count - 1), which assumes the count is a power of two. With four
    // buckets, key 8 lands in bucket 0 and key 1 in bucket 1. Entries keep filing order within a
    // bucket.
    Buckets buckets(bucket_count);
    for (const Entry &entry : entries)
        buckets[entry.first & (bucket_count - 1)].push_back(entry);
    return buckets;
}

// Shared by every test that passes record_call. Each of those tests clears it first.
std::vector<uintptr_t> calls;
void NOX_CDECL record_call(uintptr_t value)
{
    calls.push_back(value);
}

// Used as the constructor for add_tail_new. The marker value lets a test confirm that the returned
// block was passed through it.
void NOX_CDECL mark(uintptr_t block)
{
    *reinterpret_cast<uint32_t *>(block) = 0xC0FFEE;
}

// Orders values by rank (value / 16), so values of one rank tie.
int32_t NOX_CDECL compare_rank(uintptr_t a, uintptr_t b)
{
    // 0x91 and 0x92 both have rank 9, so they compare as 0. Comparing 0x50 with 0x91 gives 5 - 9 =
    // -4.
    return static_cast<int32_t>(a / 16) - static_cast<int32_t>(b / 16);
}

// Files count consecutive keys starting at first_key, with values 1000, 1001 and so on. It returns
// the matching model entries in filing order.
std::vector<Entry> file_sequence(nox_listx *x, uint32_t first_key, int count)
{
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const uint32_t key = first_key + static_cast<uint32_t>(i);
        nox_listx_add_tail(x, key, 1000 + i);
        entries.push_back({key, static_cast<uintptr_t>(1000 + i)});
    }
    return entries;
}

} // namespace

TEST(ListxTest, KeyZeroFilesNothing)
{
    Listx list;
    // A non-zero block size means a refusal below can come only from key 0, not from a zero-sized
    // element.
    list.x.element_pool->block_size = 8;
    calls.clear();
    EXPECT_EQ(nullptr, nox_listx_add_tail(&list.x, 0, 5));
    // record_call stands in as the constructor, so an empty calls shows that no block was built.
    EXPECT_EQ(0u, nox_listx_add_tail_new(&list.x, 0, record_call));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(0, list.x.element_count);
    EXPECT_EQ(0, list.x.buckets.count);
    EXPECT_EQ(0, list.x.node_pool->in_use);
    EXPECT_EQ(0, list.x.element_pool->in_use);
}

TEST(ListxTest, BucketsKeepFilingOrderAndFreeAllFollowsIt)
{
    Listx list;
    nox_listx_node *node = nox_listx_add_tail(&list.x, 4, 40);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(4u, node->key);
    EXPECT_EQ(40u, node->value);
    nox_listx_add_tail(&list.x, 1, 10);
    nox_listx_add_tail(&list.x, 8, 80);
    nox_listx_add_tail(&list.x, 4, 41);
    // The first filing creates four buckets. Keys 4 and 8 share bucket 0, and the second key 4
    // gets its own entry after 8 instead of replacing the first.
    EXPECT_EQ(4, list.x.buckets.count);
    EXPECT_EQ(4, list.x.element_count);
    EXPECT_EQ((Buckets{{{4, 40}, {8, 80}, {4, 41}}, {{1, 10}}, {}, {}}), buckets_of(list.x));

    calls.clear();
    nox_listx_free_all(&list.x, record_call); // the owned element pool takes nothing back
    // Bucket 0's chain comes first, then bucket 1's, so the order is 40, 80, 41, 10.
    EXPECT_EQ((std::vector<uintptr_t>{40, 80, 41, 10}), calls);
    EXPECT_EQ(nullptr, list.x.buckets.table);
    EXPECT_EQ(0, list.x.buckets.count);
    EXPECT_EQ(0, list.x.buckets.capacity);
    EXPECT_EQ(0, list.x.element_count);
    EXPECT_EQ(0, list.x.node_pool->in_use);
    EXPECT_NE(nullptr, nox_listx_add_tail(&list.x, 3, 30)); // still usable
}

TEST(ListxTest, The4096thEntryDoublesFourBucketsToEight)
{
    Listx list;
    std::vector<Entry> entries = file_sequence(&list.x, 1, 4095);
    EXPECT_EQ(4, list.x.buckets.count);
    entries.push_back({4096, 5000});
    nox_listx_add_tail(&list.x, 4096, 5000);
    // 4096 entries reach 1024 per bucket times four buckets, so the table doubles. Every entry is
    // refiled by key & 7 and keeps its filing order.
    EXPECT_EQ(8, list.x.buckets.count);
    EXPECT_EQ(4096, list.x.element_count);
    EXPECT_EQ(expected_buckets(entries, 8), buckets_of(list.x));
}

TEST(ListxTest, FailedGrowthKeepsTheTableAndRetriesLater)
{
    {
        Listx list;
        // Refusing the first heap request makes the first filing fail outright, leaving no node in
        // use and nothing counted.
        nox_heap_fail_after(0);
        EXPECT_EQ(nullptr, nox_listx_add_tail(&list.x, 1, 1));
        nox_heap_fail_after(-1);
        EXPECT_EQ(0, list.x.element_count);
        EXPECT_EQ(0, list.x.node_pool->in_use);
    }
    Listx list;
    std::vector<Entry> entries = file_sequence(&list.x, 1, 4095);
    nox_heap_fail_after(0); // the 4096th node lies in a chunk that already exists
    EXPECT_NE(nullptr, nox_listx_add_tail(&list.x, 4096, 5000));
    nox_heap_fail_after(-1);
    entries.push_back({4096, 5000});
    // The doubling allocation was refused, so the table stays at four buckets while the entry is
    // still filed.
    EXPECT_EQ(4, list.x.buckets.count);
    EXPECT_EQ(expected_buckets(entries, 4), buckets_of(list.x));
    // 4097 entries over four buckets is still past the threshold, so this filing tries again and
    // doubles.
    nox_listx_add_tail(&list.x, 4097, 5001);
    entries.push_back({4097, 5001});
    EXPECT_EQ(8, list.x.buckets.count);
    EXPECT_EQ(expected_buckets(entries, 8), buckets_of(list.x));
}

TEST(ListxTest, GetNextReadsOneBucketACallRoundRobin)
{
    Listx list;
    nox_listx_add_tail(&list.x, 1, 0x50);
    nox_listx_add_tail(&list.x, 1, 0x91);
    nox_listx_add_tail(&list.x, 5, 0x92); // ties with 0x91, filed later
    nox_listx_add_tail(&list.x, 1, 0x70);
    nox_listx_add_tail(&list.x, 2, 0x30);
    nox_listx_add_tail(&list.x, 4, 0x20);
    // Bucket 0 holds 0x20. Bucket 1 has ranks 5, 9, 9 and 7, and the earlier 0x91 wins the tie.
    // Bucket 2 holds 0x30. Bucket 3 is empty and gives 0. The reads then wrap around, and after
    // six calls the cursor is 6 mod 4 = 2.
    const std::vector<uintptr_t> expected = {0x20, 0x91, 0x30, 0, 0x20, 0x91};
    for (uintptr_t value : expected)
        EXPECT_EQ(value, nox_listx_get_next(&list.x, compare_rank));
    EXPECT_EQ(2, list.x.cursor);
    EXPECT_EQ(6, list.x.element_count); // nothing was taken out
}

TEST(ListxTest, GetNextSkipsZeroValuesAndWorksWithoutAComparison)
{
    Listx list;
    nox_listx_add_tail(&list.x, 4, 0);
    nox_listx_add_tail(&list.x, 4, 0x40);
    nox_listx_add_tail(&list.x, 4, 0);
    nox_listx_add_tail(&list.x, 4, 0x80);
    // All four values are in bucket 0. Values of 0 are passed over, and 0x80 at rank 8 beats 0x40
    // at rank 4.
    EXPECT_EQ(0x80u, nox_listx_get_next(&list.x, compare_rank));
    // The previous read moved the cursor to 1, an empty bucket, so it is put back on bucket 0.
    list.x.cursor = 0;
    EXPECT_EQ(0x40u, nox_listx_get_next(&list.x, nullptr)); // the first non-zero value
}

TEST(ListxTest, ACursorLeftOutsideTheTableStartsOver)
{
    Listx list;
    file_sequence(&list.x, 1, 4096); // eight buckets
    ASSERT_EQ(8, list.x.buckets.count);
    for (int i = 0; i < 6; ++i)
        nox_listx_get_next(&list.x, compare_rank);
    // Six reads over eight buckets leave the cursor at 6.
    nox_listx_remove_all(&list.x);
    EXPECT_EQ(6, list.x.cursor);          // kept by remove_all
    nox_listx_add_tail(&list.x, 4, 0x44); // four buckets again, cursor beyond them
    // A cursor of 6 is not below four buckets, so reading starts again at bucket 0, where key 4
    // lies. The cursor then moves to 1.
    EXPECT_EQ(0x44u, nox_listx_get_next(&list.x, compare_rank));
    EXPECT_EQ(1, list.x.cursor);
    list.x.cursor = -3;
    EXPECT_EQ(0x44u, nox_listx_get_next(&list.x, compare_rank));

    list.x.cursor = 2;
    nox_listx_remove_all(&list.x);
    // With no table left, get_next returns 0 and resets the cursor to 0.
    EXPECT_EQ(0u, nox_listx_get_next(&list.x, compare_rank));
    EXPECT_EQ(0, list.x.cursor);
}

TEST(ListxTest, AddTailNewFilesConstructedBlocks)
{
    Listx list;
    // With a block size of 0 no block is made, yet key 3 is still filed with value 0.
    EXPECT_EQ(0u, nox_listx_add_tail_new(&list.x, 3, mark)); // block size still 0
    EXPECT_EQ(1, list.x.element_count);
    list.x.element_pool->block_size = 16;
    uintptr_t block = nox_listx_add_tail_new(&list.x, 7, mark);
    ASSERT_NE(0u, block);
    EXPECT_EQ(0xC0FFEEu, *reinterpret_cast<uint32_t *>(block));
    // Keys 3 and 7 both fall in bucket 3, since 3 & 3 and 7 & 3 are both 3.
    EXPECT_EQ((Buckets{{}, {}, {}, {{3, 0}, {7, block}}}), buckets_of(list.x));

    Listx bare(0, 0);
    // A list made with neither pool owned nor attached files nothing through either call.
    EXPECT_EQ(nullptr, nox_listx_add_tail(&bare.x, 1, 1));
    EXPECT_EQ(0u, nox_listx_add_tail_new(&bare.x, 1, mark));
    EXPECT_EQ(0, bare.x.element_count);
}

TEST(ListxTest, SharedPoolsGetEveryBlockBack)
{
    Pool nodes(sizeof(nox_listx_node)), elements(16);
    Listx list(0, 0);
    list.x.node_pool = &nodes.pool;
    list.x.element_pool = &elements.pool;
    for (uint32_t key = 1; key <= 6; ++key)
        nox_listx_add_tail(&list.x, key, key);
    // All six nodes go back to the shared pool and wait there as free blocks. The values, here the
    // keys themselves, are not passed anywhere.
    nox_listx_remove_all(&list.x); // values are forgotten, nodes returned one by one
    EXPECT_EQ(0, nodes.pool.in_use);
    EXPECT_EQ(6, nodes.pool.free_count);

    std::vector<uintptr_t> made;
    for (uint32_t key = 1; key <= 5; ++key)
        made.push_back(nox_listx_add_tail_new(&list.x, key, nullptr));
    calls.clear();
    nox_listx_free_all(&list.x, record_call);
    // Keys 1 to 5 sit in four buckets as [4], [1, 5], [2], [3], which gives made[3], made[0],
    // made[4], made[1], made[2].
    EXPECT_EQ((std::vector<uintptr_t>{made[3], made[0], made[4], made[1], made[2]}), calls);
    EXPECT_EQ(0, elements.pool.in_use);
    EXPECT_EQ(5, elements.pool.free_count);
    EXPECT_EQ(0, nodes.pool.in_use);
}

TEST(ListxTest, FreeAllWithoutElementPoolFreesToTheHeap)
{
    Listx list(1, 0);
    for (uint32_t key = 1; key <= 3; ++key)
        nox_listx_add_tail(&list.x, key, reinterpret_cast<uintptr_t>(nox_malloc(24)));
    nox_listx_free_all(&list.x, nullptr); // the leak check proves they were freed
    EXPECT_EQ(0, list.x.element_count);
}

TEST(ListxTest, NullRecordsAreHarmless)
{
    // Every entry point accepts a null list. On an empty list, reads return 0 and clears do
    // nothing.
    nox_listx_init(nullptr, 1, 1);
    EXPECT_EQ(nullptr, nox_listx_add_tail(nullptr, 1, 1));
    EXPECT_EQ(0u, nox_listx_add_tail_new(nullptr, 1, mark));
    EXPECT_EQ(0u, nox_listx_get_next(nullptr, compare_rank));
    nox_listx_remove_all(nullptr);
    nox_listx_free_all(nullptr, record_call);
    nox_listx_term(nullptr);

    Listx empty;
    EXPECT_EQ(0u, nox_listx_get_next(&empty.x, compare_rank));
    nox_listx_remove_all(&empty.x);
    nox_listx_free_all(&empty.x, record_call);
}

TEST(ListxTest, RandomFilingMatchesAModel)
{
    const unsigned seed = 99173;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // The fixed seed is put in every failure message, so a failing run can be repeated.
    auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };

    Listx list;
    std::vector<Entry> model;
    size_t bucket_count = 0;
    int32_t cursor = 0;
    auto check = [&] {
        ASSERT_EQ(static_cast<int32_t>(bucket_count), list.x.buckets.count);
        ASSERT_EQ(static_cast<int32_t>(model.size()), list.x.element_count);
        ASSERT_EQ(expected_buckets(model, bucket_count), buckets_of(list.x));
    };
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const uint32_t choice = pick(100);
        if (choice < 88) {
            // A full 32-bit key is used a third of the time, and otherwise a key below 40. Both
            // can be 0, and the model skips those because the list refuses them. Values below 64
            // include 0, which exercises the zero skipping in get_next and free_all.
            const uint32_t key = pick(3) == 0 ? static_cast<uint32_t>(random()) : pick(40);
            const uintptr_t value = pick(64);
            nox_listx_node *node = nox_listx_add_tail(&list.x, key, value);
            if (key == 0) {
                EXPECT_EQ(nullptr, node);
                continue;
            }
            ASSERT_NE(nullptr, node);
            model.push_back({key, value});
            // This mirrors the list's growth: four buckets on the first filing, then one doubling
            // whenever the entries reach 1024 per bucket.
            if (bucket_count == 0)
                bucket_count = 4;
            if (model.size() >= 1024 * bucket_count)
                bucket_count *= 2;
        } else if (choice < 99) {
            uintptr_t chosen = 0;
            // A cursor at or past the bucket count starts again at bucket 0, as the cursor test
            // showed.
            if (cursor >= static_cast<int32_t>(bucket_count))
                cursor = 0;
            if (bucket_count > 0) {
                const Buckets buckets = expected_buckets(model, bucket_count);
                for (const Entry &entry : buckets[cursor]) {
                    // Replacing only on a strictly higher rank keeps the earlier-filed value on
                    // ties, and zero values never win.
                    if (entry.second && (!chosen || compare_rank(chosen, entry.second) < 0))
                        chosen = entry.second;
                }
                cursor = (cursor + 1) % static_cast<int32_t>(bucket_count);
            }
            EXPECT_EQ(chosen, nox_listx_get_next(&list.x, compare_rank));
            EXPECT_EQ(cursor, list.x.cursor);
        } else if (step < 6000 && pick(8) == 0) { // clears early, then a long run of growth
            if (pick(2) == 0) {
                nox_listx_remove_all(&list.x);
            } else {
                calls.clear();
                nox_listx_free_all(&list.x, record_call);
                std::vector<uintptr_t> expected;
                // free_all is expected to pass only non-zero values, bucket by bucket and each in
                // chain order.
                const Buckets buckets = expected_buckets(model, bucket_count);
                for (const auto &bucket : buckets)
                    for (const Entry &entry : bucket)
                        if (entry.second)
                            expected.push_back(entry.second);
                EXPECT_EQ(expected, calls);
            }
            model.clear();
            // The model cursor is left alone because remove_all keeps the list's cursor. The next
            // filing rebuilds four buckets.
            bucket_count = 0;
        }
        // Rebuilding the expected table costs a full pass over the model, so it is compared every
        // 500 steps and once at the end.
        if (step % 500 == 0)
            check();
    }
    check();
    // Sixteen buckets means the model ended with at least 8192 entries, which triggered the
    // doubling from eight, and fewer than 16384, which would have doubled it again.
    EXPECT_EQ(16u, bucket_count);
}
