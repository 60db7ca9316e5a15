// nox_string: growth, copy and append (also when memory runs out), numbers,
// trimming, comparison, search, replace / format / delete and extraction.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "nox_char.h"
#include "nox_memory.h"
#include "nox_stream.h"
#include "nox_string.h"
#include "nox_vstring.h"

namespace {

// Builds the expected text from the record's pointer and length rather than stopping at a zero
// byte, so embedded zero bytes survive comparison; a record without a buffer reads as the empty
// string.
std::string text_of(const nox_string &s)
{
    return s.text ? std::string(s.text, static_cast<size_t>(s.length)) : std::string();
}

// Each test starts from an initialised, empty record that is released afterwards, so tests never
// share buffers.
class StringTest : public ::testing::Test {
  protected:
    void SetUp() override { nox_string_init(&s); }
    void TearDown() override
    {
        // Passing -1 lifts any allocation-failure limit a test armed, before the record is
        // released and before the next test runs.
        nox_heap_fail_after(-1);
        nox_string_term(&s);
    }
    // Passes an explicit length so that test texts containing zero bytes are copied whole.
    void set(const std::string &text)
    {
        nox_string_copy(&s, text.data(), static_cast<int32_t>(text.size()));
    }
    nox_string s;
};

// The expected capacities 7, 11, 83 and 95 each leave one more byte for the terminator, giving
// buffers of 8, 12, 84 and 96 bytes.
TEST_F(StringTest, GrowthRoundsCapacityAndKeepsContents)
{
    nox_string_expand(&s, 1);
    EXPECT_EQ(s.capacity, 7);
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(std::string(s.text, 8), std::string(8, '\0'));
    nox_string_term(&s);

    nox_string_expand(&s, 10);
    EXPECT_EQ(s.capacity, 11);
    nox_string_term(&s);

    nox_string_expand(&s, 83);
    ASSERT_EQ(s.capacity, 83);
    set(std::string(80, 'x'));
    nox_string_expand(&s, 84); // step 80 / 8 = 10: target 93
    EXPECT_EQ(s.capacity, 95);
    EXPECT_EQ(text_of(s), std::string(80, 'x'));
    EXPECT_EQ(s.text[80], 0);
    // Index 95 equals the capacity, so this is the terminator slot past the last usable byte, and
    // it must still be zero after growth.
    EXPECT_EQ(s.text[95], 0);

    nox_string_expand(&s, 50); // already large enough
    EXPECT_EQ(s.capacity, 95);
}

// Length -1 means "up to the first zero byte", and an explicit length copies zero bytes too; copy
// returns the new length.
TEST_F(StringTest, CopyHonoursLengthsAndBothEmptyForms)
{
    EXPECT_EQ(nox_string_copy(&s, "", 0), 0);
    EXPECT_EQ(s.text, nullptr); // an empty copy allocates nothing
    EXPECT_EQ(nox_string_is_empty(&s), 1);

    EXPECT_EQ(nox_string_copy(&s, "abc\0def", -1), 3);
    EXPECT_EQ(text_of(s), "abc");
    EXPECT_EQ(nox_string_copy(&s, "ab\0cd", 5), 5);
    EXPECT_EQ(text_of(s), std::string("ab\0cd", 5));
    EXPECT_EQ(s.text[5], 0);

    // With a buffer already present, a null source empties the text but keeps the allocation,
    // unlike the first empty copy.
    EXPECT_EQ(nox_string_copy(&s, nullptr, 3), 0);
    EXPECT_NE(s.text, nullptr);
    EXPECT_EQ(nox_string_is_empty(&s), 1);
    EXPECT_EQ(s.text[0], 0);
}

// Append returns the resulting length, and a null source adds nothing even with a positive length.
TEST_F(StringTest, AppendGrowsAndAcceptsItsOwnText)
{
    EXPECT_EQ(nox_string_append(&s, "abc", -1), 3);
    EXPECT_EQ(nox_string_append_char(&s, '-'), 4);
    EXPECT_EQ(nox_string_append(&s, nullptr, 5), 4);
    // The source lies in the buffer that the append reallocates.
    while (s.length < 100)
        nox_string_append(&s, s.text, s.length);
    // Each round doubles the text, so the length goes 4, 8, 16, 32, 64, 128, and the loop stops at
    // 128, the first value of at least 100.
    EXPECT_EQ(text_of(s).substr(0, 12), "abc-abc-abc-");
    EXPECT_EQ(s.length, 128);

    // Copying from an offset inside the record's own buffer must read the source before
    // overwriting it.
    nox_string_copy(&s, s.text + 4, 3);
    EXPECT_EQ(text_of(s), "abc");
}

// Formatting covers the extremes of both widths, and the copy variants replace the text while the
// append variants extend it.
TEST_F(StringTest, NumbersFormatAndParse)
{
    nox_string_copy_number(&s, INT32_MIN);
    EXPECT_EQ(text_of(s), "-2147483648");
    nox_string_copy_number(&s, 7);
    nox_string_append_number(&s, -12);
    nox_string_append_lword(&s, UINT64_MAX);
    EXPECT_EQ(text_of(s), "7-1218446744073709551615");
    nox_string_copy_char(&s, 'z');
    EXPECT_EQ(text_of(s), "z");

    struct Case {
        const char *text;
        int32_t number;
        uint64_t lword;
    } cases[] = {
        {"42", 42, 42},
        {" \t-17x", -17, 0}, // a minus sign reads as 0 for the unsigned reader
        {"+8", 8, 8},
        {"abc", 0, 0},
        {"2147483648", INT32_MAX, 2147483648u},
        {"-2147483648", INT32_MIN, 0},
        {"-99999999999", INT32_MIN, 0},
        {"18446744073709551615", INT32_MAX, UINT64_MAX},
        {"99999999999999999999999", INT32_MAX, UINT64_MAX},
    };
    // Each reader skips leading blanks, takes an optional sign and stops at the first non-digit. A
    // text without digits yields 0, not the default. Out-of-range values clamp to INT32_MIN or
    // INT32_MAX, or to UINT64_MAX for the unsigned reader.
    for (const Case &c : cases) {
        nox_string_copy(&s, c.text, -1);
        EXPECT_EQ(nox_string_get_number(&s, 5), c.number) << c.text;
        EXPECT_EQ(nox_string_get_lword(&s, 5), c.lword) << c.text;
    }
    // The default argument is returned only for an empty or null record.
    nox_string_shrink(&s, 0);
    EXPECT_EQ(nox_string_get_number(&s, 5), 5);
    EXPECT_EQ(nox_string_get_lword(&s, 6), 6u);
    EXPECT_EQ(nox_string_get_number(nullptr, 5), 5);
}

// A hand-built record of length 2 over "12345" shows that the readers stop at the length, not at
// the terminator, giving 12.
TEST(StringNumbers, ReadOnlyWithinTheLength)
{
    char digits[] = "12345";
    nox_string record = {digits, 2, 2};
    EXPECT_EQ(nox_string_get_number(&record, 0), 12);
    EXPECT_EQ(nox_string_get_lword(&record, 0), 12u);
}

// Reads and writes are bounded by the capacity, not by the length. Out-of-range indexes read as
// char -1, and writes to them are ignored.
TEST_F(StringTest, GetAndSetAtAreBoundedByCapacity)
{
    EXPECT_EQ(nox_string_get_at(&s, 0), static_cast<char>(-1));
    set("abc"); // capacity 7
    EXPECT_EQ(nox_string_get_at(&s, 1), 'b');
    EXPECT_EQ(nox_string_get_at(&s, 5), 0);
    EXPECT_EQ(nox_string_get_at(&s, 7), static_cast<char>(-1));
    EXPECT_EQ(nox_string_get_at(&s, -1), static_cast<char>(-1));
    // Index 6 lies within capacity 7, so the write succeeds without changing the length of 3;
    // indexes 7 and -1 are rejected.
    nox_string_set_at(&s, 6, 'q');
    nox_string_set_at(&s, 7, 'r');
    nox_string_set_at(&s, -1, 'r');
    EXPECT_EQ(nox_string_get_at(&s, 6), 'q');
    EXPECT_EQ(s.text[7], 0);
    EXPECT_EQ(s.length, 3);

    // The range 0 to 8 ends past capacity 7, so the whole call is ignored; the range 1 to 6 ends
    // exactly at the capacity and is cleared.
    nox_string_zero(&s, 0, 8); // beyond capacity: nothing
    EXPECT_EQ(text_of(s), "abc");
    nox_string_zero(&s, 1, 6);
    EXPECT_EQ(s.text[0], 'a');
    EXPECT_EQ(nox_string_get_at(&s, 6), 0);
    // A requested length of 100 is clamped to the capacity of 7.
    nox_string_shrink(&s, 100);
    EXPECT_EQ(s.length, 7);
}

// Only space, tab, CR and LF count as white space here. Zero bytes are also cut, as the two cases
// with embedded zeros show.
TEST_F(StringTest, TrimTable)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {" \t a b \r\n", "a b"},
        {"   ", ""},
        {" ", ""},
        {"a", "a"},
        {"", ""},
        {"abc  ", "abc"},
        {"  abc", "abc"},
        {std::string(" \0abc", 5), ""}, // zero byte after leading white space
        {std::string("ab\0 \0", 5), "ab"},
        {"\x0b"
         "a\x0c",
         "\x0b"
         "a\x0c"}, // 11 and 12 are not white space
    };
    for (const Case &c : cases) {
        set(c.in);
        nox_string_trim(&s);
        EXPECT_EQ(text_of(s), c.out) << '"' << c.in << '"';
        // Every non-empty result must still be zero-terminated at its new length.
        if (s.text) {
            EXPECT_EQ(s.text[s.length], 0);
        }
    }
}

