// nox_vstring: views over foreign bytes never read past their length and
// never change those bytes.
#include <gtest/gtest.h>

#include <string>

#include "nox_string.h"
#include "nox_vstring.h"

namespace {

// Builds the string from the view's length alone, since a view's bytes need no terminator; a null
// text gives an empty string.
std::string text_of(const nox_vstring &v)
{
    return v.text ? std::string(v.text, static_cast<size_t>(v.length)) : std::string();
}

TEST(Vstring, InitShrinkAndEmptiness)
{
    char bytes[] = "abc";
    nox_vstring view = {bytes, 3};
    EXPECT_EQ(nox_vstring_is_empty(&view), 0);
    // Shrinking keeps the text pointer but leaves the view empty.
    EXPECT_EQ(nox_vstring_shrink(&view), &view);
    EXPECT_EQ(view.text, bytes);
    EXPECT_EQ(nox_vstring_is_empty(&view), 1);
    // A negative length also counts as empty.
    view.length = -2;
    EXPECT_EQ(nox_vstring_is_empty(&view), 1);
    EXPECT_EQ(nox_vstring_term(&view), &view);
    EXPECT_EQ(view.text, nullptr);
    EXPECT_EQ(view.length, 0);
    EXPECT_EQ(nox_vstring_is_empty(nullptr), 1);
}

TEST(Vstring, TrimMovesTheViewNotTheBytes)
{
    // Each case gives where the trimmed view should start and how long it is: only space, tab, CR
    // and LF are cut, a zero byte ends the text ("  \0ab" trims to nothing, "ab\0 " to "ab"), and
    // vertical tab and form feed stay.
    struct Case {
        std::string bytes;
        int32_t offset, length;
    } cases[] = {
        {" \t a b \r\n", 3, 3},
        {"   ", 0, 0},
        {std::string("  \0ab", 5), 0, 0},
        {std::string("ab\0 ", 4), 0, 2},
        {"\x0b"
         "a\x0c",
         0, 3},
    };
    for (const Case &c : cases) {
        std::string bytes = c.bytes;
        nox_vstring view = {bytes.data(), static_cast<int32_t>(bytes.size())};
        nox_vstring_trim(&view);
        EXPECT_EQ(view.length, c.length) << '"' << c.bytes << '"';
        // An empty result's start is not checked.
        if (c.length) {
            EXPECT_EQ(view.text, bytes.data() + c.offset);
        }
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(Vstring, CopyTakesAnyTextRecord)
{
    nox_string string;
    nox_string_init(&string);
    nox_string_copy(&string, "hello", -1);
    nox_vstring view;
    // The copy points at the source's own bytes and takes its length; from the stream below it
    // takes the length 2, not the capacity 3.
    EXPECT_EQ(nox_vstring_copy(&view, &string), 5);
    EXPECT_EQ(view.text, string.text);

    uint8_t data[] = {1, 2, 3};
    nox_stream stream = {data, 2, 3};
    EXPECT_EQ(nox_vstring_copy(&view, &stream), 2);
    EXPECT_EQ(view.text, reinterpret_cast<char *>(data));

    nox_vstring other = {string.text + 1, 3};
    EXPECT_EQ(nox_vstring_copy(&view, &other), 3);
    EXPECT_EQ(text_of(view), "ell");
    EXPECT_EQ(nox_vstring_copy(&view, nullptr), 0);
    EXPECT_EQ(view.text, nullptr);

    // Appending a view of a string's own bytes to that string.
    nox_vstring_copy(&view, &other);
    EXPECT_EQ(nox_vstring_append(&string, &view), 8);
    EXPECT_STREQ(string.text, "helloell");
    nox_vstring_init(&view);
    EXPECT_EQ(nox_vstring_append(&string, &view), 8);
    nox_string_term(&string);
}

TEST(Vstring, GetAtIsBoundedByTheLength)
{
    char bytes[] = "abcdef";
    nox_vstring view = {bytes, 3};
    EXPECT_EQ(nox_vstring_get_at(&view, 2), 'c');
    // Index 3 holds 'd' in the array but lies outside the three-byte view, so it reads as -1 like
    // a negative index.
    EXPECT_EQ(nox_vstring_get_at(&view, 3), static_cast<char>(-1));
    EXPECT_EQ(nox_vstring_get_at(&view, -1), static_cast<char>(-1));
}

TEST(Vstring, ComparisonTable)
{
    char bytes[] = "abcXYZ";
    nox_vstring abc = {bytes, 3}; // not zero-terminated after "abc"
    struct Case {
        const char *text;
        int32_t length;
        // compare returns the byte difference at the first mismatch, as with "abx": 'c' (99) minus
        // 'x' (120) is -21, and "ABC" gives 'a' minus 'A', 32, which the case-insensitive forms
        // fold to 0; when one side runs out first the result is 1 or -1.
        int32_t expected[4]; // compare, icompare, ncompare, nicompare
    } cases[] = {
        {"abc", -1, {0, 0, 0, 0}},    {"abd", -1, {-1, -1, 0, 0}}, // the count -1 compares nothing
        {"abd", 3, {-1, -1, -1, -1}}, {"ab", -1, {1, 1, 0, 0}},
        {"ab", 2, {1, 1, 0, 0}},      {"abcd", 4, {-1, -1, -1, -1}},
        {"ABC", 3, {32, 0, 32, 0}},   {"abx", 3, {-21, -21, -21, -21}},
        {nullptr, 3, {1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nox_vstring_compare(&abc, c.text, c.length), c.expected[0]) << c.text;
        EXPECT_EQ(nox_vstring_icompare(&abc, c.text, c.length), c.expected[1]) << c.text;
        EXPECT_EQ(nox_vstring_ncompare(&abc, c.text, c.length), c.expected[2]) << c.text;
        EXPECT_EQ(nox_vstring_nicompare(&abc, c.text, c.length), c.expected[3]) << c.text;
    }
    nox_vstring empty = {nullptr, 0};
    EXPECT_EQ(nox_vstring_compare(&empty, "", -1), 0);
    EXPECT_EQ(nox_vstring_compare(&empty, "a", -1), -1);
    EXPECT_EQ(nox_vstring_ncompare(&empty, nullptr, 2), 0);
}

TEST(Vstring, SearchesSeeOnlyTheView)
{
    char bytes[] = "xabcabcz";
    nox_vstring view = {bytes + 1, 6}; // "abcabc"
    // The view is "abcabc": the x before it and the z after it are never found, and positions
    // count from the view's start.
    EXPECT_EQ(nox_vstring_find(&view, "ca", -1), 2);
    EXPECT_EQ(nox_vstring_find(&view, "cz", 2), -1);
    EXPECT_EQ(nox_vstring_find(&view, nullptr, 1), -1);
    EXPECT_EQ(nox_vstring_find_pos(&view, "abc", 3, 1), 3);
    EXPECT_EQ(nox_vstring_find_pos(&view, "abc", 3, 6), -1);
    // A start equal to the length, or a negative one, finds nothing.
    EXPECT_EQ(nox_vstring_find_pos(&view, "abc", 3, -1), -1);
    EXPECT_EQ(nox_vstring_find_char(&view, 'c'), 2);
    EXPECT_EQ(nox_vstring_find_char(&view, 'x'), -1);
    EXPECT_EQ(nox_vstring_find_char(&view, 'z'), -1);
    EXPECT_EQ(nox_vstring_find_char(&view, 0), -1);
    // reverse_find gives the last 'a', at 3.
    EXPECT_EQ(nox_vstring_reverse_find(&view, 'a'), 3);
    EXPECT_EQ(nox_vstring_reverse_find(&view, 'z'), -1);
    EXPECT_EQ(nox_vstring_find_char_pos(&view, 'a', 1), 3);
    EXPECT_EQ(nox_vstring_find_char_pos(&view, 'a', 6), -1);
    nox_vstring empty = {bytes, 0};
    // An empty needle in an empty view is not found.
    EXPECT_EQ(nox_vstring_find(&empty, "", 0), -1);
    EXPECT_EQ(nox_vstring_find_char(&empty, 'x'), -1);
}

TEST(Vstring, SwapLendsTheBytesToARecord)
{
    char bytes[] = "4217 rest";
    nox_vstring view = {bytes, 2};
    nox_string string;
    nox_string_init(&string);
    // The record takes the array's bytes with length and capacity 2, so get_number reads only "42"
    // of "4217".
    EXPECT_EQ(nox_vstring_swap_string(&string, &view), 2);
    EXPECT_EQ(string.text, bytes);
    EXPECT_EQ(string.length, 2);
    EXPECT_EQ(string.capacity, 2);
    EXPECT_EQ(nox_string_get_number(&string, -1), 42);
    nox_string_init(&string); // given up, never terminated

    nox_stream stream;
    nox_stream_init(&stream);
    view.length = 4;
    EXPECT_EQ(nox_vstring_swap_stream(&stream, &view), 4);
    EXPECT_EQ(stream.data, reinterpret_cast<uint8_t *>(bytes));
    EXPECT_EQ(stream.length, 4);
    EXPECT_EQ(stream.capacity, 4);
    nox_stream_init(&stream);

    // An empty view lends nothing: the record is a plain empty one.
    nox_vstring empty = {bytes, 0};
    EXPECT_EQ(nox_vstring_swap_string(&string, &empty), 0);
    EXPECT_EQ(string.text, nullptr);
    // A null target takes nothing and returns 0.
    EXPECT_EQ(nox_vstring_swap_string(nullptr, &view), 0);
}

} // namespace
