// Thread records, the message loop, the slot table and the re-entrant mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "nox_memory.h"
#include "nox_mutex.h"
#include "nox_thread.h"
#include "nox_timer.h"

namespace {

using Clock = std::chrono::steady_clock;

void request_stop(nox_thread *thread)
{
    __atomic_store_n(&thread->stop, 1, __ATOMIC_RELEASE);
}

// Waits (bounded) until the predicate holds; true when it did.
template <typename Predicate> bool eventually(Predicate predicate)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<int32_t> queued_codes(const nox_thread *thread)
{
    std::vector<int32_t> codes;
    const nox_thread_node *oldest = thread->queue;
    if (!oldest)
        return codes;
    const nox_thread_node *node = oldest;
    do {
        EXPECT_EQ(node->next->previous, node);
        codes.push_back(node->message->code);
        node = node->next;
    } while (node != oldest);
    return codes;
}

// What the message handler saw; read only after the loop was joined.
struct Delivery {
    std::vector<std::pair<int32_t, uintptr_t>> messages;
    int32_t stop_on_code = 0; // the handler sets the stop flag on this code
    bool stop_requested = false;
};

void NOX_CDECL record_message(nox_thread *thread, int32_t code, uintptr_t parameter)
{
    Delivery *delivery = reinterpret_cast<Delivery *>(thread->argument);
    delivery->messages.emplace_back(code, parameter);
    if (delivery->stop_requested && code == delivery->stop_on_code)
        request_stop(thread);
}

class ThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { nox_thread_init(&thread_); }
    void TearDown() override
    {
        nox_heap_fail_after(-1);
        nox_thread_term(&thread_);
    }
    // Queues the codes (parameter = code * 10) before the loop starts, runs
    // the loop and waits for it to end by itself.
    void run_loop_over(const std::vector<int32_t> &codes)
    {
        thread_.argument = reinterpret_cast<uintptr_t>(&delivery_);
        for (int32_t code : codes)
            nox_thread_post_message(&thread_, code, static_cast<uintptr_t>(code * 10));
        ASSERT_NE(nox_thread_create_message(&thread_, record_message), nullptr);
        nox_thread_join(&thread_);
    }
    nox_thread thread_;
    Delivery delivery_;
};

struct LoopCase {
    std::vector<int32_t> posted;
    int32_t stop_on_code; // 0: the handler never sets the stop flag
    std::vector<int32_t> delivered;
    std::vector<int32_t> left_queued;
};

class MessageLoopTest : public ThreadTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(MessageLoopTest, DeliversInOrderUntilQuitOrStop)
{
    const LoopCase &c = GetParam();
    delivery_.stop_on_code = c.stop_on_code;
    delivery_.stop_requested = c.stop_on_code != 0;
    run_loop_over(c.posted);
    std::vector<int32_t> delivered;
    for (const auto &message : delivery_.messages) {
        delivered.push_back(message.first);
        EXPECT_EQ(message.second, static_cast<uintptr_t>(message.first * 10));
    }
    EXPECT_EQ(delivered, c.delivered);
    // What a stopped loop leaves queued is freed by term (the leak check sees it).
    EXPECT_EQ(queued_codes(&thread_), c.left_queued);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageLoopTest,
                         ::testing::Values(
                             // The quit message is delivered, what follows it is dropped.
                             LoopCase{{1, 2, -1, 3}, 0, {1, 2, -1}, {}},
                             LoopCase{{-5, 0, 7}, 0, {-5}, {}},
                             // A stop request ends the loop and keeps the rest queued.
                             LoopCase{{1, 2, 3}, 1, {1}, {2, 3}},
                             // Stop set while handling the quit message: the rest stays queued too.
                             LoopCase{{1, -1, 3}, -1, {1, -1}, {3}}));

TEST_F(ThreadTest, MessagesPostedWhileTheLoopRunsArriveInOrder)
{
    thread_.argument = reinterpret_cast<uintptr_t>(&delivery_);
    ASSERT_NE(nox_thread_create_message(&thread_, record_message), nullptr);
    std::vector<int32_t> expected;
    for (int32_t code = 0; code < 500; ++code) {
        nox_thread_post_message(&thread_, code, static_cast<uintptr_t>(code * 10));
        expected.push_back(code);
    }
    nox_thread_post_message(&thread_, -1, static_cast<uintptr_t>(-10));
    expected.push_back(-1);
    nox_thread_join(&thread_);
    std::vector<int32_t> delivered;
    for (const auto &message : delivery_.messages)
        delivered.push_back(message.first);
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(thread_.queue, nullptr);
}

