// nox_tree: path cutting, matching and creation of children, the sibling
// ring, children-first release, pool ownership and exhausted memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nox_memory.h"
#include "nox_string.h"
#include "nox_tree.h"

namespace {

// Elements are 32-byte blocks holding the component text they stand for.
constexpr int32_t kElementSize = 32;

// Returns 0 when the element's text equals the component; an element-less node (0) always gets 1,
// so it never matches and a path through it is neither found nor reused.
int32_t NOX_CDECL match_text(uintptr_t element, const char *component)
{
    if (!element)
        return 1;
    return strcmp(reinterpret_cast<const char *>(element), component);
}

// Matches every child and records the components it was asked about.
std::vector<std::string> seen;
// Accepts every child, so a find follows first_child straight down and seen ends up holding the
// path's components in the order they were cut.
int32_t NOX_CDECL match_any(uintptr_t, const char *component)
{
    seen.emplace_back(component);
    return 0;
}

// Elements handed to the constructor; insert() compares this count before and after to tell a
// newly made last node from an existing one.
std::vector<uintptr_t> constructed;
void NOX_CDECL record_constructed(uintptr_t element)
{
    constructed.push_back(element);
}
// Release order seen by free_all; each element is read as text, so every element passed here must
// hold a zero-terminated name.
std::vector<std::string> destroyed;
void NOX_CDECL record_destroyed(uintptr_t element)
{
    destroyed.emplace_back(reinterpret_cast<const char *>(element));
}

// A nox_string over a literal; the tree only reads its address and length.
nox_string path(const char *text)
{
    // Capacity 0: the record borrows the literal's bytes and owns no buffer.
    nox_string record = {const_cast<char *>(text), static_cast<int32_t>(strlen(text)), 0};
    return record;
}

// Counts children by following next links from first_child until the ring closes, checking that
// each points back to this parent and that next->previous returns to it; the 1000 cap ends the
// walk if the ring never closes.
int children(const nox_tree_node *node)
{
    const nox_tree_node *first = node->first_child;
    if (!first)
        return 0;
    int count = 0;
    const nox_tree_node *child = first;
    do {
        EXPECT_EQ(node, child->parent);
        EXPECT_EQ(child, child->next->previous);
        ++count;
        child = child->next;
    } while (child != first && count < 1000);
    return count;
}

class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Both pools are made and owned by the tree; the element block size is set before any
        // insert, so a name of up to 31 characters plus its terminator fits.
        nox_tree_init(&tree, 1, 1);
        tree.element_pool->block_size = kElementSize;
    }
    void TearDown() override
    {
        // Injected heap failures are turned off before release, whatever state a stopped test
        // left.
        nox_heap_fail_after(-1);
        nox_tree_term(&tree);
    }
    // Inserts the path and names a newly made last node's element after its
    // last component.
    nox_tree_node *insert(const char *text, const char *name)
    {
        nox_string record = path(text);
        size_t before = constructed.size();
        nox_tree_node *node = nox_tree_insert(&tree, "/", &record, record_constructed, match_text);
        // The name is written only when the constructor ran during this insert, so an existing
        // last node keeps its text, as the paths test checks with "x".
        if (node && constructed.size() > before)
            strcpy(reinterpret_cast<char *>(node->element), name);
        return node;
    }
    nox_tree_node *find(const char *text)
    {
        nox_string record = path(text);
        return nox_tree_find(&tree, "/", &record, match_text);
    }
    const char *name(const nox_tree_node *node)
    {
        return node && node->element ? reinterpret_cast<const char *>(node->element) : "";
    }
    nox_tree tree;
};

} // namespace

TEST_F(TreeTest, InitZeroesTheRootAndMakesThePools)
{
    EXPECT_EQ(nullptr, tree.root.first_child);
    EXPECT_EQ(0u, tree.root.element);
    EXPECT_EQ(0, tree.reserved);
    // The flags 1, 1 make both pools, with node blocks sized to one nox_tree_node; 0, 0 below
    // leaves both pool pointers null.
    EXPECT_EQ(static_cast<int32_t>(sizeof(nox_tree_node)), tree.node_pool->block_size);
    nox_tree plain;
    nox_tree_init(&plain, 0, 0);
    EXPECT_EQ(nullptr, plain.node_pool);
    EXPECT_EQ(nullptr, plain.element_pool);
    nox_tree_term(&plain);
}

