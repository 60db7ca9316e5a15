// nox_list: owned texts, positions, splicing and copying, split and join,
// and a randomised comparison with std::list<std::string>.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "nox_list.h"
#include "nox_memory.h"
#include "nox_stream.h"
#include "nox_string.h"

namespace {

// Owns a list for one test. own_pool 0 leaves the list without a node pool of its own, so a test
// either assigns a shared pool or checks that nothing can be added.
struct List {
    explicit List(int32_t own_pool = 1) { nox_list_init(&l, own_pool); }
    ~List() { nox_list_term(&l); }
    nox_list l;
};

struct String {
    String() { nox_string_init(&s); }
    ~String() { nox_string_term(&s); }
    // A null text reads as the empty string. length bounds the copy, so the terminator is not
    // needed.
    std::string str() const { return s.text ? std::string(s.text, s.length) : std::string(); }
    nox_string s;
};

// A pool of list nodes that several lists share.
struct SharedPool {
    // The block size is set to one list node, so lists given this pool draw their nodes from it
    // and share them.
    SharedPool()
    {
        nox_pool_init(&pool);
        pool.block_size = sizeof(nox_list_node);
    }
    ~SharedPool() { nox_pool_term(&pool); }
    nox_pool pool;
};

std::string text_of(const char *text)
{
    return text ? text : "";
}

// The texts front to back; nodes without text read as "". Fails when the
// backward walk, the end links or the count disagree with the forward walk.
testing::AssertionResult has_texts(const nox_list &list, const std::vector<std::string> &expected)
{
    // Both walks must give the same texts. The backward walk is reversed so that it can be
    // compared front to back.
    std::vector<std::string> forward, backward;
    for (nox_list_pos pos = nox_list_get_head_position(&list); pos;)
        forward.push_back(text_of(nox_list_get_next(&list, &pos)));
    for (nox_list_pos pos = nox_list_get_tail_position(&list); pos;)
        backward.push_back(text_of(nox_list_get_prev(&list, &pos)));
    std::reverse(backward.begin(), backward.end());
    if (forward != expected)
        return testing::AssertionFailure() << "forward walk differs";
    if (backward != expected)
        return testing::AssertionFailure() << "backward walk differs";
    if (list.count != static_cast<int32_t>(expected.size()))
        return testing::AssertionFailure() << "count " << list.count;
    if (list.head && list.head->previous)
        return testing::AssertionFailure() << "head has a previous node";
    if (list.tail && list.tail->next)
        return testing::AssertionFailure() << "tail has a next node";
    return testing::AssertionSuccess();
}

// Follows next links from the head index times; index must be below the count, or a null node is
// dereferenced.
nox_list_pos position_at(const nox_list &list, size_t index)
{
    nox_list_pos pos = nox_list_get_head_position(&list);
    while (index-- > 0)
        pos = pos->next;
    return pos;
}

void fill(nox_list *list, const std::vector<std::string> &texts)
{
    for (const std::string &text : texts)
        nox_list_add_tail(list, text.c_str(), static_cast<int32_t>(text.size()));
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only space, tab, CR and LF count as blanks. For example, " a \t" gives "a" and an all-blank text
// gives "".
std::string trimmed(const std::string &text)
{
    size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first]))
        ++first;
    while (last > first && is_blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Models nox_list_from_string: it cuts at each separator, trims each piece and drops empty pieces.
// For example, " a , ,b,, " with "," gives "a", "", "b", "", "" and then {"a", "b"}.
std::vector<std::string> split_model(const std::string &text, const std::string &separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t match; (match = text.find(separator, start)) != std::string::npos;) {
        pieces.push_back(trimmed(text.substr(start, match - start)));
        start = match + separator.size();
    }
    pieces.push_back(trimmed(text.substr(start)));
    pieces.erase(std::remove(pieces.begin(), pieces.end(), ""), pieces.end());
    return pieces;
}

// Models nox_list_to_string: a separator is written before an item only once the output is
// non-empty. So {"", "a"} gives "a", while {"a", "", "b"} gives "a,,b".
std::string join_model(const std::list<std::string> &items, const std::string &separator)
{
    std::string joined;
    for (const std::string &item : items) {
        if (!joined.empty())
            joined += separator;
        joined += item;
    }
    return joined;
}

} // namespace

