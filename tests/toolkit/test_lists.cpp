// nox_lists: elements on pooled nodes, positions, splicing and copying, the
// element pool and free_all ownership, and a randomised comparison with
// std::list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <random>
#include <vector>

#include "nox_lists.h"
#include "nox_memory.h"

namespace {

// Owns a list for one test; by default it owns its node pool but not an element pool.
struct Lists {
    explicit Lists(int32_t own_nodes = 1, int32_t own_elements = 0)
    {
        nox_lists_init(&l, own_nodes, own_elements);
    }
    ~Lists() { nox_lists_term(&l); }
    nox_lists l;
};

// A standalone pool with a fixed block size, which a test can attach to several lists.
struct Pool {
    explicit Pool(int32_t block_size)
    {
        nox_pool_init(&pool);
        pool.block_size = block_size;
    }
    ~Pool() { nox_pool_term(&pool); }
    nox_pool pool;
};

using Elements = std::vector<uintptr_t>;

// Fails when the forward walk, the backward walk, the end links or the
// count disagree with the expected elements.
testing::AssertionResult has_elements(const nox_lists &lists, const Elements &expected)
{
    Elements forward, backward;
    for (nox_list_pos pos = nox_lists_get_head_position(&lists); pos;)
        forward.push_back(nox_lists_get_next(&lists, &pos));
    for (nox_list_pos pos = nox_lists_get_tail_position(&lists); pos;)
        backward.push_back(nox_lists_get_prev(&lists, &pos));
    std::reverse(backward.begin(), backward.end());
    if (forward != expected)
        return testing::AssertionFailure() << "forward walk differs";
    if (backward != expected)
        return testing::AssertionFailure() << "backward walk differs";
    if (lists.count != static_cast<int32_t>(expected.size()))
        return testing::AssertionFailure() << "count " << lists.count;
    if ((lists.head && lists.head->previous) || (lists.tail && lists.tail->next))
        return testing::AssertionFailure() << "end links";
    // The head and tail getters must also return the first and last expected elements.
    if (!expected.empty() && (nox_lists_get_head(&lists) != expected.front() ||
                              nox_lists_get_tail(&lists) != expected.back()))
        return testing::AssertionFailure() << "head or tail element";
    return testing::AssertionSuccess();
}

// Follows next links from the head index times; index must be below the count.
nox_list_pos position_at(const nox_lists &lists, size_t index)
{
    nox_list_pos pos = lists.head;
    while (index-- > 0)
        pos = pos->next;
    return pos;
}

void fill(nox_lists *lists, const Elements &elements)
{
    for (uintptr_t element : elements)
        nox_lists_add_tail(lists, element);
}

// Elements passed to record_call, in call order; each test clears it before use.
std::vector<uintptr_t> calls;
void NOX_CDECL record_call(uintptr_t element)
{
    calls.push_back(element);
}

// A constructor for new element blocks; it writes 4 bytes, so the block size must be at least 4
// (the tests use 16).
void NOX_CDECL stamp(uintptr_t block)
{
    memcpy(reinterpret_cast<void *>(block), "made", 4);
}

// Compares only the low bytes and returns 0 on a match. For example, 0x202 against 0x02 gives 2 -
// 2 = 0, and 0x101 against 0x02 gives 1 - 2 = -1.
int32_t NOX_CDECL compare_low_byte(uintptr_t element, uintptr_t key)
{
    return static_cast<int32_t>(element & 0xff) - static_cast<int32_t>(key & 0xff);
}

} // namespace

