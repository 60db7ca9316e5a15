// The toolkit heap and the byte-range search and comparison primitives.
#include "nox_memory.h"

#include "nox_heap_internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Fault injection for tests: the number of allocations still allowed, or -1.
static int64_t heap_allowance = -1;
// The number of allocations before the one refused once, or -1.
static int64_t heap_refusal_in = -1;

extern "C" {

// False when the test-only failure switch refuses this allocation.
static bool heap_allows()
{
    // Each call that reaches the fetch_sub lowers the counter, and the call that finds it at 0 is
    // refused, leaving -1, which skips this test from then on. Example: after
    // nox_heap_fail_once_after(2) the checks see 2, 1, then 0, so the third allocation is refused.
    if (__atomic_load_n(&heap_refusal_in, __ATOMIC_RELAXED) >= 0 &&
        __atomic_fetch_sub(&heap_refusal_in, 1, __ATOMIC_RELAXED) == 0)
        return false;
    // A negative allowance means no limit. At 0 every call is refused until the switch is reset; a
    // positive allowance is spent one per allowed call.
    int64_t allowance = __atomic_load_n(&heap_allowance, __ATOMIC_RELAXED);
    if (allowance < 0)
        return true;
    if (allowance == 0)
        return false;
    __atomic_fetch_sub(&heap_allowance, 1, __ATOMIC_RELAXED);
    return true;
}

void *NOX_API nox_malloc(size_t size)
{
    // A size of 0 becomes 1 byte, so a successful call never returns 0, which callers read as
    // failure.
    return heap_allows() ? malloc(size == 0 ? 1 : size) : nullptr;
}

void NOX_API nox_free(void *address)
{
    free(address);
}

} // extern "C"

void *nox_heap_resize(void *block, size_t size)
{
    // A refused resize never reaches realloc, so the old block stays as it was.
    return heap_allows() ? realloc(block, size == 0 ? 1 : size) : nullptr;
}