TEST(ListTest, AddsCopiesAtBothEnds)
{
    List list;
    char text[] = "middle";
    // Length -1 copies up to the terminator; changing the caller's buffer afterwards must not show
    // in the list.
    nox_list_add_tail(&list.l, text, -1);
    text[0] = 'X'; // the list holds its own copy
    // Length 4 copies only the first four bytes, "head".
    nox_list_add_head(&list.l, "head-and-more", 4);
    nox_list_add_tail(&list.l, "tail", -1);
    nox_list_add_tail(&list.l, nullptr, 5);
    EXPECT_TRUE(has_texts(list.l, {"head", "middle", "tail", ""}));
    EXPECT_STREQ("head", nox_list_get_head(&list.l));
    EXPECT_EQ(nullptr, nox_list_get_tail(&list.l)); // a null text gives a node without text
}

TEST(ListTest, AddNewHandsOutAZeroFilledBuffer)
{
    List list;
    // The buffer holds 5 bytes plus a terminator, all zero, which is why 6 bytes are compared.
    char *buffer = nox_list_add_tail_new(&list.l, 5);
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(0, memcmp(buffer, "\0\0\0\0\0", 6));
    memcpy(buffer, "fifth", 5);
    char *first = nox_list_add_head_new(&list.l, 3);
    ASSERT_NE(nullptr, first);
    memcpy(first, "one", 3);
    EXPECT_EQ(nullptr, nox_list_add_tail_new(&list.l, 0));  // a node without text
    EXPECT_EQ(nullptr, nox_list_add_tail_new(&list.l, -1)); // nothing at all
    EXPECT_TRUE(has_texts(list.l, {"one", "fifth", ""}));
    EXPECT_NE(nullptr, nox_list_find(&list.l, "fifth", -1));
}

TEST(ListTest, NothingIsAddedWithoutANodePoolOrMemory)
{
    // Without a node pool every add is ignored and add_head_new returns null.
    List bare(0);
    nox_list_add_tail(&bare.l, "a", -1);
    nox_list_insert_after(&bare.l, nullptr, "a", -1);
    EXPECT_EQ(nullptr, nox_list_add_head_new(&bare.l, 4));
    EXPECT_TRUE(has_texts(bare.l, {}));

    List list;
    fill(&list.l, {"kept", "spare"});
    nox_list_remove_tail(&list.l); // the pool now has a chunk and a free page
    // While the heap is made to fail, each add below must leave the list unchanged. fail_after(-1)
    // restores normal allocation before the checks.
    nox_heap_fail_after(0);
    nox_list_add_tail(&list.l, "lost", -1);
    nox_list_insert_before(&list.l, list.l.head, "lost", -1);
    EXPECT_EQ(nullptr, nox_list_add_tail_new(&list.l, 8));
    nox_heap_fail_after(-1);
    EXPECT_TRUE(has_texts(list.l, {"kept"}));
    EXPECT_EQ(1, list.l.node_pool->in_use); // the nodes taken were given back
}

TEST(ListTest, InsertAroundPositions)
{
    List list;
    fill(&list.l, {"b", "d"});
    nox_list_insert_before(&list.l, nullptr, "a", -1); // position 0: exactly one, at the head
    EXPECT_TRUE(has_texts(list.l, {"a", "b", "d"}));
    nox_list_insert_after(&list.l, nullptr, "e", -1); // position 0: at the tail
    // Index 1 is "b", so "c" goes between "b" and "d".
    nox_list_insert_after(&list.l, position_at(list.l, 1), "c", -1);
    nox_list_insert_before(&list.l, list.l.head, "0", -1);
    nox_list_insert_after(&list.l, list.l.tail, "f", -1);
    EXPECT_TRUE(has_texts(list.l, {"0", "a", "b", "c", "d", "e", "f"}));
}