TEST(ListsTest, AddsAndInsertsReturnPositions)
{
    Lists lists;
    nox_list_pos b = nox_lists_add_tail(&lists.l, 2);
    nox_list_pos a = nox_lists_add_head(&lists.l, 1);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1u, nox_lists_get_at(&lists.l, a));
    EXPECT_EQ(2u, nox_lists_get_at(&lists.l, b));
    nox_list_pos c = nox_lists_insert_after(&lists.l, b, 3);
    // Inserting before the node of 2 puts 15 between 1 and 2.
    nox_list_pos mid = nox_lists_insert_before(&lists.l, b, 15);
    EXPECT_EQ(15u, nox_lists_get_at(&lists.l, mid));
    // Position 0: exactly one node, at the tail (after) or head (before).
    nox_list_pos last = nox_lists_insert_after(&lists.l, nullptr, 9);
    EXPECT_EQ(lists.l.tail, last);
    nox_list_pos first = nox_lists_insert_before(&lists.l, nullptr, 0);
    EXPECT_EQ(lists.l.head, first);
    EXPECT_TRUE(has_elements(lists.l, {0, 1, 15, 2, 3, 9}));
    // find_at compares the whole element, so 3 finds the position that insert_after returned.
    EXPECT_EQ(c, nox_lists_find_at(&lists.l, 3));
    EXPECT_EQ(0u, nox_lists_get_at(&lists.l, nullptr));
}

TEST(ListsTest, NothingIsAddedWithoutANode)
{
    // Without a node pool nothing is linked: the calls return null or 0, and add_head_new never
    // calls its constructor.
    Lists bare(0);
    EXPECT_EQ(nullptr, nox_lists_add_tail(&bare.l, 1));
    EXPECT_EQ(nullptr, nox_lists_insert_before(&bare.l, nullptr, 1));
    calls.clear();
    EXPECT_EQ(0u, nox_lists_add_head_new(&bare.l, record_call));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(has_elements(bare.l, {}));
}

TEST(ListsTest, RemovalsHandBackTheElement)
{
    Lists lists;
    fill(&lists.l, {10, 20, 30, 40});
    EXPECT_EQ(10u, nox_lists_remove_head(&lists.l));
    EXPECT_EQ(40u, nox_lists_remove_tail(&lists.l));
    EXPECT_EQ(30u, nox_lists_remove_at(&lists.l, lists.l.tail));
    // A null position removes nothing and returns 0, just as removing from an empty list does
    // below.
    EXPECT_EQ(0u, nox_lists_remove_at(&lists.l, nullptr));
    EXPECT_TRUE(has_elements(lists.l, {20}));
    EXPECT_EQ(20u, nox_lists_remove_at(&lists.l, lists.l.head));
    EXPECT_EQ(0u, nox_lists_remove_head(&lists.l));
    EXPECT_EQ(0u, nox_lists_remove_tail(&lists.l));
    EXPECT_TRUE(has_elements(lists.l, {}));
    EXPECT_EQ(0, lists.l.node_pool->in_use);
}

TEST(ListsTest, StaleAndForeignPositionsAreRefused)
{
    Lists lists, other;
    fill(&lists.l, {1, 2, 3});
    fill(&other.l, {7, 8});
    // Once its node is removed, the position of 2 is stale: removing it again returns 0, inserting
    // at it returns null, and reading from it ends the walk.
    nox_list_pos stale = position_at(lists.l, 1);
    EXPECT_EQ(2u, nox_lists_remove_at(&lists.l, stale));
    EXPECT_EQ(0u, nox_lists_remove_at(&lists.l, stale));
    EXPECT_EQ(nullptr, nox_lists_insert_after(&lists.l, stale, 5));
    nox_list_pos walk = stale;
    EXPECT_EQ(0u, nox_lists_get_next(&lists.l, &walk));
    EXPECT_EQ(nullptr, walk);
    // The ends of another list are not linked in this one, so they are refused and both lists stay
    // whole.
    EXPECT_EQ(0u, nox_lists_remove_at(&lists.l, other.l.head));
    EXPECT_EQ(0u, nox_lists_remove_at(&lists.l, other.l.tail));
    EXPECT_EQ(nullptr, nox_lists_insert_before(&lists.l, other.l.tail, 5));
    EXPECT_TRUE(has_elements(lists.l, {1, 3}));
    EXPECT_TRUE(has_elements(other.l, {7, 8}));
}