TEST_F(TreeTest, PathsMakeAndFindNodesLevelByLevel)
{
    constructed.clear();
    nox_tree_node *a = insert("a", "a");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(&tree.root, a->parent);
    EXPECT_STREQ("a", name(a));
    nox_tree_node *b = insert("a/b", "b");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(a, b->parent);
    EXPECT_STREQ("b", name(b));
    // One element per node made: "a/b" matched a rather than making a second one.
    EXPECT_EQ(2u, constructed.size());
    EXPECT_EQ(b, find("a/b"));
    EXPECT_EQ(nullptr, find("a/c"));
    EXPECT_EQ(nullptr, find("c"));
    // An existing last node comes back unchanged, without a new element.
    EXPECT_EQ(b, insert("a/b", "x"));
    EXPECT_STREQ("b", name(b));
    EXPECT_EQ(2u, constructed.size());
    EXPECT_EQ(1, children(&tree.root));
    EXPECT_EQ(1, children(a));
}

TEST_F(TreeTest, MissingAncestorsAreMadeWithoutElements)
{
    nox_tree_node *b = insert("a/b", "b");
    ASSERT_NE(nullptr, b);
    nox_tree_node *a = b->parent;
    EXPECT_EQ(&tree.root, a->parent);
    EXPECT_EQ(0u, a->element);
    // This comparison matches no element-less node: a is not found, and
    // inserting a makes a second child.
    EXPECT_EQ(nullptr, find("a/b"));
    nox_tree_node *second = insert("a", "a");
    EXPECT_NE(a, second);
    EXPECT_EQ(2, children(&tree.root));
}

TEST_F(TreeTest, ChildrenFormARingInInsertionOrder)
{
    nox_tree_node *made[4];
    const char *names[] = {"w", "x", "y", "z"};
    for (int i = 0; i < 4; ++i)
        made[i] = insert(names[i], names[i]);
    const nox_tree_node *first = tree.root.first_child;
    EXPECT_EQ(made[0], first);
    EXPECT_EQ(made[3], first->previous);
    EXPECT_EQ(first, made[3]->next);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(made[i + 1], made[i]->next);
    EXPECT_EQ(4, children(&tree.root));
    EXPECT_EQ(made[2], find("y"));
    nox_tree_node *single = insert("w/only", "only");
    EXPECT_EQ(single, single->next);
    EXPECT_EQ(single, single->previous);
}

TEST_F(TreeTest, WithoutAComparisonEveryComponentMakesANewChild)
{
    nox_string record = path("a/a");
    nox_tree_node *one = nox_tree_insert(&tree, "/", &record, nullptr, nullptr);
    // With no comparison nothing matches, so the second insert builds a whole new a/a chain beside
    // the first, and find has nothing to follow.
    nox_tree_node *two = nox_tree_insert(&tree, "/", &record, nullptr, nullptr);
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, two);
    EXPECT_NE(one, two);
    EXPECT_EQ(2, children(&tree.root));
    EXPECT_EQ(nullptr, nox_tree_find(&tree, "/", &record, nullptr));
}

struct CutCase {
    const char *text;
    const char *separator;
    std::vector<std::string> components;
};

class TreePathCutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(TreePathCutting, ComponentsAreTrimmedAndEmptyOnesDropped)
{
    const CutCase &cut = GetParam();
    nox_tree tree;
    nox_tree_init(&tree, 1, 0);
    // A chain deep enough for any case; match_any then walks it and records
    // every component in order.
    nox_string chain = path("x/x/x/x/x/x");
    // Element-less nodes six levels deep, more than any case has components.
    nox_tree_node *deepest = nox_tree_insert(&tree, "/", &chain, nullptr, nullptr);
    ASSERT_NE(nullptr, deepest);
    seen.clear();
    nox_string record = path(cut.text);
    nox_tree_node *node = nox_tree_find(&tree, cut.separator, &record, match_any);
    EXPECT_EQ(cut.components, seen);
    if (cut.components.empty()) {
        EXPECT_EQ(nullptr, node);
    } else {
        // The found node's depth below the root must equal the number of components.
        int depth = 0;
        for (const nox_tree_node *up = node; up && up != &tree.root; up = up->parent)
            ++depth;
        EXPECT_EQ(static_cast<int>(cut.components.size()), depth);
    }
    nox_tree_term(&tree);
}

