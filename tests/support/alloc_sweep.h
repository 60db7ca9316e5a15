// Allocation-failure sweeps: an operation is run again and again with the
// toolkit heap allowed 0, 1, 2, ... further allocations, until one run gets
// every allocation it asks for. Each run starts from a freshly prepared state
// and is checked with the heap unlimited again.
//
//     int64_t needed = alloc_sweep::Sweep(
//         [&] { reset_record(); },             // heap unlimited
//         [&] { result = operation(); },       // heap limited
//         [&](bool exhausted) { check(); });   // heap unlimited
//     EXPECT_GT(needed, 0); // the operation did allocate, so failures were seen
#ifndef CORVANA_TESTS_SUPPORT_ALLOC_SWEEP_H
#define CORVANA_TESTS_SUPPORT_ALLOC_SWEEP_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nox_memory.h"

namespace alloc_sweep {

// Limits the toolkit heap for its lifetime; the switch is reset even when an
// assertion leaves the scope early.
class HeapLimit {
  public:
    explicit HeapLimit(int64_t allowed) { nox_heap_fail_after(allowed); }
    ~HeapLimit() { nox_heap_fail_after(-1); }
    HeapLimit(const HeapLimit &) = delete;
    HeapLimit &operator=(const HeapLimit &) = delete;
};

// True while the limited heap would still hand out a block, that is when no
// allocation has been refused so far.
inline bool AllowanceLeft()
{
    void *probe = nox_malloc(1);
    nox_free(probe);
    return probe != nullptr;
}

// Runs prepare() (heap unlimited), act() (heap limited to `allowed` further
// allocations) and check(exhausted) (heap unlimited) for allowed = 0, 1, 2,
// ... up to bound. `exhausted` is false only when act() provably got every
// allocation it asked for: then its result must equal the unlimited one.
// When exhausted is true the operation may have failed, or used up the
// allowance exactly and succeeded. Returns the first allowance at which
// nothing was refused, -1 when bound was passed first, -2 when a check
// failed (the sweep stops at the first failing allowance).
template <class Prepare, class Act, class Check>
int64_t Sweep(Prepare prepare, Act act, Check check, int64_t bound = 2000)
{
    for (int64_t allowed = 0; allowed <= bound; ++allowed) {
        SCOPED_TRACE(::testing::Message() << "allocations allowed: " << allowed);
        prepare();
        bool exhausted;
        {
            HeapLimit limit(allowed);
            act();
            exhausted = !AllowanceLeft();
        }
        check(exhausted);
        if (::testing::Test::HasFailure())
            return -2;
        if (!exhausted)
            return allowed;
    }
    ADD_FAILURE() << "the operation still ran out of memory with " << bound
                  << " allocations allowed";
    return -1;
}

// A value that only has to be non-zero: a block from an element pool, whose
// address a model cannot know beforehand.
constexpr uintptr_t kAnyBlock = UINTPTR_MAX;

// Model comparison where an expected kAnyBlock matches any non-zero value.
inline bool Same(uintptr_t got, uintptr_t want)
{
    return want == kAnyBlock ? got != 0 : got == want;
}
inline bool Same(const std::string &got, const std::string &want)
{
    return got == want;
}
template <class T> bool Same(const std::vector<T> &got, const std::vector<T> &want)
{
    return got.size() == want.size() &&
           std::equal(got.begin(), got.end(), want.begin(),
                      [](const T &a, const T &b) { return Same(a, b); });
}
template <class K, class V> bool Same(const std::map<K, V> &got, const std::map<K, V> &want)
{
    return got.size() == want.size() &&
           std::equal(got.begin(), got.end(), want.begin(), [](const auto &a, const auto &b) {
               return a.first == b.first && Same(a.second, b.second);
           });
}

// One operation of a container sweep. build fills a fresh record and its
// model (heap unlimited); act runs the operation (heap limited); outcomes
// lists every model the record may then hold: the documented failure states
// first, the full result last.
template <class Record, class Model> struct ModelCase {
    const char *name;
    std::function<void(Record &, Model &)> build;
    std::function<void(Record &)> act;
    std::function<std::vector<Model>(const Model &)> outcomes;
};

// Outcomes of an operation that either happens whole or not at all: the
// model before it, or the model change makes of it.
template <class Model>
std::function<std::vector<Model>(const Model &)> OneStep(std::function<void(Model &)> change)
{
    return [change](const Model &before) {
        Model after = before;
        change(after);
        return std::vector<Model>{before, after};
    };
}

// Sweeps one case over a container family F, which provides Record, Model,
// Init, Term, Read (the record as a model, checking its links on the way)
// and Probe (one more insertion with the heap unlimited, mirrored in the
// model). After every run the record must hold one of the outcomes (the
// full one when nothing was refused), must take the probe insertion, and is
// then terminated: a leak shows up in LeakSanitizer.
template <class F> void RunModelSweep(const ModelCase<typename F::Record, typename F::Model> &c)
{
    SCOPED_TRACE(c.name);
    typename F::Record record;
    typename F::Model model;
    std::vector<typename F::Model> outcomes;
    int64_t needed = Sweep(
        [&] {
            F::Init(record);
            model = typename F::Model();
            c.build(record, model);
            outcomes = c.outcomes(model);
        },
        [&] { c.act(record); },
        [&](bool exhausted) {
            typename F::Model got = F::Read(record);
            if (!exhausted) {
                EXPECT_TRUE(Same(got, outcomes.back()))
                    << "got " << ::testing::PrintToString(got) << "\nwant "
                    << ::testing::PrintToString(outcomes.back());
            } else {
                bool known = std::any_of(outcomes.begin(), outcomes.end(),
                                         [&](const auto &outcome) { return Same(got, outcome); });
                EXPECT_TRUE(known)
                    << "state after a refused allocation: " << ::testing::PrintToString(got);
            }
            F::Probe(record, got);
            EXPECT_TRUE(Same(F::Read(record), got)) << "the record no longer takes insertions";
            F::Term(record);
        });
    if (needed >= 0) {
        EXPECT_GT(needed, 0) << "the operation never asked the heap, so no failure was seen";
    }
}

} // namespace alloc_sweep

#endif