// Only ASCII letters change case, so byte 0xC4 is untouched, and folding ends at the first zero
// byte, leaving "xy" as it was.
TEST_F(StringTest, CaseFoldingStopsAtZero)
{
    set(std::string("aB\xc4z\0xy", 7));
    nox_string_make_upper(&s);
    EXPECT_EQ(text_of(s), std::string("AB\xc4Z\0xy", 7));
    nox_string_make_lower(&s);
    EXPECT_EQ(text_of(s), std::string("ab\xc4z\0xy", 7));
}

enum Op { CMP, NCMP, ICMP, NICMP };

// Dispatches on the operation so that one table row checks all four comparers, indexed in the same
// order as Case::expected.
int32_t compare(Op op, const nox_string *s, const char *text, int32_t length)
{
    switch (op) {
    case CMP:
        return nox_string_compare(s, text, length);
    case NCMP:
        return nox_string_ncompare(s, text, length);
    case ICMP:
        return nox_string_icompare(s, text, length);
    default:
        return nox_string_nicompare(s, text, length);
    }
}

// Results are byte differences, not just signs. For example, 'c' minus 'z' is 99 - 122 = -23, and
// 'A' minus 'a' is -32. Bytes compare as unsigned, so 0xE4 minus 'a' is positive. The n variants
// compare only as many bytes as the text has, so "abcd" against "abc" gives 0.
TEST(StringCompare, Table)
{
    struct Case {
        const char *string; // nullptr: an empty string (checked in both forms)
        const char *text;
        int32_t length;
        int32_t expected[4]; // compare, ncompare, icompare, nicompare
    } cases[] = {
        {"abc", "abd", -1, {-1, -1, -1, -1}},
        {"abc", "abz", 3, {-23, -23, -23, -23}},
        {"abcd", "abc", -1, {1, 0, 1, 0}},
        {"abc", "abcd", -1, {-1, -1, -1, -1}},
        {"ABC", "abc", -1, {-32, -32, 0, 0}},
        {"abc", "ABCD", 3, {32, 32, 0, 0}},
        {"\xe4", "a", 1, {0xe4 - 'a', 0xe4 - 'a', 0xe4 - 'a', 0xe4 - 'a'}},
        {"abc", nullptr, -1, {1, 1, 1, 1}},
        {nullptr, nullptr, 3, {0, 0, 0, 0}},
        {nullptr, "x", -1, {-1, -1, -1, -1}},
        {nullptr, "", -1, {0, 0, 0, 0}},
        {nullptr, "abc", 0, {0, 0, 0, 0}}, // zero bytes of text: equal
        {nullptr, "abc", 2, {-1, -1, -1, -1}},
    };
    // An empty string is tried both without a buffer and with an allocated but empty buffer, and
    // both must give the same results.
    for (const Case &c : cases) {
        nox_string bare, buffered;
        nox_string_init(&bare);
        nox_string_init(&buffered);
        if (c.string) {
            nox_string_copy(&bare, c.string, -1);
        } else {
            nox_string_expand(&buffered, 4);
        }
        for (int op = CMP; op <= NICMP; ++op) {
            EXPECT_EQ(compare(Op(op), &bare, c.text, c.length), c.expected[op])
                << (c.string ? c.string : "(empty)") << " op " << op << " text "
                << (c.text ? c.text : "(null)");
            if (!c.string) {
                EXPECT_EQ(compare(Op(op), &buffered, c.text, c.length), c.expected[op]);
            }
        }
        nox_string_term(&bare);
        nox_string_term(&buffered);
    }
}

