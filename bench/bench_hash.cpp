// Hash tables against std::unordered_map: build a table of N keys, look every
// key up once, tear the table down. Text keys for nox_hash, 32-bit keys for
// nox_hashd.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "nox_hash.h"
#include "nox_hashd.h"

namespace {

// Distinct names of 8 to 24 characters from letters, digits and a few
// punctuation marks, the shape of host names and session names.
const std::vector<std::string> &random_names(size_t count)
{
    // Key sets are cached per count in a static map and built once. Every benchmark and run that
    // uses the same count shares them; an empty vector means not yet made.
    static std::unordered_map<size_t, std::vector<std::string>> made;
    std::vector<std::string> &names = made[count];
    if (names.empty()) {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz"
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:";
        // Seed 7 makes the same names on every run.
        std::mt19937 random(7);
        std::unordered_set<std::string> unique;
        while (unique.size() < count) {
            // The length is 8 plus 0 to 16, so 8 to 24 characters.
            std::string name(8 + random() % 17, 'a');
            for (char &c : name)
                c = alphabet[random() % (sizeof alphabet - 1)];
            // The set drops duplicates, so the loop runs until it holds count distinct names.
            unique.insert(name);
        }
        // The set's iteration order follows its buckets; shuffling with the seeded generator gives
        // a fixed order that is not that one.
        names.assign(unique.begin(), unique.end());
        std::shuffle(names.begin(), names.end(), random);
    }
    return names;
}

// Numbered names ("item-0" to "item-N"), the other common shape of keys.
const std::vector<std::string> &numbered_names(size_t count)
{
    static std::unordered_map<size_t, std::vector<std::string>> made;
    std::vector<std::string> &names = made[count];
    // i < count yields "item-0" through "item-(count-1)", in ascending order.
    if (names.empty())
        for (size_t i = 0; i < count; ++i)
            names.push_back("item-" + std::to_string(i));
    return names;
}

const std::vector<uint32_t> &random_ids(size_t count)
{
    static std::unordered_map<size_t, std::vector<uint32_t>> made;
    std::vector<uint32_t> &ids = made[count];
    if (ids.empty()) {
        std::mt19937 random(11);
        std::unordered_set<uint32_t> unique;
        while (unique.size() < count) {
            uint32_t id = static_cast<uint32_t>(random());
            // Zero is skipped, and only ids the set newly accepts are kept, so the ids are
            // distinct and nonzero, in the order they were generated.
            if (id && unique.insert(id).second)
                ids.push_back(id);
        }
    }
    return ids;
}

using TextKeys = const std::vector<std::string> &(*)(size_t);
using IdKeys = const std::vector<uint32_t> &(*)(size_t);

// Keys are made (once per count) before the timed loop.
void text_nox(benchmark::State &state, TextKeys keys, size_t count)
{
    const std::vector<std::string> &names = keys(count);
    for (auto _ : state) {
        nox_hash hash;
        nox_hash_init(&hash, 1, 0);
        // Values start at 1, so the lookup sum is count(count+1)/2; for 100000 keys that is
        // 5000050000.
        uintptr_t value = 1;
        for (const std::string &name : names)
            nox_hash_insert(&hash, name.data(), static_cast<int32_t>(name.size()), value++);
        uintptr_t sum = 0;
        for (const std::string &name : names)
            sum += nox_hash_get(&hash, name.data(), static_cast<int32_t>(name.size()));
        benchmark::DoNotOptimize(sum);
        // Teardown happens inside the timed loop, as the std map's destruction does at the end of
        // each pass.
        nox_hash_term(&hash);
    }
}

void text_std(benchmark::State &state, TextKeys keys, size_t count)
{
    const std::vector<std::string> &names = keys(count);
    for (auto _ : state) {
        std::unordered_map<std::string, uintptr_t> map;
        uintptr_t value = 1;
        for (const std::string &name : names)
            map.emplace(name, value++);
        uintptr_t sum = 0;
        for (const std::string &name : names)
            sum += map.find(name)->second;
        benchmark::DoNotOptimize(sum);
    }
}

void ids_nox(benchmark::State &state, IdKeys keys, size_t count)
{
    const std::vector<uint32_t> &ids = keys(count);
    for (auto _ : state) {
        nox_hashd table;
        nox_hashd_init(&table, 1, 0);
        uintptr_t value = 1;
        for (uint32_t id : ids)
            nox_hashd_insert(&table, id, value++);
        uintptr_t sum = 0;
        for (uint32_t id : ids)
            sum += nox_hashd_get(&table, id);
        benchmark::DoNotOptimize(sum);
        nox_hashd_term(&table);
    }
}

void ids_std(benchmark::State &state, IdKeys keys, size_t count)
{
    const std::vector<uint32_t> &ids = keys(count);
    for (auto _ : state) {
        std::unordered_map<uint32_t, uintptr_t> map;
        uintptr_t value = 1;
        for (uint32_t id : ids)
            map.emplace(id, value++);
        uintptr_t sum = 0;
        // Every id was inserted above, so find always succeeds.
        for (uint32_t id : ids)
            sum += map.find(id)->second;
        benchmark::DoNotOptimize(sum);
    }
}

// Registers pair/nox and pair/std_unordered_map. RegisterBenchmark forwards keys and count to run,
// and both results are reported in milliseconds. nox and peer must share the deduced type Run.
template <class Keys, class Run>
void register_pair(const std::string &pair, Keys keys, size_t count, Run nox, Run peer)
{
    for (auto [side, run] : {std::pair<const char *, Run>{"nox", nox}, {"std_unordered_map", peer}})
        benchmark::RegisterBenchmark((pair + "/" + side).c_str(), run, keys, count)
            ->Unit(benchmark::kMillisecond);
}

// The lambda runs during static initialisation, before the benchmark main, so every pair is
// registered in time; the int itself is unused.
const int registered = [] {
    register_pair("hash_set_get_1e5", random_names, 100000, text_nox, text_std);
    register_pair("hash_set_get_1e6", random_names, 1000000, text_nox, text_std);
    register_pair("hash_set_get_numbered_1e5", numbered_names, 100000, text_nox, text_std);
    // The hashd pairs take 32-bit ids instead of text keys.
    register_pair("hashd_set_get_1e5", random_ids, 100000, ids_nox, ids_std);
    register_pair("hashd_set_get_1e6", random_ids, 1000000, ids_nox, ids_std);
    return 0;
}();

} // namespace