// Leading and trailing tab, CR, LF and space are cut from each component, so " a /\tb\r\n/ c "
// gives a, b, c; inner spaces stay, and a null or empty separator keeps the trimmed text whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreePathCutting,
    ::testing::Values(CutCase{"a/b/c", "/", {"a", "b", "c"}},
                      CutCase{" a /\tb\r\n/ c ", "/", {"a", "b", "c"}},
                      CutCase{"//a///b/", "/", {"a", "b"}},
                      CutCase{"a :: b::c", "::", {"a", "b", "c"}}, CutCase{"a b", "/", {"a b"}},
                      CutCase{" a/b ", nullptr, {"a/b"}},
                      CutCase{" a/b ", "", {"a/b"}}, // an empty separator cuts nothing
                      CutCase{"", "/", {}}, CutCase{" / /  ", "/", {}},
                      CutCase{"a\v", "/", {"a\v"}})); // only tab, LF, CR and space are trimmed

TEST_F(TreeTest, PathsWithoutComponentsAndNullRecords)
{
    nox_string blank = path(" / ");
    nox_string empty = {nullptr, 0, 0};
    nox_string negative = {const_cast<char *>("a"), -1, 0};
    for (nox_string *record : {&blank, &empty, &negative}) {
        EXPECT_EQ(nullptr, nox_tree_insert(&tree, "/", record, nullptr, match_text));
        EXPECT_EQ(nullptr, nox_tree_find(&tree, "/", record, match_text));
    }
    nox_string a = path("a");
    EXPECT_EQ(nullptr, nox_tree_insert(&tree, "/", nullptr, nullptr, match_text));
    EXPECT_EQ(nullptr, nox_tree_insert(nullptr, "/", &a, nullptr, match_text));
    EXPECT_EQ(nullptr, nox_tree_find(nullptr, "/", &a, match_text));
    EXPECT_EQ(nullptr, tree.root.first_child);
    // Null trees go to the release and setup calls, which must return without a crash.
    nox_tree_remove_all(nullptr);
    nox_tree_free_all(nullptr, nullptr);
    nox_tree_init(nullptr, 1, 1);
    nox_tree_term(nullptr);
}

TEST(TreeRelease, FreeAllVisitsChildrenBeforeParentsAndReturnsBlocks)
{
    nox_pool nodes, elements;
    nox_pool_init(&nodes);
    nox_pool_init(&elements);
    nodes.block_size = sizeof(nox_tree_node);
    elements.block_size = kElementSize;
    nox_tree tree;
    nox_tree_init(&tree, 0, 0);
    // The pools belong to the test and are lent to a tree made without its own, so their in_use
    // counts show what the tree takes and returns.
    tree.node_pool = &nodes;
    tree.element_pool = &elements;
    const char *paths[] = {"a", "a/b", "a/b/c", "a/d", "e", "e/f"};
    for (const char *text : paths) {
        nox_string record = path(text);
        // No constructor is given, yet each new last node gets an element block, as the count of
        // seven with the root's shows; earlier nodes are matched by name.
        nox_tree_node *node = nox_tree_insert(&tree, "/", &record, nullptr, match_text);
        ASSERT_NE(nullptr, node);
        strcpy(reinterpret_cast<char *>(node->element),
               strrchr(text, '/') ? strrchr(text, '/') + 1 : text);
    }
    tree.root.element = reinterpret_cast<uintptr_t>(nox_pool_new(&elements));
    strcpy(reinterpret_cast<char *>(tree.root.element), "root");
    EXPECT_EQ(6, nodes.in_use);
    EXPECT_EQ(7, elements.in_use);

    destroyed.clear();
    nox_tree_free_all(&tree, record_destroyed);
    // Children before their parent and siblings in insertion order: c, then b, d and a, then the e
    // branch, and the root's element last.
    EXPECT_EQ((std::vector<std::string>{"c", "b", "d", "a", "f", "e", "root"}), destroyed);
    EXPECT_EQ(0, nodes.in_use);
    EXPECT_EQ(0, elements.in_use);
    EXPECT_EQ(nullptr, tree.root.first_child);
    EXPECT_EQ(0u, tree.root.element);

    // Usable again; remove_all returns the nodes but forgets the elements.
    nox_string record = path("p/q");
    ASSERT_NE(nullptr, nox_tree_insert(&tree, "/", &record, nullptr, match_text));
    nox_tree_remove_all(&tree);
    EXPECT_EQ(0, nodes.in_use);
    // p/q made an element-less p and q with an element; remove_all returned both nodes but left
    // q's element in use.
    EXPECT_EQ(1, elements.in_use);
    EXPECT_EQ(nullptr, tree.root.first_child);
    nox_tree_term(&tree);
    nox_pool_term(&nodes);
    nox_pool_term(&elements);
}