// The 'z' written at index 6 sits past the length of 6, so every search must miss it. Searching
// for the zero byte also fails, because the terminator is outside the length.
TEST_F(StringTest, SearchesStayWithinTheLength)
{
    EXPECT_EQ(nox_string_find_char(&s, 'a'), -1);
    EXPECT_EQ(nox_string_find(&s, "", 0), -1);
    set("abcabc");
    nox_string_set_at(&s, 6, 'z'); // beyond the length
    EXPECT_EQ(nox_string_find_char(&s, 'b'), 1);
    EXPECT_EQ(nox_string_find_char(&s, 'z'), -1);
    EXPECT_EQ(nox_string_find_char(&s, 0), -1);
    EXPECT_EQ(nox_string_reverse_find(&s, 'b'), 4);
    EXPECT_EQ(nox_string_reverse_find(&s, 0), -1);
    EXPECT_EQ(nox_string_find_char_pos(&s, 'a', 1), 3);
    EXPECT_EQ(nox_string_find_char_pos(&s, 'a', -1), -1);
    EXPECT_EQ(nox_string_find_char_pos(&s, 'c', 6), -1);
    EXPECT_EQ(nox_string_find(&s, "ca", -1), 2);
    EXPECT_EQ(nox_string_find(&s, "cz", -1), -1);
    EXPECT_EQ(nox_string_find(&s, nullptr, 1), -1);
    // The search starts at position 2, so the "bc" at index 1 is skipped and the one at 4 is
    // found; start positions of 6 or -1 find nothing.
    EXPECT_EQ(nox_string_find_pos(&s, "bc", 2, 2), 4);
    EXPECT_EQ(nox_string_find_pos(&s, "bc", 2, 6), -1);
    EXPECT_EQ(nox_string_find_pos(&s, "bc", 2, -1), -1);
    // Returns the number of bytes replaced and leaves bytes past the length, such as the 'z',
    // untouched.
    EXPECT_EQ(nox_string_replace_char(&s, 'a', 'x'), 2);
    EXPECT_EQ(text_of(s), "xbcxbc");
    EXPECT_EQ(nox_string_get_at(&s, 6), 'z');
}

