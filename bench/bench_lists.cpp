// nox_lists against std::list: filling and draining a list, and a queue that
// keeps a steady length while elements pass through it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>

#include "nox_32.h"

namespace {

constexpr int kElements = 100000;
constexpr int kQueueLength = 1000;

void lists_fill_drain_nox(benchmark::State &state)
{
    nox_lists lists;
    // The list is set up once. Each pass drains it to empty, so the next pass starts from the same
    // state.
    nox_lists_init(&lists, 1, 0);
    for (auto _ : state) {
        for (int i = 0; i < kElements; ++i)
            nox_lists_add_tail(&lists, static_cast<uintptr_t>(i));
        uintptr_t sum = 0;
        // Draining reads the count field until it reaches 0, summing the removed values so the
        // work stays observable.
        while (lists.count > 0)
            sum += nox_lists_remove_head(&lists);
        benchmark::DoNotOptimize(sum);
    }
    nox_lists_term(&lists);
}

void lists_fill_drain_std(benchmark::State &state)
{
    for (auto _ : state) {
        // Built and destroyed inside the loop, so the std side also times its teardown, which
        // holds no nodes after draining.
        std::list<uintptr_t> list;
        for (int i = 0; i < kElements; ++i)
            list.push_back(static_cast<uintptr_t>(i));
        uintptr_t sum = 0;
        while (!list.empty()) {
            sum += list.front();
            list.pop_front();
        }
        benchmark::DoNotOptimize(sum);
    }
}

// 1000 elements are queued before timing. Each step removes the head and appends it plus one, so
// the length stays at 1000 while 100000 elements pass per iteration.
void lists_queue_nox(benchmark::State &state)
{
    nox_lists lists;
    nox_lists_init(&lists, 1, 0);
    for (int i = 0; i < kQueueLength; ++i)
        nox_lists_add_tail(&lists, static_cast<uintptr_t>(i));
    for (auto _ : state) {
        for (int i = 0; i < kElements; ++i)
            nox_lists_add_tail(&lists, nox_lists_remove_head(&lists) + 1);
    }
    // Reading the head after the loop keeps the queue's work from being optimised away.
    benchmark::DoNotOptimize(nox_lists_get_head(&lists));
    nox_lists_term(&lists);
}

void lists_queue_std(benchmark::State &state)
{
    std::list<uintptr_t> list;
    for (int i = 0; i < kQueueLength; ++i)
        list.push_back(static_cast<uintptr_t>(i));
    for (auto _ : state) {
        for (int i = 0; i < kElements; ++i) {
            uintptr_t element = list.front();
            list.pop_front();
            list.push_back(element + 1);
        }
    }
    benchmark::DoNotOptimize(list.front());
}

} // namespace

BENCHMARK(lists_fill_drain_nox)->Name("lists_add_remove_1e5/nox");
BENCHMARK(lists_fill_drain_std)->Name("lists_add_remove_1e5/std_list");
BENCHMARK(lists_queue_nox)->Name("lists_queue_1e5/nox");
BENCHMARK(lists_queue_std)->Name("lists_queue_1e5/std_list");
