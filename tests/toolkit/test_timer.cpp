// The interval timer: slot identifiers, firing order and step rounding,
// kill, re-entrant calls from the callback and a prompt term. Timings are
// checked only where sleeps make them certain (a step never ends early);
// everything else is bounded generously.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "nox_timer.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// What the callback saw. Every slot's parameter is the address of the one
// Recorder of the test.
struct Recorder {
    nox_timer *timer = nullptr;
    std::mutex lock;
    std::vector<int32_t> fired;
    std::atomic<int> counts[NOX_TIMER_SLOTS + 1] = {};
    // Slot 1 of the re-entrant test hands over to slot 2 from the callback.
    bool hand_over = false;

    int count(int32_t identifier) { return counts[identifier].load(); }
    std::vector<int32_t> sequence()
    {
        std::lock_guard<std::mutex> guard(lock);
        return fired;
    }
};

void NOX_CDECL record_fire(int32_t identifier, uintptr_t parameter)
{
    Recorder *recorder = reinterpret_cast<Recorder *>(parameter);
    {
        std::lock_guard<std::mutex> guard(recorder->lock);
        recorder->fired.push_back(identifier);
    }
    ++recorder->counts[identifier];
    if (recorder->hand_over && identifier == 1) {
        nox_timer_kill(recorder->timer, 1);
        nox_timer_set(recorder->timer, 2, 100, parameter);
    }
}

// Waits (bounded) until the predicate holds; true when it did.
template <typename Predicate> bool eventually(Predicate predicate)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(nox_timer_init(&timer_), nullptr);
        timer_.callback = record_fire;
        recorder_.timer = &timer_;
    }
    void TearDown() override { nox_timer_term(&timer_); }
    void set(int32_t identifier, uint32_t interval)
    {
        nox_timer_set(&timer_, identifier, interval, parameter());
    }
    uintptr_t parameter() { return reinterpret_cast<uintptr_t>(&recorder_); }
    nox_timer_slot slot(int32_t identifier)
    {
        nox_mutex_lock(&timer_.lock);
        nox_timer_slot copy = timer_.slots[identifier - 1];
        nox_mutex_unlock(&timer_.lock);
        return copy;
    }
    nox_timer timer_;
    Recorder recorder_;
};

TEST_F(TimerTest, OnlyIdentifiersOneToEightAreUsed)
{
    for (int32_t identifier : {0, 9, -1, 1000}) {
        nox_timer_set(&timer_, identifier, 100, 5);
        nox_timer_kill(&timer_, identifier);
    }
    for (int32_t identifier = 1; identifier <= NOX_TIMER_SLOTS; ++identifier)
        EXPECT_EQ(slot(identifier).interval, 0u) << identifier;

    for (int32_t identifier : {1, 8}) {
        nox_timer_set(&timer_, identifier, 60000, 5);
        nox_timer_slot armed = slot(identifier);
        EXPECT_EQ(armed.interval, 60000u);
        EXPECT_LE(armed.remaining, 60000u);
        EXPECT_EQ(armed.parameter, 5u);
        nox_timer_kill(&timer_, identifier);
        nox_timer_slot killed = slot(identifier);
        EXPECT_EQ(killed.interval, 0u);
        EXPECT_EQ(killed.remaining, 0u);
        EXPECT_EQ(killed.parameter, 0u);
    }
}

TEST_F(TimerTest, TwoSlotsFireInStepOrder)
{
    // 300 and 500 ms set together fire at 300 (1), 500 (2), 600 (1),
    // 900 (1), 1000 (2), 1200 (1), 1500 (1, 2), ... whatever the delays.
    const std::vector<int32_t> period = {1, 2, 1, 1, 2, 1, 1, 2};
    std::vector<int32_t> order;
    for (int i = 0; i < 4; ++i)
        order.insert(order.end(), period.begin(), period.end());
    const auto start = Clock::now();
    set(1, 300);
    set(2, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(1550));
    // No step ends early, so no more than 1500 ms of steps have passed.
    EXPECT_LE(recorder_.count(1), 5);
    EXPECT_LE(recorder_.count(2), 3);
    ASSERT_TRUE(eventually([&] { return recorder_.count(1) >= 3 && recorder_.count(2) >= 2; }));
    EXPECT_GE(elapsed_ms(start), 1000);
    nox_timer_kill(&timer_, 1);
    nox_timer_kill(&timer_, 2);
    std::vector<int32_t> fired = recorder_.sequence();
    ASSERT_LE(fired.size(), order.size());
    EXPECT_EQ(fired, std::vector<int32_t>(order.begin(), order.begin() + fired.size()));
}

TEST_F(TimerTest, ShortIntervalFiresOncePerStep)
{
    const auto start = Clock::now();
    set(3, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(550));
    EXPECT_LE(recorder_.count(3), 5); // 100 ms steps, not 50 ms sleeps
    ASSERT_TRUE(eventually([&] { return recorder_.count(3) >= 4; }));
    EXPECT_GE(elapsed_ms(start), 400);
}

TEST_F(TimerTest, KillStopsFiring)
{
    set(1, 50);
    ASSERT_TRUE(eventually([&] { return recorder_.count(1) >= 1; }));
    nox_timer_kill(&timer_, 1);
    const int after_kill = recorder_.count(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(recorder_.count(1), after_kill);
}

TEST_F(TimerTest, CallbackMaySetAndKillSlots)
{
    recorder_.hand_over = true;
    set(1, 100);
    ASSERT_TRUE(eventually([&] { return recorder_.count(2) >= 3; }));
    nox_timer_kill(&timer_, 2);
    EXPECT_EQ(recorder_.count(1), 1);
    EXPECT_EQ(slot(1).interval, 0u);
}

TEST_F(TimerTest, SlotSetDuringALongerSleepFiresWithoutWrapping)
{
    // Slot 2's 100 ms is below the 1000 ms the worker is sleeping when it is
    // set: on the next pass it fires at once, then keeps its own rhythm.
    set(1, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto start = Clock::now();
    set(2, 100);
    ASSERT_TRUE(eventually([&] { return recorder_.count(2) >= 3; }));
    EXPECT_GE(elapsed_ms(start), 300);
}

TEST(TimerTerm, EndsAWorkerInALongSleepPromptly)
{
    nox_timer timer;
    ASSERT_NE(nox_timer_init(&timer), nullptr);
    timer.callback = record_fire;
    Recorder recorder;
    nox_timer_set(&timer, 1, 60000, reinterpret_cast<uintptr_t>(&recorder));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const auto start = Clock::now();
    nox_timer_term(&timer);
    EXPECT_LT(elapsed_ms(start), 1500);
    EXPECT_EQ(timer.worker.handle, nullptr);
    EXPECT_EQ(recorder.count(1), 0);
}

TEST(TimerNeutral, NullTimerAndSleep)
{
    EXPECT_EQ(nox_timer_init(nullptr), nullptr);
    nox_timer_set(nullptr, 1, 100, 0);
    nox_timer_kill(nullptr, 1);
    nox_timer_term(nullptr);
    const auto start = Clock::now();
    nox_timer_sleep(120);
    EXPECT_GE(elapsed_ms(start), 120);
}

} // namespace
