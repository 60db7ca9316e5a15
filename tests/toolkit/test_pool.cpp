// nox_pool: chunk sizing, LIFO reuse, resets, callbacks, exhausted memory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "nox_memory.h"
#include "nox_pool.h"

namespace {

class PoolTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        nox_pool_init(&pool);
        // With 12-byte blocks, block i of a chunk starts 12 * i bytes into the chunk's data.
        pool.block_size = 12;
    }
    void TearDown() override
    {
        nox_heap_fail_after(-1);
        nox_pool_term(&pool);
    }
    nox_pool pool;
};

// Walks the chunk list from first_chunk along next, so an extra chunk shows up in the count.
int chunk_count(const nox_pool &pool)
{
    int count = 0;
    for (const nox_pool_chunk *chunk = pool.first_chunk; chunk; chunk = chunk->next)
        ++count;
    return count;
}

// record_block fills this in the order that nox_pool_free_all visits blocks. The test clears it
// before use.
std::vector<void *> visited;
void NOX_CDECL record_block(void *block)
{
    visited.push_back(block);
}

} // namespace

TEST_F(PoolTest, BlockSizeZeroHandsOutNothing)
{
    pool.block_size = 0;
    EXPECT_EQ(nullptr, nox_pool_new(&pool));
    EXPECT_EQ(nullptr, pool.first_chunk);
    EXPECT_EQ(nullptr, nox_pool_new(nullptr));
}

TEST_F(PoolTest, DefaultChunkOfSixteenThenASecondChunk)
{
    std::vector<uint8_t *> blocks;
    for (int i = 0; i < 16; ++i)
        blocks.push_back(static_cast<uint8_t *>(nox_pool_new(&pool)));
    // blocks_per_chunk was never set, and the first allocation sets it to 16.
    EXPECT_EQ(16, pool.blocks_per_chunk);
    EXPECT_EQ(1, chunk_count(pool));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(pool.first_chunk->data + 12 * i, blocks[i]);
        EXPECT_EQ(0, blocks[i][0]); // fresh chunks are zero-filled
    }
    // The 17th block opens a second chunk, linked after the first one, and comes from the start of
    // its data.
    uint8_t *seventeenth = static_cast<uint8_t *>(nox_pool_new(&pool));
    EXPECT_EQ(2, chunk_count(pool));
    EXPECT_EQ(pool.first_chunk->next->data, seventeenth);
    EXPECT_EQ(17, pool.in_use);
}

TEST_F(PoolTest, FreedBlocksComeBackLastInFirstOut)
{
    void *a = nox_pool_new(&pool);
    void *b = nox_pool_new(&pool);
    nox_pool_free(&pool, a);
    nox_pool_free(&pool, b);
    EXPECT_EQ(0, pool.in_use);
    // Freed blocks come back in reverse order, so b, freed last, is handed out first.
    EXPECT_EQ(b, nox_pool_new(&pool));
    EXPECT_EQ(a, nox_pool_new(&pool));
    nox_pool_free(&pool, nullptr); // ignored
    EXPECT_EQ(2, pool.in_use);
}

// Many blocks freed and taken again cross free-page boundaries both ways.
TEST_F(PoolTest, FreeStackSpansSeveralPages)
{
    // 11 blocks at 4 per chunk need 3 chunks.
    pool.blocks_per_chunk = 4;
    std::vector<void *> blocks;
    for (int i = 0; i < 11; ++i)
        blocks.push_back(nox_pool_new(&pool));
    for (void *block : blocks)
        nox_pool_free(&pool, block);
    for (int i = 10; i >= 0; --i)
        EXPECT_EQ(blocks[i], nox_pool_new(&pool)) << i;
    void *fresh = nox_pool_new(&pool); // stack empty: a never-used block
    EXPECT_EQ(blocks.end(), std::find(blocks.begin(), blocks.end(), fresh));
    EXPECT_EQ(12, pool.in_use);
}

TEST_F(PoolTest, RemoveAllStartsAgainWithOldContents)
{
    uint8_t *first = static_cast<uint8_t *>(nox_pool_new(&pool));
    memset(first, 0xAB, 12);
    for (int i = 0; i < 20; ++i)
        nox_pool_new(&pool);
    // remove_all keeps the chunks and their bytes and starts handing out from the first block
    // again.
    nox_pool_remove_all(&pool);
    EXPECT_EQ(0, pool.in_use);
    uint8_t *again = static_cast<uint8_t *>(nox_pool_new(&pool));
    EXPECT_EQ(first, again);
    EXPECT_EQ(0xAB, again[11]);
    // The second chunk is reused, not reallocated.
    nox_pool_chunk *second = pool.first_chunk->next;
    // Block 0 has been taken again, so 15 more fill the first chunk. The 16th comes from the
    // existing second chunk.
    for (int i = 0; i < 16; ++i)
        nox_pool_new(&pool);
    EXPECT_EQ(second, pool.current_chunk);
    EXPECT_EQ(2, chunk_count(pool));
}

