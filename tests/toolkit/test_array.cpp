// Arrays of texts (nox_array), integers (nox_arrayd), elements (nox_arrays)
// and keyed queues (nox_arrayx): growth, halving search, sorted insertion,
// splitting and joining, ownership.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "nox_array.h"
#include "nox_arrayd.h"
#include "nox_arrays.h"
#include "nox_arrayx.h"
#include "nox_memory.h"
#include "nox_stream.h"
#include "nox_string.h"

namespace {

std::vector<std::string> texts_of(const nox_array &array)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.count; ++i) {
        const char *text = nox_array_get_at(&array, i);
        out.push_back(text ? text : "<none>");
    }
    return out;
}

// Reads through nox_arrayd_get_at, so values in the inline slots and in the overflow come out as
// one sequence.
std::vector<int32_t> values_of(const nox_arrayd &arrayd)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < arrayd.count; ++i)
        out.push_back(nox_arrayd_get_at(&arrayd, i));
    return out;
}

// Owns a nox_array for one test scope; the destructor's term frees whatever texts remain.
struct TextArray {
    TextArray() { nox_array_init(&array); }
    ~TextArray() { nox_array_term(&array); }
    nox_array array;
};

struct IntArray {
    IntArray() { nox_arrayd_init(&arrayd); }
    ~IntArray() { nox_arrayd_term(&arrayd); }
    nox_arrayd arrayd;
};

struct String {
    String() { nox_string_init(&string); }
    ~String() { nox_string_term(&string); }
    // Builds the result from text and length, not from a terminator; an unset text reads as "".
    std::string text() const { return string.text ? std::string(string.text, string.length) : ""; }
    nox_string string;
};

// Elements of nox_arrays in these tests: a key that orders them and an id
// that tells equal keys apart.
struct Item {
    int32_t key;
    // ItemArray sets id to the item's index, search keys use -1 and fresh inserts 99, so a result
    // shows which of several equal keys came back.
    int32_t id;
};

uintptr_t as_element(const Item *item)
{
    return reinterpret_cast<uintptr_t>(item);
}

const Item *as_item(uintptr_t element)
{
    return reinterpret_cast<const Item *>(element);
}

