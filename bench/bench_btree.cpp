// nox_btreed against std::map<int32_t, uintptr_t>: inserting 1e5 random keys,
// finding each of them, and walking all items in key order.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "nox_btree.h"

namespace {

constexpr int kKeys = 100000;

const std::vector<int32_t> &random_keys()
{
    // A fixed seed gives both sides the same 1e5 keys on every run, and zero is never among them.
    // Repeats are possible; emplace then keeps the first value, which equals any later one because
    // values derive from keys.
    static const std::vector<int32_t> keys = [] {
        std::mt19937 random(42);
        std::vector<int32_t> made;
        made.reserve(kKeys);
        while (made.size() < kKeys) {
            auto key = static_cast<int32_t>(random());
            if (key != 0)
                made.push_back(key);
        }
        return made;
    }();
    return keys;
}

void fill(nox_btreed *tree)
{
    // Each key's value is the key cast to uint32_t, so key -1 stores 4294967295. filled_map stores
    // the same values, so the find and walk sums of both sides can be compared.
    nox_btreed_init(tree, 1, 1, 0);
    for (int32_t key : random_keys())
        nox_btreed_insert(tree, key, static_cast<uint32_t>(key));
}

std::map<int32_t, uintptr_t> filled_map()
{
    std::map<int32_t, uintptr_t> map;
    for (int32_t key : random_keys())
        map.emplace(key, static_cast<uint32_t>(key));
    return map;
}

// Sum of the values in key order; leaves are reached left to right.
uintptr_t walk(const nox_btreed_node *node)
{
    uintptr_t sum = 0;
    for (int32_t i = 0; i < node->items.count; ++i) {
        uintptr_t element = node->items.table[i];
        // Above level 0 every element is a child node, which the walk descends into; at level 0
        // the elements are items, whose values are added.
        if (node->level > 0)
            sum += walk(reinterpret_cast<const nox_btreed_node *>(element));
        else
            sum += reinterpret_cast<const nox_btreed_item *>(element)->value;
    }
    return sum;
}

void insert_nox(benchmark::State &state)
{
    for (auto _ : state) {
        nox_btreed tree;
        fill(&tree);
        benchmark::DoNotOptimize(tree.count);
        // Teardown is paused out of the timing, so only building the tree is measured.
        state.PauseTiming();
        nox_btreed_term(&tree);
        state.ResumeTiming();
    }
}

void insert_map(benchmark::State &state)
{
    for (auto _ : state) {
        std::map<int32_t, uintptr_t> map = filled_map();
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        // Clearing while paused leaves an empty map, so destroying it at the end of the round adds
        // little timed work.
        map.clear();
        state.ResumeTiming();
    }
}

void find_nox(benchmark::State &state)
{
    nox_btreed tree;
    // The tree is filled once, before timing starts, so only lookups are measured; summing the
    // results keeps them from being optimized away.
    fill(&tree);
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (int32_t key : random_keys())
            sum += nox_btreed_get(&tree, key);
        benchmark::DoNotOptimize(sum);
    }
    nox_btreed_term(&tree);
}

void find_map(benchmark::State &state)
{
    std::map<int32_t, uintptr_t> map = filled_map();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (int32_t key : random_keys()) {
            auto found = map.find(key);
            sum += found == map.end() ? 0 : found->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void walk_nox(benchmark::State &state)
{
    nox_btreed tree;
    fill(&tree);
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(&tree.root));
    nox_btreed_term(&tree);
}

void walk_map(benchmark::State &state)
{
    std::map<int32_t, uintptr_t> map = filled_map();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (const auto &entry : map)
            sum += entry.second;
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

// No ->Iterations or ->MinTime: both add a suffix to the name, which would
// break the "<pair>/<side>" pairing; each run keeps to the default time.
BENCHMARK(insert_nox)->Name("btreed_insert_1e5/nox")->Unit(benchmark::kMillisecond);
BENCHMARK(insert_map)->Name("btreed_insert_1e5/std_map")->Unit(benchmark::kMillisecond);
BENCHMARK(find_nox)->Name("btreed_find_1e5/nox")->Unit(benchmark::kMillisecond);
BENCHMARK(find_map)->Name("btreed_find_1e5/std_map")->Unit(benchmark::kMillisecond);
BENCHMARK(walk_nox)->Name("btreed_walk_1e5/nox")->Unit(benchmark::kMicrosecond);
BENCHMARK(walk_map)->Name("btreed_walk_1e5/std_map")->Unit(benchmark::kMicrosecond);