TEST_F(PoolTest, FreeAllVisitsEveryBlockOfEveryChunk)
{
    for (int i = 0; i < 3; ++i)
        nox_pool_new(&pool);
    visited.clear();
    nox_pool_free_all(&pool, record_block);
    // Only three blocks were handed out, yet the callback sees all 16 blocks of the chunk, in
    // address order.
    ASSERT_EQ(16u, visited.size());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pool.first_chunk->data + 12 * i, visited[i]);
    EXPECT_EQ(0, pool.in_use);
    EXPECT_EQ(pool.first_chunk->data, nox_pool_new(&pool));
    nox_pool_free_all(&pool, nullptr); // no callback: reset only
    EXPECT_EQ(0, pool.in_use);
}

TEST_F(PoolTest, EmptyKeepsConfiguration)
{
    pool.blocks_per_chunk = 5;
    pool.no_lock = 1;
    nox_pool_free(&pool, nox_pool_new(&pool));
    // empty releases the chunks and the free stack but keeps block_size, blocks_per_chunk and
    // no_lock.
    nox_pool_empty(&pool);
    EXPECT_EQ(nullptr, pool.first_chunk);
    EXPECT_EQ(nullptr, pool.first_free_page);
    EXPECT_EQ(12, pool.block_size);
    EXPECT_EQ(5, pool.blocks_per_chunk);
    EXPECT_EQ(1, pool.no_lock);
    EXPECT_NE(nullptr, nox_pool_new(&pool));
}

TEST(Pool, NullPoolFreeGoesToTheHeap)
{
    void *block = nox_malloc(32);
    nox_pool_free(nullptr, block); // the sanitizer run shows it is released
}

TEST_F(PoolTest, ExhaustedMemoryLeavesThePoolConsistent)
{
    nox_heap_fail_after(0);
    EXPECT_EQ(nullptr, nox_pool_new(&pool));
    EXPECT_EQ(0, pool.in_use);
    nox_heap_fail_after(1); // the chunk header but not its data
    EXPECT_EQ(nullptr, nox_pool_new(&pool));
    nox_heap_fail_after(-1);
    void *block = nox_pool_new(&pool);
    ASSERT_NE(nullptr, block);
    nox_heap_fail_after(0); // no free page can be had: the block stays out
    nox_pool_free(&pool, block);
    nox_heap_fail_after(-1);
    EXPECT_EQ(1, pool.in_use);
    // The block that could not be freed stays counted, and the next request gets a different
    // block.
    EXPECT_NE(block, nox_pool_new(&pool));
}

// Random new/free against a set of live blocks: no block is handed out twice.
TEST_F(PoolTest, ModelOfLiveBlocks)
{
    pool.blocks_per_chunk = 7;
    std::mt19937 random(777);
    std::vector<void *> live;
    std::set<void *> live_set;
    for (int step = 0; step < 5000; ++step) {
        // Allocation runs twice as often as freeing, so the live set spreads over several 7-block
        // chunks.
        if (live.empty() || random() % 3 != 0) {
            void *block = nox_pool_new(&pool);
            ASSERT_TRUE(live_set.insert(block).second) << "seed 777 step " << step;
            live.push_back(block);
        } else {
            size_t index = random() % live.size();
            nox_pool_free(&pool, live[index]);
            live_set.erase(live[index]);
            // The freed slot is filled with the last entry, which removes it in constant time.
            live[index] = live.back();
            live.pop_back();
        }
        ASSERT_EQ(static_cast<int32_t>(live.size()), pool.in_use);
    }
}

TEST_F(PoolTest, SharedBetweenThreads)
{
    pool.block_size = sizeof(int);
    auto worker = [this] {
        for (int round = 0; round < 2000; ++round) {
            void *block = nox_pool_new(&pool);
            nox_pool_free(&pool, block);
        }
    };
    std::thread one(worker), two(worker);
    one.join();
    two.join();
    // Each round frees its own block, so in_use returns to 0 only if no update from either thread
    // was lost.
    EXPECT_EQ(0, pool.in_use);
}