// Orders by key only and ignores ids. The three-way comparison avoids subtraction, so any two
// int32 keys compare without overflow.
int32_t NOX_CDECL compare_items(uintptr_t element, uintptr_t key)
{
    int32_t a = as_item(element)->key;
    int32_t b = as_item(key)->key;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Every index the comparison was asked about, in order.
std::vector<int32_t> g_probed;

// ItemArray gives each item its index as id, so the recorded ids are the indexes probed, in probe
// order.
int32_t NOX_CDECL compare_recording(uintptr_t element, uintptr_t key)
{
    g_probed.push_back(as_item(element)->id);
    return compare_items(element, key);
}

// An arrays record filled in the given order (no sorting), one Item per key
// with id = index.
struct ItemArray {
    // With own_pool 0 the array only holds the caller's pointers.
    explicit ItemArray(const std::vector<int32_t> &keys)
    {
        nox_arrays_init(&arrays, 0);
        for (size_t i = 0; i < keys.size(); ++i)
            items.push_back({keys[i], static_cast<int32_t>(i)});
        // Every Item is already in the vector before any address is taken. Growing items
        // afterwards could move them and leave the array pointing at freed storage.
        for (const Item &item : items)
            nox_arrays_append(&arrays, as_element(&item));
    }
    ~ItemArray() { nox_arrays_term(&arrays); }
    std::vector<Item> items;
    nox_arrays arrays;
};

// growth rule

struct GrowthCase {
    int32_t count;    // elements appended after reserving exactly that many
    int32_t needed;   // then expand to this
    int32_t capacity; // expected capacity
};

class Growth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(Growth, StepsByAnEighthOfTheCountBetween4And1024RoundedTo4)
{
    const GrowthCase &c = GetParam();
    nox_arrays arrays;
    nox_arrays_init(&arrays, 0);
    // Reserving exactly count first leaves capacity equal to count, so the next expand starts from
    // a full array. count 0 skips this and starts from capacity 0.
    if (c.count > 0)
        nox_arrays_expand(&arrays, c.count);
    for (int32_t i = 0; i < c.count; ++i)
        nox_arrays_append(&arrays, static_cast<uintptr_t>(i + 1));
    ASSERT_EQ(arrays.count, c.count);
    nox_arrays_expand(&arrays, c.needed);
    EXPECT_EQ(arrays.capacity, c.capacity);
    EXPECT_EQ(arrays.count, c.count);
    for (int32_t i = 0; i < c.count; ++i)
        ASSERT_EQ(nox_arrays_get_at(&arrays, i), static_cast<uintptr_t>(i + 1));
    // Slots between count and capacity can be read through get_at and must read 0.
    for (int32_t i = c.count; i < arrays.capacity; ++i)
        ASSERT_EQ(nox_arrays_get_at(&arrays, i), 0u) << "new slots are zero-filled";
    nox_arrays_term(&arrays);
}

// Worked against the rule in the name: 100 elements grow by 100/8 = 12 to 112; 16000 grow by 2000,
// clamped to 1024, to 17024; 8 grow by 1, raised to 4, to 12; 40 grow by 5, rounded up to 8, to
// 48. A need above the grown size is taken as it is, rounded up to 4 (201 gives 204, 100 stays
// 100). A smaller need (50 of 100) never shrinks the array.
INSTANTIATE_TEST_SUITE_P(Arrays, Growth,
                         ::testing::Values(GrowthCase{0, 1, 4}, GrowthCase{100, 101, 112},
                                           GrowthCase{16000, 16001, 17024}, GrowthCase{8, 9, 12},
                                           GrowthCase{40, 41, 48}, GrowthCase{40, 100, 100},
                                           GrowthCase{8, 201, 204}, GrowthCase{100, 50, 100}));

TEST(Growth, EveryFamilyUsesTheRule)
{
    TextArray text;
    nox_array_expand(&text.array, 1);
    EXPECT_EQ(text.array.capacity, 4);
    nox_array_expand(&text.array, 5);
    EXPECT_EQ(text.array.capacity, 8);

    // An arrayd starts with four inline slots and capacity 4 before any expand; only a fifth slot
    // brings the overflow table.
    IntArray ints;
    EXPECT_EQ(ints.arrayd.capacity, 4);
    nox_arrayd_expand(&ints.arrayd, 4);
    EXPECT_EQ(ints.arrayd.overflow, nullptr) << "four values need no heap";
    nox_arrayd_expand(&ints.arrayd, 5);
    EXPECT_EQ(ints.arrayd.capacity, 8);
    EXPECT_NE(ints.arrayd.overflow, nullptr);

    nox_arrayx queues;
    nox_arrayx_init(&queues, 1);
    nox_arrayx_expand(&queues, 1);
    EXPECT_EQ(queues.capacity, 4);
    nox_arrayx_term(&queues);
}

TEST(Growth, FailedAllocationKeepsTheArrayAndDropsTheItem)
{
    TextArray text;
    for (const char *t : {"a", "b", "c", "d"})
        nox_array_append(&text.array, t, -1);
    ASSERT_EQ(text.array.capacity, 4);
    // With the four slots full, both calls need the table to grow. fail_after(0) refuses the first
    // allocation, and -1 lifts the limit again.
    nox_heap_fail_after(0);
    nox_array_append(&text.array, "e", -1);
    int32_t inserted = nox_array_insert(&text.array, "0", -1);
    nox_heap_fail_after(-1);
    EXPECT_EQ(inserted, 0) << "a dropped item is not reported as inserted";
    EXPECT_EQ(text.array.capacity, 4);
    EXPECT_EQ(texts_of(text.array), (std::vector<std::string>{"a", "b", "c", "d"}));

    IntArray ints;
    for (int32_t v : {1, 2, 3, 4})
        nox_arrayd_append(&ints.arrayd, v);
    // The same holds for arrayd: a fifth value needs the overflow, whose allocation is refused, so
    // insert_at drops 9 and insert reports 0.
    nox_heap_fail_after(0);
    nox_arrayd_insert_at(&ints.arrayd, 0, 9);
    EXPECT_EQ(nox_arrayd_insert(&ints.arrayd, 5), 0);
    nox_heap_fail_after(-1);
    EXPECT_EQ(values_of(ints.arrayd), (std::vector<int32_t>{1, 2, 3, 4}));
}

// halving search

struct SearchCase {
    std::vector<int32_t> keys;
    int32_t key;
    int32_t found_id;    // id find returns, -1 for none
    int32_t insert_at;   // index where insert puts an absent key, -1 when present
    int32_t nearest_key; // key of the element bfind returns
};

class HalvingSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(HalvingSearch, FindsInsertsAndApproachesExactly)
{
    const SearchCase &c = GetParam();
    ItemArray array(c.keys);
    Item key = {c.key, -1};

    // find returns the first equal item the halving meets, which need not be the lowest index
    // among the equal ones.
    uintptr_t found = nox_arrays_find(&array.arrays, as_element(&key), compare_items);
    if (c.found_id < 0) {
        EXPECT_EQ(found, 0u);
    } else
        EXPECT_EQ(found ? as_item(found)->id : -2, c.found_id);

    // bfind returns the first element not below the key or, when every key is smaller, the last
    // one. For 10, 20, 30, a key of 25 gives 30, and so does 35.
    uintptr_t nearest = nox_arrays_bfind(&array.arrays, as_element(&key), compare_items);
    ASSERT_NE(nearest, 0u);
    EXPECT_EQ(as_item(nearest)->key, c.nearest_key);

    // A fresh Item with id 99: insert must put it at insert_at and return 1, or refuse it as a
    // duplicate and return 0.
    Item fresh = {c.key, 99};
    int32_t inserted = nox_arrays_insert(&array.arrays, as_element(&fresh), compare_items);
    EXPECT_EQ(inserted, c.insert_at >= 0 ? 1 : 0);
    if (c.insert_at >= 0) {
        EXPECT_EQ(nox_arrays_get_at(&array.arrays, c.insert_at), as_element(&fresh));
    }
}

// In the equal-key rows, the id found is the first midpoint that compares equal. For 1, 2, 2, 2, 3
// the first midpoint is (0 + 4) / 2 = 2, hence id 2. For 1, 1, 1, 2, 2, midpoint 2 holds 1, so lo
// moves to 2, and midpoint (2 + 4) / 2 = 3 holds 2.
INSTANTIATE_TEST_SUITE_P(
    Arrays, HalvingSearch,
    ::testing::Values(
        // bfind on 10, 20, 30
        SearchCase{{10, 20, 30}, 25, -1, 2, 30}, SearchCase{{10, 20, 30}, 35, -1, 3, 30},
        SearchCase{{10, 20, 30}, 5, -1, 0, 10}, SearchCase{{10, 20, 30}, 20, 1, -1, 20},
        // one and two items
        SearchCase{{10}, 5, -1, 0, 10}, SearchCase{{10}, 15, -1, 1, 10},
        SearchCase{{10}, 10, 0, -1, 10}, SearchCase{{10, 20}, 15, -1, 1, 20},
        SearchCase{{10, 20}, 25, -1, 2, 20}, SearchCase{{10, 20}, 20, 1, -1, 20},
        // which of several equal items is met first
        SearchCase{{2, 2}, 2, 0, -1, 2}, SearchCase{{1, 2, 2}, 2, 1, -1, 2},
        SearchCase{{2, 2, 2, 2}, 2, 1, -1, 2}, SearchCase{{1, 2, 2, 2, 3}, 2, 2, -1, 2},
        SearchCase{{1, 1, 1, 2, 2}, 2, 3, -1, 2}, SearchCase{{1, 1, 2, 2, 2, 2, 2, 3}, 2, 3, -1, 2},
        SearchCase{{1, 1, 2, 3, 3}, 1, 1, -1, 1},
        // absent keys in longer arrays
        SearchCase{{0, 10, 20, 30, 40, 50, 60, 70}, 75, -1, 8, 70},
        SearchCase{{0, 10, 20, 30, 40, 50, 60, 70}, 65, -1, 7, 70},
        SearchCase{{0, 10, 20, 30, 40, 50, 60, 70}, 5, -1, 1, 10},
        SearchCase{{0, 10, 20, 30, 40, 50, 60, 70}, -5, -1, 0, 0}));

TEST(HalvingSearch, ProbesMidpointsThenLowThenHigh)
{
    struct ProbeCase {
        std::vector<int32_t> keys;
        int32_t key;
        std::vector<int32_t> probes;
    };
    // lo and hi start at 0 and 7, and each midpoint replaces lo or hi itself, not plus or minus
    // one. For 75: midpoint 3 moves lo to 3, midpoint 5 moves lo to 5, midpoint 6 moves lo to 6.
    // lo and hi are then adjacent, so 6 and 7 are compared directly, which is why 6 shows up
    // twice.
    const ProbeCase cases[] = {
        // 8 items, key above all: 3, 5, 6, then lo (6) and hi (7).
        {{0, 10, 20, 30, 40, 50, 60, 70}, 75, {3, 5, 6, 6, 7}},
        // key below all: 3, 1, then lo (0) decides at once.
        {{0, 10, 20, 30, 40, 50, 60, 70}, -5, {3, 1, 0}},
        // equal at the first midpoint
        {{0, 10, 20, 30, 40, 50, 60, 70}, 30, {3}},
        // two items: no midpoint, lo then hi
        {{10, 20}, 25, {0, 1}},
        // one item: lo alone
        {{10}, 25, {0}},
    };
    for (const ProbeCase &c : cases) {
        ItemArray array(c.keys);
        Item key = {c.key, -1};
        // g_probed is global because the comparison is a plain function pointer with no context,
        // so it is cleared for each case.
        g_probed.clear();
        nox_arrays_find(&array.arrays, as_element(&key), compare_recording);
        EXPECT_EQ(g_probed, c.probes) << "key " << c.key;
    }
}

// nox_array

TEST(Array, SortedInsertKeepsByteOrderWithoutDuplicates)
{
    TextArray t;
    std::vector<int32_t> results;
    // Each insert returns 1 for a new text and 0 for a duplicate, so the second "a" is refused.
    for (const char *text : {"b", "a", "c", "a"})
        results.push_back(nox_array_insert(&t.array, text, -1));
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(texts_of(t.array), (std::vector<std::string>{"a", "b", "c"}));

    // Unsigned bytes, shorter first, an item without text before all.
    for (const char *text : {"\xff", "ab", "abc", "B", ""})
        EXPECT_EQ(nox_array_insert(&t.array, text, -1), 1) << text;
    // "B" (0x42) sorts before "a" (0x61), and "\xff" sorts last because bytes compare unsigned. A
    // prefix comes before its extensions, and "" is stored without text and sorts first.
    EXPECT_EQ(texts_of(t.array),
              (std::vector<std::string>{"<none>", "B", "a", "ab", "abc", "b", "c", "\xff"}));
    EXPECT_EQ(nox_array_insert(&t.array, "", 0), 0) << "an empty text equals the stored empty item";
    EXPECT_EQ(nox_array_insert(&t.array, nullptr, -1), 0);
    EXPECT_EQ(nox_array_insert(&t.array, "abcdef", 3), 0) << "the length limits the key";

    // The length 2 cuts "abx" to "ab", which is present.
    EXPECT_EQ(nox_array_find(&t.array, "abx", 2), 1);
    EXPECT_EQ(nox_array_find(&t.array, "abd", -1), 0);
    EXPECT_EQ(nox_array_find(&t.array, "", -1), 1);
}

TEST(Array, EmptyOrNullTextIsStoredWithoutText)
{
    TextArray t;
    // Empty text, a null text and a zero length all store an item without text; a length of 2
    // copies only "xy".
    nox_array_append(&t.array, "", -1);
    nox_array_append(&t.array, nullptr, 5);
    nox_array_append(&t.array, "xyz", 0);
    nox_array_append(&t.array, "xyz", 2);
    ASSERT_EQ(t.array.count, 4);
    EXPECT_EQ(nox_array_get_at(&t.array, 0), nullptr);
    EXPECT_EQ(nox_array_get_at(&t.array, 1), nullptr);
    EXPECT_EQ(nox_array_get_at(&t.array, 2), nullptr);
    EXPECT_STREQ(nox_array_get_at(&t.array, 3), "xy");

    nox_array_set_at(&t.array, 3, nullptr, -1);
    EXPECT_EQ(nox_array_get_at(&t.array, 3), nullptr);
}

TEST(Array, InsertAtShiftsAppendsOrIgnores)
{
    TextArray t;
    nox_array_insert_at(&t.array, 0, "b", -1); // empty: appends
    nox_array_insert_at(&t.array, 0, "a", -1);
    nox_array_insert_at(&t.array, 7, "d", -1); // beyond the count: appends
    nox_array_insert_at(&t.array, 2, "c", -1);
    nox_array_insert_at(&t.array, -1, "x", -1);
    // Trace: b; then a, b; then a, b, d; then c goes in at index 2; -1 is ignored.
    EXPECT_EQ(texts_of(t.array), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Array, SlotsBeyondTheCountAreOwnedToo)
{
    // set_at may write past the count; whatever removes or overwrites that
    // slot frees its text (the leak check of the sanitizer build sees it).
    TextArray t;
    nox_array_append(&t.array, "a", -1);
    // The first append gave capacity 4, so slot 3 can be written while count stays 1. Slot 4 lies
    // outside the capacity and is ignored.
    nox_array_set_at(&t.array, 3, "beyond", -1);
    EXPECT_EQ(t.array.count, 1);
    EXPECT_STREQ(nox_array_get_at(&t.array, 3), "beyond");
    nox_array_set_at(&t.array, 4, "nowhere", -1); // outside the capacity
    EXPECT_EQ(nox_array_get_at(&t.array, 4), nullptr);

    nox_array_set_at(&t.array, 2, "two", -1);
    for (const char *text : {"x", "y"}) // shifting over slot 2, then slot 3
        nox_array_insert_at(&t.array, 0, text, -1);
    // Two insertions raised count to 3, so only y, x and a are counted.
    EXPECT_EQ(texts_of(t.array), (std::vector<std::string>{"y", "x", "a"}));
    nox_array_set_at(&t.array, 3, "again", -1);
    nox_array_remove_all(&t.array);
    // remove_all frees the table itself as well as the texts, so capacity drops to 0.
    EXPECT_EQ(t.array.table, nullptr);
    EXPECT_EQ(t.array.capacity, 0);

    nox_array_set_at(&t.array, 0, "x", -1); // no table: nothing happens
    EXPECT_EQ(t.array.count, 0);
}

TEST(Array, CopyAndCopyArrayReplaceContentsAndFreeLaterSlots)
{
    TextArray t;
    for (const char *text : {"x", "y", "z"})
        nox_array_append(&t.array, text, -1);
    // spare is an uncounted text that copy must clear along with the rest.
    nox_array_set_at(&t.array, 3, "spare", -1);
    nox_array_copy(&t.array, "only", -1);
    EXPECT_EQ(texts_of(t.array), (std::vector<std::string>{"only"}));
    // copy leaves only slot 0 and clears every later slot up to the capacity.
    for (int32_t i = 1; i < t.array.capacity; ++i)
        EXPECT_EQ(nox_array_get_at(&t.array, i), nullptr);

    TextArray source;
    nox_array_append(&source.array, "long first text", -1);
    nox_array_append(&source.array, nullptr, -1);
    nox_array_append(&source.array, "third", -1);
    for (const char *text : {"1", "2", "3", "4", "5"})
        nox_array_append(&t.array, text, -1);
    // t holds six items ("only" plus five) when copy_array replaces them with the source's three,
    // null item included. Slot 3 must read null afterwards.
    nox_array_copy_array(&t.array, &source.array);
    EXPECT_EQ(texts_of(t.array), (std::vector<std::string>{"long first text", "<none>", "third"}));
    EXPECT_EQ(nox_array_get_at(&t.array, 3), nullptr);
    EXPECT_NE(nox_array_get_at(&t.array, 0), nox_array_get_at(&source.array, 0))
        << "texts are private copies";

    // Copying an array onto itself leaves it as it was; appending it to itself doubles it in
    // order.
    nox_array_copy_array(&t.array, &t.array);
    EXPECT_EQ(t.array.count, 3);
    nox_array_append_array(&t.array, &t.array);
    EXPECT_EQ(texts_of(t.array), (std::vector<std::string>{"long first text", "<none>", "third",
                                                           "long first text", "<none>", "third"}));
}

TEST(Array, RemoveAtShiftsDownAndClearsTheVacatedSlot)
{
    TextArray t;
    for (const char *text : {"a", "b", "c", "d"})
        nox_array_append(&t.array, text, -1);
    // Trace: a b c d, remove 1 gives a c d, remove 2 gives a c. Index 2 is then out of range and
    // -1 never is in range, so both are ignored.
    nox_array_remove_at(&t.array, 1);
    nox_array_remove_at(&t.array, 2);
    nox_array_remove_at(&t.array, 2);  // out of range now
    nox_array_remove_at(&t.array, -1); // never in range
    EXPECT_EQ(texts_of(t.array), (std::vector<std::string>{"a", "c"}));
    // The vacated slots read null, so no stale pointer stays in them.
    EXPECT_EQ(nox_array_get_at(&t.array, 2), nullptr);
    EXPECT_EQ(nox_array_get_at(&t.array, 3), nullptr);
}

TEST(Array, FirstLastAndStringGetters)
{
    TextArray t;
    String s;
    nox_string_copy(&s.string, "old", -1);
    EXPECT_EQ(nox_array_get_first(&t.array), nullptr);
    EXPECT_EQ(nox_array_get_last(&t.array), nullptr);
    // On an empty array the string getter empties s rather than leaving "old" in it.
    nox_array_get_first_string(&t.array, &s.string);
    EXPECT_EQ(s.text(), "");

    for (const char *text : {"first", "mid", "last"})
        nox_array_append(&t.array, text, -1);
    EXPECT_STREQ(nox_array_get_first(&t.array), "first");
    EXPECT_STREQ(nox_array_get_last(&t.array), "last");
    nox_array_get_last_string(&t.array, &s.string);
    EXPECT_EQ(s.text(), "last");
    nox_array_get_at_string(&t.array, 1, &s.string);
    EXPECT_EQ(s.text(), "mid");
    // An index past the count also empties s.
    nox_array_get_at_string(&t.array, 99, &s.string);
    EXPECT_EQ(s.text(), "");
}

struct SplitCase {
    const char *separator;
    std::string text;
    std::vector<std::string> pieces;
};

class ArraySplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ArraySplit, KeepsTrimmedNonEmptyPieces)
{
    const SplitCase &c = GetParam();
    TextArray t;
    // from_string removes "stale" before splitting.
    nox_array_append(&t.array, "stale", -1); // cleared first
    String text;
    nox_string_copy(&text.string, c.text.data(), static_cast<int32_t>(c.text.size()));
    nox_array_from_string(&t.array, c.separator, &text.string);
    EXPECT_EQ(texts_of(t.array), c.pieces);
}

// Pieces are trimmed of whitespace and empty pieces are dropped: " a , b,,c " gives a, b, c. A
// multi-byte separator is matched whole, so "xaab" split on "ab" gives "xa" and an empty piece,
// which is dropped. A null separator keeps the whole trimmed text as one piece.
INSTANTIATE_TEST_SUITE_P(Array, ArraySplit,
                         ::testing::Values(SplitCase{",", " a , b,,c ", {"a", "b", "c"}},
                                           SplitCase{",", ",a,", {"a"}},
                                           SplitCase{"::", "x::y::", {"x", "y"}},
                                           SplitCase{"ab", "xaab", {"xa"}},
                                           SplitCase{",", "no separator", {"no separator"}},
                                           SplitCase{",", " \t,\r\n, ", {}}, SplitCase{",", "", {}},
                                           SplitCase{nullptr, "  whole, text \n", {"whole, text"}},
                                           // an empty separator splits nothing (and must not loop)
                                           SplitCase{"", "a,b", {"a,b"}}));

TEST(Array, SplitsAStreamAndToleratesMissingRecords)
{
    TextArray t;
    nox_stream stream;
    nox_stream_init(&stream);
    // The stream holds five bytes with no terminator, so the split has to go by its length.
    nox_stream_copy(&stream, "1|2|3", 5); // no terminator in a stream
    nox_array_from_string(&t.array, "|", &stream);
    EXPECT_EQ(texts_of(t.array), (std::vector<std::string>{"1", "2", "3"}));
    nox_stream_term(&stream);

    // A null record and an empty one both leave the array cleared; the three earlier pieces are
    // gone.
    nox_array_from_string(&t.array, "|", nullptr);
    EXPECT_EQ(t.array.count, 0);
    nox_string empty;
    nox_string_init(&empty);
    nox_array_from_string(&t.array, "|", &empty);
    EXPECT_EQ(t.array.count, 0);
}

TEST(Array, JoinPutsTheSeparatorOnlyAfterSomeText)
{
    TextArray t;
    String s;
    nox_string_copy(&s.string, "previous", -1);
    // Joining an empty array replaces "previous" with nothing.
    nox_array_to_string(&t.array, ",", &s.string);
    EXPECT_EQ(s.text(), "");

    for (const char *text : {"", "a", "", "b"})
        nox_array_append(&t.array, text, -1);
    // A separator goes before each item once some text has been written. The first empty item adds
    // nothing, "a" starts the text, the second empty item adds only ", ", and "b" adds ", b",
    // giving "a, , b".
    nox_array_to_string(&t.array, ", ", &s.string);
    EXPECT_EQ(s.text(), "a, , b");
    nox_array_to_string(&t.array, nullptr, &s.string);
    EXPECT_EQ(s.text(), "ab");

    TextArray back;
    // The separator-free join "ab" holds no comma, so splitting it back yields one piece.
    nox_array_from_string(&back.array, ",", &s.string);
    EXPECT_EQ(texts_of(back.array), (std::vector<std::string>{"ab"}));
}

TEST(Array, SwapTermAndNullRecords)
{
    TextArray a, b;
    nox_array_append(&a.array, "a", -1);
    // swap exchanges the whole contents: b now holds "a" and a is empty.
    nox_array_swap(&a.array, &b.array);
    EXPECT_EQ(a.array.count, 0);
    EXPECT_EQ(texts_of(b.array), (std::vector<std::string>{"a"}));
    nox_array_term(&b.array);
    nox_array_term(&b.array); // a second term is harmless

    // Each call below with a null record, null target or null partner must simply return, giving 0
    // or null where a value comes back.
    nox_array_init(nullptr);
    nox_array_term(nullptr);
    nox_array_append(nullptr, "x", -1);
    EXPECT_EQ(nox_array_insert(nullptr, "x", -1), 0);
    EXPECT_EQ(nox_array_find(nullptr, "x", -1), 0);
    EXPECT_EQ(nox_array_get_at(nullptr, 0), nullptr);
    EXPECT_EQ(nox_array_get_first(nullptr), nullptr);
    nox_array_remove_at(nullptr, 0);
    nox_array_from_string(nullptr, ",", nullptr);
    nox_array_to_string(&a.array, ",", nullptr);
    nox_array_swap(&a.array, nullptr);
}

TEST(Array, RandomSortedInsertFindRemoveMatchesStdSet)
{
    const uint32_t seed = 20240607;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TextArray t;
    std::set<std::string> model;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // One to three letters from a to e keep duplicates frequent, so inserts often hit existing
        // texts and finds often succeed.
        std::string text(1 + random() % 3, 'a');
        for (char &ch : text)
            ch = static_cast<char>('a' + random() % 5);
        // Cases 0 and 1 both insert, so half the steps insert, a quarter find and a quarter
        // remove.
        switch (random() % 4) {
        case 0:
        case 1: {
            bool fresh = model.insert(text).second;
            ASSERT_EQ(nox_array_insert(&t.array, text.c_str(), -1), fresh ? 1 : 0);
            break;
        }
        case 2:
            ASSERT_EQ(nox_array_find(&t.array, text.data(), static_cast<int32_t>(text.size())),
                      model.count(text) ? 1 : 0);
            break;
        default:
            if (!model.empty()) {
                auto where = model.begin();
                std::advance(where, random() % model.size());
                // For these lowercase texts the array sorts in the same order as std::set, so the
                // set position is also the array index.
                nox_array_remove_at(&t.array,
                                    static_cast<int32_t>(std::distance(model.begin(), where)));
                model.erase(where);
            }
        }
        // A full comparison every 16 steps catches a wrong order within 16 steps; insert and find
        // results are checked on every step.
        if (step % 16 == 0) {
            ASSERT_EQ(texts_of(t.array), std::vector<std::string>(model.begin(), model.end()));
        }
    }
}