TEST(ListTest, RemovalsFreeTextsAndKeepLinksConsistent)
{
    List list;
    fill(&list.l, {"a", "b", "c", "d", "e"});
    nox_list_remove_head(&list.l);
    nox_list_remove_tail(&list.l);
    // After removing "a" and "e", the list is b, c, d, so index 1 removes "c".
    nox_list_remove_at(&list.l, position_at(list.l, 1));
    EXPECT_TRUE(has_texts(list.l, {"b", "d"}));
    nox_list_remove_at(&list.l, nullptr);
    nox_list_remove_at(&list.l, list.l.tail);
    nox_list_remove_at(&list.l, list.l.head);
    EXPECT_TRUE(has_texts(list.l, {}));
    nox_list_remove_head(&list.l);
    nox_list_remove_tail(&list.l);
    EXPECT_TRUE(has_texts(list.l, {}));
}

TEST(ListTest, RemovingTheNodeJustReturnedKeepsTheWalk)
{
    List list;
    fill(&list.l, {"x1", "keep", "x2", "x3", "keep2", "x4"});
    std::vector<std::string> seen;
    // get_next moves pos past the node before it may be removed, so removing current does not
    // break the walk. The text is copied into a std::string first, because removal frees the
    // node's text.
    for (nox_list_pos pos = nox_list_get_head_position(&list.l); pos;) {
        nox_list_pos current = pos;
        const std::string text = nox_list_get_next(&list.l, &pos);
        seen.push_back(text);
        if (text[0] == 'x')
            nox_list_remove_at(&list.l, current);
    }
    EXPECT_EQ((std::vector<std::string>{"x1", "keep", "x2", "x3", "keep2", "x4"}), seen);
    EXPECT_TRUE(has_texts(list.l, {"keep", "keep2"}));
}

TEST(ListTest, StaleAndForeignPositionsAreRefused)
{
    List list, other;
    fill(&list.l, {"a", "b", "c"});
    fill(&other.l, {"x", "y"});
    // The position of "b" becomes stale once its node is removed. Removing it again or inserting
    // at it must leave the list untouched.
    nox_list_pos stale = position_at(list.l, 1);
    nox_list_remove_at(&list.l, stale);
    // A removed node's position reads as nothing and ends a walk.
    nox_list_pos walk = stale;
    EXPECT_EQ(nullptr, nox_list_get_next(&list.l, &walk));
    EXPECT_EQ(nullptr, walk);
    nox_list_remove_at(&list.l, stale);
    nox_list_insert_before(&list.l, stale, "bad", -1);
    // The ends of another list are not linked in this one.
    nox_list_remove_at(&list.l, other.l.head);
    nox_list_remove_at(&list.l, other.l.tail);
    nox_list_insert_after(&list.l, other.l.head, "bad", -1);
    EXPECT_TRUE(has_texts(list.l, {"a", "c"}));
    EXPECT_TRUE(has_texts(other.l, {"x", "y"}));
}

TEST(ListTest, ReadersIntoStrings)
{
    List list;
    String s;
    // The string is filled with junk first, to show that reading an empty list or a null position
    // clears it rather than leaving old contents.
    nox_string_copy(&s.s, "junk", -1);
    nox_list_get_head_string(&list.l, &s.s);
    EXPECT_EQ("", s.str());
    nox_string_copy(&s.s, "junk", -1);
    nox_list_pos none = nullptr;
    nox_list_get_next_string(&list.l, &none, &s.s);
    EXPECT_EQ("", s.str());

    fill(&list.l, {"first", "second", "third"});
    nox_list_get_head_string(&list.l, &s.s);
    EXPECT_EQ("first", s.str());
    nox_list_get_tail_string(&list.l, &s.s);
    EXPECT_EQ("third", s.str());
    nox_list_pos pos = list.l.head;
    // get_next_string reads the node at pos and then moves pos on, so "first" is read and pos ends
    // on "second". get_prev_string then reads "second" and moves pos back to the head.
    nox_list_get_next_string(&list.l, &pos, &s.s);
    EXPECT_EQ("first", s.str());
    nox_list_get_at_string(&list.l, pos, &s.s);
    EXPECT_EQ("second", s.str());
    nox_list_get_prev_string(&list.l, &pos, &s.s);
    EXPECT_EQ("second", s.str());
    EXPECT_EQ(list.l.head, pos);
    nox_list_get_at_string(&list.l, nullptr, &s.s);
    EXPECT_EQ("", s.str());
    EXPECT_STREQ("third", nox_list_get_at(&list.l, list.l.tail));
    EXPECT_EQ(nullptr, nox_list_get_at(&list.l, nullptr));
}