// Matches are taken left to right without overlap, so "aaaa" holds two "aa" and becomes "aa". A
// null replacement deletes each match.
TEST_F(StringTest, ReplaceTable)
{
    struct Case {
        const char *in, *find, *replacement, *out;
        int32_t count;
    } cases[] = {
        {"aaaa", "aa", "a", "aa", 2},
        {"abc", "x", "y", "abc", 0},
        {"a-b-c", "-", nullptr, "abc", 2},
        {"xx", "x", "xx", "xxxx", 2}, // replaced text is not searched again
        {"a.b", ".", "<a long replacement>", "a<a long replacement>b", 1},
        {"abc", "", "z", "abc", 0}, // an empty find text changes nothing
        {"abc", nullptr, "z", "abc", 0},
        {"", "a", "b", "", 0},
    };
    for (const Case &c : cases) {
        set(c.in);
        EXPECT_EQ(nox_string_replace(&s, c.find, c.replacement), c.count) << c.in;
        EXPECT_EQ(text_of(s), c.out);
        if (s.text) {
            EXPECT_EQ(s.text[s.length], 0);
        }
    }
}

// Each occurrence of the marker takes the next text until a null text ends the list. The call
// returns how many markers were filled; unused texts are ignored, and an empty or absent marker
// changes nothing.
TEST_F(StringTest, FormatStopsAtTheFirstNullText)
{
    set("{}-{}-{}");
    EXPECT_EQ(nox_string_format(&s, "{}", "1", "2", nullptr), 2);
    EXPECT_EQ(text_of(s), "1-2-{}");
    set("<%>");
    EXPECT_EQ(nox_string_format(&s, "%", "first", "surplus", nullptr), 1);
    EXPECT_EQ(text_of(s), "<first>");
    EXPECT_EQ(nox_string_format(&s, "", "x", nullptr), 0);
    EXPECT_EQ(nox_string_format(&s, "#", "x", nullptr), 0);
    EXPECT_EQ(text_of(s), "<first>");
}