// nox_arrayd

TEST(Arrayd, SortedInsertStaysInlineUntilTheFifthValue)
{
    IntArray d;
    std::vector<int32_t> results;
    for (int32_t v : {7, 3, 5, 3})
        results.push_back(nox_arrayd_insert(&d.arrayd, v));
    // 3, 5 and 7 sit inline; the second 3 is a duplicate.
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{3, 5, 7}));
    EXPECT_EQ(d.arrayd.overflow, nullptr);
    EXPECT_EQ(d.arrayd.capacity, 4);

    // Inserting 9 and then 1 needs a fifth slot. With 1 in front, logical index 4 holds 9 in
    // overflow[0] and index 3 holds 7 in inline_values[3], and capacity becomes 8.
    EXPECT_EQ(nox_arrayd_insert(&d.arrayd, 9), 1);
    EXPECT_EQ(nox_arrayd_insert(&d.arrayd, 1), 1);
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{1, 3, 5, 7, 9}));
    EXPECT_EQ(d.arrayd.capacity, 8);
    ASSERT_NE(d.arrayd.overflow, nullptr);
    EXPECT_EQ(d.arrayd.overflow[0], 9);
    EXPECT_EQ(d.arrayd.inline_values[3], 7);
    EXPECT_EQ(nox_arrayd_find(&d.arrayd, 9), 1);
    EXPECT_EQ(nox_arrayd_find(&d.arrayd, 4), 0);
}

