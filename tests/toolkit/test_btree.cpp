// nox_btree / nox_btreed: splits, key propagation, removal down to an empty
// root, value ownership, exhausted memory, and random operations checked
// against std::map with the whole node structure verified along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nox_btree.h"
#include "nox_memory.h"

namespace {

// Key access for the structure checker, one overload set per key kind.
std::string key_value(const char *key)
{
    // A null key reads as the empty string, so Walk can compare keys of nox_btree nodes the same
    // way as nox_btreed keys.
    return key ? std::string(key) : std::string();
}
// With this overload, Walk's Key for nox_btreed is int32_t.
int32_t key_value(int32_t key)
{
    return key;
}

// How much a structure check demands beyond the ordering of items.
enum class Rules {
    strict,     // exact node keys, no over-full node
    exact_keys, // exact node keys; a split that could not be made leaves an over-full node
    routing,    // after a failed key correction: each node key is at least its greatest
                // key and below the next sibling's least key, so searches still route
};

// Walks a tree, checks every structural rule, and collects the items in order.
template <class Tree, class Node, class Item> class Walk {
  public:
    using Key = decltype(key_value(Node{}.key));

    // Starts at the embedded root, which has no parent. It records root.level as levels, requires
    // an empty root to be a leaf drawing on the item pool, checks the root key against the
    // greatest item, and checks that tree.count equals the number of items found.
    Walk(const Tree &tree, Rules rules) : tree_(tree), rules_(rules)
    {
        const Node &root = tree.root;
        EXPECT_EQ(nullptr, root.parent);
        levels = root.level;
        if (root.items.count == 0) {
            EXPECT_EQ(0, root.level);
            EXPECT_EQ(tree.item_pool, root.items.pool);
        }
        // low and high are set only when the root's subtree holds an item, so the key of an empty
        // root is never checked.
        Key low{}, high{};
        if (node(&root, nullptr, &low, &high))
            check_key(high, key_value(root.key));
        EXPECT_EQ(static_cast<size_t>(tree.count), items.size());
    }

    // Every key and value in leaf order, so tests compare it directly with a std::map's contents.
    std::vector<std::pair<Key, uintptr_t>> items;
    // The root level is 0 for a single leaf, so a value of 2 means three levels of nodes.
    int levels = 0;

  private:
    // Checks node and its subtree; false when it holds no item.
    bool node(const Node *n, const Node *parent, Key *low, Key *high)
    {
        EXPECT_EQ(parent, n->parent);
        EXPECT_LE(n->items.count, n->items.capacity);
        if (parent) {
            // Only the root may be empty, and every other node has a table of at least 64 slots.
            EXPECT_GT(n->items.count, 0) << "a non-root node is never empty";
            EXPECT_GE(n->items.capacity, 64);
        }
        if (rules_ == Rules::strict) {
            // Under strict rules a node holds at most 63 elements, because the 64th insertion into
            // a node splits it.
            EXPECT_LT(n->items.count, 64);
        }
        bool any = false;
        Key previous_key{};
        for (int32_t i = 0; i < n->items.count; ++i) {
            uintptr_t element = n->items.table[i];
            if (n->level == 0) {
                const Item *item = reinterpret_cast<const Item *>(element);
                Key key = key_value(item->key);
                // Order is checked against the last item collected anywhere, so overlaps between
                // neighbouring leaves are caught too.
                if (!items.empty()) {
                    EXPECT_LT(items.back().first, key) << "items out of order";
                }
                items.emplace_back(key, item->value);
                if (!any)
                    *low = key;
                *high = key;
                any = true;
                continue;
            }
            // Tables of inner nodes come from the node pool, while leaf tables come from the item
            // pool (checked at 240).
            EXPECT_EQ(tree_.node_pool, n->items.pool);
            const Node *child = reinterpret_cast<const Node *>(element);
            EXPECT_EQ(n->level - 1, child->level);
            Key child_low{}, child_high{};
            // An empty child has already failed its own check; skipping it keeps the walk going
            // without key checks.
            if (!node(child, n, &child_low, &child_high))
                continue;
            Key child_key = key_value(child->key);
            // A child's key must equal its subtree's greatest key, or under routing rules be at
            // least that key.
            check_key(child_high, child_key);
            if (i > 0) {
                // Each child's least key must be above the previous sibling's node key, so a
                // search choosing the first node key that is not below the target reaches the
                // right child.
                EXPECT_LT(previous_key, child_low) << "a sibling's key overlaps the next one";
            }
            previous_key = child_key;
            if (!any)
                *low = child_low;
            *high = child_high;
            any = true;
        }
        if (n->level == 0 && parent) {
            EXPECT_EQ(tree_.item_pool, n->items.pool);
        }
        return any;
    }

    void check_key(const Key &greatest, const Key &node_key) const
    {
        if (rules_ == Rules::routing) {
            EXPECT_LE(greatest, node_key);
        } else {
            EXPECT_EQ(greatest, node_key) << "node key is not its greatest key";
        }
    }

    const Tree &tree_;
    Rules rules_;
};

using WalkD = Walk<nox_btreed, nox_btreed_node, nox_btreed_item>;
using WalkT = Walk<nox_btree, nox_btree_node, nox_btree_item>;
using ItemsD = std::vector<std::pair<int32_t, uintptr_t>>;
using ItemsT = std::vector<std::pair<std::string, uintptr_t>>;

// Values passed to the constructor callback; tests clear it before use.
std::vector<uintptr_t> constructed;
void NOX_CDECL record_constructed(uintptr_t value)
{
    constructed.push_back(value);
}
// Values passed to the destructor callback; tests clear it before use.
std::vector<uintptr_t> destroyed;
void NOX_CDECL record_destroyed(uintptr_t value)
{
    destroyed.push_back(value);
}

class BtreedTest : public ::testing::Test {
  protected:
    // The flags 1, 1, 0 give the tree its own node and item pools and no element pool, as the init
    // test checks.
    void SetUp() override { nox_btreed_init(&tree, 1, 1, 0); }
    void TearDown() override
    {
        // Turns injection off, so a heap failure left on by an assertion that returned early
        // cannot reach term or the next test.
        nox_heap_fail_after(-1);
        nox_btreed_term(&tree);
    }
    // Each value is key * 10, so removals can check that they got the right value back.
    void insert_range(int32_t first, int32_t last)
    {
        for (int32_t key = first; key <= last; ++key)
            ASSERT_EQ(1, nox_btreed_insert(&tree, key, static_cast<uintptr_t>(key) * 10));
    }
    // The index-th child of the root, which is meaningful only while the root has level 1.
    nox_btreed_node *leaf(int index) const
    {
        return reinterpret_cast<nox_btreed_node *>(tree.root.items.table[index]);
    }
    nox_btreed tree;
};

} // namespace