TEST(ListsTest, RemovingTheNodeJustReturnedKeepsTheWalk)
{
    Lists lists;
    fill(&lists.l, {1, 2, 3, 4, 5, 6, 7});
    Elements seen;
    // get_next has already moved pos to the next node, so removing current, the node just read,
    // leaves the walk intact.
    for (nox_list_pos pos = nox_lists_get_head_position(&lists.l); pos;) {
        nox_list_pos current = pos;
        uintptr_t element = nox_lists_get_next(&lists.l, &pos);
        seen.push_back(element);
        if (element % 2 == 1) {
            EXPECT_EQ(element, nox_lists_remove_at(&lists.l, current));
        }
    }
    EXPECT_EQ((Elements{1, 2, 3, 4, 5, 6, 7}), seen);
    EXPECT_TRUE(has_elements(lists.l, {2, 4, 6}));
}

TEST(ListsTest, FindWithAComparison)
{
    Lists lists;
    fill(&lists.l, {0x101, 0x202, 0x302});
    // find returns the first node whose comparison gives 0: 0x202 at index 1, although 0x302
    // matches too. A null comparison finds nothing.
    EXPECT_EQ(position_at(lists.l, 1), nox_lists_find(&lists.l, 0x02, compare_low_byte));
    EXPECT_EQ(nullptr, nox_lists_find(&lists.l, 0x03, compare_low_byte));
    EXPECT_EQ(nullptr, nox_lists_find(&lists.l, 0x02, nullptr));
    // find_at compares whole values, so 0x02 matches none of the elements.
    EXPECT_EQ(position_at(lists.l, 2), nox_lists_find_at(&lists.l, 0x302));
    EXPECT_EQ(nullptr, nox_lists_find_at(&lists.l, 0x02));
}

TEST(ListsTest, AddTailListMovesOnASharedPoolAndCopiesOtherwise)
{
    Pool shared(sizeof(nox_list_node));
    Lists a(0), b(0);
    a.l.node_pool = b.l.node_pool = &shared.pool;
    fill(&a.l, {1, 2});
    fill(&b.l, {3, 4});
    nox_lists_add_tail_list(&a.l, &b.l);
    EXPECT_TRUE(has_elements(a.l, {1, 2, 3, 4}));
    EXPECT_TRUE(has_elements(b.l, {}));
    EXPECT_EQ(4, shared.pool.in_use); // moved, not copied
    fill(&b.l, {5, 6});
    nox_lists_add_head_list(&a.l, &b.l);
    EXPECT_TRUE(has_elements(a.l, {5, 6, 1, 2, 3, 4}));
    EXPECT_TRUE(has_elements(b.l, {}));

    // This list owns its own node pool, so adding a copies a's elements and leaves a unchanged.
    // The head add puts a's six elements in front of 7, 8 and the tail add puts them behind.
    Lists own;
    fill(&own.l, {7, 8});
    nox_lists_add_tail_list(&own.l, &a.l);
    nox_lists_add_head_list(&own.l, &a.l);
    EXPECT_TRUE(has_elements(own.l, {5, 6, 1, 2, 3, 4, 7, 8, 5, 6, 1, 2, 3, 4}));
    EXPECT_TRUE(has_elements(a.l, {5, 6, 1, 2, 3, 4}));
    nox_lists_add_tail_list(&own.l, &own.l); // onto itself: nothing
    // The count stays 14 after adding the list to itself.
    EXPECT_EQ(14, own.l.count);
}

TEST(ListsTest, AddNewTakesConstructedBlocksFromTheElementPool)
{
    Lists lists(1, 1);
    // Block size still 0: the node is linked holding 0 and 0 comes back.
    EXPECT_EQ(0u, nox_lists_add_tail_new(&lists.l, stamp));
    EXPECT_TRUE(has_elements(lists.l, {0}));
    // With a 16-byte block, add_tail_new takes a block and stamps it, while add_head_new takes one
    // with no constructor. The earlier 0 element stays in the middle and uses no block, so two
    // blocks are in use.
    lists.l.element_pool->block_size = 16;
    uintptr_t tail = nox_lists_add_tail_new(&lists.l, stamp);
    uintptr_t head = nox_lists_add_head_new(&lists.l, nullptr);
    ASSERT_NE(0u, tail);
    ASSERT_NE(0u, head);
    EXPECT_EQ(0, memcmp(reinterpret_cast<void *>(tail), "made", 4));
    EXPECT_TRUE(has_elements(lists.l, {head, 0, tail}));
    EXPECT_EQ(2, lists.l.element_pool->in_use);
}