extern "C" {

void *NOX_API nox_zero(void *address, size_t count)
{
    if (address && count)
        memset(address, 0, count);
    return address;
}

void NOX_API nox_heap_fail_after(int64_t allowed)
{
    // Every negative argument is stored as -1, the value heap_allows reads as "no limit".
    __atomic_store_n(&heap_allowance, allowed < 0 ? -1 : allowed, __ATOMIC_RELAXED);
}

void NOX_API nox_heap_fail_once_after(int64_t allowed)
{
    __atomic_store_n(&heap_refusal_in, allowed < 0 ? -1 : allowed, __ATOMIC_RELAXED);
}

int32_t NOX_API nox_mem_chr(const void *data, int32_t length, int byte)
{
    if (!data)
        return -1;
    // A negative length reads data as zero-terminated text. Searching for byte 0 then finds the
    // terminator, so the result is the text's length.
    if (length < 0) {
        const char *text = static_cast<const char *>(data);
        const char *hit = strchr(text, byte);
        return hit ? static_cast<int32_t>(hit - text) : -1;
    }
    // memchr is skipped for length 0, which gives -1.
    const void *hit = length ? memchr(data, byte, static_cast<size_t>(length)) : nullptr;
    return hit ? static_cast<int32_t>(static_cast<const uint8_t *>(hit) -
                                      static_cast<const uint8_t *>(data))
               : -1;
}

int32_t NOX_API nox_mem_rchr(const void *data, int32_t length, int byte)
{
    if (!data)
        return -1;
    if (length < 0) {
        const char *text = static_cast<const char *>(data);
        const char *hit = strrchr(text, byte);
        return hit ? static_cast<int32_t>(hit - text) : -1;
    }
    const void *hit = length ? memrchr(data, byte, static_cast<size_t>(length)) : nullptr;
    return hit ? static_cast<int32_t>(static_cast<const uint8_t *>(hit) -
                                      static_cast<const uint8_t *>(data))
               : -1;
}

static int32_t text_length(const void *text)
{
    return static_cast<int32_t>(strlen(static_cast<const char *>(text)));
}

int32_t NOX_API nox_mem_str(const void *data, int32_t length, const void *pattern,
                            int32_t pattern_length)
{
    if (!data || !pattern)
        return -1;
    // When only one length is negative, only that side is measured with strlen, and the code below
    // handles both sides as byte ranges.
    if (length < 0 && pattern_length < 0) {
        const char *text = static_cast<const char *>(data);
        const char *hit = strstr(text, static_cast<const char *>(pattern));
        return hit ? static_cast<int32_t>(hit - text) : -1;
    }
    if (length < 0)
        length = text_length(data);
    if (pattern_length < 0)
        pattern_length = text_length(pattern);
    // A pattern longer than the data never matches. An empty pattern always passes this check and
    // is found at 0.
    if (length < pattern_length)
        return -1;
    if (pattern_length == 0)
        return 0;
    // memmem finds the same first match as the byte-by-byte scan.
    const void *hit =
        memmem(data, static_cast<size_t>(length), pattern, static_cast<size_t>(pattern_length));
    return hit ? static_cast<int32_t>(static_cast<const uint8_t *>(hit) -
                                      static_cast<const uint8_t *>(data))
               : -1;
}

// Whole or prefix comparison of two ranges; `fold` lower-cases ASCII letters.
static int32_t compare_ranges(const void *a, int32_t la, const void *b, int32_t lb, bool prefix,
                              bool fold)
{
    // A null range reads as an empty text rather than faulting.
    if (!a) {
        // A null side becomes the empty text. A negative length stays negative so the empty text
        // is read to its terminator; otherwise its length becomes 0.
        a = "";
        la = la < 0 ? la : 0;
    }
    if (!b) {
        b = "";
        lb = lb < 0 ? lb : 0;
    }
    const uint8_t *pa = static_cast<const uint8_t *>(a);
    const uint8_t *pb = static_cast<const uint8_t *>(b);
    // With both sides zero-terminated, the unfolded loop answers only -1 or 1. The ranged path
    // below returns the byte difference instead: "a" against "c" gives -1 here but 'a' - 'c' = -2
    // there.
    if (la < 0 && lb < 0) {
        if (fold)
            return strcasecmp(reinterpret_cast<const char *>(pa),
                              reinterpret_cast<const char *>(pb));
        for (;; ++pa, ++pb) {
            if (*pa != *pb)
                return *pa < *pb ? -1 : 1;
            if (*pa == 0)
                return 0;
        }
    }
    if (la < 0)
        la = text_length(a);
    if (lb < 0)
        lb = text_length(b);
    // Only the shared length is compared byte by byte. If those bytes are equal, the lengths
    // decide.
    int32_t common = la < lb ? la : lb;
    if (fold) {
        for (int32_t i = 0; i < common; ++i) {
            // Bytes are lower-cased before they are compared, and their difference is returned.
            // Example: "Ab" against "aC" gives 'b' - 'c' = -1.
            int ca = tolower(pa[i]), cb = tolower(pb[i]);
            if (ca != cb)
                return ca - cb;
        }
    } else if (common > 0) {
        // memcmp only says which side is smaller; find the byte for the difference.
        if (memcmp(pa, pb, static_cast<size_t>(common)) != 0) {
            // memcmp has already found a difference within common, so this scan stops inside the
            // range.
            int32_t i = 0;
            while (pa[i] == pb[i])
                ++i;
            return pa[i] - pb[i];
        }
    }
    // A shorter a sorts first even for a prefix test: "ab" against "abc" gives -1. When a is
    // longer, a prefix test gives 0 ("abc" against "ab") and a whole comparison gives 1.
    if (la < lb)
        return -1;
    if (!prefix && la > lb)
        return 1;
    return 0;
}

int32_t NOX_API nox_mem_cmp(const void *a, int32_t la, const void *b, int32_t lb)
{
    return compare_ranges(a, la, b, lb, false, false);
}

int32_t NOX_API nox_mem_ncmp(const void *a, int32_t la, const void *b, int32_t lb)
{
    return compare_ranges(a, la, b, lb, true, false);
}

int32_t NOX_API nox_mem_icmp(const void *a, int32_t la, const void *b, int32_t lb)
{
    return compare_ranges(a, la, b, lb, false, true);
}

int32_t NOX_API nox_mem_nicmp(const void *a, int32_t la, const void *b, int32_t lb)
{
    return compare_ranges(a, la, b, lb, true, true);
}

} // extern "C"