TEST_F(BtreedTest, InitMakesAnEmptyRootLeafWithItsPools)
{
    EXPECT_EQ(0, tree.root.level);
    EXPECT_EQ(0, tree.root.items.count);
    EXPECT_EQ(64, tree.root.items.capacity);
    EXPECT_EQ(tree.item_pool, tree.root.items.pool);
    ASSERT_NE(nullptr, tree.node_pool);
    ASSERT_NE(nullptr, tree.item_pool);
    EXPECT_EQ(static_cast<int32_t>(sizeof(nox_btreed_node)), tree.node_pool->block_size);
    EXPECT_EQ(static_cast<int32_t>(sizeof(nox_btreed_item)), tree.item_pool->block_size);
    EXPECT_EQ(nullptr, tree.element_pool);
}

TEST_F(BtreedTest, SixtyFourAscendingKeysSplitTheRoot)
{
    // Keys 1 to 63 still fit in the root leaf. Key 64 splits it into leaves 1..32 and 33..64 with
    // node keys 32 and 64, and the root becomes an inner node keyed by 64.
    insert_range(1, 63);
    EXPECT_EQ(0, tree.root.level);
    insert_range(64, 64);
    ASSERT_EQ(1, tree.root.level);
    ASSERT_EQ(2, tree.root.items.count);
    EXPECT_EQ(64, tree.root.key);
    EXPECT_EQ(tree.node_pool, tree.root.items.pool);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(32, leaf(i)->items.count);
        EXPECT_EQ(&tree.root, leaf(i)->parent);
        EXPECT_EQ(0, leaf(i)->level);
    }
    EXPECT_EQ(32, leaf(0)->key);
    EXPECT_EQ(64, leaf(1)->key);
    WalkD walk(tree, Rules::strict);
    EXPECT_EQ(64u, walk.items.size());
}

TEST_F(BtreedTest, AGreatestKeyRaisesTheLastLeafAndTheRoot)
{
    insert_range(1, 64);
    // 1000 is above every key, so it joins the last leaf (33 items) and raises both that leaf's
    // key and the root key to 1000.
    ASSERT_EQ(1, nox_btreed_insert(&tree, 1000, 7));
    EXPECT_EQ(33, leaf(1)->items.count);
    EXPECT_EQ(1000, leaf(1)->key);
    EXPECT_EQ(1000, tree.root.key);
    // A key below everything goes to the first leaf and changes no key.
    ASSERT_EQ(1, nox_btreed_insert(&tree, -5, 7));
    EXPECT_EQ(33, leaf(0)->items.count);
    EXPECT_EQ(32, leaf(0)->key);
    WalkD walk(tree, Rules::strict);
}