TEST_F(ThreadTest, IdleLoopEndsOnStopAndLaterMessagesAreDropped)
{
    thread_.argument = reinterpret_cast<uintptr_t>(&delivery_);
    ASSERT_NE(nox_thread_create_message(&thread_, record_message), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // let it idle
    request_stop(&thread_);
    nox_thread_join(&thread_);
    nox_thread_post_message(&thread_, 1, 1); // stop is set: dropped
    EXPECT_EQ(thread_.queue, nullptr);
    nox_thread_close(&thread_);
    EXPECT_EQ(thread_.handle, nullptr);
    EXPECT_EQ(nox_thread_is_stopped(&thread_), 1);
    nox_thread_post_message(&thread_, 2, 2); // after close: dropped
    EXPECT_EQ(thread_.queue, nullptr);
    EXPECT_TRUE(delivery_.messages.empty());
}

// A routine of the caller's own: polls the stop flag through its record.
struct PollState {
    std::atomic<int> rounds{0};
    std::atomic<bool> ended{false};
    std::atomic<void *> parameter{nullptr};
    std::atomic<uintptr_t> argument{0};
};

uint32_t NOX_API poll_until_stopped(void *parameter)
{
    nox_thread *thread = static_cast<nox_thread *>(parameter);
    PollState *state = reinterpret_cast<PollState *>(thread->argument);
    state->parameter = parameter;
    state->argument = thread->argument;
    while (!nox_thread_is_stopped(thread)) {
        ++state->rounds;
        nox_timer_sleep(1);
    }
    state->ended = true;
    return 0;
}

TEST_F(ThreadTest, StopJoinCloseLifecycle)
{
    PollState state;
    const uintptr_t argument = reinterpret_cast<uintptr_t>(&state);
    nox_thread_handle *handle = nox_thread_create(&thread_, poll_until_stopped, argument);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(thread_.handle, handle);
    EXPECT_EQ(thread_.argument, argument);
    ASSERT_TRUE(eventually([&] { return state.rounds > 0; }));

    request_stop(&thread_);
    nox_thread_join(&thread_);
    EXPECT_TRUE(state.ended);
    EXPECT_EQ(state.parameter, &thread_);
    EXPECT_EQ(state.argument, argument);
    EXPECT_EQ(thread_.handle, handle); // join keeps the handle
    nox_thread_join(&thread_);         // a second join returns at once

    nox_thread_close(&thread_);
    EXPECT_EQ(thread_.handle, nullptr);
    EXPECT_EQ(thread_.stop, 1);
    nox_thread_join(&thread_); // no handle: nothing
}

// Ends on its own without touching the record, so the record may go away
// while the (detached) thread finishes.
uint32_t NOX_API count_and_end(void *parameter)
{
    nox_thread *thread = static_cast<nox_thread *>(parameter);
    std::atomic<int> *counter = reinterpret_cast<std::atomic<int> *>(thread->argument);
    ++*counter;
    return 0;
}

TEST(ThreadLifecycle, CloseOrTermWithoutJoinDetachesAndFreesTheHandle)
{
    // Close right after create, often before the new thread has even run:
    // the handle must not leak nor be read after it was freed.
    std::atomic<int> started{0};
    const int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        nox_thread thread;
        nox_thread_init(&thread);
        ASSERT_NE(nox_thread_create(&thread, count_and_end, reinterpret_cast<uintptr_t>(&started)),
                  nullptr);
        if (i % 2)
            nox_thread_close(&thread);
        nox_thread_term(&thread);
        EXPECT_EQ(thread.handle, nullptr);
        EXPECT_EQ(thread.stop, 1);
        // The routine reads the record: keep it alive until it has.
        ASSERT_TRUE(eventually([&] { return started == i + 1; }));
    }
}