// Matching is on the whole text with the given length. "abc" with length 2 looks for "ab" and
// finds the second node, not the first. "a" matches nothing, so a prefix is not enough.
TEST(ListTest, FindIsExactAndCaseSensitive)
{
    List list;
    fill(&list.l, {"abc", "ab", "ABC"});
    // A node without text is added to show that find passes over it and that a null search text
    // finds nothing.
    nox_list_add_tail_new(&list.l, 0);
    EXPECT_EQ(list.l.head, nox_list_find(&list.l, "abc", -1));
    EXPECT_EQ(position_at(list.l, 1), nox_list_find(&list.l, "abc", 2));
    EXPECT_EQ(position_at(list.l, 2), nox_list_find(&list.l, "ABC", 3));
    EXPECT_EQ(nullptr, nox_list_find(&list.l, "abcd", -1));
    EXPECT_EQ(nullptr, nox_list_find(&list.l, "a", -1));
    EXPECT_EQ(nullptr, nox_list_find(&list.l, nullptr, 0));
}

TEST(ListTest, AddListSplicesOnASharedPool)
{
    SharedPool shared;
    List a(0), b(0);
    // Both lists use one pool that neither owns, so adding one list to the other relinks the
    // source's nodes and leaves the source empty.
    a.l.node_pool = b.l.node_pool = &shared.pool;
    fill(&a.l, {"a1", "a2"});
    fill(&b.l, {"b1", "b2"});
    nox_list_pos moved = b.l.head;
    nox_list_add_tail_list(&a.l, &b.l);
    EXPECT_TRUE(has_texts(a.l, {"a1", "a2", "b1", "b2"}));
    EXPECT_TRUE(has_texts(b.l, {}));
    EXPECT_EQ(moved, position_at(a.l, 2)); // the nodes themselves moved
    fill(&b.l, {"c1", "c2"});
    nox_list_add_head_list(&a.l, &b.l);
    EXPECT_TRUE(has_texts(a.l, {"c1", "c2", "a1", "a2", "b1", "b2"}));
    // Six nodes in use for six texts shows that the splices made no copies.
    EXPECT_EQ(6, shared.pool.in_use);
    fill(&b.l, {"d"});
    nox_list_add_tail_list(&b.l, &b.l); // onto itself: nothing
    EXPECT_TRUE(has_texts(b.l, {"d"}));
    List empty(0);
    empty.l.node_pool = &shared.pool;
    nox_list_add_head_list(&empty.l, &b.l);
    EXPECT_TRUE(has_texts(empty.l, {"d"}));
    EXPECT_TRUE(has_texts(b.l, {}));
}

TEST(ListTest, AddListCopiesBetweenPools)
{
    List a, b;
    fill(&a.l, {"a"});
    fill(&b.l, {"b1", "", "b3"});
    nox_list_add_head_list(&a.l, &b.l);
    nox_list_add_tail_list(&a.l, &b.l);
    EXPECT_TRUE(has_texts(a.l, {"b1", "", "b3", "a", "b1", "", "b3"}));
    EXPECT_TRUE(has_texts(b.l, {"b1", "", "b3"}));
    EXPECT_NE(a.l.head->text, b.l.head->text);
}