TEST(Arrayd, KeysOrderByTheWrappedDifference)
{
    // INT32_MAX - (-1) wraps to a negative difference: the maximum sorts
    // before -1. Values less than 2^31 apart keep their signed order.
    IntArray d;
    EXPECT_EQ(nox_arrayd_insert(&d.arrayd, INT32_MAX), 1);
    EXPECT_EQ(nox_arrayd_insert(&d.arrayd, -1), 1);
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{INT32_MAX, -1}));
    EXPECT_EQ(nox_arrayd_find(&d.arrayd, -1), 1);

    IntArray e;
    // The widest gap here, 1000000000 - (-1000000000) = 2000000000, stays below 2^31 = 2147483648,
    // so signed order holds.
    for (int32_t v : {-1000000000, 1000000000, 0, -5})
        nox_arrayd_insert(&e.arrayd, v);
    EXPECT_EQ(values_of(e.arrayd), (std::vector<int32_t>{-1000000000, -5, 0, 1000000000}));
}

TEST(Arrayd, ShiftsCrossTheInlineBoundary)
{
    IntArray d;
    // 10 to 13 fill the inline slots, and 14 and 15 go to overflow[0] and overflow[1].
    for (int32_t v : {10, 11, 12, 13, 14, 15})
        nox_arrayd_append(&d.arrayd, v);
    nox_arrayd_remove_at(&d.arrayd, 0);
    EXPECT_EQ(d.arrayd.inline_values[3], 14) << "overflow slot 0 moved inline";
    EXPECT_EQ(d.arrayd.overflow[0], 15);
    EXPECT_EQ(d.arrayd.overflow[1], 0) << "vacated slot cleared";
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{11, 12, 13, 14, 15}));

    // Inserting at 1 pushes 14 from inline_values[3] back into overflow[0] and 15 on to
    // overflow[1].
    nox_arrayd_insert_at(&d.arrayd, 1, 99);
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{11, 99, 12, 13, 14, 15}));
    EXPECT_EQ(d.arrayd.overflow[0], 14);
    nox_arrayd_insert_at(&d.arrayd, 50, 7); // appends
    nox_arrayd_insert_at(&d.arrayd, -1, 8); // ignored
    nox_arrayd_remove_at(&d.arrayd, 7);     // out of range
    EXPECT_EQ(nox_arrayd_get_last(&d.arrayd), 7);
    EXPECT_EQ(nox_arrayd_get_first(&d.arrayd), 11);
    // count 7 is the six values plus the appended 7; the -1 insert and the index-7 removal were
    // ignored.
    EXPECT_EQ(d.arrayd.count, 7);
}

