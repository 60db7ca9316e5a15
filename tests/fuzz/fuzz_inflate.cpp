// Fuzzes gzip and deflate body decoding; the first byte picks the coding and
// whether a small decoded-length limit applies.
#include <cstdint>
#include <cstdlib>

#include "lum_http.h"
#include "lum_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int32_t coding = (data[0] & 1) ? LUM_CODING_GZIP : LUM_CODING_DEFLATE;
    int64_t limit = (data[0] & 2) ? 4096 : 0;
    nox_string body;
    nox_string_init(&body);
    nox_string_copy(&body, reinterpret_cast<const char *>(data + 1), int32_t(size - 1));
    // A ceiling of 1 MiB keeps a decompression bomb bounded.
    int32_t result = lum_inflate_body(&body, coding, limit, 1 << 20);
    if (result == LUM_INFLATE_OK && limit != 0 && body.length > limit)
        abort();
    if (body.length > (1 << 20))
        abort();
    nox_string_term(&body);
    return 0;
}
