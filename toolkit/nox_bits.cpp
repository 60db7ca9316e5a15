// Growable bit set over a heap block of bytes, most significant bit first.
#include "nox_bits.h"

#include "nox_memory.h"

#include <cstring>

namespace {

const uint32_t kGrowthBytes = 1024;

uint32_t mask_of(uint32_t number)
{
    return 0x80u >> number;
}

} // namespace

extern "C" {

void NOX_API nox_bits_init(nox_bits *bits)
{
    if (!bits)
        return;
    bits->data = nullptr;
    bits->size = 0;
}

// Clears the fields as well, so a second term or a later use is safe.
void NOX_API nox_bits_term(nox_bits *bits)
{
    if (!bits)
        return;
    nox_free(bits->data);
    nox_bits_init(bits);
}

void NOX_API nox_bits_expand(nox_bits *bits, uint32_t needed)
{
    if (!bits || bits->size >= needed)
        return;
    uint64_t size = uint64_t{bits->size} + kGrowthBytes;
    if (size > UINT32_MAX)
        size = UINT32_MAX;
    if (needed > size)
        size = needed;
    auto *data = static_cast<uint8_t *>(nox_malloc(size));
    if (!data)
        return;
    if (bits->size)
        memcpy(data, bits->data, bits->size);
    memset(data + bits->size, 0, size - bits->size);
    nox_free(bits->data);
    bits->data = data;
    bits->size = static_cast<uint32_t>(size);
}

void NOX_API nox_bits_zero(nox_bits *bits)
{
    if (bits && bits->data)
        memset(bits->data, 0, bits->size);
}

void NOX_API nox_bits_insert(nox_bits *bits, uint32_t index, int32_t on)
{
    if (!bits)
        return;
    uint32_t byte = index >> 3;
    nox_bits_expand(bits, byte + 1);
    if (!bits->data || byte >= bits->size)
        return;
    bits->data[byte] = nox_bits_set(bits->data[byte], index & 7, on);
}

uint32_t NOX_API nox_bits_find(const nox_bits *bits, uint32_t index)
{
    uint32_t byte = index >> 3;
    if (!bits || !bits->data || byte >= bits->size)
        return 0;
    return nox_bits_get(bits->data[byte], index & 7);
}

uint32_t NOX_API nox_bits_get(uint8_t byte, uint32_t number)
{
    return number > 7 ? 0 : byte & mask_of(number);
}

uint8_t NOX_API nox_bits_set(uint8_t byte, uint32_t number, int32_t on)
{
    if (number > 7)
        return byte;
    return static_cast<uint8_t>(on ? byte | mask_of(number) : byte & ~mask_of(number));
}

// Exchanges both fields, as the toolkit's other swaps do: copying one way
// only would leave two records owning the same block.
void NOX_API nox_bits_swap(nox_bits *bits, nox_bits *other)
{
    if (!bits || !other)
        return;
    nox_bits kept = *bits;
    *bits = *other;
    *other = kept;
}

} // extern "C"