// Insert and remove at every index of every length around the inline
// boundary and the first overflow growth, against a vector; the slots past
// the count must read 0 afterwards.
TEST(Arrayd, InsertAndRemoveAtEveryIndexMatchAVector)
{
    // Lengths 0 to 14 cover the inline boundary at 4 and several overflow growths, and every index
    // from front to end is tried.
    for (int32_t length = 0; length <= 14; ++length) {
        for (int32_t index = 0; index <= length; ++index) {
            SCOPED_TRACE(::testing::Message() << "length " << length << ", index " << index);
            IntArray d;
            std::vector<int32_t> model;
            for (int32_t v = 0; v < length; ++v) {
                nox_arrayd_append(&d.arrayd, 100 + v);
                model.push_back(100 + v);
            }
            nox_arrayd_insert_at(&d.arrayd, index, -7);
            model.insert(model.begin() + index, -7);
            EXPECT_EQ(values_of(d.arrayd), model);

            // Removes the element just after the inserted one, or index 0 when the insert
            // appended, so each removal also shifts across the same boundaries.
            nox_arrayd_remove_at(&d.arrayd, index + 1 <= length ? index + 1 : 0);
            model.erase(model.begin() + (index + 1 <= length ? index + 1 : 0));
            EXPECT_EQ(values_of(d.arrayd), model);
            for (int32_t slot = d.arrayd.count; slot < d.arrayd.capacity; ++slot) {
                int32_t value =
                    slot < 4 ? d.arrayd.inline_values[slot] : d.arrayd.overflow[slot - 4];
                EXPECT_EQ(value, 0) << "slot " << slot;
            }
        }
    }
}

TEST(Arrayd, SlotAccessCopiesAndClearing)
{
    IntArray d;
    EXPECT_EQ(nox_arrayd_get_first(&d.arrayd), 0);
    EXPECT_EQ(nox_arrayd_get_last(&d.arrayd), 0);
    // Capacity 4 holds without any growth, so slot 3 can be written with count 0; slot 4 lies
    // outside and is ignored.
    nox_arrayd_set_at(&d.arrayd, 3, 42); // within the capacity, count unchanged
    EXPECT_EQ(nox_arrayd_get_at(&d.arrayd, 3), 42);
    EXPECT_EQ(d.arrayd.count, 0);
    nox_arrayd_set_at(&d.arrayd, 4, 1); // beyond
    EXPECT_EQ(nox_arrayd_get_at(&d.arrayd, 4), 0);
    EXPECT_EQ(nox_arrayd_get_at(&d.arrayd, -1), 0);

    for (int32_t v : {1, 2, 3, 4, 5, 6})
        nox_arrayd_append(&d.arrayd, v);
    // copy leaves one value and zeroes every later slot up to the capacity.
    nox_arrayd_copy(&d.arrayd, 77);
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{77}));
    for (int32_t i = 1; i < d.arrayd.capacity; ++i)
        EXPECT_EQ(nox_arrayd_get_at(&d.arrayd, i), 0);

    IntArray source;
    for (int32_t v : {5, 6, 7, 8, 9})
        nox_arrayd_append(&source.arrayd, v);
    nox_arrayd_copy_array(&d.arrayd, &source.arrayd);
    EXPECT_EQ(values_of(d.arrayd), values_of(source.arrayd));
    // Appending the array to itself doubles the five values in order.
    nox_arrayd_append_array(&d.arrayd, &d.arrayd);
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{5, 6, 7, 8, 9, 5, 6, 7, 8, 9}));

    // remove_all drops the overflow and even the inline capacity; the next append brings capacity
    // 4 back.
    nox_arrayd_remove_all(&d.arrayd);
    EXPECT_EQ(d.arrayd.capacity, 0);
    EXPECT_EQ(d.arrayd.overflow, nullptr);
    EXPECT_EQ(nox_arrayd_get_first(&d.arrayd), 0);
    EXPECT_EQ(nox_arrayd_get_at(&d.arrayd, 0), 0);
    nox_arrayd_append(&d.arrayd, 3); // cleared arrays stay usable
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{3}));
    EXPECT_EQ(d.arrayd.capacity, 4);
}

TEST(Arrayd, ReadsDecimalPiecesAndWritesThemBack)
{
    IntArray d;
    nox_arrayd_append(&d.arrayd, 5); // cleared first
    String text;
    nox_string_copy(&text.string, " 12, -3 ,x,+7,99999999999,4abc,,-99999999999", -1);
    nox_arrayd_from_string(&d.arrayd, ",", &text.string);
    // Each piece is trimmed and parsed. "x" gives 0 and "+7" gives 7. Numbers out of range clamp
    // to INT32_MAX or INT32_MIN, and "4abc" keeps its leading 4. The empty piece is dropped, and
    // the stale 5 is gone.
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{12, -3, 0, 7, INT32_MAX, 4, INT32_MIN}));

    String s;
    nox_arrayd_to_string(&d.arrayd, ";", &s.string);
    EXPECT_EQ(s.text(), "12;-3;0;7;2147483647;4;-2147483648");
    nox_arrayd_to_string(&d.arrayd, nullptr, &s.string);
    // Without a separator the numbers run together and can no longer be told apart.
    EXPECT_EQ(s.text(), "12-30721474836474-2147483648");

    IntArray none;
    nox_arrayd_to_string(&none.arrayd, ",", &s.string);
    EXPECT_EQ(s.text(), "");
    // An empty separator leaves the whole text as one piece, which parses to its leading 12.
    nox_arrayd_from_string(&d.arrayd, "", &text.string); // one piece
    EXPECT_EQ(values_of(d.arrayd), (std::vector<int32_t>{12}));
}

