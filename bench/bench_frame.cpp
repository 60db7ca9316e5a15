// The toolkit frame against its standard peers: string appends, pool blocks,
// byte search and CRC-32.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "nox_32.h"

namespace {

// sizeof kWord - 1 leaves out the terminating NUL, so each append adds the 8 visible characters
// and 10000 appends build an 80000-byte string.
const char kWord[] = "corvana-";

void string_append_nox(benchmark::State &state)
{
    for (auto _ : state) {
        // The string is made and released inside the timed loop, so growth from empty, init and
        // term are all measured.
        nox_string text;
        nox_string_init(&text);
        for (int i = 0; i < 10000; ++i)
            nox_string_append(&text, kWord, sizeof kWord - 1);
        // Handing the buffer to DoNotOptimize keeps the compiler from dropping the appends.
        benchmark::DoNotOptimize(text.text);
        nox_string_term(&text);
    }
}

void string_append_std(benchmark::State &state)
{
    for (auto _ : state) {
        // Like the nox side, this string starts empty each pass with no reserve, so both grow the
        // same way.
        std::string text;
        for (int i = 0; i < 10000; ++i)
            text.append(kWord, sizeof kWord - 1);
        benchmark::DoNotOptimize(text.data());
    }
}

constexpr int kBlocks = 4096;

// The pool is set up once, outside the timed loop, and every pass reuses it; all 4096 blocks are
// live at once before any is freed.
void pool_new_free(benchmark::State &state, int32_t no_lock)
{
    nox_pool pool;
    nox_pool_init(&pool);
    // The fields are set after nox_pool_init and before the first nox_pool_new; 48 bytes matches
    // the malloc(48) peer.
    pool.block_size = 48;
    // Comes from the BENCHMARK_CAPTURE argument: 0 for the locked row, 1 for the no_lock row.
    pool.no_lock = no_lock;
    // Allocated before timing, so only the pool calls are measured.
    std::vector<void *> blocks(kBlocks);
    for (auto _ : state) {
        for (void *&block : blocks)
            block = nox_pool_new(&pool);
        for (void *block : blocks)
            nox_pool_free(&pool, block);
    }
    nox_pool_term(&pool);
}

void pool_new_free_malloc(benchmark::State &state)
{
    std::vector<void *> blocks(kBlocks);
    for (auto _ : state) {
        for (void *&block : blocks)
            block = malloc(48);
        for (void *block : blocks)
            free(block);
    }
}

// 1 MiB of pseudo-random lower-case text with the pattern near its end.
const std::string &haystack()
{
    // A function-local static built on first call and shared by the search and CRC pairs; seed 1
    // gives the same text on every run.
    static const std::string text = [] {
        std::mt19937 random(1);
        std::string data(1 << 20, 'a');
        for (char &c : data)
            c = static_cast<char>('a' + random() % 26);
        // The pattern starts at byte 1048576 - 100 = 1048476. The filler is only 'a' to 'z' and
        // has no '-', so the pattern cannot occur earlier, and a search must scan almost the whole
        // megabyte.
        data.replace(data.size() - 100, 12, "needle-found");
        return data;
    }();
    return text;
}

void mem_str_nox(benchmark::State &state)
{
    const std::string &data = haystack();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            nox_mem_str(data.data(), static_cast<int32_t>(data.size()), "needle-found", 12));
}

void mem_str_memmem(benchmark::State &state)
{
    const std::string &data = haystack();
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(data.data(), data.size(), "needle-found", 12));
}

void crc32_nox(benchmark::State &state)
{
    const std::string &data = haystack();
    nox_stream stream;
    nox_stream_init(&stream);
    // The data is copied into the stream once, before timing, so only the CRC pass is measured.
    nox_stream_copy(&stream, data.data(), static_cast<int32_t>(data.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(nox_stream_crc32(&stream));
    // Reports throughput as iterations × 1048576 bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
    nox_stream_term(&stream);
}

void crc32_zlib(benchmark::State &state)
{
    const std::string &data = haystack();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, reinterpret_cast<const Bytef *>(data.data()),
                                       static_cast<uInt>(data.size())));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

} // namespace

BENCHMARK(string_append_nox)->Name("string_append_10k/nox");
BENCHMARK(string_append_std)->Name("string_append_10k/std_string");
BENCHMARK_CAPTURE(pool_new_free, locked, 0)->Name("pool_new_free_4k/nox");
BENCHMARK_CAPTURE(pool_new_free, no_lock, 1)->Name("pool_new_free_4k_no_lock/nox");
BENCHMARK(pool_new_free_malloc)->Name("pool_new_free_4k/malloc_free");
// The malloc run has no lock setting to vary, so the same function is registered again under the
// no_lock name. That gives each nox row a peer with a matching prefix.
BENCHMARK(pool_new_free_malloc)->Name("pool_new_free_4k_no_lock/malloc_free");
BENCHMARK(mem_str_nox)->Name("mem_str_1MiB/nox");
BENCHMARK(mem_str_memmem)->Name("mem_str_1MiB/memmem");
BENCHMARK(crc32_nox)->Name("crc32_1MiB/nox");
BENCHMARK(crc32_zlib)->Name("crc32_1MiB/zlib");