// The count is clipped at the end of the text, so position 2 with count 10 removes 4 bytes. A
// negative position or one at the length removes nothing, and the call returns the number removed.
TEST_F(StringTest, DeleteTable)
{
    struct Case {
        int32_t pos, count;
        const char *out;
        int32_t removed;
    } cases[] = {
        {2, 10, "ab", 4},     {1, 2, "adef", 2},   {0, 6, "", 6},       {5, 1, "abcde", 1},
        {-1, 2, "abcdef", 0}, {2, 0, "abcdef", 0}, {6, 1, "abcdef", 0},
    };
    for (const Case &c : cases) {
        set("abcdef");
        EXPECT_EQ(nox_string_delete(&s, c.pos, c.count), c.removed) << c.pos << "," << c.count;
        EXPECT_EQ(text_of(s), c.out);
        EXPECT_EQ(s.text[s.length], 0);
    }
    nox_string_term(&s);
    // A released record has no text, so deleting from it removes nothing.
    EXPECT_EQ(nox_string_delete(&s, 0, 1), 0);
}

// One extraction, run in place, into a char buffer and into another string.
enum Extract { LEFT, MID, MIDS, RIGHT };

struct ExtractCase {
    Extract op;
    int32_t pos, n;
    const char *in_place; // nullptr: the string is left unchanged
    const char *piece;
};

// A null in-place entry marks a range that covers the whole text or starts before it. In those
// cases the source stays "abcdef", even where the piece is empty, as with MID at -1.
const ExtractCase extract_cases[] = {
    {LEFT, 0, 2, "ab", "ab"},
    {LEFT, 0, 9, nullptr, "abcdef"},
    {LEFT, 0, 0, "", ""},
    {LEFT, 0, -3, "", ""},
    {MID, 2, 3, "cde", "cde"},
    {MID, 4, 9, "ef", "ef"},
    {MID, 6, 1, "", ""},
    {MID, 1, 0, "", ""},
    {MID, -1, 2, nullptr, ""},
    {MIDS, 4, 0, "ef", "ef"},
    {MIDS, 0, 0, "abcdef", "abcdef"},
    {MIDS, 6, 0, "", ""},
    {MIDS, -1, 0, nullptr, ""},
    {RIGHT, 0, 2, "ef", "ef"},
    {RIGHT, 0, 6, nullptr, "abcdef"},
    {RIGHT, 0, 9, nullptr, "abcdef"},
    {RIGHT, 0, 0, "", ""},
};