TEST(ListsTest, FreeAllWithOwnedPoolsResetsThemAtOnce)
{
    // Both pools are owned, so free_all can reset them in one step instead of returning each
    // block.
    Lists lists(1, 1);
    lists.l.element_pool->block_size = 8;
    Elements made;
    for (int i = 0; i < 5; ++i)
        made.push_back(nox_lists_add_tail_new(&lists.l, nullptr));
    // An element of 0 at the head shows that free_all skips zero elements when calling the
    // callback.
    nox_lists_add_head(&lists.l, 0);
    calls.clear();
    EXPECT_EQ(0, nox_lists_free_all(&lists.l, record_call));
    EXPECT_EQ(made, calls); // once for each non-zero element, head to tail
    EXPECT_TRUE(has_elements(lists.l, {}));
    EXPECT_EQ(0, lists.l.element_pool->in_use);
    EXPECT_EQ(nullptr, lists.l.element_pool->first_free_page); // no element returned singly
    EXPECT_EQ(0, lists.l.node_pool->in_use);
    EXPECT_EQ(nullptr, lists.l.node_pool->first_free_page);
    EXPECT_NE(0u, nox_lists_add_tail_new(&lists.l, nullptr)); // still usable
}

TEST(ListsTest, FreeAllReturnsElementsToASharedPool)
{
    // Neither pool is owned, so free_all returns each node and each element block separately, and
    // free_count rises by two in each pool.
    Pool nodes(sizeof(nox_list_node)), elements(24);
    Lists lists(0, 0);
    lists.l.node_pool = &nodes.pool;
    lists.l.element_pool = &elements.pool;
    uintptr_t first = nox_lists_add_tail_new(&lists.l, nullptr);
    uintptr_t second = nox_lists_add_tail_new(&lists.l, nullptr);
    calls.clear();
    nox_lists_free_all(&lists.l, record_call);
    EXPECT_EQ((Elements{first, second}), calls);
    EXPECT_EQ(0, elements.pool.in_use);
    EXPECT_EQ(2, elements.pool.free_count);
    EXPECT_EQ(0, nodes.pool.in_use);
    EXPECT_EQ(2, nodes.pool.free_count);
}

TEST(ListsTest, FreeAllWithoutElementPoolFreesToTheHeap)
{
    Lists lists;
    for (int i = 0; i < 3; ++i)
        nox_lists_add_tail(&lists.l, reinterpret_cast<uintptr_t>(nox_malloc(32)));
    nox_lists_free_all(&lists.l, nullptr); // the leak check proves they were freed
    EXPECT_TRUE(has_elements(lists.l, {}));
}

// remove_all drops the nodes but does not free or call anything for the elements. An owned pool is
// reset in one step, and a shared pool gets each of the three nodes back.
TEST(ListsTest, RemoveAllForgetsElements)
{
    Lists owned;
    fill(&owned.l, {1, 2, 3});
    nox_lists_remove_all(&owned.l);
    EXPECT_TRUE(has_elements(owned.l, {}));
    EXPECT_EQ(0, owned.l.node_pool->in_use);
    EXPECT_EQ(nullptr, owned.l.node_pool->first_free_page);

    Pool shared(sizeof(nox_list_node));
    Lists user(0);
    user.l.node_pool = &shared.pool;
    fill(&user.l, {1, 2, 3});
    nox_lists_remove_all(&user.l);
    EXPECT_EQ(0, shared.pool.in_use);
    EXPECT_EQ(3, shared.pool.free_count);
    fill(&user.l, {4});
    EXPECT_TRUE(has_elements(user.l, {4}));
}

TEST(ListsTest, SwapExchangesAllSevenFields)
{
    Pool shared(sizeof(nox_list_node));
    Lists a(1, 1), b(0, 0);
    b.l.node_pool = &shared.pool;
    fill(&a.l, {1, 2});
    fill(&b.l, {3});
    // Comparing the whole records byte for byte shows that every field was exchanged, including
    // the pool pointers and the ownership flags.
    const nox_lists before_a = a.l, before_b = b.l;
    nox_lists_swap(&a.l, &b.l);
    EXPECT_EQ(0, memcmp(&before_a, &b.l, sizeof(nox_lists)));
    EXPECT_EQ(0, memcmp(&before_b, &a.l, sizeof(nox_lists)));
    EXPECT_TRUE(has_elements(a.l, {3}));
    EXPECT_TRUE(has_elements(b.l, {1, 2}));
}