TEST(Arrayd, SwapExchangesInlineValuesAndOverflow)
{
    IntArray a, b;
    for (int32_t v : {1, 2, 3, 4, 5})
        nox_arrayd_append(&a.arrayd, v);
    nox_arrayd_append(&b.arrayd, 9);
    // swap moves the inline values and the overflow together, so b gets all five values, including
    // the one in overflow.
    nox_arrayd_swap(&a.arrayd, &b.arrayd);
    EXPECT_EQ(values_of(a.arrayd), (std::vector<int32_t>{9}));
    EXPECT_EQ(values_of(b.arrayd), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    nox_arrayd_term(&b.arrayd);
    nox_arrayd_term(&b.arrayd);
    nox_arrayd_append(&b.arrayd, 1); // usable after term
    EXPECT_EQ(values_of(b.arrayd), (std::vector<int32_t>{1}));

    nox_arrayd_init(nullptr);
    nox_arrayd_append(nullptr, 1);
    EXPECT_EQ(nox_arrayd_insert(nullptr, 1), 0);
    EXPECT_EQ(nox_arrayd_get_at(nullptr, 0), 0);
    nox_arrayd_from_string(&a.arrayd, ",", nullptr);
    EXPECT_EQ(a.arrayd.count, 0);
}

TEST(Arrayd, RandomSortedInsertFindRemoveMatchesStdSet)
{
    const uint32_t seed = 777;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Values from -300 to 300 differ by far less than 2^31, so the wrapped-difference order is
    // plain signed order and std::set agrees with it.
    std::uniform_int_distribution<int32_t> value(-300, 300);
    IntArray d;
    std::set<int32_t> model;
    for (int step = 0; step < 5000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        int32_t v = value(random);
        switch (random() % 4) {
        case 0:
        case 1:
            ASSERT_EQ(nox_arrayd_insert(&d.arrayd, v), model.insert(v).second ? 1 : 0);
            break;
        case 2:
            ASSERT_EQ(nox_arrayd_find(&d.arrayd, v), model.count(v) ? 1 : 0);
            break;
        default:
            if (!model.empty()) {
                auto where = model.begin();
                std::advance(where, random() % model.size());
                nox_arrayd_remove_at(&d.arrayd,
                                     static_cast<int32_t>(std::distance(model.begin(), where)));
                model.erase(where);
            }
        }
        if (step % 16 == 0) {
            ASSERT_EQ(values_of(d.arrayd), std::vector<int32_t>(model.begin(), model.end()));
        }
    }
}

// nox_arrays

int g_constructed = 0;
int g_destroyed = 0;

// The nth block constructed gets id 1000 + n, so the first one after the counter is reset reads
// 1001.
void NOX_CDECL construct_item(uintptr_t element)
{
    ++g_constructed;
    reinterpret_cast<Item *>(element)->id = 1000 + g_constructed;
}

void NOX_CDECL destroy_item(uintptr_t)
{
    ++g_destroyed;
}

// With its own pool, the block size is set to one Item so that new blocks can be read as Items.
// Without one there is no pool, and the *_new calls yield nothing.
struct PooledArray {
    explicit PooledArray(int32_t own_pool)
    {
        nox_arrays_init(&arrays, own_pool);
        if (own_pool)
            arrays.pool->block_size = sizeof(Item);
    }
    ~PooledArray() { nox_arrays_term(&arrays); }
    nox_arrays arrays;
};

TEST(Arrays, InsertNewFindsOrMakesTheElementAtItsPlace)
{
    g_constructed = 0;
    PooledArray p(1);
    std::vector<int32_t> order;
    for (int32_t key : {20, 10, 30, 10}) {
        Item probe = {key, 0};
        // The probe only carries the key for the search; a new block is placed at that key's
        // position.
        uintptr_t element =
            nox_arrays_insert_new(&p.arrays, as_element(&probe), construct_item, compare_items);
        ASSERT_NE(element, 0u);
        auto *item = reinterpret_cast<Item *>(element);
        // A key of 0 marks a fresh zeroed block. It already sits where key belongs but must
        // receive that key before the next sorted call compares with it.
        if (item->key == 0)
            item->key = key; // the caller gives a new block its key
        EXPECT_EQ(item->key, key);
    }
    EXPECT_EQ(g_constructed, 3) << "the existing 10 was returned, not made";
    for (int32_t i = 0; i < p.arrays.count; ++i)
        order.push_back(as_item(nox_arrays_get_at(&p.arrays, i))->key);
    EXPECT_EQ(order, (std::vector<int32_t>{10, 20, 30}));

    // Without a comparison the new block is appended.
    uintptr_t appended = nox_arrays_insert_new(&p.arrays, 0, nullptr, nullptr);
    // Four blocks are now in use: the three sorted ones plus this appended one.
    EXPECT_EQ(nox_arrays_get_last(&p.arrays), appended);
    EXPECT_EQ(p.arrays.pool->in_use, 4);
}

TEST(Arrays, PoolThatYieldsNothingStoresNothing)
{
    PooledArray none(0); // no pool at all
    EXPECT_EQ(nox_arrays_append_new(&none.arrays, construct_item), 0u);
    Item key = {1, 0};
    // With no pool, both calls return 0 and the count stays 0.
    EXPECT_EQ(nox_arrays_insert_new(&none.arrays, as_element(&key), nullptr, compare_items), 0u);
    EXPECT_EQ(none.arrays.count, 0);

    nox_arrays unsized;
    // own_pool 1 with block size 0: the pool hands out no blocks, so nothing is appended.
    nox_arrays_init(&unsized, 1); // block size never set
    EXPECT_EQ(nox_arrays_append_new(&unsized, nullptr), 0u);
    EXPECT_EQ(unsized.count, 0);
    nox_arrays_term(&unsized);
}

TEST(Arrays, AppendNewRunsTheConstructor)
{
    g_constructed = 0;
    PooledArray p(1);
    uintptr_t first = nox_arrays_append_new(&p.arrays, construct_item);
    uintptr_t second = nox_arrays_append_new(&p.arrays, nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(as_item(first)->id, 1001);
    EXPECT_EQ(as_item(second)->id, 0) << "pool blocks start zeroed";
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(p.arrays.count, 2);
}

TEST(Arrays, UpdateRemoveAndSlotOperationsReturnTheElement)
{
    ItemArray a({10, 20, 30});
    Item replacement = {20, 7};
    Item absent = {25, 8};
    // update swaps the element with the equal key in place, at the same position, and returns the
    // one it displaced.
    EXPECT_EQ(nox_arrays_update(&a.arrays, as_element(&replacement), compare_items),
              as_element(&a.items[1]));
    EXPECT_EQ(nox_arrays_get_at(&a.arrays, 1), as_element(&replacement));
    EXPECT_EQ(nox_arrays_update(&a.arrays, as_element(&absent), compare_items), 0u);
    // Without a comparison, update and remove below do nothing and return 0.
    EXPECT_EQ(nox_arrays_update(&a.arrays, as_element(&replacement), nullptr), 0u);

    Item last = {30, 0};
    // remove returns the removed element and clears the slot it vacated.
    EXPECT_EQ(nox_arrays_remove(&a.arrays, as_element(&last), compare_items),
              as_element(&a.items[2]));
    EXPECT_EQ(nox_arrays_remove(&a.arrays, as_element(&absent), compare_items), 0u);
    EXPECT_EQ(nox_arrays_remove(&a.arrays, as_element(&last), nullptr), 0u);
    EXPECT_EQ(a.arrays.count, 2);
    EXPECT_EQ(nox_arrays_get_at(&a.arrays, 2), 0u) << "vacated slot cleared";

    // set_at returns the slot's previous content, 0 first and then 5. An index equal to the
    // capacity lies outside and returns 0 without storing.
    EXPECT_EQ(nox_arrays_set_at(&a.arrays, 3, 5), 0u); // within capacity, was empty
    EXPECT_EQ(nox_arrays_set_at(&a.arrays, 3, 6), 5u);
    EXPECT_EQ(nox_arrays_set_at(&a.arrays, a.arrays.capacity, 1), 0u);
    EXPECT_EQ(a.arrays.count, 2);
    // After 30 went, the array holds items[0] and replacement. Removing index 0 leaves only
    // replacement, so index 1 is out of range.
    EXPECT_EQ(nox_arrays_remove_at(&a.arrays, 0), as_element(&a.items[0]));
    EXPECT_EQ(nox_arrays_remove_at(&a.arrays, 1), 0u);
    EXPECT_EQ(nox_arrays_get_first(&a.arrays), as_element(&replacement));
    EXPECT_EQ(nox_arrays_get_last(&a.arrays), as_element(&replacement));

    // find and bfind need a comparison, and bfind on an empty array finds nothing.
    EXPECT_EQ(nox_arrays_find(&a.arrays, as_element(&absent), nullptr), 0u);
    EXPECT_EQ(nox_arrays_bfind(&a.arrays, as_element(&absent), nullptr), 0u);
    nox_arrays_remove_all(&a.arrays);
    EXPECT_EQ(nox_arrays_bfind(&a.arrays, as_element(&absent), compare_items), 0u);
    EXPECT_EQ(nox_arrays_get_first(&a.arrays), 0u);
}

TEST(Arrays, InsertWithoutComparisonAppendsEvenEqualElements)
{
    ItemArray a({});
    Item one = {1, 0};
    // Without a comparison even an equal element is appended; with one, the duplicate is refused.
    EXPECT_EQ(nox_arrays_insert(&a.arrays, as_element(&one), nullptr), 1);
    EXPECT_EQ(nox_arrays_insert(&a.arrays, as_element(&one), nullptr), 1);
    EXPECT_EQ(nox_arrays_insert(&a.arrays, as_element(&one), compare_items), 0);
    EXPECT_EQ(a.arrays.count, 2);
    // Trace: -1 is ignored; 9 is past count 2, so 3 is appended; 0 puts 2 first, giving 2, one,
    // one, 3.
    nox_arrays_insert_at(&a.arrays, -1, 1);
    nox_arrays_insert_at(&a.arrays, 9, 3); // appends
    nox_arrays_insert_at(&a.arrays, 0, 2);
    EXPECT_EQ(nox_arrays_get_first(&a.arrays), 2u);
    EXPECT_EQ(nox_arrays_get_last(&a.arrays), 3u);
    EXPECT_EQ(a.arrays.count, 4);
}

TEST(Arrays, FreeAllReturnsElementsByOwnership)
{
    // Owned pool: destructor on every non-zero element, pool reset at once.
    g_destroyed = 0;
    PooledArray owned(1);
    for (int i = 0; i < 5; ++i)
        nox_arrays_append_new(&owned.arrays, nullptr);
    // The zero element is counted but skipped by the destructor, hence 5 destroyed out of 6.
    nox_arrays_append(&owned.arrays, 0);
    EXPECT_EQ(nox_arrays_free_all(&owned.arrays, destroy_item), 0);
    EXPECT_EQ(g_destroyed, 5);
    EXPECT_EQ(owned.arrays.pool->in_use, 0);
    EXPECT_EQ(owned.arrays.count, 0);
    EXPECT_EQ(owned.arrays.capacity, 0);

    // Shared pool: every element goes back one by one.
    nox_pool shared;
    nox_pool_init(&shared);
    shared.block_size = sizeof(Item);
    nox_arrays user;
    nox_arrays_init(&user, 0);
    // The pool is attached after an init with own_pool 0, so the array uses it without owning it.
    user.pool = &shared;
    for (int i = 0; i < 3; ++i)
        nox_arrays_append_new(&user, nullptr);
    EXPECT_EQ(shared.in_use, 3);
    nox_arrays_free_all(&user, nullptr);
    EXPECT_EQ(shared.in_use, 0);
    nox_arrays_term(&user);
    nox_pool_term(&shared);

    // No pool: elements go back to the toolkit heap (the leak check sees it).
    nox_arrays heap;
    nox_arrays_init(&heap, 0);
    for (int i = 0; i < 3; ++i)
        nox_arrays_append(&heap, reinterpret_cast<uintptr_t>(nox_malloc(8)));
    nox_arrays_free_all(&heap, nullptr);
    nox_arrays_term(&heap);
}

TEST(Arrays, SwapExchangesAllFiveFields)
{
    PooledArray a(1);
    PooledArray b(0);
    nox_arrays_append_new(&a.arrays, nullptr);
    // The pool is recorded before the swap so that its move to b can be checked.
    nox_pool *pool = a.arrays.pool;
    nox_arrays_swap(&a.arrays, &b.arrays);
    EXPECT_EQ(b.arrays.pool, pool);
    EXPECT_EQ(b.arrays.owns_pool, 1);
    EXPECT_EQ(b.arrays.count, 1);
    EXPECT_EQ(a.arrays.pool, nullptr);
    EXPECT_EQ(a.arrays.owns_pool, 0);
    EXPECT_EQ(a.arrays.table, nullptr);
    // b's term takes care of the pool it now owns; the second term on the emptied record must be
    // accepted too.
    nox_arrays_term(&b.arrays);
    nox_arrays_term(&b.arrays);

    nox_arrays_init(nullptr, 1);
    nox_arrays_append(nullptr, 1);
    EXPECT_EQ(nox_arrays_insert(nullptr, 1, nullptr), 0);
    EXPECT_EQ(nox_arrays_append_new(nullptr, nullptr), 0u);
    EXPECT_EQ(nox_arrays_free_all(nullptr, nullptr), 0);
}

TEST(Arrays, RandomSortedOperationsMatchStdSet)
{
    const uint32_t seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::deque<Item> storage; // stable addresses
    nox_arrays a;
    nox_arrays_init(&a, 0);
    std::set<int32_t> model;
    auto keys_of = [&a] {
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < a.count; ++i)
            keys.push_back(as_item(nox_arrays_get_at(&a, i))->key);
        return keys;
    };
    for (int step = 0; step < 5000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        int32_t key = static_cast<int32_t>(random() % 400);
        // Every step adds a fresh Item with id step, so update replaces the stored element with a
        // different pointer of equal key.
        storage.push_back({key, step});
        uintptr_t element = as_element(&storage.back());
        switch (random() % 5) {
        case 0:
        case 1:
            ASSERT_EQ(nox_arrays_insert(&a, element, compare_items),
                      model.insert(key).second ? 1 : 0);
            break;
        case 2: {
            uintptr_t found = nox_arrays_find(&a, element, compare_items);
            ASSERT_EQ(found != 0, model.count(key) == 1);
            if (found) {
                ASSERT_EQ(as_item(found)->key, key);
            }
            uintptr_t nearest = nox_arrays_bfind(&a, element, compare_items);
            if (model.empty()) {
                ASSERT_EQ(nearest, 0u);
            } else {
                auto bound = model.lower_bound(key);
                // bfind must match lower_bound, or the greatest key when lower_bound reaches the
                // end.
                int32_t expected = bound == model.end() ? *model.rbegin() : *bound;
                ASSERT_EQ(as_item(nearest)->key, expected);
            }
            break;
        }
        case 3: {
            uintptr_t removed = nox_arrays_remove(&a, element, compare_items);
            ASSERT_EQ(removed != 0, model.erase(key) == 1);
            if (removed) {
                ASSERT_EQ(as_item(removed)->key, key);
            }
            break;
        }
        default: {
            // update returns the displaced element. Afterwards find must return the new pointer
            // itself, not just an equal key.
            uintptr_t old = nox_arrays_update(&a, element, compare_items);
            ASSERT_EQ(old != 0, model.count(key) == 1);
            if (old) {
                ASSERT_EQ(nox_arrays_find(&a, element, compare_items), element);
            }
        }
        }
        if (step % 16 == 0) {
            ASSERT_EQ(keys_of(), std::vector<int32_t>(model.begin(), model.end()));
        }
    }
    nox_arrays_term(&a);
}

// nox_arrayx

struct Queues {
    explicit Queues(int32_t own_pool = 1) { nox_arrayx_init(&arrayx, own_pool); }
    ~Queues() { nox_arrayx_term(&arrayx); }
    // next and tail collect what one removal call delivers into a fresh arrayd.
    std::vector<int32_t> next(int32_t wanted)
    {
        IntArray out;
        nox_arrayx_remove_next(&arrayx, wanted, &out.arrayd);
        return values_of(out.arrayd);
    }
    std::vector<int32_t> tail(int32_t wanted)
    {
        IntArray out;
        nox_arrayx_remove_tail(&arrayx, wanted, &out.arrayd);
        return values_of(out.arrayd);
    }
    // Keys are read in table order, which the tests expect to be sorted.
    std::vector<int32_t> keys() const
    {
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < arrayx.entry_count; ++i)
            keys.push_back(arrayx.table[i].key);
        return keys;
    }
    nox_arrayx arrayx;
};