TEST_F(BtreedTest, RemovingEveryKeyLeavesAnEmptyLeafThatStaysUsable)
{
    // 3000 ascending keys need at least one inner level. Removing them all collapses the tree back
    // to an empty root leaf keyed 0, with no pooled node or item left in use.
    insert_range(1, 3000);
    ASSERT_GE(tree.root.level, 1);
    for (int32_t key = 1; key <= 3000; ++key)
        ASSERT_EQ(static_cast<uintptr_t>(key) * 10, nox_btreed_remove(&tree, key)) << key;
    EXPECT_EQ(0, tree.root.level);
    EXPECT_EQ(0, tree.root.items.count);
    EXPECT_EQ(0, tree.root.key);
    EXPECT_EQ(0, tree.count);
    EXPECT_EQ(tree.item_pool, tree.root.items.pool);
    EXPECT_EQ(0, tree.node_pool->in_use);
    EXPECT_EQ(0, tree.item_pool->in_use);
    EXPECT_EQ(1, nox_btreed_insert(&tree, 42, 1));
    EXPECT_EQ(1u, nox_btreed_get(&tree, 42));
    WalkD walk(tree, Rules::strict);
}

TEST_F(BtreedTest, RemovingTheGreatestKeysLowersNodeKeys)
{
    insert_range(1, 64);
    // Removing the greatest key lowers both the last leaf's key and the root key from 64 to 63.
    EXPECT_EQ(640u, nox_btreed_remove(&tree, 64));
    EXPECT_EQ(63, leaf(1)->key);
    EXPECT_EQ(63, tree.root.key);
    // Emptying the last leaf takes it out of the root.
    for (int32_t key = 33; key <= 63; ++key)
        nox_btreed_remove(&tree, key);
    ASSERT_EQ(1, tree.root.items.count);
    EXPECT_EQ(32, tree.root.key);
    // The root is embedded in the tree and not pooled, so the first leaf is the only node taken
    // from the node pool.
    EXPECT_EQ(1, tree.node_pool->in_use); // only the first leaf is left
    WalkD walk(tree, Rules::strict);
}

TEST_F(BtreedTest, InsertSetUpdateGetFindRemove)
{
    EXPECT_EQ(1, nox_btreed_insert(&tree, 5, 50));
    // Insert of an existing key returns 0 and leaves the value alone, while update returns the old
    // value and replaces it.
    EXPECT_EQ(0, nox_btreed_insert(&tree, 5, 99)); // the old value stays
    EXPECT_EQ(50u, nox_btreed_get(&tree, 5));
    EXPECT_EQ(50u, nox_btreed_update(&tree, 5, 55));
    EXPECT_EQ(55u, nox_btreed_get(&tree, 5));
    // Update of a missing key returns 0 and adds nothing.
    EXPECT_EQ(0u, nox_btreed_update(&tree, 6, 1));
    EXPECT_EQ(0, nox_btreed_find(&tree, 6));
    EXPECT_EQ(1, nox_btreed_find(&tree, 5));
    // get cannot tell a stored 0 from an absent key, but find can.
    EXPECT_EQ(1, nox_btreed_insert(&tree, 7, 0)); // a value of 0 is a value
    EXPECT_EQ(1, nox_btreed_find(&tree, 7));
    EXPECT_EQ(2, tree.count);
    EXPECT_EQ(55u, nox_btreed_remove(&tree, 5));
    EXPECT_EQ(0u, nox_btreed_remove(&tree, 5));
    EXPECT_EQ(1, tree.count);
}

TEST_F(BtreedTest, KeyZeroAndNullRecordsDoNothing)
{
    // Every call refuses key 0, which is why the model test keeps 0 out of its key set.
    EXPECT_EQ(0, nox_btreed_insert(&tree, 0, 1));
    EXPECT_EQ(0u, nox_btreed_set(&tree, 0, record_constructed));
    EXPECT_EQ(0u, nox_btreed_update(&tree, 0, 1));
    EXPECT_EQ(0u, nox_btreed_get(&tree, 0));
    EXPECT_EQ(0, nox_btreed_find(&tree, 0));
    EXPECT_EQ(0u, nox_btreed_remove(&tree, 0));
    EXPECT_EQ(0, tree.count);
    // Every call accepts a null tree.
    EXPECT_EQ(0, nox_btreed_insert(nullptr, 1, 1));
    EXPECT_EQ(0u, nox_btreed_set(nullptr, 1, nullptr));
    EXPECT_EQ(0u, nox_btreed_update(nullptr, 1, 1));
    EXPECT_EQ(0u, nox_btreed_get(nullptr, 1));
    EXPECT_EQ(0, nox_btreed_find(nullptr, 1));
    EXPECT_EQ(0u, nox_btreed_remove(nullptr, 1));
    nox_btreed_remove_all(nullptr);
    nox_btreed_free_all(nullptr, nullptr);
    nox_btreed_init(nullptr, 1, 1, 1);
    nox_btreed_term(nullptr);
}