class StringExtract : public ::testing::TestWithParam<ExtractCase> {};

// The copying variants run before the in-place call, which shortens the source. Piece and buffer
// start as "old" to show that each result replaces their earlier contents.
TEST_P(StringExtract, InPlaceIntoBufferAndIntoString)
{
    const ExtractCase &c = GetParam();
    nox_string source, piece;
    nox_string_init(&source);
    nox_string_init(&piece);
    char *buffer = nullptr;
    nox_string_copy(&source, "abcdef", -1);
    nox_string_copy(&piece, "old", -1);
    nox_char_copy(&buffer, "old", -1);

    switch (c.op) {
    case LEFT:
        nox_string_left_string(&source, c.n, &piece);
        nox_string_left_buffer(&source, c.n, &buffer);
        nox_string_left(&source, c.n);
        break;
    case MID:
        nox_string_mid_string(&source, c.pos, c.n, &piece);
        nox_string_mid_buffer(&source, c.pos, c.n, &buffer);
        nox_string_mid(&source, c.pos, c.n);
        break;
    case MIDS:
        nox_string_mids_string(&source, c.pos, &piece);
        nox_string_mids_buffer(&source, c.pos, &buffer);
        nox_string_mids(&source, c.pos);
        break;
    case RIGHT:
        nox_string_right_string(&source, c.n, &piece);
        nox_string_right_buffer(&source, c.n, &buffer);
        nox_string_right(&source, c.n);
        break;
    }
    EXPECT_EQ(text_of(piece), c.piece);
    EXPECT_STREQ(buffer, c.piece);
    EXPECT_EQ(text_of(source), c.in_place ? c.in_place : "abcdef");
    // The in-place result must stay terminated at its new length.
    EXPECT_EQ(source.text[source.length], 0);
    nox_string_term(&source);
    nox_string_term(&piece);
    nox_char_term(&buffer);
}

INSTANTIATE_TEST_SUITE_P(Ranges, StringExtract, ::testing::ValuesIn(extract_cases));

// The extraction calls also accept view and stream records as sources. They read only within each
// record's length, so the view over "23456" never sees the bytes after it.
TEST_F(StringTest, ExtractionReadsAnyTextRecord)
{
    char bytes[] = "0123456789";
    nox_vstring view = {bytes + 2, 5}; // "23456", not zero-terminated
    EXPECT_EQ(nox_string_mid_string(&view, 1, 3, &s), 3);
    EXPECT_EQ(text_of(s), "345");
    EXPECT_EQ(nox_string_right_string(&view, 2, &s), 2);
    EXPECT_EQ(text_of(s), "56");

    nox_stream stream = {reinterpret_cast<uint8_t *>(bytes), 4, 4};
    // The stream offers 4 bytes, so a request for 9 is clipped to 4.
    EXPECT_EQ(nox_string_left_string(&stream, 9, &s), 4);
    EXPECT_EQ(text_of(s), "0123");

    // A string as its own destination.
    EXPECT_EQ(nox_string_mids_string(&s, 1, &s), 3);
    EXPECT_EQ(text_of(s), "123");

    // An empty or null source yields 0 and leaves the destination empty but allocated.
    nox_vstring empty = {nullptr, 0};
    EXPECT_EQ(nox_string_left_string(&empty, 3, &s), 0);
    EXPECT_NE(s.text, nullptr);
    EXPECT_EQ(s.text[0], 0);
    EXPECT_EQ(nox_string_left_string(nullptr, 3, &s), 0);

    char *buffer = nullptr;
    EXPECT_EQ(nox_string_left_buffer(&s, 3, &buffer), nullptr); // empty source, no buffer
}