// A list that owns its pool has remove_all reset the pool in one step. A list on a shared pool
// returns each node separately, which raises free_count.
TEST(ListTest, RemoveAllResetsAnOwnedPoolAtOnce)
{
    List owned;
    fill(&owned.l, {"a", "b", "c"});
    nox_list_remove_all(&owned.l);
    EXPECT_TRUE(has_texts(owned.l, {}));
    EXPECT_EQ(0, owned.l.node_pool->in_use);
    EXPECT_EQ(nullptr, owned.l.node_pool->first_free_page); // no node was returned singly
    fill(&owned.l, {"again"});
    EXPECT_TRUE(has_texts(owned.l, {"again"}));

    SharedPool shared;
    {
        List user(0);
        user.l.node_pool = &shared.pool;
        fill(&user.l, {"a", "b"});
        nox_list_remove_all(&user.l);
        EXPECT_EQ(0, shared.pool.in_use);
        EXPECT_EQ(2, shared.pool.free_count); // returned one by one
        fill(&user.l, {"c"});
    } // term returns the node and leaves the shared pool alone
    EXPECT_EQ(0, shared.pool.in_use);
}

// The pool pointer and the ownership flag move with the nodes, so each list's term later releases
// the pool it now holds: the user list frees the owned pool and the other list leaves the shared
// one alone.
TEST(ListTest, SwapExchangesWholeRecordsWithTheirPools)
{
    SharedPool shared;
    List owned, user(0);
    user.l.node_pool = &shared.pool;
    fill(&owned.l, {"o1", "o2"});
    fill(&user.l, {"u"});
    nox_pool *owned_pool = owned.l.node_pool;
    nox_list_swap(&owned.l, &user.l);
    EXPECT_TRUE(has_texts(owned.l, {"u"}));
    EXPECT_TRUE(has_texts(user.l, {"o1", "o2"}));
    EXPECT_EQ(owned_pool, user.l.node_pool);
    EXPECT_EQ(1, user.l.owns_node_pool);
    EXPECT_EQ(&shared.pool, owned.l.node_pool);
    EXPECT_EQ(0, owned.l.owns_node_pool);
}

// One from_string case: the source text, the separator (null is allowed) and the expected pieces
// after trimming and dropping empty ones.
struct SplitCase {
    const char *text;
    const char *separator;
    std::vector<std::string> pieces;
};

class ListFromString : public testing::TestWithParam<SplitCase> {};

TEST_P(ListFromString, KeepsTrimmedNonEmptyPieces)
{
    const SplitCase &c = GetParam();
    List list;
    fill(&list.l, {"old"}); // the list is cleared first
    String text;
    nox_string_copy(&text.s, c.text, -1);
    nox_list_from_string(&list.l, c.separator, &text.s);
    EXPECT_TRUE(has_texts(list.l, c.pieces));
}

// A null or empty separator leaves the whole text as one trimmed piece, and so does a separator
// longer than the text. In "a::b::::c:" with "::", the empty piece between the two separators is
// dropped, and the single ':' at the end stays part of "c:".
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFromString,
    testing::Values(SplitCase{" a , ,b,, ", ",", {"a", "b"}},
                    SplitCase{"  no separator here \t", ",", {"no separator here"}},
                    SplitCase{"  \t ", ",", {}}, SplitCase{"", ",", {}}, SplitCase{",,,", ",", {}},
                    SplitCase{"a,b,", ",", {"a", "b"}}, SplitCase{",a", ",", {"a"}},
                    SplitCase{"a::b::::c:", "::", {"a", "b", "c:"}},
                    SplitCase{"a,b", nullptr, {"a,b"}}, SplitCase{" a,b ", "", {"a,b"}},
                    SplitCase{"x", "a longer separator", {"x"}},
                    SplitCase{"one\r\ntwo\r\n", "\r\n", {"one", "two"}}));

TEST(ListTest, FromStringReadsAStreamWithinItsLength)
{
    List list;
    nox_stream stream;
    nox_stream_init(&stream);
    nox_stream_copy(&stream, "a;b;cdef", 8);
    stream.length = 5; // "a;b;c": the bytes after the length are not part of it
    nox_list_from_string(&list.l, ";", &stream);
    EXPECT_TRUE(has_texts(list.l, {"a", "b", "c"}));
    nox_stream_term(&stream);

    // A null source still clears the list, which held a, b, c before this call.
    nox_list_from_string(&list.l, ";", nullptr);
    EXPECT_TRUE(has_texts(list.l, {}));
}

struct JoinCase {
    std::vector<const char *> items; // nullptr: a node without text
    const char *separator;
    std::string joined;
};