TEST_F(BtreedTest, KeysFarApartKeepSignedOrder)
{
    // Keys 2^31 or more apart: every one must stay reachable.
    const int32_t keys[] = {INT32_MAX, INT32_MIN, -1, 1, 0x40000000, -0x40000000, INT32_MIN + 1};
    for (int32_t key : keys)
        ASSERT_EQ(1, nox_btreed_insert(&tree, key, 1));
    for (int32_t key : keys)
        EXPECT_EQ(1, nox_btreed_find(&tree, key)) << key;
    WalkD walk(tree, Rules::strict);
    std::vector<int32_t> walked;
    for (const auto &item : walk.items)
        walked.push_back(item.first);
    std::vector<int32_t> sorted(std::begin(keys), std::end(keys));
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, walked);
}

TEST_F(BtreedTest, SetTakesOneValueBlockPerNewKey)
{
    nox_btreed other;
    nox_btreed_init(&other, 1, 1, 1);
    // With a 24-byte element block, set takes one block for a new key, calls the constructor with
    // its address and stores that address as the value.
    other.element_pool->block_size = 24;
    constructed.clear();
    uintptr_t block = nox_btreed_set(&other, 9, record_constructed);
    ASSERT_NE(0u, block);
    EXPECT_EQ(std::vector<uintptr_t>{block}, constructed);
    // For an existing key, set returns the stored block without calling the constructor again.
    EXPECT_EQ(block, nox_btreed_set(&other, 9, record_constructed)); // no second constructor
    EXPECT_EQ(1u, constructed.size());
    EXPECT_EQ(block, nox_btreed_get(&other, 9));
    nox_btreed_term(&other);

    // Without an element block the key is not kept (its value would stay 0).
    EXPECT_EQ(0u, nox_btreed_set(&tree, 9, record_constructed));
    EXPECT_EQ(0, nox_btreed_find(&tree, 9));
    EXPECT_EQ(0, tree.count);
}

TEST_F(BtreedTest, FreeAllGivesValuesToTheDestructorAndASharedElementPool)
{
    // A caller-owned element pool is attached. free_all hands each value to the destructor,
    // returns its block to the pool, and leaves an empty, usable tree.
    nox_pool elements;
    nox_pool_init(&elements);
    elements.block_size = 16;
    tree.element_pool = &elements;
    std::set<uintptr_t> values;
    for (int32_t key = 1; key <= 500; ++key)
        values.insert(nox_btreed_set(&tree, key, nullptr));
    ASSERT_EQ(500, elements.in_use);
    destroyed.clear();
    nox_btreed_free_all(&tree, record_destroyed);
    EXPECT_EQ(values, std::set<uintptr_t>(destroyed.begin(), destroyed.end()));
    EXPECT_EQ(500u, destroyed.size());
    EXPECT_EQ(0, elements.in_use);
    EXPECT_EQ(0, tree.count);
    EXPECT_EQ(0, tree.root.level);
    EXPECT_EQ(1, nox_btreed_insert(&tree, 3, 3)); // still usable
    // Detached before the pool is ended, since TearDown ends the tree afterwards.
    tree.element_pool = nullptr;
    nox_pool_term(&elements);
}

TEST_F(BtreedTest, FreeAllWithoutElementPoolLeavesPlainValuesAlone)
{
    // Values that are plain numbers must never reach the heap.
    insert_range(1, 200);
    destroyed.clear();
    nox_btreed_free_all(&tree, record_destroyed);
    // Without an element pool, the destructor still receives each of the 200 values. A second
    // free_all of the emptied tree with a null destructor is accepted.
    EXPECT_EQ(200u, destroyed.size());
    nox_btreed_free_all(&tree, nullptr);
    EXPECT_EQ(0, tree.count);
}

TEST(BtreedSharedPools, RemoveAllReturnsEveryBlockToSharedPools)
{
    // Two trees share one node pool and one item pool. Init with 0, 0, 0 gives them no pools of
    // their own.
    nox_pool nodes, items;
    nox_pool_init(&nodes);
    nox_pool_init(&items);
    nodes.block_size = sizeof(nox_btreed_node);
    items.block_size = sizeof(nox_btreed_item);
    nox_btreed a, b;
    nox_btreed_init(&a, 0, 0, 0);
    nox_btreed_init(&b, 0, 0, 0);
    // Pools attached after init are used from the next insertion on.
    a.node_pool = b.node_pool = &nodes;
    a.item_pool = b.item_pool = &items;
    // Tree a holds keys 1..5000 and tree b holds -1..-5000; 5000 ascending keys reach at least
    // level 2.
    for (int32_t key = 1; key <= 5000; ++key) {
        ASSERT_EQ(1, nox_btreed_insert(&a, key, 1));
        ASSERT_EQ(1, nox_btreed_insert(&b, -key, 1));
    }
    EXPECT_GE(a.root.level, 2);
    WalkD walk_a(a, Rules::strict);
    WalkD walk_b(b, Rules::strict);
    // remove_all on a returns only a's blocks, so the 5000 items still in use are b's. After b's
    // term both pools are empty, which shows a's nodes went back too.
    nox_btreed_remove_all(&a);
    EXPECT_EQ(5000, items.in_use);
    nox_btreed_term(&b);
    EXPECT_EQ(0, items.in_use);
    EXPECT_EQ(0, nodes.in_use);
    nox_btreed_term(&a);
    nox_pool_term(&nodes);
    nox_pool_term(&items);
}

