// Content decoding. The decoder is internal to lum_inet, so its source is
// compiled into this test; the test program is not linked with zlib, so its
// calls reach the zlib in the process through zlib_runtime.
#include <gtest/gtest.h>

#include <string>

#include "zlib_runtime.h"

namespace zlib_forward {

// Each forwarder keeps zlib's signature and asks zlib_runtime::Get for the symbol of that name,
// cast to the type of zlib's own declaration. The decoder source can therefore compile against
// zlib headers without the test being linked with zlib.
int InflateInit(z_streamp stream, const char *version, int size)
{
    return zlib_runtime::Get<decltype(inflateInit_)>("inflateInit_")(stream, version, size);
}
int InflateInit2(z_streamp stream, int window_bits, const char *version, int size)
{
    return zlib_runtime::Get<decltype(inflateInit2_)>("inflateInit2_")(stream, window_bits, version,
                                                                       size);
}
int Inflate(z_streamp stream, int flush)
{
    return zlib_runtime::Get<decltype(inflate)>("inflate")(stream, flush);
}
int InflateEnd(z_streamp stream)
{
    return zlib_runtime::Get<decltype(inflateEnd)>("inflateEnd")(stream);
}

} // namespace zlib_forward

// These macros rename the zlib calls inside the two included sources to the forwarders; zlib's
// inflateInit macros expand to inflateInit_ and inflateInit2_, so those are caught too. The names
// are undefined right after the includes so that later code sees zlib's real names.
#define inflateInit_ zlib_forward::InflateInit
#define inflateInit2_ zlib_forward::InflateInit2
#define inflate zlib_forward::Inflate
#define inflateEnd zlib_forward::InflateEnd
#include "../../inet/lum_inflate.cpp"
#include "../../inet/lum_text.cpp"
#undef inflateInit_
#undef inflateInit2_
#undef inflate
#undef inflateEnd

#include "nox_memory.h"

