// Tests of the form-value encoder and the character-set conversions.
#include "text_encoding.h"

#include "nox_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A toolkit string that releases itself.
struct Text {
    nox_string s;
    // Copies the exact bytes, including any zero bytes.
    explicit Text(const std::string &bytes)
    {
        nox_string_init(&s);
        nox_string_copy(&s, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    Text() { nox_string_init(&s); }
    ~Text() { nox_string_term(&s); }
    // Reads by length, so results holding zero bytes, such as UTF-16, compare whole.
    std::string str() const { return s.text ? std::string(s.text, s.length) : std::string(); }
    // True when the text is null or a zero byte follows its last byte, so every result stays
    // usable as a C string.
    bool terminated() const { return !s.text || s.text[s.length] == 0; }
};

// Resets the allocation failure switch whatever a test does.
struct HeapFailureGuard {
    // -1 turns injected allocation failures off. Doing this in the destructor restores it even
    // when a failed ASSERT leaves the test early.
    ~HeapFailureGuard() { nox_heap_fail_after(-1); }
};

const std::string kUtf8Sample = "a\xE4\xB8\xAD\xF0\x9F\x98\x80"
                                "b"; // a 中 😀 b
const std::string kGbSample = "a\xD6\xD0\x94\x39\xFC\x36"
                              "b"; // same in GB18030
const std::string kUtf16Sample("a\0\x2D\x4E\x3D\xD8\x00\xDE"
                               "b\0",
                               10); // same in UTF-16LE

// The bytes each target set is expected to emit for one undecodable input unit.
const std::string kUtf8Bad = "\xEF\xBF\xBD";
const std::string kGbBad = "\x84\x31\xA4\x37";
const std::string kUtf16Bad = "\xFD\xFF";

// Only A-Z, a-z, 0-9 and "-_.~" pass through. Every other byte, including space, "%" and zero,
// becomes "%" with two upper-case hex digits, so "a b" becomes "a%20b". The call returns 1, and 0
// for a null string.
TEST(EncodeFormValue, EncodesEveryByteButTheUnreservedOnes)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {" ", "%20"},
        {"a b&c=d+e", "a%20b%26c%3Dd%2Be"},
        {"http://x/y?q=1#f", "http%3A%2F%2Fx%2Fy%3Fq%3D1%23f"},
        {"%", "%25"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {std::string("a\0\xFF", 3), "a%00%FF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        Text t(c.in);
        EXPECT_EQ(1, encode_form_value(&t.s));
        EXPECT_EQ(c.out, t.str());
        EXPECT_TRUE(t.terminated());
    }
    EXPECT_EQ(0, encode_form_value(nullptr));
}

TEST(EncodeFormValue, KeepsTheTextWhenMemoryRunsOut)
{
    HeapFailureGuard guard;
    Text t("a b");
    // 0 makes the next allocation fail. The encoder then returns 0 and leaves the original text as
    // it was.
    nox_heap_fail_after(0);
    EXPECT_EQ(0, encode_form_value(&t.s));
    nox_heap_fail_after(-1);
    EXPECT_EQ("a b", t.str());
}

enum Set { kUtf8, kGb, kUtf16 };

// Picks the converter for the target set; the source set is passed to it by name.
int32_t convert_to(Set target, const char *source, nox_string *s)
{
    switch (target) {
    case kUtf8:
        return to_utf8(source, s);
    case kGb:
        return to_gb18030(source, s);
    default:
        return to_utf16(source, s);
    }
}

// Names the converters accept, with "UNICODE" used here for the UTF-16LE samples.
const char *set_name(Set set)
{
    return set == kUtf8 ? "UTF-8" : set == kGb ? "GB18030" : "UNICODE";
}

const std::string &sample(Set set)
{
    return set == kUtf8 ? kUtf8Sample : set == kGb ? kGbSample : kUtf16Sample;
}

// Each ASCII letter becomes its byte followed by a zero byte: little-endian, with no byte-order
// mark.
TEST(Conversion, ThreeLettersBecomeThreeWideCharacters)
{
    Text t("abc");
    EXPECT_EQ(1, to_utf16("UTF-8", &t.s));
    EXPECT_EQ(std::string("a\0b\0c\0", 6), t.str());
    EXPECT_TRUE(t.terminated());
}

// All nine pairs, identity included. The output must equal the target sample exactly.
TEST(Conversion, EverySetPairConvertsChineseAndSupplementaryCharacters)
{
    for (Set from : {kUtf8, kGb, kUtf16}) {
        for (Set to : {kUtf8, kGb, kUtf16}) {
            SCOPED_TRACE(std::string(set_name(from)) + " -> " + set_name(to));
            Text t(sample(from));
            EXPECT_EQ(1, convert_to(to, set_name(from), &t.s));
            EXPECT_EQ(sample(to), t.str()); // no byte-order mark either
            EXPECT_TRUE(t.terminated());
        }
    }
}

// Converts in a chain on one string, each call replacing it in place, and ends back at the UTF-8
// input.
TEST(Conversion, SetNamesIgnoreCase)
{
    Text t(kUtf8Sample);
    EXPECT_EQ(1, to_gb18030("utf-8", &t.s));
    EXPECT_EQ(1, to_utf16("gb18030", &t.s));
    EXPECT_EQ(1, to_utf8("Unicode", &t.s));
    EXPECT_EQ(kUtf8Sample, t.str());
}

// Each invalid unit gives one replacement. The over-long pair gives two, one per byte; the
// surrogate's three bytes give three; a truncated "\xE4\xB8" gives two, and the byte after it is
// still decoded.
TEST(Conversion, BadSequencesBecomeReplacementCharacters)
{
    struct Case {
        Set from, to;
        std::string in, out;
    } cases[] = {
        {kUtf8, kUtf16,
         "a\xFF"
         "b",
         std::string("a\0", 2) + kUtf16Bad + std::string("b\0", 2)},
        {kUtf8, kGb, "\xC0\xAF", kGbBad + kGbBad}, // over-long form
        {kUtf8, kUtf8,
         "\xED\xA0\x80"
         "x",
         kUtf8Bad + kUtf8Bad + kUtf8Bad + "x"},           // surrogate
        {kUtf8, kGb, "a\xE4\xB8", "a" + kGbBad + kGbBad}, // truncated at the end
        {kUtf8, kUtf8,
         "\xE4\xB8"
         "A",
         kUtf8Bad + kUtf8Bad + "A"}, // truncated in the middle
        {kGb, kUtf8,
         "\xFF"
         "a\xD6",
         kUtf8Bad + "a" + kUtf8Bad},
        // UTF-16 goes on at the next unit, so the text after stays aligned.
        {kUtf16, kUtf8,
         std::string("\x00\xD8"
                     "a\0",
                     4),
         kUtf8Bad + "a"},
        {kUtf16, kUtf8,
         std::string("\x00\xDC\x3D\xD8"
                     "b\0",
                     6),
         kUtf8Bad + kUtf8Bad + "b"},
        {kUtf16, kGb,
         std::string("a\0"
                     "b",
                     3),
         "a" + kGbBad}, // odd length
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(set_name(c.from)) + " -> " + set_name(c.to) + ": " + c.in);
        Text t(c.in);
        EXPECT_EQ(1, convert_to(c.to, set_name(c.from), &t.s));
        EXPECT_EQ(c.out, t.str());
        EXPECT_TRUE(t.terminated());
    }
}

// 20000 three-byte characters give 40000 bytes in UTF-16, two per character, and also 40000 in
// GB18030. Converting back restores the input, so the result buffer must grow well past the input
// each time.
TEST(Conversion, LongTextsGrowTheResult)
{
    std::string chinese;
    for (int i = 0; i < 20000; i++)
        chinese += "\xE4\xB8\xAD";
    Text t(chinese);
    EXPECT_EQ(1, to_utf16("UTF-8", &t.s));
    EXPECT_EQ(40000, t.s.length);
    EXPECT_EQ(1, to_gb18030("UNICODE", &t.s));
    EXPECT_EQ(40000, t.s.length);
    EXPECT_EQ(1, to_utf8("GB18030", &t.s));
    EXPECT_EQ(chinese, t.str());

    // Each bad byte becomes four bytes in GB18030.
    Text bad(std::string(30000, '\xFF'));
    EXPECT_EQ(1, to_gb18030("UTF-8", &bad.s));
    ASSERT_EQ(120000, bad.s.length);
    EXPECT_EQ(kGbBad + kGbBad, bad.str().substr(119992));
}

TEST(Conversion, EmptyStringsStayEmpty)
{
    for (Set from : {kUtf8, kGb, kUtf16}) {
        for (Set to : {kUtf8, kGb, kUtf16}) {
            // A string with a null text converts successfully to an empty, terminated one for
            // every pair.
            Text zeroed;
            EXPECT_EQ(1, convert_to(to, set_name(from), &zeroed.s));
            EXPECT_EQ("", zeroed.str());
            EXPECT_TRUE(zeroed.terminated());
        }
    }
}

// Unknown names (LATIN1, and UTF-16LE, which is not taken for UNICODE), an empty or null name and
// a null string all return 0 and leave the text unchanged.
TEST(Conversion, UnknownSetsAndMissingArgumentsChangeNothing)
{
    Text t(kUtf8Sample);
    EXPECT_EQ(0, to_utf8("LATIN1", &t.s));
    EXPECT_EQ(0, to_utf16("UTF-16LE", &t.s));
    EXPECT_EQ(0, to_gb18030("", &t.s));
    EXPECT_EQ(0, to_utf16(nullptr, &t.s));
    EXPECT_EQ(kUtf8Sample, t.str());
    EXPECT_EQ(0, to_utf8("UTF-8", nullptr));
}

TEST(Conversion, ExhaustedMemoryKeepsTheTextOrConvertsItWhole)
{
    HeapFailureGuard guard;
    bool converted = false;
    // Allows 0 to 7 allocations before failing. Each run must either return 0 with the UTF-8 text
    // intact or return 1 with the whole UTF-16 result, never a mix. The loop stops at the first
    // success, which must come within 8 tries.
    for (int allowed = 0; allowed < 8 && !converted; allowed++) {
        SCOPED_TRACE(allowed);
        Text t(kUtf8Sample);
        nox_heap_fail_after(allowed);
        int32_t r = to_utf16("UTF-8", &t.s);
        nox_heap_fail_after(-1);
        converted = r == 1;
        EXPECT_EQ(converted ? kUtf16Sample : kUtf8Sample, t.str());
    }
    EXPECT_TRUE(converted);
}

} // namespace