TEST(ListsTest, NullRecordsAreHarmless)
{
    // Every function is called with a null list; none may crash, and each must return null or 0.
    nox_list_pos pos = nullptr;
    nox_lists_init(nullptr, 1, 1);
    EXPECT_EQ(nullptr, nox_lists_add_head(nullptr, 1));
    EXPECT_EQ(nullptr, nox_lists_add_tail(nullptr, 1));
    EXPECT_EQ(0u, nox_lists_add_head_new(nullptr, nullptr));
    EXPECT_EQ(0u, nox_lists_add_tail_new(nullptr, nullptr));
    nox_lists_add_head_list(nullptr, nullptr);
    nox_lists_add_tail_list(nullptr, nullptr);
    EXPECT_EQ(nullptr, nox_lists_insert_before(nullptr, nullptr, 1));
    EXPECT_EQ(nullptr, nox_lists_insert_after(nullptr, nullptr, 1));
    EXPECT_EQ(nullptr, nox_lists_get_head_position(nullptr));
    EXPECT_EQ(nullptr, nox_lists_get_tail_position(nullptr));
    EXPECT_EQ(0u, nox_lists_get_next(nullptr, &pos));
    EXPECT_EQ(0u, nox_lists_get_prev(nullptr, nullptr));
    EXPECT_EQ(0u, nox_lists_get_head(nullptr));
    EXPECT_EQ(0u, nox_lists_get_tail(nullptr));
    EXPECT_EQ(nullptr, nox_lists_find(nullptr, 1, compare_low_byte));
    EXPECT_EQ(nullptr, nox_lists_find_at(nullptr, 1));
    EXPECT_EQ(0u, nox_lists_remove_head(nullptr));
    EXPECT_EQ(0u, nox_lists_remove_tail(nullptr));
    EXPECT_EQ(0u, nox_lists_remove_at(nullptr, nullptr));
    nox_lists_remove_all(nullptr);
    EXPECT_EQ(0, nox_lists_free_all(nullptr, record_call));
    nox_lists_swap(nullptr, nullptr);
    nox_lists_term(nullptr);
}

