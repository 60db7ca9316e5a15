/* The toolkit heap and the byte-range primitives every text and stream
 * operation is built on. A negative length means "up to the zero terminator"
 * where a function says so; bytes compare as unsigned values. */
#ifndef NOX_MEMORY_H
#define NOX_MEMORY_H

#include "nox_base.h"

NOX_BEGIN_DECLS

/* Size bytes from the toolkit heap (0 asks for 1 byte); 0 when exhausted. */
NOX_EXPORT void *NOX_API nox_malloc(size_t size);
/* Returns a block to the toolkit heap; 0 is ignored. */
NOX_EXPORT void NOX_API nox_free(void *address);
/* Fills count bytes with 0; returns address. */
NOX_EXPORT void *NOX_API nox_zero(void *address, size_t count);

/* First / last index of byte in data, -1 if absent or length is 0.
 * A negative length scans the zero-terminated text (strchr / strrchr). */
NOX_EXPORT int32_t NOX_API nox_mem_chr(const void *data, int32_t length, int byte);
NOX_EXPORT int32_t NOX_API nox_mem_rchr(const void *data, int32_t length, int byte);
/* First index of pattern in data, -1 if none; an empty pattern is found at 0. */
NOX_EXPORT int32_t NOX_API nox_mem_str(const void *data, int32_t length, const void *pattern,
                                       int32_t pattern_length);

/* Three-way comparisons. cmp/icmp compare whole ranges; ncmp/nicmp answer 0
 * when a begins with b. Byte differences are returned as a[i] - b[i]. */
NOX_EXPORT int32_t NOX_API nox_mem_cmp(const void *a, int32_t la, const void *b, int32_t lb);
NOX_EXPORT int32_t NOX_API nox_mem_ncmp(const void *a, int32_t la, const void *b, int32_t lb);
NOX_EXPORT int32_t NOX_API nox_mem_icmp(const void *a, int32_t la, const void *b, int32_t lb);
NOX_EXPORT int32_t NOX_API nox_mem_nicmp(const void *a, int32_t la, const void *b, int32_t lb);

/* Test-only fault injection: after `allowed` more successful allocations,
 * every nox_malloc fails until the switch is reset with -1 (the default). */
NOX_EXPORT void NOX_API nox_heap_fail_after(int64_t allowed);
/* Test-only: the allocation that follows `allowed` more successful ones
 * fails, and only that one (memory comes back at once); -1 cancels. */
NOX_EXPORT void NOX_API nox_heap_fail_once_after(int64_t allowed);

NOX_END_DECLS

#endif
