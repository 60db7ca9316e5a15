// The array families against std::vector: appending integers and texts, and
// keeping integers sorted without duplicates while they arrive at random.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nox_32.h"

namespace {

constexpr int kAppends = 100000;
constexpr int kSortedValues = 10000;
constexpr int kTexts = 10000;

// Built once, on the first call and outside the timed loops, from a fixed seed, so every run and
// both sides get the same sequence. Values fall between 0 and 39999, so 10000 draws include
// repeats that the sorted insert has to skip.
const std::vector<int32_t> &random_values()
{
    static const std::vector<int32_t> values = [] {
        std::mt19937 random(3);
        std::vector<int32_t> made(kSortedValues);
        for (int32_t &value : made)
            value = static_cast<int32_t>(random() % (kSortedValues * 4));
        return made;
    }();
    return values;
}

void arrayd_append_nox(benchmark::State &state)
{
    for (auto _ : state) {
        // The array is set up and torn down inside the timed loop, matching the vector that the
        // std side creates and destroys in each round.
        nox_arrayd array;
        nox_arrayd_init(&array);
        for (int32_t i = 0; i < kAppends; ++i)
            nox_arrayd_append(&array, i);
        // Reading the last element keeps the appends from being optimized away.
        benchmark::DoNotOptimize(nox_arrayd_get_last(&array));
        nox_arrayd_term(&array);
    }
}

void arrayd_append_std(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<int32_t> array;
        for (int32_t i = 0; i < kAppends; ++i)
            array.push_back(i);
        benchmark::DoNotOptimize(array.back());
    }
}

void arrayd_sorted_nox(benchmark::State &state)
{
    const std::vector<int32_t> &values = random_values();
    for (auto _ : state) {
        nox_arrayd array;
        nox_arrayd_init(&array);
        for (int32_t value : values)
            nox_arrayd_insert(&array, value);
        benchmark::DoNotOptimize(array.count);
        nox_arrayd_term(&array);
    }
}

void arrayd_sorted_std(benchmark::State &state)
{
    const std::vector<int32_t> &values = random_values();
    for (auto _ : state) {
        std::vector<int32_t> array;
        for (int32_t value : values) {
            // lower_bound finds the sorted position, and inserting only when the value is not
            // already there keeps the vector sorted and free of duplicates.
            auto at = std::lower_bound(array.begin(), array.end(), value);
            if (at == array.end() || *at != value)
                array.insert(at, value);
        }
        benchmark::DoNotOptimize(array.size());
    }
}

// Built once, ahead of the timed loops; every text differs, so the appended strings are not all
// alike.
const std::vector<std::string> &texts()
{
    static const std::vector<std::string> made = [] {
        std::vector<std::string> list;
        for (int i = 0; i < kTexts; ++i)
            list.push_back("https://example.test/article/" + std::to_string(i * 7919));
        return list;
    }();
    return made;
}

void array_append_nox(benchmark::State &state)
{
    const std::vector<std::string> &list = texts();
    for (auto _ : state) {
        nox_array array;
        nox_array_init(&array);
        for (const std::string &text : list)
            nox_array_append(&array, text.data(), static_cast<int32_t>(text.size()));
        benchmark::DoNotOptimize(nox_array_get_last(&array));
        nox_array_term(&array);
    }
}

void array_append_std(benchmark::State &state)
{
    const std::vector<std::string> &list = texts();
    for (auto _ : state) {
        std::vector<std::string> array;
        for (const std::string &text : list)
            array.emplace_back(text);
        benchmark::DoNotOptimize(array.back().data());
    }
}

} // namespace

// Each nox run and its std run share one name prefix, "<pair>/<side>", so results can be paired;
// times are in microseconds.
BENCHMARK(arrayd_append_nox)->Name("arrayd_append_1e5/nox")->Unit(benchmark::kMicrosecond);
BENCHMARK(arrayd_append_std)->Name("arrayd_append_1e5/std_vector")->Unit(benchmark::kMicrosecond);
BENCHMARK(arrayd_sorted_nox)->Name("arrayd_insert_sorted_1e4/nox")->Unit(benchmark::kMicrosecond);
BENCHMARK(arrayd_sorted_std)
    ->Name("arrayd_insert_sorted_1e4/std_vector")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(array_append_nox)->Name("array_append_texts_1e4/nox")->Unit(benchmark::kMicrosecond);
BENCHMARK(array_append_std)
    ->Name("array_append_texts_1e4/std_vector")
    ->Unit(benchmark::kMicrosecond);