TEST(BtreedSharedPools, NoNodePoolMeansNoSplitButNoLoss)
{
    // Without a node pool no split can be made, so all 200 descending keys stay in the root leaf
    // past 64. exact_keys allows that over-full node.
    nox_pool items;
    nox_pool_init(&items);
    items.block_size = sizeof(nox_btreed_item);
    nox_btreed tree;
    nox_btreed_init(&tree, 0, 0, 0);
    tree.item_pool = &items;
    for (int32_t key = 200; key >= 1; --key)
        ASSERT_EQ(1, nox_btreed_insert(&tree, key, 1));
    EXPECT_EQ(0, tree.root.level);
    EXPECT_EQ(200, tree.root.items.count);
    WalkD walk(tree, Rules::exact_keys);
    EXPECT_EQ(200u, walk.items.size());
    nox_btreed_term(&tree);
    nox_pool_term(&items);
}

TEST(BtreedSharedPools, BlocksTooSmallForARecordAreNotUsed)
{
    // 4-byte blocks are smaller than an item record, so insertion refuses and takes no block.
    nox_pool small;
    nox_pool_init(&small);
    small.block_size = 4;
    nox_btreed tree;
    nox_btreed_init(&tree, 0, 0, 0);
    tree.item_pool = &small;
    EXPECT_EQ(0, nox_btreed_insert(&tree, 1, 1));
    EXPECT_EQ(0, tree.count);
    EXPECT_EQ(0, small.in_use);
    nox_btreed_term(&tree);
    nox_pool_term(&small);
}

TEST_F(BtreedTest, AFailedSplitKeepsTheItemAndSplitsLater)
{
    // The 64th key must be stored even when its split runs out of memory at
    // any step; the next insertion into the full node splits it.
    for (int64_t allowed = 0; allowed < 12; ++allowed) {
        SCOPED_TRACE(allowed);
        // remove_all empties the tree between rounds while it keeps its pools.
        nox_btreed_remove_all(&tree);
        insert_range(1, 63);
        nox_heap_fail_after(allowed);
        int32_t inserted = nox_btreed_insert(&tree, 64, 640);
        nox_heap_fail_after(-1);
        EXPECT_EQ(inserted, nox_btreed_find(&tree, 64));
        WalkD relaxed(tree, Rules::exact_keys);
        EXPECT_EQ(63u + inserted, relaxed.items.size());
        // Keys 65 and 66 go in with a working heap, and afterwards the tree must be strict with a
        // root of level 1.
        insert_range(65, 66);
        WalkD walk(tree, Rules::strict);
        EXPECT_EQ(1, tree.root.level);
    }
}

TEST(BtreedModel, RandomOperationsAgreeWithStdMap)
{
    // A fixed seed makes a failure reproducible, and the trace prints it.
    const unsigned seed = 20240611;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Keys over the whole 32-bit range, so that far-apart keys meet.
    std::vector<int32_t> universe;
    // 0 starts as taken, so the key set never contains the key the tree refuses.
    std::set<int32_t> taken = {0};
    while (universe.size() < 9000) {
        // mt19937 yields 32-bit values, so the cast covers negative keys too.
        int32_t key = static_cast<int32_t>(random());
        if (taken.insert(key).second)
            universe.push_back(key);
    }
    nox_btreed tree;
    nox_btreed_init(&tree, 1, 1, 0);
    std::map<int32_t, uintptr_t> model;
    int deepest = 0;
    const int steps = 36000;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        int32_t key = universe[random() % universe.size()];
        // Values are odd and never 0, so a 0 from remove, get or update can only mean the key is
        // absent.
        uintptr_t value = (random() << 1) | 1;
        // First half: rolls 0-5 insert, 6-7 remove, 8 looks up, 9 updates (60/20/10/10 percent).
        // Second half: 0-1 insert, 2-8 remove, 9 updates, so the tree shrinks.
        bool growing = step < steps / 2;
        unsigned roll = random() % 10;
        auto found = model.find(key);
        if (roll < (growing ? 6u : 2u)) {
            ASSERT_EQ(found == model.end() ? 1 : 0, nox_btreed_insert(&tree, key, value));
            // emplace leaves an existing entry alone, matching insert, which keeps the old value.
            model.emplace(key, value);
        } else if (roll < (growing ? 8u : 9u)) {
            uintptr_t expected = found == model.end() ? 0 : found->second;
            ASSERT_EQ(expected, nox_btreed_remove(&tree, key));
            model.erase(key);
        } else if (roll == 9) {
            uintptr_t expected = found == model.end() ? 0 : found->second;
            ASSERT_EQ(expected, nox_btreed_update(&tree, key, value));
            if (found != model.end())
                found->second = value;
        } else {
            ASSERT_EQ(found == model.end() ? 0u : found->second, nox_btreed_get(&tree, key));
            ASSERT_EQ(found == model.end() ? 0 : 1, nox_btreed_find(&tree, key));
        }
        ASSERT_EQ(static_cast<int32_t>(model.size()), tree.count);
        // A full walk every 97 steps and on the last step keeps the cost down while still catching
        // structural damage.
        if (step % 97 == 0 || step == steps - 1) {
            WalkD walk(tree, Rules::strict);
            ASSERT_EQ(ItemsD(model.begin(), model.end()), walk.items);
            deepest = std::max(deepest, walk.levels);
        }
    }
    EXPECT_GE(deepest, 2) << "the model run never built a three-level tree";
    // Removing every remaining key must return the tree to an empty root leaf with no pooled node
    // in use.
    for (const auto &entry : model)
        ASSERT_EQ(entry.second, nox_btreed_remove(&tree, entry.first));
    EXPECT_EQ(0, tree.count);
    EXPECT_EQ(0, tree.root.level);
    EXPECT_EQ(0, tree.node_pool->in_use);
    nox_btreed_term(&tree);
}

