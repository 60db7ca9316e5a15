// Fuzzes the chunked-body decoder: the first bytes pick split points, the
// rest is the body, fed block by block; the result must not depend on the
// splits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "lum_chunk.h"

namespace {

int32_t decode(const std::vector<char> &body, const std::vector<size_t> &splits, nox_string *out)
{
    lum_chunk_decoder decoder;
    lum_chunk_init(&decoder);
    size_t start = 0;
    int32_t result = LUM_CHUNK_MORE;
    for (size_t i = 0; i <= splits.size(); i++) {
        size_t end = i < splits.size() ? splits[i] : body.size();
        if (end < start)
            end = start;
        result = lum_chunk_decode(&decoder, body.data() + start, int32_t(end - start), out);
        start = end;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    size_t split_count = input.ConsumeIntegralInRange<size_t>(0, 8);
    std::vector<uint8_t> split_bytes = input.ConsumeBytes<uint8_t>(split_count);
    std::vector<char> body = input.ConsumeRemainingBytes<char>();
    std::vector<size_t> splits;
    size_t at = 0;
    for (uint8_t step : split_bytes) {
        at += step;
        splits.push_back(at < body.size() ? at : body.size());
    }

    nox_string whole, pieces;
    nox_string_init(&whole);
    nox_string_init(&pieces);
    int32_t whole_result = decode(body, {}, &whole);
    int32_t pieces_result = decode(body, splits, &pieces);
    // Data already appended before an error may differ; a clean end may not.
    if (whole_result != pieces_result)
        abort();
    if (whole_result >= 0 &&
        (whole.length != pieces.length ||
         (whole.length > 0 && memcmp(whole.text, pieces.text, size_t(whole.length)) != 0)))
        abort();
    nox_string_term(&whole);
    nox_string_term(&pieces);
    return 0;
}
