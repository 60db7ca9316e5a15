// A long run of the request worker: many requests of three targets against
// a data service that fails at random (seeded), with the test's thread
// playing the window side (views open on every message, retries, tabs
// replaced and closed). Memory must stay flat after a warm-up, and
// once every view is closed no task, target or queue entry may remain.
#include "request_worker.h"

#include "faulty_data_service.h"
#include "nox_socket.h"
#include "process_memory.h"
#include "temp_dir.h"
#include "worker_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using faulty_service::Answer;
using worker_messages::Posted;
using worker_messages::TargetOf;
using worker_messages::TaskOf;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANA_SOAK_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANA_SOAK_SANITIZED 1
#endif
#ifdef CORVANA_SOAK_SANITIZED
// Live heap bytes, from the sanitizer's run-time (no header for it in g++).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The memory a run keeps: the resident size; under a sanitizer the live heap
// instead, as freed blocks wait in its quarantine and the resident size
// grows by design.
int64_t MemoryKept()
{
#ifdef CORVANA_SOAK_SANITIZED
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return process_memory::Resident();
#endif
}

constexpr int kRequests = 10000;
constexpr int kTargetsPerRequest = 3;
// Requests measured after this many, once pools and caches have grown.
constexpr int kWarmUpRequests = kRequests / 10;
// Requests queued at once (far below the queue limit of 2000). Requests go
// before retries, so the next batch waits until every retry was answered:
// otherwise retries would starve and their tasks pile up.
constexpr int kBatch = 40;
// Views the window side keeps open; the oldest is closed beyond that.
constexpr size_t kOpenViews = 50;
// Retries of one error view at most.
constexpr int kMaxAttempts = 3;
// Most the memory kept may grow from the warm-up to the end: the run keeps
// about 0.1 MiB more; keeping one target record (~0.5 KiB) per target would
// add over 10 MiB.
constexpr int64_t kGrowthLimit = int64_t{8} << 20;
// Generous bound for every wait on the worker (shared, noisy machine).
constexpr int kWaitLimitMs = 60000;

std::string Text(const nox_string &string)
{
    return string.text ? std::string(string.text, static_cast<size_t>(string.length)) : "";
}

// The service: about a third of the fetches fail in one of several ways,
// decided by a seeded generator on the service's thread.
class RandomService {
  public:
    Answer operator()(const data_service::Request &request)
    {
        std::string url = request.FormField("urlname");
        int roll = static_cast<int>(random_() % 100);
        if (roll < 66) {
            std::string content = "body of " + url + " " + std::string(random_() % 2048, 'x');
            auto coding =
                roll % 3 == 0 ? data_service::Coding::Gzip : data_service::Coding::Identity;
            return Answer::Good(data_service::Reply::Json(R"({"retcode":1,"data":[{"content":")" +
                                                              content +
                                                              R"(","urltime":1493600000000}]})",
                                                          coding));
        }
        if (roll < 74)
            return Answer::Good(data_service::Reply::Json(R"({"retcode":7,"retmsg":"busy"})"));
        if (roll < 80)
            return Answer::Good(data_service::Reply::Status(404));
        if (roll < 86)
            return Answer::Bytes("");
        if (roll < 90)
            return Answer::Reset("");
        if (roll < 95)
            return Answer::Good(data_service::Reply::Json(R"({"retcode":1,"data":[)"));
        return Answer::Bytes("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"retcode\":1");
    }

  private:
    std::mt19937 random_{20240517};
};

struct View {
    int32_t id;
    int32_t task_id;
    int32_t target_id;
    int attempts;
};

