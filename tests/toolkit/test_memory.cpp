// Byte-range search and comparison, checked against tables and, where the
// rules coincide, against the C library as an oracle.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "nox_memory.h"

namespace {

struct CompareCase {
    const char *a;
    int32_t la;
    const char *b;
    int32_t lb;
    int32_t cmp, ncmp, icmp, nicmp;
};

const CompareCase kCompareCases[] = {
    {"abc", 3, "abd", 3, -1, -1, -1, -1},
    {"abc", 3, "ab", 2, 1, 0, 1, 0},
    {"ab", 2, "abc", 3, -1, -1, -1, -1},
    {"abc", 3, "abc", 3, 0, 0, 0, 0},
    {"ABC", 3, "abc", 3, 'A' - 'a', 'A' - 'a', 0, 0},
    {"abz", 3, "abA", 3, 'z' - 'A', 'z' - 'A', 'z' - 'a', 'z' - 'a'},
    {"\xff", 1, "\x01", 1, 254, 254, 254, 254}, // bytes compare unsigned
    {"a\0b", 3, "a\0c", 3, -1, -1, -1, -1},     // explicit lengths pass zero bytes
    {"", 0, "", 0, 0, 0, 0, 0},
    {"abc", -1, "ab", 2, 1, 0, 1, 0},  // one negative length: strlen
    {"abc", -1, "ab", -1, 1, 1, 1, 1}, // both negative: whole comparison
    {"ab", -1, "abc", -1, -1, -1, -1, -1},
    {"abc", -1, "abc", -1, 0, 0, 0, 0},
    {"Hello", -1, "hello", -1, -1, -1, 0, 0},
};

} // namespace

TEST(MemCompare, TableOfCases)
{
    for (const CompareCase &c : kCompareCases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(c.cmp, nox_mem_cmp(c.a, c.la, c.b, c.lb));
        EXPECT_EQ(c.ncmp, nox_mem_ncmp(c.a, c.la, c.b, c.lb));
        int32_t icmp = nox_mem_icmp(c.a, c.la, c.b, c.lb);
        int32_t nicmp = nox_mem_nicmp(c.a, c.la, c.b, c.lb);
        // With both lengths negative the folded result is the C library's, whose
        // magnitude is the folded byte difference: compare signs there.
        if (c.la < 0 && c.lb < 0) {
            EXPECT_EQ(c.icmp > 0, icmp > 0);
            EXPECT_EQ(c.icmp < 0, icmp < 0);
            EXPECT_EQ(c.nicmp > 0, nicmp > 0);
            EXPECT_EQ(c.nicmp < 0, nicmp < 0);
        } else {
            EXPECT_EQ(c.icmp, icmp);
            EXPECT_EQ(c.nicmp, nicmp);
        }
    }
}

TEST(MemCompare, NullRangesReadAsEmpty)
{
    EXPECT_EQ(0, nox_mem_cmp(nullptr, 5, "", 0));
    EXPECT_EQ(-1, nox_mem_cmp(nullptr, 0, "a", 1));
    EXPECT_EQ(1, nox_mem_icmp("a", 1, nullptr, -1));
}

TEST(MemSearch, ChrAndRchr)
{
    const char data[] = "abcabc";
    EXPECT_EQ(1, nox_mem_chr(data, 6, 'b'));
    EXPECT_EQ(4, nox_mem_rchr(data, 6, 'b'));
    EXPECT_EQ(-1, nox_mem_chr(data, 0, 'a')); // length 0 finds nothing, even at index 0
    EXPECT_EQ(-1, nox_mem_rchr(data, 0, 'a'));
    EXPECT_EQ(-1, nox_mem_chr(data, 3, 'z'));
    EXPECT_EQ(-1, nox_mem_rchr(data, 1, 'b')); // outside the length
    EXPECT_EQ(2, nox_mem_chr(data, -1, 'c'));  // negative: zero-terminated
    EXPECT_EQ(5, nox_mem_rchr(data, -1, 'c'));
    EXPECT_EQ(6, nox_mem_chr(data, -1, 0)); // strchr finds the terminator
    const char with_zero[] = {'a', 0, 'b'};
    EXPECT_EQ(2, nox_mem_chr(with_zero, 3, 'b'));
}

TEST(MemSearch, StrRules)
{
    EXPECT_EQ(0, nox_mem_str("abc", 3, "", 0));    // empty pattern found at once
    EXPECT_EQ(-1, nox_mem_str("ab", 2, "abc", 3)); // pattern longer than data
    EXPECT_EQ(2, nox_mem_str("aaab", 4, "ab", 2));
    EXPECT_EQ(-1, nox_mem_str("aaab", 3, "ab", 2));    // match beyond the length
    EXPECT_EQ(0, nox_mem_str("abcabc", -1, "abc", 3)); // data to its terminator
    EXPECT_EQ(1, nox_mem_str("xabc", -1, "ab", -1));   // both negative: strstr
    EXPECT_EQ(-1, nox_mem_str("xabc", -1, "zz", -1));
    EXPECT_EQ(2, nox_mem_str("xyab", 4, "ab", -1));
    const char with_zero[] = {'a', 0, 'b', 'c'};
    EXPECT_EQ(2, nox_mem_str(with_zero, 4, "bc", 2));
}

// nox_mem_str against a naive byte-by-byte search over random binary data.
TEST(MemSearch, StrMatchesNaiveSearch)
{
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string data(random() % 40, '\0'), pattern(random() % 4, '\0');
        for (char &c : data)
            c = static_cast<char>('a' + random() % 3);
        for (char &c : pattern)
            c = static_cast<char>('a' + random() % 3);
        int32_t expected = -1;
        if (pattern.size() <= data.size())
            for (size_t i = 0; i + pattern.size() <= data.size(); ++i)
                if (data.compare(i, pattern.size(), pattern) == 0) {
                    expected = static_cast<int32_t>(i);
                    break;
                }
        ASSERT_EQ(expected, nox_mem_str(data.data(), static_cast<int32_t>(data.size()),
                                        pattern.data(), static_cast<int32_t>(pattern.size())))
            << "seed 12345 round " << round << " data " << data << " pattern " << pattern;
    }
}

TEST(Heap, MallocZeroAndFailureSwitch)
{
    void *block = nox_malloc(0);
    ASSERT_NE(nullptr, block);
    nox_free(block);
    nox_free(nullptr);

    char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(bytes, nox_zero(bytes, 3));
    EXPECT_EQ(0, bytes[2]);
    EXPECT_EQ(4, bytes[3]);

    nox_heap_fail_after(1);
    void *first = nox_malloc(8);
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, nox_malloc(8));
    nox_heap_fail_after(-1);
    void *again = nox_malloc(8);
    EXPECT_NE(nullptr, again);
    nox_free(first);
    nox_free(again);

    // A single refusal: the second allocation fails, the third succeeds.
    nox_heap_fail_once_after(1);
    void *before = nox_malloc(8);
    EXPECT_NE(nullptr, before);
    EXPECT_EQ(nullptr, nox_malloc(8));
    void *after = nox_malloc(8);
    EXPECT_NE(nullptr, after);
    nox_free(before);
    nox_free(after);
}