// Two lists on one shared node pool (moves are splices) and a third with its
// own pool (moves are copies), driven at random beside three std::lists.
TEST(ListsTest, RandomOperationsMatchStdList)
{
    // A fixed seed makes a failure reproducible; the traces print the seed and step.
    const unsigned seed = 7321;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };

    Pool shared(sizeof(nox_list_node));
    Lists a(0), b(0), c;
    // a and b share one node pool and c owns its own, so joins between a and b relink nodes, while
    // joins involving c copy them.
    a.l.node_pool = b.l.node_pool = &shared.pool;
    std::list<uintptr_t> ma, mb, mc;
    nox_lists *lists[] = {&a.l, &b.l, &c.l};
    std::list<uintptr_t> *models[] = {&ma, &mb, &mc};
    auto at = [](std::list<uintptr_t> &model, size_t index) {
        return std::next(model.begin(), index);
    };

    for (int step = 0; step < 5000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const size_t which = pick(3);
        nox_lists *l = lists[which];
        std::list<uintptr_t> &m = *models[which];
        // About one element in ten is 0, to check that 0 is stored and found like any other value;
        // the rest are 1 to 1000.
        const uintptr_t element = pick(10) == 0 ? 0 : 1 + pick(1000);
        switch (pick(12)) {
        case 0:
            EXPECT_NE(nullptr, nox_lists_add_head(l, element));
            m.push_front(element);
            break;
        case 1:
            EXPECT_NE(nullptr, nox_lists_add_tail(l, element));
            m.push_back(element);
            break;
        case 2:
        case 3: { // insert before or after an index; m.size() stands for position 0
            const size_t index = pick(m.size() + 1);
            const bool before = pick(2) == 0;
            nox_list_pos pos = index < m.size() ? position_at(*l, index) : nullptr;
            nox_list_pos made = before ? nox_lists_insert_before(l, pos, element)
                                       : nox_lists_insert_after(l, pos, element);
            // Reading the returned position must give back the element just inserted.
            EXPECT_EQ(element, nox_lists_get_at(l, made));
            if (!pos)
                before ? m.push_front(element) : m.push_back(element);
            else
                m.insert(before ? at(m, index) : std::next(at(m, index)), element);
            break;
        }
        case 4:
            // Removing from an empty list returns 0, which the model stands for here.
            EXPECT_EQ(m.empty() ? 0 : m.front(), nox_lists_remove_head(l));
            if (!m.empty())
                m.pop_front();
            break;
        case 5:
            EXPECT_EQ(m.empty() ? 0 : m.back(), nox_lists_remove_tail(l));
            if (!m.empty())
                m.pop_back();
            break;
        case 6:
        case 7:
            if (!m.empty()) {
                const size_t index = pick(m.size());
                EXPECT_EQ(*at(m, index), nox_lists_remove_at(l, position_at(*l, index)));
                m.erase(at(m, index));
            }
            break;
        // The element is removed first and then inserted after an index in the shorter list.
        // Because the list had at least two elements, at least one remains, so to always names a
        // node.
        case 8: // move one element elsewhere in the same list
            if (m.size() > 1) {
                const size_t from = pick(m.size());
                const uintptr_t moved = nox_lists_remove_at(l, position_at(*l, from));
                m.erase(at(m, from));
                const size_t to = pick(m.size());
                nox_lists_insert_after(l, position_at(*l, to), moved);
                m.insert(std::next(at(m, to)), moved);
            }
            break;
        case 9: { // split: the tail part from an index moves to another list
            if (m.empty())
                break;
            // The target is one of the other two lists: (which + 1) or (which + 2), modulo 3.
            const size_t target = (which + 1 + pick(2)) % 3;
            const size_t index = pick(m.size());
            // Each removal at index slides the next node into that index, so the loop moves the
            // tail in order onto the end of the target. The model reads the value before erasing
            // it.
            while (m.size() > index) {
                nox_lists_add_tail(lists[target], nox_lists_remove_at(l, position_at(*l, index)));
                models[target]->push_back(*at(m, index));
                m.erase(at(m, index));
            }
            break;
        }
        case 10: { // join another list at the front or back
            const size_t source = (which + 1 + pick(2)) % 3;
            const bool at_head = pick(2) == 0;
            std::list<uintptr_t> &ms = *models[source];
            // Joins between lists on the same pool relink nodes and empty the source; otherwise
            // they copy and the source keeps its elements.
            const bool moves = l->node_pool == lists[source]->node_pool;
            if (!moves && m.size() + ms.size() > 300)
                break; // repeated copies would grow the lists without bound
            if (at_head)
                nox_lists_add_head_list(l, lists[source]);
            else
                nox_lists_add_tail_list(l, lists[source]);
            m.insert(at_head ? m.begin() : m.end(), ms.begin(), ms.end());
            if (moves)
                ms.clear();
            break;
        }
        case 11: {
            auto found = std::find(m.begin(), m.end(), element);
            nox_list_pos pos = nox_lists_find_at(l, element);
            if (found == m.end())
                EXPECT_EQ(nullptr, pos);
            else
                EXPECT_EQ(position_at(*l, std::distance(m.begin(), found)), pos);
            // The list is cleared only about once every 600 steps (1 in 12, then 1 in 50), so it
            // has time to grow.
            if (pick(50) == 0) {
                nox_lists_remove_all(l);
                m.clear();
            }
            break;
        }
        }
        for (size_t i = 0; i < 3; ++i)
            ASSERT_TRUE(has_elements(*lists[i], Elements(models[i]->begin(), models[i]->end())))
                << "list " << i;
    }
    // Only a and b draw nodes from the shared pool, so the nodes in use must equal their combined
    // length. Splices, moves and removals must never leak a node or count one twice.
    EXPECT_EQ(static_cast<int32_t>(ma.size() + mb.size()), shared.pool.in_use);
}