namespace {

class BtreeTest : public ::testing::Test {
  protected:
    // This tree also gets its own element pool, used by set.
    void SetUp() override { nox_btree_init(&tree, 1, 1, 1); }
    void TearDown() override
    {
        nox_heap_fail_after(-1);
        nox_btree_term(&tree);
    }
    nox_btree tree;
};

// "k" plus five zero-padded digits, for example 42 gives "k00042", so numeric order equals byte
// order.
std::string numbered(int n)
{
    char text[16];
    snprintf(text, sizeof text, "k%05d", n);
    return text;
}

} // namespace

TEST_F(BtreeTest, KeysAreOwnCopiesOrderedAsUnsignedBytes)
{
    std::string key = "beta";
    EXPECT_EQ(1, nox_btree_insert(&tree, key.c_str(), 2));
    key[0] = 'x'; // the tree keeps its own copy
    EXPECT_EQ(2u, nox_btree_get(&tree, "beta"));
    EXPECT_EQ(0, nox_btree_find(&tree, "xeta"));
    // Byte order treats bytes as unsigned: "B" (0x42) comes before "a" (0x61), a prefix comes
    // before its extensions, and "\xff" comes last. The root key is the greatest key.
    const char *keys[] = {"\xff", "a", "ab", "abc", "B", "alpha"};
    for (const char *k : keys)
        EXPECT_EQ(1, nox_btree_insert(&tree, k, 1));
    WalkT walk(tree, Rules::strict);
    std::vector<std::string> walked;
    for (const auto &item : walk.items)
        walked.push_back(item.first);
    EXPECT_EQ((std::vector<std::string>{"B", "a", "ab", "abc", "alpha", "beta", "\xff"}), walked);
    EXPECT_STREQ("\xff", tree.root.key);
}

TEST_F(BtreeTest, ExistingKeysKeepTheirValues)
{
    // Set needs a non-zero element block size to hand out value blocks.
    tree.element_pool->block_size = 8;
    constructed.clear();
    EXPECT_EQ(1, nox_btree_insert(&tree, "one", 1));
    EXPECT_EQ(0, nox_btree_insert(&tree, "one", 9));
    EXPECT_EQ(1u, nox_btree_get(&tree, "one"));
    // Set on an existing key returns its value (1, from insert) and calls no constructor.
    EXPECT_EQ(1u, nox_btree_set(&tree, "one", record_constructed));
    EXPECT_TRUE(constructed.empty());
    uintptr_t block = nox_btree_set(&tree, "two", record_constructed);
    EXPECT_NE(0u, block);
    EXPECT_EQ(std::vector<uintptr_t>{block}, constructed);
    // Update returns the block address as the old value and stores 5, which remove then returns.
    EXPECT_EQ(block, nox_btree_update(&tree, "two", 5));
    EXPECT_EQ(5u, nox_btree_remove(&tree, "two"));
    EXPECT_EQ(1, tree.count);
}