// Half-open: from up to to - 1.
std::vector<int32_t> range(int32_t from, int32_t to)
{
    std::vector<int32_t> values;
    for (int32_t v = from; v < to; ++v)
        values.push_back(v);
    return values;
}

TEST(Arrayx, DrainsWholeBlocksOfSixteen)
{
    Queues q;
    // Seventeen values on one key make a first block of 16 and a second block of 1; fill counts
    // the values in the last block.
    for (int32_t v = 0; v < 17; ++v)
        ASSERT_EQ(nox_arrayx_insert(&q.arrayx, 5, v), 1);
    const nox_arrayx_entry &entry = q.arrayx.table[0];
    ASSERT_NE(entry.first_block, nullptr);
    EXPECT_EQ(entry.first_block->next, entry.last_block) << "two blocks";
    EXPECT_EQ(entry.fill, 1);
    EXPECT_EQ(q.arrayx.value_count, 17);

    // Wanted is 1, but the whole block of 16 comes out; the one value left keeps the entry alive.
    EXPECT_EQ(q.next(1), range(0, 16));
    EXPECT_EQ(q.arrayx.value_count, 1);
    EXPECT_EQ(q.arrayx.entry_count, 1);
    // Draining the last value drops the entry, and with none left the table and the owned pool's
    // chunks are released.
    EXPECT_EQ(q.next(1), range(16, 17));
    EXPECT_EQ(q.arrayx.entry_count, 0);
    EXPECT_EQ(q.arrayx.table, nullptr);
    EXPECT_EQ(q.arrayx.capacity, 0);
    EXPECT_EQ(q.arrayx.pool->first_chunk, nullptr) << "an owned pool gives its memory back";
    EXPECT_EQ(q.next(1), std::vector<int32_t>{});

    for (int32_t v = 0; v < 40; ++v)
        nox_arrayx_insert(&q.arrayx, 1, v);
    // 20 is reached inside the second block of 16, which is still delivered whole: 32 values.
    EXPECT_EQ(q.next(20), range(0, 32)) << "stops after the block that reached the count";
    EXPECT_EQ(q.next(100), range(32, 40));
}