namespace {

// This returns exactly size bytes of "row N;" text with scattered N, truncating the last row.
std::string Sample(size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "row " + std::to_string(i * 31 % 977) + ";";
    text.resize(size);
    return text;
}

struct Decoded {
    int32_t result;
    std::string body;
};

// The coded bytes are copied into a nox_string, decoded in place and read back, and the string is
// always released before returning. These tests pass limit 0 to set no limit, as DecodesEachFormat
// shows with 150000 bytes of output.
Decoded DecodeBody(const std::string &coded, int32_t coding, int64_t limit = 0,
                   int32_t ceiling = INT32_MAX)
{
    nox_string body;
    nox_string_init(&body);
    nox_string_copy(&body, coded.data(), static_cast<int32_t>(coded.size()));
    Decoded decoded;
    decoded.result = lum_inflate_body(&body, coding, limit, ceiling);
    // If text is null the body is empty.
    decoded.body = body.text ? std::string(body.text, body.length) : std::string();
    nox_string_term(&body);
    return decoded;
}

TEST(Inflate, DecodesEachFormat)
{
    std::string original = Sample(150000);
    struct {
        int window_bits;
        int32_t coding;
    } cases[] = {{zlib_runtime::kGzip, LUM_CODING_GZIP},
                 {zlib_runtime::kZlib, LUM_CODING_GZIP},
                 {zlib_runtime::kZlib, LUM_CODING_DEFLATE},
                 {zlib_runtime::kRawDeflate, LUM_CODING_DEFLATE}};
    for (const auto &c : cases) {
        Decoded decoded = DecodeBody(zlib_runtime::Compress(original, c.window_bits), c.coding);
        EXPECT_EQ(decoded.result, LUM_INFLATE_OK) << c.window_bits;
        EXPECT_EQ(decoded.body, original) << c.window_bits;
    }
}

TEST(Inflate, RawDeflateIsNotTriedForGzip)
{
    std::string raw = zlib_runtime::Compress("plain raw deflate", zlib_runtime::kRawDeflate);
    // A raw stream sent under GZIP coding is not retried as raw deflate and simply fails.
    EXPECT_EQ(DecodeBody(raw, LUM_CODING_GZIP).result, LUM_INFLATE_FAILED);
}

TEST(Inflate, CutStreamKeepsWhatWasDecoded)
{
    std::string original = Sample(100000);
    std::string coded = zlib_runtime::Compress(original, zlib_runtime::kGzip);
    // Half a gzip stream still returns OK; the output is a non-empty prefix of the original that
    // is shorter than the original.
    Decoded decoded = DecodeBody(coded.substr(0, coded.size() / 2), LUM_CODING_GZIP);
    EXPECT_EQ(decoded.result, LUM_INFLATE_OK);
    EXPECT_GT(decoded.body.size(), 0u);
    EXPECT_LT(decoded.body.size(), original.size());
    EXPECT_EQ(original.compare(0, decoded.body.size(), decoded.body), 0);
}

TEST(Inflate, CorruptDataFails)
{
    std::string coded = zlib_runtime::Compress(Sample(5000), zlib_runtime::kZlib);
    // These lines flip bits in two adjacent bytes in the middle of the stream, so the damage falls
    // inside compressed data.
    coded[coded.size() / 2] = static_cast<char>(coded[coded.size() / 2] ^ 0x55);
    coded[coded.size() / 2 + 1] = static_cast<char>(coded[coded.size() / 2 + 1] ^ 0xAA);
    EXPECT_EQ(DecodeBody(coded, LUM_CODING_GZIP).result, LUM_INFLATE_FAILED);
    EXPECT_EQ(DecodeBody("not compressed at all", LUM_CODING_GZIP).result, LUM_INFLATE_FAILED);
    // Identity coding is not something lum_inflate_body decodes, so the call fails.
    EXPECT_EQ(DecodeBody("x", LUM_CODING_IDENTITY).result, LUM_INFLATE_FAILED);
}

TEST(Inflate, LimitIsCheckedAfterEveryBlock)
{
    std::string coded = zlib_runtime::Compress(std::string(200000, 'a'), zlib_runtime::kGzip);
    // The output is 200000 bytes. A limit of 100000 is passed, while a limit of exactly 200000 is
    // allowed.
    EXPECT_EQ(DecodeBody(coded, LUM_CODING_GZIP, 100000).result, LUM_INFLATE_OVER_LIMIT);
    EXPECT_EQ(DecodeBody(coded, LUM_CODING_GZIP, 200000).result, LUM_INFLATE_OK);
}

// The decoded body can never pass the largest string: at the ceiling the
// decoding stops with "no memory" instead of wrapping its length.
TEST(Inflate, DecodedBodyStopsAtTheCeiling)
{
    std::string coded = zlib_runtime::Compress(std::string(300000, 'a'), zlib_runtime::kGzip);
    // A ceiling of 100000 stops decoding with NO_MEMORY, and the body keeps exactly 100000 bytes.
    Decoded decoded = DecodeBody(coded, LUM_CODING_GZIP, 0, 100000);
    EXPECT_EQ(decoded.result, LUM_INFLATE_NO_MEMORY);
    EXPECT_EQ(decoded.body.size(), 100000u);
    EXPECT_EQ(DecodeBody(coded, LUM_CODING_GZIP, 0, 300000).result, LUM_INFLATE_OK);
}

TEST(Inflate, ExhaustedMemoryIsNoMemory)
{
    std::string coded = zlib_runtime::Compress(Sample(1000), zlib_runtime::kGzip);
    nox_string body;
    nox_string_init(&body);
    nox_string_copy(&body, coded.data(), static_cast<int32_t>(coded.size()));
    // Heap failure is switched on only around the one call and turned off with -1 before any
    // EXPECT, so gtest's own allocations and later tests are unaffected.
    nox_heap_fail_after(0);
    int32_t result = lum_inflate_body(&body, LUM_CODING_GZIP, 0, INT32_MAX);
    nox_heap_fail_after(-1);
    EXPECT_EQ(result, LUM_INFLATE_NO_MEMORY);
    nox_string_term(&body);
}

} // namespace