TEST(ThreadLifecycle, CreateJoinTermAndCreateAgain)
{
    std::atomic<int> started{0};
    nox_thread thread;
    nox_thread_init(&thread);
    const uintptr_t argument = reinterpret_cast<uintptr_t>(&started);
    ASSERT_NE(nox_thread_create(&thread, count_and_end, argument), nullptr);
    nox_thread_join(&thread);
    // Starting again on the same record releases the first handle.
    ASSERT_NE(nox_thread_create(&thread, count_and_end, argument), nullptr);
    nox_thread_join(&thread);
    EXPECT_EQ(started, 2);
    nox_thread_term(&thread);
    EXPECT_EQ(thread.handle, nullptr);
}

TEST_F(ThreadTest, OutOfMemory)
{
    // No memory for the handle: nothing starts, the record stays usable.
    std::atomic<int> started{0};
    const uintptr_t argument = reinterpret_cast<uintptr_t>(&started);
    nox_heap_fail_after(0);
    EXPECT_EQ(nox_thread_create(&thread_, count_and_end, argument), nullptr);
    EXPECT_EQ(thread_.handle, nullptr);
    EXPECT_EQ(thread_.argument, argument);
    EXPECT_EQ(thread_.stop, 0);
    // No memory for the node or for the message: the message is dropped.
    for (int64_t allowed : {0, 1}) {
        nox_heap_fail_after(allowed);
        nox_thread_post_message(&thread_, 1, 1);
        EXPECT_EQ(thread_.queue, nullptr) << allowed;
    }
    nox_heap_fail_after(-1);
    ASSERT_NE(nox_thread_create(&thread_, count_and_end, argument), nullptr);
    nox_thread_join(&thread_);
    EXPECT_EQ(started, 1);
}

TEST(ThreadNeutral, NullRecordsAndCallbacksAreIgnored)
{
    EXPECT_EQ(nox_thread_create(nullptr, count_and_end, 1), nullptr);
    EXPECT_EQ(nox_thread_create_message(nullptr, record_message), nullptr);
    EXPECT_EQ(nox_thread_is_stopped(nullptr), 1);
    nox_thread_init(nullptr);
    nox_thread_join(nullptr);
    nox_thread_close(nullptr);
    nox_thread_post_message(nullptr, 1, 1);
    nox_thread_term(nullptr);

    nox_thread thread;
    nox_thread_init(&thread);
    EXPECT_EQ(nox_thread_create(&thread, nullptr, 5), nullptr);
    EXPECT_EQ(nox_thread_create_message(&thread, nullptr), nullptr);
    EXPECT_EQ(thread.handle, nullptr);
    nox_thread_close(&thread); // no handle: the stop flag stays clear
    EXPECT_EQ(thread.stop, 0);
    nox_thread_term(&thread);

    nox_threads_init(nullptr);
    nox_threads_expand(nullptr, 4);
    EXPECT_EQ(nox_threads_new(nullptr), nullptr);
    EXPECT_EQ(nox_threads_is_use(nullptr, nullptr), 1);
    nox_threads_free(nullptr, nullptr);
    nox_threads_term(nullptr);
}

class ThreadTableTest : public ::testing::Test {
  protected:
    void SetUp() override { nox_threads_init(&table_); }
    void TearDown() override
    {
        nox_heap_fail_after(-1);
        nox_threads_term(&table_);
        EXPECT_EQ(table_.slots, nullptr);
        EXPECT_EQ(table_.count, 0);
    }
    nox_threads table_;
};

TEST_F(ThreadTableTest, HandsOutFreeSlotsInOrder)
{
    EXPECT_EQ(nox_threads_new(&table_), nullptr); // no slots yet
    EXPECT_EQ(nox_threads_is_use(&table_, nullptr), 1);
    nox_threads_expand(&table_, 4);
    ASSERT_EQ(table_.count, 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(nox_threads_is_use(&table_, &table_.slots[i]), 0);
        EXPECT_EQ(nox_threads_new(&table_), &table_.slots[i]);
        EXPECT_EQ(nox_threads_is_use(&table_, &table_.slots[i]), 1);
    }
    EXPECT_EQ(nox_threads_new(&table_), nullptr);
    nox_threads_free(&table_, &table_.slots[1]);
    EXPECT_EQ(nox_threads_is_use(&table_, &table_.slots[1]), 0);
    EXPECT_EQ(nox_threads_new(&table_), &table_.slots[1]);
    EXPECT_EQ(nox_threads_new(&table_), nullptr);
    nox_threads_free(&table_, nullptr); // nothing
}

