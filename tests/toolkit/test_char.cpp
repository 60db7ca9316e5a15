// Char buffers: allocation from a null variable, copy / append (also when
// memory runs out), numbers, trimming, comparison and search.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "nox_char.h"
#include "nox_memory.h"

namespace {

// Fixture for the tests that need a heap buffer: SetUp hands each test a freshly initialised
// buffer, and TearDown releases whatever the test left in it.
class CharTest : public ::testing::Test {
  protected:
    void SetUp() override { nox_char_init(&buffer); }
    void TearDown() override
    {
        // Passing -1 lifts any allocation limit a test set with nox_heap_fail_after, so the limit
        // does not reach later tests. It runs before term, so the buffer is released with the heap
        // unrestricted.
        nox_heap_fail_after(-1);
        nox_char_term(&buffer);
    }
    // The nox_char functions receive this variable by address and allocate, grow or replace its
    // storage. nox_char_term sets it back to null.
    char *buffer;
};

TEST_F(CharTest, NullVariableAllocates)
{
    // A length of -1 takes the source up to its terminator, so all of "ab" is appended to a
    // variable that has no storage yet.
    EXPECT_STREQ(nox_char_append(&buffer, "ab", -1), "ab");
    nox_char_term(&buffer);
    EXPECT_EQ(buffer, nullptr);

    // A count of 2 takes only "xy" from "xyz", and the stored copy is terminated after them.
    EXPECT_STREQ(nox_char_copy(&buffer, "xyz", 2), "xy");
    nox_char_term(&buffer);

    char *expanded = nox_char_expand(&buffer, 5);
    ASSERT_NE(expanded, nullptr);
    // Expanding by 5 from nothing yields 6 zero bytes: the requested room plus a terminator.
    EXPECT_EQ(std::string(expanded, 6), std::string(6, '\0'));
    nox_char_term(&buffer);

    EXPECT_STREQ(nox_char_copy_char(&buffer, 'q'), "q");
    EXPECT_STREQ(nox_char_append_char(&buffer, 'r'), "qr");
}

TEST_F(CharTest, CopyAndAppend)
{
    nox_char_copy(&buffer, "hello world", -1);
    char *held = buffer;
    EXPECT_STREQ(nox_char_copy(&buffer, "hi", -1), "hi"); // shorter: same buffer, terminated
    EXPECT_EQ(buffer, held);
    // The count limits the source, so 3 bytes of " there" add " th".
    EXPECT_STREQ(nox_char_append(&buffer, " there", 3), "hi th");
    // A null source leaves the text as it was and still returns it.
    EXPECT_STREQ(nox_char_append(&buffer, nullptr, 3), "hi th");
    EXPECT_STREQ(nox_char_append(&buffer, buffer, -1), "hi thhi th"); // own text as source
    // Copying null with count 0 releases the storage, so both the result and the variable become
    // null.
    EXPECT_EQ(nox_char_copy(&buffer, nullptr, 0), nullptr);
    EXPECT_EQ(buffer, nullptr);

    // The most negative 32-bit value is written in full, with its sign and all ten digits.
    EXPECT_STREQ(nox_char_copy_number(&buffer, INT32_MIN), "-2147483648");
    EXPECT_STREQ(nox_char_append_number(&buffer, 42), "-214748364842");
    EXPECT_EQ(nox_char_copy(nullptr, "a", 1), nullptr);
}

TEST_F(CharTest, ExhaustedMemoryStoresOnlyWhatFits)
{
    nox_char_copy(&buffer, "abc", -1);
    char *held = buffer;
    // Under a limit of 0 the allocations below fail.
    nox_heap_fail_after(0);
    // The append needs more room than "abc" occupies, cannot get it, and leaves the text
    // unchanged.
    EXPECT_STREQ(nox_char_append(&buffer, "defg", -1), "abc");
    // The copy still fills the storage already held. Seven source digits meet room for three, so
    // "012" is kept and the pointer does not move.
    EXPECT_STREQ(nox_char_copy(&buffer, "0123456", -1), "012");
    EXPECT_EQ(buffer, held);
    EXPECT_STREQ(nox_char_append_number(&buffer, 9), "012");

    char *fresh = nullptr;
    // A variable with no storage has nowhere to put even part of the text, so the copy returns
    // null and leaves the variable null.
    EXPECT_EQ(nox_char_copy(&fresh, "abc", -1), nullptr);
    EXPECT_EQ(fresh, nullptr);
}

// Parses a leading decimal number and gives the fallback 77 only for a null text. Empty or
// non-numeric text gives 0, leading blanks are skipped, parsing stops at the first non-digit, and
// values beyond 32 bits clamp to INT32_MAX or INT32_MIN.
TEST(Char, GetNumberClampsTo32Bits)
{
    struct Case {
        const char *text;
        int32_t expected;
    } cases[] = {
        {nullptr, 77},
        {"", 0},
        {" 12ab", 12},
        {"-5", -5},
        {"x1", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nox_char_get_number(c.text, 77), c.expected) << (c.text ? c.text : "(null)");
}

// Trim drops blanks, tabs and line-break bytes at both ends and can leave an empty text. The
// escaped bytes of the last case survive untouched.
TEST(Char, TrimShrinkAndFold)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {" \t a b \r\n", "a b"},
        {"   ", ""},
        {"x", "x"},
        {"x  ", "x"},
        {"\x0b"
         "a\x0c",
         "\x0b"
         "a\x0c"},
    };
    for (const Case &c : cases) {
        // Trim works on a writable std::string copy of each literal.
        std::string bytes = c.in;
        EXPECT_STREQ(nox_char_trim(bytes.data()), c.out) << '"' << c.in << '"';
    }
    EXPECT_EQ(nox_char_trim(nullptr), nullptr);