class ListToString : public testing::TestWithParam<JoinCase> {};

TEST_P(ListToString, WritesSeparatorsOnlyAfterSomething)
{
    const JoinCase &c = GetParam();
    List list;
    // A null item becomes a node without text through add_tail_new with length 0, and it joins as
    // "".
    for (const char *item : c.items) {
        if (item)
            nox_list_add_tail(&list.l, item, -1);
        else
            nox_list_add_tail_new(&list.l, 0);
    }
    String joined;
    // The output is filled first, to show that to_string replaces the contents rather than
    // appending.
    nox_string_copy(&joined.s, "previous contents", -1);
    nox_list_to_string(&list.l, c.separator, &joined.s);
    EXPECT_EQ(c.joined, joined.str());
}

// A trailing empty item after text still gets its separator ("a,b,"), while leading empty items
// get none. A null separator joins the items directly.
INSTANTIATE_TEST_SUITE_P(Cases, ListToString,
                         testing::Values(JoinCase{{"a", "", "b"}, ",", "a,,b"},
                                         JoinCase{{"", "a"}, ",", "a"}, JoinCase{{}, ",", ""},
                                         JoinCase{{"a", "b", ""}, ",", "a,b,"},
                                         JoinCase{{nullptr, "a", nullptr, "b"}, ",", "a,,b"},
                                         JoinCase{{"a", "b", "c"}, " -- ", "a -- b -- c"},
                                         JoinCase{{"a", "b"}, nullptr, "ab"},
                                         JoinCase{{"only"}, ",", "only"}));

// Each function is called with a null list, and some with null arguments as well; none may crash
// or write to s.
TEST(ListTest, NullRecordsAndArgumentsAreHarmless)
{
    String s;
    nox_list_pos pos = nullptr;
    nox_list_init(nullptr, 1);
    nox_list_add_head(nullptr, "a", -1);
    nox_list_add_tail(nullptr, "a", -1);
    EXPECT_EQ(nullptr, nox_list_add_head_new(nullptr, 3));
    EXPECT_EQ(nullptr, nox_list_add_tail_new(nullptr, 3));
    nox_list_add_head_list(nullptr, nullptr);
    nox_list_add_tail_list(nullptr, nullptr);
    nox_list_insert_before(nullptr, nullptr, "a", -1);
    nox_list_insert_after(nullptr, nullptr, "a", -1);
    EXPECT_EQ(nullptr, nox_list_get_head_position(nullptr));
    EXPECT_EQ(nullptr, nox_list_get_tail_position(nullptr));
    EXPECT_EQ(nullptr, nox_list_get_next(nullptr, &pos));
    EXPECT_EQ(nullptr, nox_list_get_prev(nullptr, nullptr));
    EXPECT_EQ(nullptr, nox_list_get_head(nullptr));
    EXPECT_EQ(nullptr, nox_list_get_tail(nullptr));
    nox_list_get_head_string(nullptr, &s.s);
    nox_list_get_tail_string(nullptr, nullptr);
    nox_list_get_next_string(nullptr, nullptr, &s.s);
    nox_list_get_prev_string(nullptr, &pos, nullptr);
    nox_list_get_at_string(nullptr, nullptr, &s.s);
    EXPECT_EQ(nullptr, nox_list_find(nullptr, "a", -1));
    nox_list_remove_head(nullptr);
    nox_list_remove_tail(nullptr);
    nox_list_remove_at(nullptr, nullptr);
    nox_list_remove_all(nullptr);
    nox_list_from_string(nullptr, ",", &s.s);
    nox_list_to_string(nullptr, ",", &s.s);
    EXPECT_EQ("", s.str());
    nox_list_swap(nullptr, nullptr);
    nox_list_term(nullptr);

    // A valid list with a null second list, string or source must also stay empty and intact.
    List list;
    nox_list_add_head_list(&list.l, nullptr);
    nox_list_to_string(&list.l, ",", nullptr);
    nox_list_from_string(&list.l, ",", nullptr);
    nox_list_swap(&list.l, nullptr);
    EXPECT_TRUE(has_texts(list.l, {}));
}

