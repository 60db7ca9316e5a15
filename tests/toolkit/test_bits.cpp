// Bit sets: most significant bit first, growth by at least 1024 bytes,
// reads that never grow, and the single-byte helpers.
#include <gtest/gtest.h>

#include "nox_bits.h"
#include "nox_memory.h"

namespace {

// Wrapper that inits the set on construction and terms it on destruction, so each test's block is
// released even when an ASSERT leaves the test early.
struct Bits {
    Bits() { nox_bits_init(&bits); }
    ~Bits() { nox_bits_term(&bits); }
    nox_bits bits;
};

TEST(Bits, FirstInsertMakesAKilobyteMostSignificantBitFirst)
{
    Bits b;
    // A set that has never been written has no block, and a read of it returns 0.
    EXPECT_EQ(nox_bits_find(&b.bits, 0), 0u) << "no block yet";
    nox_bits_insert(&b.bits, 0, 1);
    // The first write allocates one 1024-byte block, which is enough for bits 0 to 8191.
    ASSERT_EQ(b.bits.size, 1024u);
    // Bit n is in byte n / 8 under mask 0x80 >> (n % 8), so bit 0 is the high bit of byte 0.
    EXPECT_EQ(b.bits.data[0], 0x80);
    EXPECT_EQ(nox_bits_find(&b.bits, 0), 0x80u);
    EXPECT_EQ(nox_bits_find(&b.bits, 1), 0u);

    nox_bits_insert(&b.bits, 15, 7); // any non-zero flag sets
    // Bit 15 is byte 15 / 8 = 1, mask 0x80 >> 7 = 0x01.
    EXPECT_EQ(b.bits.data[1], 0x01);
    EXPECT_EQ(nox_bits_find(&b.bits, 15), 0x01u);
    // Clearing a bit only changes the byte and never shrinks the block.
    nox_bits_insert(&b.bits, 0, 0);
    EXPECT_EQ(nox_bits_find(&b.bits, 0), 0u);
    EXPECT_EQ(b.bits.size, 1024u);
}

TEST(Bits, GrowsByAtLeast1024BytesAndReadsNeverGrow)
{
    Bits b;
    nox_bits_insert(&b.bits, 3, 1);
    // Bit 8192 is byte 1024, the first byte past the block.
    EXPECT_EQ(nox_bits_find(&b.bits, 8192), 0u);
    EXPECT_EQ(b.bits.size, 1024u) << "a read past the end does not grow";

    // Bit 8200 is byte 1025 and needs 1026 bytes, but growth adds at least 1024, so 1024 becomes
    // 2048.
    nox_bits_insert(&b.bits, 8200, 1);
    ASSERT_EQ(b.bits.size, 2048u);
    EXPECT_EQ(b.bits.data[1025], 0x80);
    // Bit 3 is byte 0, mask 0x80 >> 3 = 0x10.
    EXPECT_EQ(nox_bits_find(&b.bits, 3), 0x10u) << "old bits are kept";
    EXPECT_EQ(b.bits.data[1024], 0) << "new bytes are zero";

    // 10000 is more than 1024 + 1024 = 2048, so the block grows to exactly the size asked for.
    nox_bits_expand(&b.bits, 10000); // more than size + 1024
    EXPECT_EQ(b.bits.size, 10000u);
    nox_bits_expand(&b.bits, 5); // never shrinks
    EXPECT_EQ(b.bits.size, 10000u);
    // The last bit number maps to byte 536870911, and reading it still returns 0 without growing.
    EXPECT_EQ(nox_bits_find(&b.bits, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(b.bits.size, 10000u);
}

TEST(Bits, FailedGrowthKeepsTheSet)
{
    Bits b;
    nox_bits_insert(&b.bits, 1, 1);
    // No allocation is allowed, so the growth for bit 9000 (byte 1125) fails; -1 turns injection
    // off again.
    nox_heap_fail_after(0);
    nox_bits_insert(&b.bits, 9000, 1);
    nox_heap_fail_after(-1);
    EXPECT_EQ(b.bits.size, 1024u);
    // Bit 1 is mask 0x40, so this shows the old block survived the failed growth.
    EXPECT_EQ(nox_bits_find(&b.bits, 1), 0x40u);
    EXPECT_EQ(nox_bits_find(&b.bits, 9000), 0u);
}

TEST(Bits, ZeroClearsEveryBitAndKeepsTheSize)
{
    Bits b;
    // Every third bit below 8192 stays within the first 1024 bytes, so no growth happens.
    for (uint32_t i = 0; i < 8192; i += 3)
        nox_bits_insert(&b.bits, i, 1);
    nox_bits_zero(&b.bits);
    EXPECT_EQ(b.bits.size, 1024u);
    for (uint32_t i = 0; i < 8192; ++i)
        ASSERT_EQ(nox_bits_find(&b.bits, i), 0u) << i;
    // Zeroing a set that has no block allocates nothing.
    Bits empty;
    nox_bits_zero(&empty.bits);
    EXPECT_EQ(empty.bits.size, 0u);
}

TEST(Bits, ByteHelpers)
{
    // mask is the bit's value within the byte, and set_on and set_off are the whole byte after
    // setting and after clearing.
    struct Case {
        uint8_t byte;
        uint32_t number;
        uint32_t mask;   // nox_bits_get
        uint8_t set_on;  // nox_bits_set with flag 1
        uint8_t set_off; // nox_bits_set with flag 0
    };
    // For example, 0xA5 bit 2 has mask 0x20, which is already set, so clearing it gives 0x85. Bit
    // numbers 8 and above fall outside the byte, give mask 0 and leave the byte unchanged.
    const Case cases[] = {
        {0x01, 7, 1, 0x01, 0x00},           {0x01, 8, 0, 0x01, 0x01},
        {0xFF, 0, 0x80, 0xFF, 0x7F},        {0x00, 0, 0, 0x80, 0x00},
        {0xA5, 2, 0x20, 0xA5, 0x85},        {0xA5, 1, 0, 0xE5, 0xA5},
        {0xFF, 0xFFFFFFFFu, 0, 0xFF, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte) << " bit " << c.number);
        EXPECT_EQ(nox_bits_get(c.byte, c.number), c.mask);
        EXPECT_EQ(nox_bits_set(c.byte, c.number, 1), c.set_on);
        EXPECT_EQ(nox_bits_set(c.byte, c.number, 0), c.set_off);
    }
}

TEST(Bits, SwapExchangesContentsAndTermIsRepeatable)
{
    Bits a, b;
    nox_bits_insert(&a.bits, 5, 1);
    // Swapping with an empty set hands the block over and leaves this side with no block.
    nox_bits_swap(&a.bits, &b.bits);
    EXPECT_EQ(a.bits.data, nullptr);
    EXPECT_EQ(a.bits.size, 0u);
    EXPECT_EQ(nox_bits_find(&b.bits, 5), 0x04u);
    // A set swapped with itself keeps its contents.
    nox_bits_swap(&b.bits, &b.bits);
    EXPECT_EQ(nox_bits_find(&b.bits, 5), 0x04u);

    // term frees the block and nulls data, so find returns 0 and the second term at 119 is
    // harmless.
    nox_bits_term(&b.bits);
    EXPECT_EQ(b.bits.data, nullptr);
    EXPECT_EQ(nox_bits_find(&b.bits, 5), 0u);
    nox_bits_term(&b.bits);

    // Every entry point accepts a null set.
    nox_bits_init(nullptr);
    nox_bits_term(nullptr);
    nox_bits_insert(nullptr, 1, 1);
    nox_bits_zero(nullptr);
    nox_bits_swap(&a.bits, nullptr);
    EXPECT_EQ(nox_bits_find(nullptr, 1), 0u);
}

} // namespace