TEST(TreeRelease, FreeAllWithoutElementPoolLeavesPlainElementsAlone)
{
    nox_tree tree;
    nox_tree_init(&tree, 1, 0);
    nox_string record = path("a/b");
    nox_tree_node *b = nox_tree_insert(&tree, "/", &record, nullptr, nullptr);
    ASSERT_NE(nullptr, b);
    b->element = 12345; // a number, not a block: must never reach the heap
    b->parent->element = 678;
    std::vector<uintptr_t> seen_elements;
    // A lambda without captures converts to a plain function pointer, so it reaches the vector
    // through this static instead of a capture.
    static std::vector<uintptr_t> *sink;
    sink = &seen_elements;
    nox_tree_free_all(&tree, [](uintptr_t element) { sink->push_back(element); });
    // Children first: b's number, then a's; both reach the callback without any element pool.
    EXPECT_EQ((std::vector<uintptr_t>{12345, 678}), seen_elements);
    nox_tree_term(&tree);
}

TEST(TreeRelease, NodePoolBlocksTooSmallMakeNoNode)
{
    nox_pool small;
    nox_pool_init(&small);
    // 8-byte blocks cannot hold a node: insert makes nothing and takes no block.
    small.block_size = 8;
    nox_tree tree;
    nox_tree_init(&tree, 0, 0);
    tree.node_pool = &small;
    nox_string record = path("a");
    EXPECT_EQ(nullptr, nox_tree_insert(&tree, "/", &record, nullptr, nullptr));
    EXPECT_EQ(0, small.in_use);
    nox_tree_term(&tree);
    nox_pool_term(&small);
}

TEST_F(TreeTest, ExhaustedMemoryKeepsTheNodesMadeSoFar)
{
    // One block per chunk, so every node and element needs the heap; each
    // allocation of inserting a/b (scratch text, node, element) fails in turn.
    tree.node_pool->blocks_per_chunk = 1;
    tree.element_pool->blocks_per_chunk = 1;
    for (int64_t allowed = 0; allowed < 6; ++allowed) {
        SCOPED_TRACE(allowed);
        // Each round starts from an empty tree and emptied pools, so a given allowance always
        // meets the same step.
        nox_tree_remove_all(&tree);
        nox_pool_empty(tree.node_pool);
        nox_pool_empty(tree.element_pool);
        nox_tree_node *a = insert("a", "a");
        ASSERT_NE(nullptr, a);
        // Injection covers only the a/b insert, not making a or the retry.
        nox_heap_fail_after(allowed);
        nox_tree_node *b = insert("a/b", "b");
        nox_heap_fail_after(-1);
        if (allowed < 3) {
            EXPECT_EQ(nullptr, b); // no scratch text or no node: nothing made
            EXPECT_EQ(0, children(a));
        } else {
            ASSERT_NE(nullptr, b); // a node whose element could not be had has none
            EXPECT_EQ(a, b->parent);
            // Allowances 3 and 4 yield b without an element; from 5 on it has one.
            EXPECT_EQ(allowed < 5, b->element == 0);
        }
        // With injection off a/b can always be made; where b was left element-less, match_text
        // skips it and a named second b is made, which find returns.
        nox_tree_node *again = insert("a/b", "b");
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(again, find("a/b"));
    }
}

TEST_F(TreeTest, ManyLevelsAndSiblingsRoundTrip)
{
    std::vector<std::pair<std::string, nox_tree_node *>> made;
    // 30 top nodes with 10 middles each and a leaf under every middle: 630 nodes, 300 of them
    // leaves.
    for (int i = 0; i < 30; ++i) {
        std::string top = "n" + std::to_string(i);
        ASSERT_NE(nullptr, insert(top.c_str(), top.c_str()));
        for (int j = 0; j < 10; ++j) {
            std::string middle = "m" + std::to_string(j);
            ASSERT_NE(nullptr, insert((top + "/" + middle).c_str(), middle.c_str()));
            std::string text = top + "/" + middle + "/leaf";
            nox_tree_node *node = insert(text.c_str(), "leaf");
            ASSERT_NE(nullptr, node);
            made.emplace_back(text, node);
        }
    }
    EXPECT_EQ(30, children(&tree.root));
    for (const auto &entry : made)
        EXPECT_EQ(entry.second, find(entry.first.c_str())) << entry.first;
    // A null destroy callback is accepted; every node still goes back to the pool.
    nox_tree_free_all(&tree, nullptr);
    EXPECT_EQ(0, tree.node_pool->in_use);
    EXPECT_EQ(nullptr, find("n1/m1/leaf"));
}
