/* nox_bits: a growable bit set over a heap block of bytes; bit i is bit
 * number i & 7 of byte i / 8, bit number 0 being the most significant. */
#ifndef NOX_BITS_H
#define NOX_BITS_H

#include "nox_base.h"

typedef struct nox_bits {
    uint8_t *data; /* toolkit heap, owned; 0 before the first growth */
    uint32_t size; /* bytes in the block */
} nox_bits;

NOX_BEGIN_DECLS

/* Sets both fields to 0. */
NOX_EXPORT void NOX_API nox_bits_init(nox_bits *bits);
/* Frees the block and clears the fields. */
NOX_EXPORT void NOX_API nox_bits_term(nox_bits *bits);
/* Grows the block to max(size + 1024, needed) bytes when size < needed; new
 * bytes are 0. A failed allocation keeps the old block. */
NOX_EXPORT void NOX_API nox_bits_expand(nox_bits *bits, uint32_t needed);
/* Clears every bit; the size does not change. */
NOX_EXPORT void NOX_API nox_bits_zero(nox_bits *bits);
/* Grows the set to hold bit index, then sets it (on non-zero) or clears it. */
NOX_EXPORT void NOX_API nox_bits_insert(nox_bits *bits, uint32_t index, int32_t on);
/* The bit's mask within its byte (0x80 to 0x01) when set; 0 when clear or
 * beyond the block. Never grows the set. */
NOX_EXPORT uint32_t NOX_API nox_bits_find(const nox_bits *bits, uint32_t index);
/* The mask of bit number (0 = 0x80 ... 7 = 0x01) in byte; 0 above 7. */
NOX_EXPORT uint32_t NOX_API nox_bits_get(uint8_t byte, uint32_t number);
/* The byte with bit number set (on non-zero) or cleared; unchanged above 7. */
NOX_EXPORT uint8_t NOX_API nox_bits_set(uint8_t byte, uint32_t number, int32_t on);
/* Exchanges the contents of the two sets. */
NOX_EXPORT void NOX_API nox_bits_swap(nox_bits *bits, nox_bits *other);

NOX_END_DECLS

#endif