TEST(Arrayx, RemoveNextGoesRoundRobinInKeyOrder)
{
    Queues q;
    // Cursor trace: 30 alone sits at 0. 10 goes in at index 0, at or before the cursor, which
    // moves it to 1. 20 goes in at index 1, moving it to 2, still on 30.
    for (int32_t key : {30, 10, 20})
        for (int32_t n = 0; n < 2; ++n)
            nox_arrayx_insert(&q.arrayx, key, key + n);
    // Entries stay sorted by key, whatever order they arrived in.
    EXPECT_EQ(q.keys(), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(q.arrayx.cursor, 2) << "entries made before it moved the cursor along with 30";
    // Wanted 1, but a block is delivered whole.
    EXPECT_EQ(q.next(1), (std::vector<int32_t>{30, 31}));
    EXPECT_EQ(q.arrayx.cursor, 0) << "30 went; the cursor wrapped to 10";
    nox_arrayx_insert(&q.arrayx, 5, 5); // before the cursor: it follows its entry
    EXPECT_EQ(q.keys(), (std::vector<int32_t>{5, 10, 20}));
    // Entry 10 moved from index 0 to 1, and the cursor moved with it.
    EXPECT_EQ(q.arrayx.cursor, 1);
    // Each drained entry is removed. The cursor steps back for the removal and then forward,
    // landing on the next key: 10, then 20, then it wraps round to 5.
    EXPECT_EQ(q.next(1), (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(q.next(1), (std::vector<int32_t>{20, 21}));
    EXPECT_EQ(q.next(1), (std::vector<int32_t>{5}));
    EXPECT_EQ(q.arrayx.entry_count, 0);
    EXPECT_EQ(q.arrayx.value_count, 0);
}

TEST(Arrayx, RemoveNextLeavesAPartlyDrainedQueueAndMovesOn)
{
    Queues q;
    for (int32_t v = 0; v < 20; ++v)
        nox_arrayx_insert(&q.arrayx, 1, v);
    nox_arrayx_insert(&q.arrayx, 2, 100);
    // Key 1 keeps four values after its first block, so the cursor moves on to key 2 before coming
    // back to key 1.
    EXPECT_EQ(q.next(1), range(0, 16));
    EXPECT_EQ(q.next(1), (std::vector<int32_t>{100}));
    EXPECT_EQ(q.next(1), range(16, 20));
}

TEST(Arrayx, RemoveTailTakesTheGreatestKey)
{
    Queues q;
    for (int32_t key : {1, 3, 2})
        nox_arrayx_insert(&q.arrayx, key, key * 10);
    // tail ignores the cursor and drains the last entry.
    EXPECT_EQ(q.tail(1), (std::vector<int32_t>{30}));
    EXPECT_EQ(q.tail(1), (std::vector<int32_t>{20}));
    EXPECT_EQ(q.keys(), (std::vector<int32_t>{1}));
    // The cursor is 0 with only one entry left.
    EXPECT_EQ(q.arrayx.cursor, 0);
    EXPECT_EQ(q.tail(1), (std::vector<int32_t>{10}));
    EXPECT_EQ(q.tail(1), std::vector<int32_t>{});
}

TEST(Arrayx, SharedPoolGetsEveryBlockBack)
{
    nox_pool shared;
    nox_pool_init(&shared);
    // Shared pool blocks are sized to one nox_arrayx_block.
    shared.block_size = sizeof(nox_arrayx_block);
    {
        Queues q(0);
        q.arrayx.pool = &shared;
        for (int32_t v = 0; v < 50; ++v)
            nox_arrayx_insert(&q.arrayx, v % 3, v);
        // v % 3 gives 17, 17 and 16 values; at 16 per block that makes 2 + 2 + 1 = 5 blocks.
        EXPECT_EQ(shared.in_use, 5); // 17, 17 and 16 values
        // The cursor is on key 0, whose first full block goes back to the pool, leaving 4.
        q.next(1);
        EXPECT_EQ(shared.in_use, 4);
        nox_arrayx_remove_all(&q.arrayx);
        EXPECT_EQ(shared.in_use, 0);
        EXPECT_EQ(q.arrayx.entry_count, 0);
        EXPECT_EQ(q.arrayx.value_count, 0);
        // After remove_all, the record accepts new values on the same shared pool.
        nox_arrayx_insert(&q.arrayx, 1, 1); // still usable
        EXPECT_EQ(q.next(1), (std::vector<int32_t>{1}));
    }
    nox_pool_term(&shared);

    Queues no_pool(0);
    EXPECT_EQ(nox_arrayx_insert(&no_pool.arrayx, 1, 1), 0) << "no pool: nothing stored";
    EXPECT_EQ(no_pool.arrayx.value_count, 0);
    EXPECT_EQ(no_pool.next(1), std::vector<int32_t>{}) << "the empty entry is dropped";
    EXPECT_EQ(no_pool.arrayx.entry_count, 0);

    // Null records and null outputs make these calls return 0.
    nox_arrayx_init(nullptr, 1);
    EXPECT_EQ(nox_arrayx_insert(nullptr, 1, 1), 0);
    EXPECT_EQ(nox_arrayx_remove_next(nullptr, 1, nullptr), 0);
    EXPECT_EQ(nox_arrayx_remove_tail(&no_pool.arrayx, 1, nullptr), 0);
}

// Reference: a sorted vector of (key, FIFO) with the same cursor rules.
struct QueueModel {
    // Sorted by key; each deque holds one key's values in arrival order.
    std::vector<std::pair<int32_t, std::deque<int32_t>>> entries;
    // Index of the entry the next call of take for remove_next serves.
    int32_t cursor = 0;

    void insert(int32_t key, int32_t value)
    {
        // lower_bound on key finds the existing entry or the place where a new one goes.
        auto where = std::lower_bound(entries.begin(), entries.end(), key,
                                      [](const auto &entry, int32_t k) { return entry.first < k; });
        if (where == entries.end() || where->first != key) {
            int32_t index = static_cast<int32_t>(where - entries.begin());
            bool was_empty = entries.empty();
            where = entries.insert(where, {key, {}});
            // A new entry at or before the cursor shifts the cursor's entry up, so the cursor
            // follows it. The first entry of an empty table leaves the cursor at 0.
            if (!was_empty && index <= cursor)
                ++cursor;
        }
        where->second.push_back(value);
    }

    // Serves one entry per delivery: the cursor's entry for next, the last entry for tail. It
    // takes whole blocks of up to 16 until wanted is reached. An emptied entry is removed with the
    // cursor kept on its neighbour, and next then advances round-robin. An entry that yields
    // nothing is dropped and the following one tried.
    std::vector<int32_t> take(bool from_tail, int32_t wanted)
    {
        std::vector<int32_t> out;
        while (!entries.empty()) {
            int32_t index = from_tail ? static_cast<int32_t>(entries.size()) - 1 : cursor;
            auto &queue = entries[index].second;
            while (!queue.empty()) {
                // Every block but the last is full, so the front one holds
                // min(size, 16) values.
                size_t block = std::min<size_t>(queue.size(), 16);
                for (size_t i = 0; i < block; ++i) {
                    out.push_back(queue.front());
                    queue.pop_front();
                }
                // The check comes after a whole block, so wanted 0 or 1 still yields one full
                // block.
                if (static_cast<int32_t>(out.size()) >= wanted)
                    break;
            }
            bool delivered = !out.empty();
            if (queue.empty()) {
                entries.erase(entries.begin() + index);
                // Removing at or before the cursor steps it back by one. From 0 it wraps to the
                // last entry, so the advance below lands on index 0 again.
                if (index <= cursor) {
                    --cursor;
                    if (cursor < 0)
                        cursor = entries.empty() ? 0 : static_cast<int32_t>(entries.size()) - 1;
                }
            }
            // Only next moves the cursor on; tail leaves it where it is.
            if (!from_tail && !entries.empty())
                cursor = (cursor + 1) % static_cast<int32_t>(entries.size());
            // An entry that delivered nothing lets the loop go on to the entry now under the
            // cursor.
            if (delivered)
                break;
        }
        // An empty table resets the cursor to 0, as the record does.
        if (entries.empty())
            cursor = 0;
        return out;
    }
};

TEST(Arrayx, RandomInsertAndDrainMatchesAModel)
{
    const uint32_t seed = 99;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Queues q;
    QueueModel model;
    int32_t queued = 0;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Seven steps in ten insert, two take through next and one through tail.
        uint32_t op = random() % 10;
        if (op < 7) {
            // Twelve keys from -6 to 5 keep several queues alive at once, some holding more than
            // 16 values.
            int32_t key = static_cast<int32_t>(random() % 12) - 6;
            ASSERT_EQ(nox_arrayx_insert(&q.arrayx, key, step), 1);
            model.insert(key, step);
            ++queued;
        } else {
            // wanted from 0 to 39 covers 0 and amounts that span up to three blocks.
            int32_t wanted = static_cast<int32_t>(random() % 40);
            bool from_tail = op == 9;
            std::vector<int32_t> got = from_tail ? q.tail(wanted) : q.next(wanted);
            ASSERT_EQ(got, model.take(from_tail, wanted));
            queued -= static_cast<int32_t>(got.size());
        }
        // Value count, cursor and key order are compared after every step, so the first divergence
        // stops the run.
        ASSERT_EQ(q.arrayx.value_count, queued);
        ASSERT_EQ(q.arrayx.cursor, model.cursor);
        std::vector<int32_t> model_keys;
        for (const auto &entry : model.entries)
            model_keys.push_back(entry.first);
        ASSERT_EQ(q.keys(), model_keys);
    }
}

} // namespace