    char text[] = "Hello";
    // Shrink cuts only when the given length is shorter than the text: 9 and -1 leave "Hello",
    // while 4 gives "Hell".
    EXPECT_STREQ(nox_char_shrink(text, 9), "Hello");
    EXPECT_STREQ(nox_char_shrink(text, -1), "Hello");
    EXPECT_STREQ(nox_char_shrink(text, 4), "Hell");
    EXPECT_STREQ(nox_char_make_upper(text), "HELL");
    EXPECT_STREQ(nox_char_make_lower(text), "hell");
    // Replace returns how many bytes it changed, here the two 'l' in "hell".
    EXPECT_EQ(nox_char_replace(text, 'l', 'L'), 2);
    EXPECT_STREQ(text, "heLL");
    EXPECT_EQ(nox_char_replace(nullptr, 'l', 'L'), 0);
    EXPECT_EQ(nox_char_length(text), 4);
    EXPECT_EQ(nox_char_length(nullptr), 0);
    EXPECT_EQ(nox_char_is_empty(""), 1);
    EXPECT_EQ(nox_char_is_empty(nullptr), 1);
    EXPECT_EQ(nox_char_is_empty("a"), 0);
}

// A length_b of -1 uses all of b, while 3 lets the counted variants stop after three bytes, so
// "abcd" and "abc" compare equal there. Null sorts before any text. Results are not limited to -1,
// 0 and 1: 'A' against 'a' gives -32 case-sensitively, and the case-insensitive whole comparison
// of "abcd" with "abc" gives 'd'.
TEST(Char, ComparisonTable)
{
    struct Case {
        const char *a, *b;
        int32_t length_b;
        int32_t expected[4]; // compare, ncompare, icompare, nicompare
    } cases[] = {
        {nullptr, nullptr, -1, {0, 0, 0, 0}},
        {nullptr, "a", -1, {-1, -1, -1, -1}},
        {"a", nullptr, -1, {1, 1, 1, 1}},
        {"abcd", "abc", -1, {1, 1, 'd', 'd'}}, // both zero-terminated: whole comparison
        {"abcd", "abc", 3, {1, 0, 1, 0}},
        {"abc", "abd", 3, {-1, -1, -1, -1}},
        {"ABC", "abcz", 3, {-32, -32, 0, 0}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nox_char_compare(c.a, c.b, c.length_b), c.expected[0]);
        EXPECT_EQ(nox_char_ncompare(c.a, c.b, c.length_b), c.expected[1]);
        EXPECT_EQ(nox_char_icompare(c.a, c.b, c.length_b), c.expected[2]);
        EXPECT_EQ(nox_char_nicompare(c.a, c.b, c.length_b), c.expected[3]);
    }
}

// Positions are zero-based and -1 means not found. Searching for the terminator finds nothing, a
// start of 1 skips the first 'a' to reach 3, a start below 0 or at the length 6 finds nothing, and
// the reverse search returns the last 'b' at 4.
TEST(Char, Searches)
{
    const char *text = "abcabc";
    EXPECT_EQ(nox_char_find_char(text, 'c'), 2);
    EXPECT_EQ(nox_char_find_char(text, 0), -1);
    EXPECT_EQ(nox_char_find_char(nullptr, 'a'), -1);
    EXPECT_EQ(nox_char_find_char_pos(text, 'a', 1), 3);
    EXPECT_EQ(nox_char_find_char_pos(text, 'a', -1), -1);
    EXPECT_EQ(nox_char_find_char_pos(text, 'a', 6), -1);
    EXPECT_EQ(nox_char_reverse_find(text, 'b'), 4);
    EXPECT_EQ(nox_char_reverse_find(text, 'z'), -1);
    EXPECT_EQ(nox_char_find(text, "cab", -1), 2);
    // The count 3 searches only for "cab", so the pattern's trailing 'x' is ignored.
    EXPECT_EQ(nox_char_find(text, "cabx", 3), 2);
    EXPECT_EQ(nox_char_find(text, nullptr, 1), -1);
    // Starting at 2 passes the "bc" at 1 and finds the one at 4.
    EXPECT_EQ(nox_char_find_pos(text, "bc", -1, 2), 4);
    EXPECT_EQ(nox_char_find_pos(text, "bc", 2, -1), -1);
    EXPECT_EQ(nox_char_find_pos(text, "bc", 2, 6), -1);
}

} // namespace