TEST_F(BtreeTest, NullAndEmptyKeysDoNothing)
{
    // A null key and an empty key are refused alike.
    for (const char *key : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(0, nox_btree_insert(&tree, key, 1));
        EXPECT_EQ(0u, nox_btree_set(&tree, key, nullptr));
        EXPECT_EQ(0u, nox_btree_update(&tree, key, 1));
        EXPECT_EQ(0u, nox_btree_get(&tree, key));
        EXPECT_EQ(0, nox_btree_find(&tree, key));
        EXPECT_EQ(0u, nox_btree_remove(&tree, key));
    }
    EXPECT_EQ(0, tree.count);
    EXPECT_EQ(0, tree.root.items.count);
    EXPECT_EQ(0, nox_btree_insert(nullptr, "a", 1));
    EXPECT_EQ(0u, nox_btree_get(nullptr, "a"));
    nox_btree_remove_all(nullptr);
    nox_btree_free_all(nullptr, nullptr);
    nox_btree_term(nullptr);
}

TEST_F(BtreeTest, GrowsAndShrinksThroughSeveralLevels)
{
    for (int n = 0; n < 6000; ++n)
        ASSERT_EQ(1, nox_btree_insert(&tree, numbered(n).c_str(), n + 1));
    {
        WalkT walk(tree, Rules::strict);
        EXPECT_GE(walk.levels, 2);
        EXPECT_EQ(6000u, walk.items.size());
    }
    // Removes every odd-numbered key from the top down, leaving 3000 keys.
    for (int n = 5999; n >= 0; n -= 2)
        ASSERT_EQ(static_cast<uintptr_t>(n + 1), nox_btree_remove(&tree, numbered(n).c_str()));
    WalkT walk(tree, Rules::strict);
    EXPECT_EQ(3000u, walk.items.size());
    nox_btree_remove_all(&tree);
    EXPECT_EQ(0, tree.count);
    // Once the tree is emptied, the root key of nox_btree is null.
    EXPECT_EQ(nullptr, tree.root.key);
    EXPECT_EQ(0, tree.node_pool->in_use);
    EXPECT_EQ(1, nox_btree_insert(&tree, "again", 1));
}

TEST_F(BtreeTest, FreeAllResetsAnOwnedElementPool)
{
    // free_all gives each of the 300 blocks to the destructor and returns it to the tree's own
    // element pool.
    tree.element_pool->block_size = 32;
    for (int n = 0; n < 300; ++n)
        nox_btree_set(&tree, numbered(n).c_str(), nullptr);
    EXPECT_EQ(300, tree.element_pool->in_use);
    destroyed.clear();
    nox_btree_free_all(&tree, record_destroyed);
    EXPECT_EQ(300u, destroyed.size());
    EXPECT_EQ(0, tree.element_pool->in_use);
    EXPECT_EQ(0, tree.count);
}

TEST_F(BtreeTest, ExhaustedMemoryNeverCorruptsTheTree)
{
    // Every allocation an insertion needs (key copy, key propagation, new
    // nodes, their tables and keys) fails in turn; the insertion then either
    // reports 0 and changes nothing, or stores the key.
    for (int64_t allowed = 0; allowed < 14; ++allowed) {
        SCOPED_TRACE(allowed);
        // Each round restarts with 63 even-numbered keys from k00000 to k00124, so the root leaf
        // is one key short of a split.
        nox_btree_remove_all(&tree);
        for (int n = 0; n < 63; ++n)
            ASSERT_EQ(1, nox_btree_insert(&tree, numbered(n * 2).c_str(), 1));
        // A longer greatest key, so propagation needs a bigger key buffer.
        nox_heap_fail_after(allowed);
        int32_t inserted = nox_btree_insert(&tree, "k99999-longer", 2);
        nox_heap_fail_after(-1);
        EXPECT_EQ(inserted, nox_btree_find(&tree, "k99999-longer"));
        EXPECT_EQ(63 + inserted, tree.count);
        WalkT relaxed(tree, Rules::exact_keys);
        // k00001 is absent because every stored key is even. Inserting it with the heap working
        // must succeed and leave a strict tree.
        ASSERT_EQ(1, nox_btree_insert(&tree, "k00001", 3));
        WalkT walk(tree, Rules::strict);
    }
}