class WorkerSoak : public worker_messages::WorkerFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(service_.ok());
        WorkerFixture::SetUp();
    }
    void Tune(AssistContext *context) override { context->worker_pause_ms = 0; }

    void Enqueue(int index)
    {
        std::string text;
        if (index % 100 == 99) {
            text = "not a request " + std::to_string(index); // dropped without a message
        } else {
            std::string list;
            for (int k = 1; k <= kTargetsPerRequest; k++)
                list += std::string(k > 1 ? "," : "") + R"({"url":"q)" + std::to_string(index) +
                        "t" + std::to_string(k) + R"("})";
            text = R"({"type":"REPRINT","data":{"core":{"home":")" + service_.Home() +
                   R"(","tid":"T1","api":{"rtt_url":"/rtt"}},"target":[)" + list +
                   R"(],"cms":{"class":")" + (index % 7 == 0 ? "1" : "0") +
                   R"(","editUrl":"http://cms.test/edit"}}})";
            expected_messages_ += kTargetsPerRequest;
        }
        ASSERT_EQ(assist_enqueue_request(context_, text.data(), static_cast<int32_t>(text.size())),
                  1);
    }

    View Register(int32_t task_id, int32_t target_id)
    {
        View view{next_view_++, task_id, target_id, 0};
        EXPECT_EQ(assist_register_view(context_, view.id, task_id, target_id), 1);
        return view;
    }
    void Close(const View &view)
    {
        EXPECT_EQ(assist_unregister_view(context_, view.id, view.task_id, view.target_id), 1);
    }
    void Retry(View view)
    {
        view.attempts++;
        assist_enqueue_retry(context_, view.task_id, view.target_id, view.id);
        awaiting_[view.id] = view;
    }

    // A target was fetched for the first time: its tab opens.
    void OnNewTarget(const Posted &posted)
    {
        auto *task = TaskOf(posted);
        auto *target = TargetOf(posted);
        int32_t task_id, target_id;
        {
            AssistTaskLock lock(context_);
            task_id = task->id;
            target_id = target->id;
            if (posted.message == WM_ASSIST_FAILED) {
                EXPECT_LT(target->state, 0);
            } else {
                EXPECT_EQ(target->state, kTargetFetched);
                std::string content = Text(target->article.content);
                std::string wanted = "body of " + Text(target->article.urlname) + " ";
                EXPECT_EQ(content.compare(0, wanted.size(), wanted), 0) << content;
            }
        }
        View view = Register(task_id, target_id);
        if (posted.message != WM_ASSIST_FAILED) {
            open_.push_back(view);
            return;
        }
        int choice = static_cast<int>(ui_random_() % 10);
        if (choice < 5) {
            Retry(view);
        } else if (choice == 5) {
            // A retry that comes after its error tab closed finds no view
            // and must post nothing.
            Close(view);
            assist_enqueue_retry(context_, task_id, target_id, view.id);
            orphan_retries_++;
        } else {
            open_.push_back(view);
        }
    }

    // A retry ended: retry again, or a new tab replaces the error tab (it
    // registers before the old one goes, so the target survives).
    void OnRetried(const Posted &posted)
    {
        auto found = awaiting_.find(static_cast<int32_t>(posted.wparam));
        ASSERT_NE(found, awaiting_.end()) << "retry message for view " << posted.wparam;
        View view = found->second;
        awaiting_.erase(found);
        bool failed = posted.message == WM_ASSIST_RETRY_FAILED;
        if (failed && view.attempts < kMaxAttempts && ui_random_() % 2 == 0) {
            Retry(view);
            return;
        }
        View replacement = Register(view.task_id, view.target_id);
        Close(view);
        open_.push_back(replacement);
    }

    void Handle(const Posted &posted)
    {
        switch (posted.message) {
        case WM_ASSIST_POST_READY:
        case WM_ASSIST_EDIT_READY:
        case WM_ASSIST_FAILED:
            new_target_messages_++;
            OnNewTarget(posted);
            break;
        case WM_ASSIST_RETRY_EDIT_READY:
        case WM_ASSIST_RETRY_POST_READY:
        case WM_ASSIST_RETRY_FAILED:
            retry_messages_++;
            OnRetried(posted);
            break;
        default:
            ADD_FAILURE() << "unexpected message " << posted.message;
        }
        counts_[posted.message]++;
    }

    int32_t QueueCount(nox_lists *queue, nox_mutex *lock)
    {
        nox_mutex_lock(lock);
        int32_t count = queue->count;
        nox_mutex_unlock(lock);
        return count;
    }

    RandomService random_service_; // the service copies its handler for each request
    faulty_service::FaultyDataService service_{
        [this](const data_service::Request &request) { return random_service_(request); }};
    std::mt19937 ui_random_{77};
    int32_t next_view_ = 1;
    size_t expected_messages_ = 0;
    size_t new_target_messages_ = 0;
    size_t retry_messages_ = 0;
    int orphan_retries_ = 0;
    std::deque<View> open_;
    std::unordered_map<int32_t, View> awaiting_;
    std::map<int32_t, int> counts_;
};