TEST_F(ThreadTableTest, SlotsOfAnotherRecordAreNotTouched)
{
    nox_threads_expand(&table_, 2);
    nox_thread outside;
    nox_thread_init(&outside);
    outside.in_use = 0;
    EXPECT_EQ(nox_threads_is_use(&table_, &outside), 1);
    outside.in_use = 1;
    nox_threads_free(&table_, &outside);
    EXPECT_EQ(outside.in_use, 1);
    // Not on a slot boundary inside the array.
    const nox_thread *skewed = reinterpret_cast<const nox_thread *>(
        reinterpret_cast<const char *>(&table_.slots[0]) + sizeof(void *));
    EXPECT_EQ(nox_threads_is_use(&table_, skewed), 1);
    nox_thread_term(&outside);
}

TEST_F(ThreadTableTest, ExpandKeepsOldSlotsWithWorkingLocks)
{
    nox_threads_expand(&table_, 2);
    nox_thread *first = nox_threads_new(&table_);
    ASSERT_NE(first, nullptr);
    first->argument = 77;
    nox_thread_post_message(first, 5, 50); // queued, no loop: freed by term

    nox_thread *before = table_.slots;
    nox_threads_expand(&table_, 2); // not larger: nothing
    nox_threads_expand(&table_, 1);
    EXPECT_EQ(table_.slots, before);
    EXPECT_EQ(table_.count, 2);

    nox_heap_fail_after(0);
    nox_threads_expand(&table_, 8); // no memory: the old table stays
    nox_heap_fail_after(-1);
    EXPECT_EQ(table_.slots, before);
    EXPECT_EQ(table_.count, 2);

    nox_threads_expand(&table_, 5);
    ASSERT_EQ(table_.count, 5);
    nox_thread *moved = &table_.slots[0];
    EXPECT_EQ(moved->in_use, 1);
    EXPECT_EQ(moved->argument, 77u);
    EXPECT_EQ(queued_codes(moved), std::vector<int32_t>{5});
    for (int32_t i = 1; i < 5; ++i) {
        EXPECT_EQ(table_.slots[i].in_use, 0);
        EXPECT_EQ(table_.slots[i].queue, nullptr);
    }
    EXPECT_EQ(nox_threads_new(&table_), &table_.slots[1]);
    // The moved slot's queue still works under its new lock.
    nox_thread_post_message(moved, 6, 60);
    EXPECT_EQ(queued_codes(moved), (std::vector<int32_t>{5, 6}));
}

TEST_F(ThreadTableTest, TermReleasesSlotThreads)
{
    nox_threads_expand(&table_, 3);
    std::atomic<int> started{0};
    nox_thread *joined = nox_threads_new(&table_);
    nox_thread *running = nox_threads_new(&table_);
    ASSERT_NE(nox_thread_create(joined, count_and_end, reinterpret_cast<uintptr_t>(&started)),
              nullptr);
    nox_thread_join(joined);
    PollState state;
    ASSERT_NE(nox_thread_create(running, poll_until_stopped, reinterpret_cast<uintptr_t>(&state)),
              nullptr);
    ASSERT_TRUE(eventually([&] { return state.rounds > 0; }));
    request_stop(running);
    ASSERT_TRUE(eventually([&] { return state.ended.load(); }));
    // Term does not wait: the handles are released (the ended thread detached).
}

TEST(Mutex, IsReentrantForItsOwnerOnly)
{
    nox_mutex mutex;
    nox_mutex_init(&mutex);
    auto try_elsewhere = [&] {
        int32_t taken = 0;
        std::thread other([&] {
            taken = nox_mutex_trylock(&mutex);
            if (taken)
                nox_mutex_unlock(&mutex);
        });
        other.join();
        return taken;
    };
    nox_mutex_lock(&mutex);
    EXPECT_NE(nox_mutex_trylock(&mutex), 0); // the owner may enter again
    EXPECT_EQ(try_elsewhere(), 0);
    nox_mutex_unlock(&mutex);
    EXPECT_EQ(try_elsewhere(), 0); // still held once
    nox_mutex_unlock(&mutex);
    EXPECT_NE(try_elsewhere(), 0);
    nox_mutex_term(&mutex);
}

} // namespace
