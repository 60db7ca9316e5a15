// Records the request worker's messages the way the window side receives
// them, for tests that drive the real worker thread; WorkerFixture runs that
// thread over a context in a private folder.
//
//     worker_messages::Recorder recorder;
//     assist_worker_start(context, &recorder);
//     ASSERT_TRUE(recorder.WaitFor(3, 60000));        // three messages so far
//     std::vector<worker_messages::Posted> all = recorder.Messages();
//     std::vector<worker_messages::Posted> fresh = recorder.Take(100); // and forget
//
// post runs on the worker thread and only queues; everything else is for
// the test's own thread (the window side). Every wait is bounded.
#ifndef CORVANA_TESTS_SUPPORT_WORKER_MESSAGES_H
#define CORVANA_TESTS_SUPPORT_WORKER_MESSAGES_H

#include "assist_context.h"
#include "assist_messages.h"
#include "assist_records.h"
#include "nox_socket.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace worker_messages {

struct Posted {
    int32_t message;
    uintptr_t wparam;
    uintptr_t lparam;
};

// The task and target a target message carries.
inline ReprintTask *TaskOf(const Posted &posted)
{
    return reinterpret_cast<ReprintTask *>(posted.wparam);
}
inline ReprintTarget *TargetOf(const Posted &posted)
{
    return reinterpret_cast<ReprintTarget *>(posted.lparam);
}

class Recorder : public AssistNotifier {
  public:
    void post(int32_t message, uintptr_t wparam, uintptr_t lparam) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            kept_.push_back({message, wparam, lparam});
            ++total_;
        }
        changed_.notify_all();
    }

    // Waits until count messages were posted in all; false past limit_ms.
    bool WaitFor(size_t count, int limit_ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                 [&] { return total_ >= count; });
    }
    // The messages not taken yet, oldest first.
    std::vector<Posted> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_;
    }
    Posted At(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return index < kept_.size() ? kept_[index] : Posted{0, 0, 0};
    }
    // Hands over the messages not taken yet, waiting up to limit_ms for one
    // when there are none; empty when none came.
    std::vector<Posted> Take(int limit_ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                          [&] { return !kept_.empty(); });
        std::vector<Posted> taken;
        taken.swap(kept_);
        return taken;
    }
    size_t Total()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return total_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> kept_;
    size_t total_ = 0;
};

// A fixture whose SetUp makes the context in a private folder, lets Tune
// adjust it, and starts the worker posting to recorder_; TearDown destroys
// the context (stopping the worker).
class WorkerFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { nox_socket_initialize(); }
    static void TearDownTestSuite() { nox_socket_finalize(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        context_ = assist_context_create(dir_.path().c_str());
        ASSERT_NE(context_, nullptr);
        Tune(context_);
        ASSERT_EQ(assist_worker_start(context_, &recorder_), 1);
    }
    void TearDown() override { assist_context_destroy(context_); }
    virtual void Tune(AssistContext *) {}

    TempDir dir_{"worker"};
    Recorder recorder_;
    AssistContext *context_ = nullptr;
};

} // namespace worker_messages

#endif