TEST_F(WorkerSoak, ManyRequestsWithRandomFailuresLeaveNothingBehind)
{
    auto started = std::chrono::steady_clock::now();
    int next_request = 0;
    int64_t warm_kept = -1, warm_resident = -1;
    while (next_request < kRequests || new_target_messages_ < expected_messages_ ||
           !awaiting_.empty()) {
        if (new_target_messages_ == expected_messages_ && awaiting_.empty()) {
            for (int i = 0; i < kBatch && next_request < kRequests; i++)
                Enqueue(next_request++);
        }
        std::vector<Posted> posted = recorder_.Take(kWaitLimitMs);
        ASSERT_FALSE(posted.empty())
            << "no message: " << new_target_messages_ << " of " << expected_messages_ << ", "
            << awaiting_.size() << " retries awaited";
        for (const Posted &message : posted) {
            Handle(message);
            if (HasFatalFailure())
                return;
        }
        while (open_.size() > kOpenViews) {
            Close(open_.front());
            open_.pop_front();
        }
        if (warm_kept < 0 &&
            new_target_messages_ >= static_cast<size_t>(kWarmUpRequests * kTargetsPerRequest)) {
            warm_kept = MemoryKept();
            warm_resident = process_memory::Resident();
        }
    }
    for (const View &view : open_)
        Close(view);
    open_.clear();

    // Orphaned retries post nothing: once the retry queue is empty, a last
    // request shows that the pass which took the final one has ended.
    for (int i = 0; i < kWaitLimitMs / 10 && QueueCount(&context_->retries, &context_->retry_lock);
         i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(QueueCount(&context_->retries, &context_->retry_lock), 0);
    Enqueue(kRequests);
    std::vector<Posted> last;
    while (last.size() < static_cast<size_t>(kTargetsPerRequest)) {
        std::vector<Posted> more = recorder_.Take(kWaitLimitMs);
        ASSERT_FALSE(more.empty());
        last.insert(last.end(), more.begin(), more.end());
    }
    ASSERT_EQ(last.size(), static_cast<size_t>(kTargetsPerRequest));
    for (const Posted &message : last) {
        ASSERT_TRUE(message.message == WM_ASSIST_EDIT_READY ||
                    message.message == WM_ASSIST_POST_READY || message.message == WM_ASSIST_FAILED)
            << message.message;
        int32_t task_id, target_id;
        {
            AssistTaskLock lock(context_);
            task_id = TaskOf(message)->id;
            target_id = TargetOf(message)->id;
        }
        Close(Register(task_id, target_id));
    }
    const int64_t end_kept = MemoryKept();
    const int64_t end_resident = process_memory::Resident();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    {
        AssistTaskLock lock(context_);
        EXPECT_EQ(context_->tasks.count, 0); // every task and target released
        EXPECT_EQ(context_->next_task_id, kRequests + 1);
    }
    EXPECT_EQ(QueueCount(&context_->requests, &context_->request_lock), 0);
    EXPECT_EQ(QueueCount(&context_->retries, &context_->retry_lock), 0);
    EXPECT_TRUE(recorder_.Take(0).empty());

    std::cout << "soak: " << kRequests << " requests, " << service_.RequestCount() << " fetches, "
              << retry_messages_ << " retries answered, " << orphan_retries_
              << " retries orphaned, " << counts_[WM_ASSIST_FAILED] << " failed targets, "
              << seconds << " s\n"
              << "soak: resident after warm-up " << warm_resident / 1024 << " KiB, at the end "
              << end_resident / 1024 << " KiB; memory kept " << warm_kept / 1024 << " KiB, then "
              << end_kept / 1024 << " KiB, growth " << (end_kept - warm_kept) / 1024 << " KiB\n";
    RecordProperty("requests", kRequests);
    RecordProperty("resident_warm_kib", std::to_string(warm_resident / 1024));
    RecordProperty("resident_end_kib", std::to_string(end_resident / 1024));
    RecordProperty("kept_growth_kib", std::to_string((end_kept - warm_kept) / 1024));
    ASSERT_GT(warm_kept, 0);
    EXPECT_LT(end_kept - warm_kept, kGrowthLimit);
    // Every kind of outcome took place.
    EXPECT_GT(counts_[WM_ASSIST_POST_READY], 0);
    EXPECT_GT(counts_[WM_ASSIST_RETRY_EDIT_READY], 0);
    EXPECT_GT(counts_[WM_ASSIST_RETRY_FAILED], 0);
    EXPECT_GT(orphan_retries_, 0);
}

} // namespace