// With every allocation failing, appends and copies store only what the existing 7-byte capacity
// holds and return that length, and the buffer is neither moved nor freed.
TEST_F(StringTest, ExhaustedMemoryClipsToCapacity)
{
    set("abc"); // capacity 7
    char *before = s.text;
    nox_heap_fail_after(0);
    EXPECT_EQ(nox_string_append(&s, "defghij", -1), 7);
    EXPECT_EQ(text_of(s), "abcdefg");
    EXPECT_EQ(nox_string_append(&s, "x", 1), 7);
    EXPECT_EQ(nox_string_copy(&s, "0123456789", -1), 7);
    EXPECT_EQ(text_of(s), "0123456");
    EXPECT_EQ(s.text, before);
    EXPECT_EQ(s.capacity, 7);
    EXPECT_EQ(s.text[7], 0);

    // Replace needs a new buffer; without one the text stays as it was.
    EXPECT_EQ(nox_string_replace(&s, "1", "one"), 0);
    EXPECT_EQ(text_of(s), "0123456");

    nox_string fresh;
    nox_string_init(&fresh);
    // A record with no buffer yet can store nothing at all, so copy and append report 0.
    EXPECT_EQ(nox_string_copy(&fresh, "abc", -1), 0);
    EXPECT_EQ(fresh.text, nullptr);
    EXPECT_EQ(nox_string_append_number(&fresh, 12), 0);
    nox_heap_fail_after(-1);
}

TEST_F(StringTest, AppendLengthPastTheIntRangeStoresOnlyWhatFits)
{
    set("abc"); // capacity 7
    // The sum 3 + INT32_MAX must not wrap into a small, "fitting" length.
    EXPECT_EQ(nox_string_append(&s, "wxyz", INT32_MAX), 7);
    // Only the four real bytes were appended, filling the capacity exactly.
    EXPECT_EQ(text_of(s), "abcwxyz");
    EXPECT_EQ(s.capacity, 7);
}

TEST_F(StringTest, SwapExchangesRecords)
{
    nox_string other;
    nox_string_init(&other);
    set("one");
    nox_string_copy(&other, "second", -1);
    // Swap exchanges whole records, so the capacity of 7 moves with "one"; it returns its first
    // argument, and a null partner leaves that record unchanged.
    EXPECT_EQ(nox_string_swap(&s, &other), &s);
    EXPECT_EQ(text_of(s), "second");
    EXPECT_EQ(text_of(other), "one");
    EXPECT_EQ(other.capacity, 7);
    nox_string_term(&other);
    EXPECT_EQ(other.text, nullptr);
    EXPECT_EQ(nox_string_swap(&s, nullptr), &s);
}

// Each operation given a null record returns its neutral value, meaning null, 0 or 1 for empty,
// instead of dereferencing it.
TEST(StringNullRecord, NeutralResults)
{
    EXPECT_EQ(nox_string_init(nullptr), nullptr);
    nox_string_term(nullptr);
    nox_string_expand(nullptr, 5);
    EXPECT_EQ(nox_string_is_empty(nullptr), 1);
    EXPECT_EQ(nox_string_copy(nullptr, "a", 1), 0);
    EXPECT_EQ(nox_string_append(nullptr, "a", 1), 0);
    EXPECT_EQ(nox_string_trim(nullptr), nullptr);
    EXPECT_EQ(nox_string_replace(nullptr, "a", "b"), 0);
    EXPECT_EQ(nox_string_left(nullptr, 1), nullptr);
    nox_vstring view = {const_cast<char *>("abc"), 3};
    EXPECT_EQ(nox_string_left_string(&view, 1, nullptr), 0);
    EXPECT_EQ(nox_string_left_buffer(nullptr, 1, nullptr), nullptr);
}

} // namespace