TEST(ListTest, RandomOperationsMatchStdList)
{
    // A fixed seed makes a failure reproducible; the traces print the seed and step.
    const unsigned seed = 20240611;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    // A text of 0 to 5 characters drawn from "ab ,c". sizeof - 1 leaves out the terminator. The
    // texts can be empty, all blank or contain commas, which exercises trimming in the join and
    // split round trip.
    auto random_text = [&] {
        static const char alphabet[] = "ab ,c";
        std::string text(pick(6), ' ');
        for (char &c : text)
            c = alphabet[pick(sizeof alphabet - 1)];
        return text;
    };

    List list;
    std::list<std::string> model;
    auto model_at = [&model](size_t index) { return std::next(model.begin(), index); };
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const std::string text = random_text();
        const int32_t length = static_cast<int32_t>(text.size());
        switch (pick(13)) {
        case 0:
            nox_list_add_head(&list.l, text.c_str(), length);
            model.push_front(text);
            break;
        case 1:
            nox_list_add_tail(&list.l, text.c_str(), length);
            model.push_back(text);
            break;
        case 2:
        case 3: {
            const size_t index = pick(model.size() + 1); // model.size(): position 0
            const bool before = pick(2) == 0;
            nox_list_pos pos = index < model.size() ? position_at(list.l, index) : nullptr;
            if (before)
                nox_list_insert_before(&list.l, pos, text.c_str(), length);
            else
                nox_list_insert_after(&list.l, pos, text.c_str(), length);
            if (!pos)
                before ? model.push_front(text) : model.push_back(text);
            else
                model.insert(before ? model_at(index) : std::next(model_at(index)), text);
            break;
        }
        case 4:
            nox_list_remove_head(&list.l);
            if (!model.empty())
                model.pop_front();
            break;
        case 5:
            nox_list_remove_tail(&list.l);
            if (!model.empty())
                model.pop_back();
            break;
        case 6:
        case 7:
            if (!model.empty()) {
                const size_t index = pick(model.size());
                nox_list_remove_at(&list.l, position_at(list.l, index));
                model.erase(model_at(index));
            }
            break;
        case 8: {
            // Empty texts are not searched.
            if (text.empty())
                break;
            auto found = std::find(model.begin(), model.end(), text);
            nox_list_pos pos = nox_list_find(&list.l, text.c_str(), length);
            if (found == model.end())
                EXPECT_EQ(nullptr, pos);
            else
                EXPECT_EQ(position_at(list.l, std::distance(model.begin(), found)), pos);
            break;
        }
        case 9: {
            const bool at_head = pick(2) == 0;
            // For length 0 the call returns null but still adds a node without text, which reads
            // as "", so the model gets the empty text in either case.
            char *buffer = at_head ? nox_list_add_head_new(&list.l, length)
                                   : nox_list_add_tail_new(&list.l, length);
            if (buffer)
                memcpy(buffer, text.data(), text.size());
            at_head ? model.push_front(text) : model.push_back(text);
            break;
        }
        case 10:
            if (!model.empty()) {
                String s;
                const size_t index = pick(model.size());
                nox_list_get_at_string(&list.l, position_at(list.l, index), &s.s);
                EXPECT_EQ(*model_at(index), s.str());
            }
            break;
        case 11: {
            String joined;
            nox_list_to_string(&list.l, ";", &joined.s);
            // The joined text must match join_model. Splitting it back is compared with
            // split_model rather than with the list, because trimming and dropping empty pieces
            // change the texts.
            ASSERT_EQ(join_model(model, ";"), joined.str());
            List pieces;
            nox_list_from_string(&pieces.l, ";", &joined.s);
            ASSERT_TRUE(has_texts(pieces.l, split_model(joined.str(), ";")));
            break;
        }
        case 12:
            // The list is cleared only about once every 520 steps (1 in 13, then 1 in 40), so it
            // has time to grow.
            if (pick(40) == 0) {
                nox_list_remove_all(&list.l);
                model.clear();
            }
            break;
        }
        // After every step, both walks, the end links and the count must match the model.
        ASSERT_TRUE(has_texts(list.l, std::vector<std::string>(model.begin(), model.end())));
    }
}