TEST(BtreeModel, RandomOperationsAgreeWithStdMap)
{
    const unsigned seed = 77031;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Short texts over a small alphabet: many prefixes of each other, and
    // bytes above 127.
    const char alphabet[] = "ab\xe9Z";
    std::vector<std::string> universe;
    std::set<std::string> taken;
    while (universe.size() < 7000) {
        std::string key;
        size_t length = 1 + random() % 9;
        for (size_t i = 0; i < length; ++i)
            key += alphabet[random() % 4];
        if (taken.insert(key).second)
            universe.push_back(key);
    }
    nox_btree tree;
    nox_btree_init(&tree, 1, 1, 1);
    tree.element_pool->block_size = 8;
    std::map<std::string, uintptr_t> model;
    int deepest = 0;
    const int steps = 30000;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const std::string &key = universe[random() % universe.size()];
        uintptr_t value = (random() << 1) | 1;
        bool growing = step < steps / 2;
        unsigned roll = random() % 10;
        auto found = model.find(key);
        uintptr_t expected = found == model.end() ? 0 : found->second;
        // First half: 0-4 insert, 5 set, 6-7 remove, 8 get, 9 update. Second half: 0-1 insert, 2
        // set, 3-8 remove, 9 update.
        if (roll < (growing ? 5u : 2u)) {
            ASSERT_EQ(found == model.end() ? 1 : 0, nox_btree_insert(&tree, key.c_str(), value));
            model.emplace(key, value);
        } else if (roll < (growing ? 6u : 3u)) {
            // Set with a null constructor returns a fresh non-zero block for a missing key, and
            // that block becomes the model's value.
            uintptr_t got = nox_btree_set(&tree, key.c_str(), nullptr);
            ASSERT_NE(0u, got);
            if (found == model.end())
                model.emplace(key, got);
            else
                ASSERT_EQ(expected, got);
        } else if (roll < (growing ? 8u : 9u)) {
            ASSERT_EQ(expected, nox_btree_remove(&tree, key.c_str()));
            model.erase(key);
        } else if (roll == 9) {
            ASSERT_EQ(expected, nox_btree_update(&tree, key.c_str(), value));
            if (found != model.end())
                found->second = value;
        } else {
            ASSERT_EQ(expected, nox_btree_get(&tree, key.c_str()));
        }
        ASSERT_EQ(static_cast<int32_t>(model.size()), tree.count);
        if (step % 89 == 0 || step == steps - 1) {
            WalkT walk(tree, Rules::strict);
            ASSERT_EQ(ItemsT(model.begin(), model.end()), walk.items);
            deepest = std::max(deepest, walk.levels);
        }
    }
    EXPECT_GE(deepest, 2) << "the model run never built a three-level tree";
    nox_btree_term(&tree);
}

TEST(BtreeModel, RandomOperationsUnderInjectedHeapFailures)
{
    // Like the model test, with the heap failing now and then: a failed
    // insertion reports 0 and leaves no trace; the tree must stay searchable
    // and agree with the model throughout.
    const unsigned seed = 5150;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    nox_btree tree;
    nox_btree_init(&tree, 1, 1, 1);
    tree.element_pool->block_size = 8;
    std::map<std::string, uintptr_t> model;
    int failures = 0;
    const int steps = 20000;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        // Keys come from 8000 numbers, and a third of them get up to 11 trailing 'x's.
        std::string key = numbered(static_cast<int>(random() % 8000));
        if (random() % 3 == 0)
            key += std::string(random() % 12, 'x'); // varied lengths for key buffers
        uintptr_t value = (random() << 1) | 1;
        bool growing = step < steps * 2 / 3;
        unsigned roll = random() % 10;
        // A quarter of the steps allow 0 to 5 allocations before the heap fails. Injection is
        // turned off right after the call, so the checks that follow run with a working heap.
        bool inject = random() % 4 == 0;
        if (inject)
            nox_heap_fail_after(random() % 6);
        auto found = model.find(key);
        if (roll < (growing ? 6u : 2u)) {
            int32_t result = nox_btree_insert(&tree, key.c_str(), value);
            nox_heap_fail_after(-1);
            if (found != model.end()) {
                // An existing key makes insert return 0 whether or not the heap failed.
                ASSERT_EQ(0, result);
            } else if (result == 1) {
                model.emplace(key, value);
            } else {
                // A new key may be refused only when a failure was injected.
                ASSERT_TRUE(inject);
                ++failures;
            }
        } else if (roll < (growing ? 7u : 3u)) {
            uintptr_t got = nox_btree_set(&tree, key.c_str(), nullptr);
            nox_heap_fail_after(-1);
            if (found != model.end())
                ASSERT_EQ(found->second, got);
            else if (got)
                model.emplace(key, got);
            else
                ASSERT_TRUE(inject);
        } else {
            uintptr_t got = nox_btree_remove(&tree, key.c_str());
            nox_heap_fail_after(-1);
            // Removal must give the exact stored value even while injection is on.
            ASSERT_EQ(found == model.end() ? 0 : found->second, got);
            model.erase(key);
        }
        ASSERT_EQ(static_cast<int32_t>(model.size()), tree.count);
        ASSERT_EQ(model.count(key) ? 1 : 0, nox_btree_find(&tree, key.c_str()));
        if (step % 53 == 0 || step == steps - 1) {
            // Routing rules, since a failed key correction may leave a node key above its greatest
            // key.
            WalkT walk(tree, Rules::routing);
            ASSERT_EQ(ItemsT(model.begin(), model.end()), walk.items);
        }
    }
    // Shows that injection actually made some insertions fail.
    EXPECT_GT(failures, 0);
    // Every key the model holds must still be reachable by search.
    for (const auto &entry : model)
        ASSERT_EQ(1, nox_btree_find(&tree, entry.first.c_str())) << entry.first;
    nox_btree_term(&tree);
}
