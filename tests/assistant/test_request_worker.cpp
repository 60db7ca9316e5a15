// The request worker against a fake data service on loopback: messages for
// new targets and retries, dropped requests, the order of the queues, and the
// window side reading and unregistering while the worker runs.
#include "request_worker.h"

#include "data_service.h"
#include "lum_http_status.h"
#include "nox_socket.h"
#include "temp_dir.h"
#include "worker_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Generous bound for every wait on the worker (shared, noisy machine).
constexpr int kWaitLimitMs = 60000;

using worker_messages::Posted;
using worker_messages::Recorder;
using worker_messages::TargetOf;
using worker_messages::TaskOf;

// A door the service's handler waits at until the test opens it (bounded).
class Gate {
  public:
    // Blocks until Open runs or kWaitLimitMs passes, and returns either way, so a handler left at
    // a gate that is never opened stalls for the limit rather than forever. The predicate also
    // covers an Open that comes before the Wait.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs), [&] { return open_; });
    }
    void Open()
    {
        {
            // The flag is set under the mutex so that a waiter between its predicate check and its
            // sleep cannot miss it; the notify can then run unlocked.
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    // Never reset: each Gate opens once and stays open.
    bool open_ = false;
};

// A null text gives an empty string, so tests can compare content or error text on targets that
// never got any.
std::string Text(const nox_string &string)
{
    return string.text ? std::string(string.text, static_cast<size_t>(string.length)) : "";
}

// Copies the target's registered view ids in order; callers hold the task lock while the worker
// may change the list.
std::vector<int32_t> Views(const ReprintTarget *target)
{
    std::vector<int32_t> views;
    for (int32_t i = 0; i < target->view_ids.count; i++)
        views.push_back(nox_arrayd_get_at(&target->view_ids, i));
    return views;
}

// Builds a success reply with retcode 1 and one content entry, e.g. "a1" gives content "body of
// a1", which the tests compare against.
std::string Article(const std::string &urlname)
{
    return R"({"retcode":1,"data":[{"content":"body of )" + urlname + R"("}]})";
}

class WorkerTest : public worker_messages::WorkerFixture {
  protected:
    void SetUp() override
    {
        // Checked first so that the worker is never started against a service that failed to come
        // up.
        ASSERT_TRUE(service_.ok());
        WorkerFixture::SetUp();
    }

    // A valid request naming the fake service; targets are JSON objects.
    std::string Request(const std::vector<std::string> &targets, const std::string &cms_class = "0")
    {
        // Joins targets with commas: {A, B} gives "A,B", and an empty vector gives an empty target
        // array, which the dropped-request test relies on.
        std::string list;
        for (const std::string &target : targets)
            list += (list.empty() ? "" : ",") + target;
        // The keyword limit of 20 is above the clamp that the first test expects (at most 8).
        // Class "1" leads to post messages, while "0" and "2" lead to edit messages.
        return R"({"type":"REPRINT","data":{"core":{"home":")" + service_.Home() +
               R"(","tid":"T1","api":{"rtt_url":"/rtt"}},"target":[)" + list +
               R"(],"cms":{"class":")" + cms_class +
               R"(","editUrl":"http://cms.test/edit","content":{"keywords":20}}}})";
    }
    static std::string Target(const std::string &url) { return R"({"url":")" + url + R"("})"; }

    void Enqueue(const std::string &text)
    {
        // Enqueue accepts any text, even "not json" or an empty string; rejecting bad requests is
        // left to the worker.
        ASSERT_EQ(assist_enqueue_request(context_, text.data(), static_cast<int32_t>(text.size())),
                  1);
    }

    // Every request gets the article named by its urlname, unless the
    // handler is replaced.
    data_service::FakeDataService service_{[](const data_service::Request &request) {
        // The handler receives each target's url as the urlname form field, which is what the
        // per-url handlers below switch on.
        return data_service::Reply::Json(Article(request.FormField("urlname")));
    }};
};

TEST_F(WorkerTest, TargetWithoutAddressGetsNoMessage)
{
    // The middle target has no url, so it is marked without a fetch: two requests and two
    // messages, with target ids following position (1 and 3).
    Enqueue(Request({Target("a1"), R"({"title":"no address"})", Target("a3")}));
    ASSERT_TRUE(recorder_.WaitFor(2, kWaitLimitMs));
    // The walk ends with the third target's message: nothing else comes.
    std::vector<Posted> posted = recorder_.Messages();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(service_.RequestCount(), 2);

    // The worker may still write the task, so its fields are read only under the task lock.
    AssistTaskLock lock(context_);
    ReprintTask *task = TaskOf(posted[0]);
    ASSERT_EQ(context_->tasks.count, 1);
    EXPECT_EQ(reinterpret_cast<ReprintTask *>(nox_lists_get_head(&context_->tasks)), task);
    EXPECT_EQ(task->id, 1);
    EXPECT_EQ(task->state, kTaskValid);
    // The request asked for 20 keywords, so a value of 8 or less shows the limit was clamped.
    EXPECT_LE(task->options.keyword_limit, 8); // clamped before the first message
    EXPECT_EQ(TaskOf(posted[1]), task);
    std::vector<int32_t> states;
    for (ReprintTarget *target : RecordRange<ReprintTarget>(&task->targets))
        states.push_back(target->state);
    EXPECT_EQ(states, (std::vector<int32_t>{kTargetFetched, kTargetNoAddress, kTargetFetched}));
    const char *urls[] = {"a1", "a3"};
    const int32_t ids[] = {1, 3};
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(posted[i].message, WM_ASSIST_EDIT_READY);
        EXPECT_EQ(TargetOf(posted[i])->id, ids[i]);
        EXPECT_EQ(Text(TargetOf(posted[i])->article.content), std::string("body of ") + urls[i]);
    }
}

TEST_F(WorkerTest, QueuedRequestsRunInOrderAndClassOneAsksForAPost)
{
    // Task ids follow enqueue order, so the class-1 post message must come first with id 1.
    Enqueue(Request({Target("p1")}, "1"));
    Enqueue(Request({Target("e1")}, "2"));
    ASSERT_TRUE(recorder_.WaitFor(2, kWaitLimitMs));
    std::vector<Posted> posted = recorder_.Messages();
    EXPECT_EQ(posted[0].message, WM_ASSIST_POST_READY);
    EXPECT_EQ(posted[1].message, WM_ASSIST_EDIT_READY);
    AssistTaskLock lock(context_);
    EXPECT_EQ(TaskOf(posted[0])->id, 1);
    EXPECT_EQ(TaskOf(posted[1])->id, 2);
}

// With a pause far longer than the wait, work is only seen in time when
// queuing it wakes the worker (and the stop below ends its pause too).
class WakeTest : public WorkerTest {
  protected:
    // A pause of 600000 ms far exceeds kWaitLimitMs, so any message arriving in time proves the
    // queue woke the worker.
    void Tune(AssistContext *context) override { context->worker_pause_ms = 10 * 60 * 1000; }
};

TEST_F(WakeTest, QueuedRequestAndRetryEndThePauseAtOnce)
{
    // The worker's first pass finds nothing and starts its long pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Enqueue(Request({Target("w1")}));
    ASSERT_TRUE(recorder_.WaitFor(1, kWaitLimitMs));
    std::vector<Posted> posted = recorder_.Messages();
    int32_t task_id = 0;
    int32_t target_id = 0;
    {
        AssistTaskLock lock(context_);
        task_id = TaskOf(posted[0])->id;
        target_id = TargetOf(posted[0])->id;
    }
    // The view must be registered before the retry; a retry naming an unregistered view posts
    // nothing.
    ASSERT_EQ(assist_register_view(context_, 7, task_id, target_id), 1);
    assist_enqueue_retry(context_, task_id, target_id, 7);
    ASSERT_TRUE(recorder_.WaitFor(2, kWaitLimitMs));
    // One fetch for the request and one for the retry.
    EXPECT_EQ(service_.RequestCount(), 2);
}

TEST_F(WorkerTest, FailedFetchesAreRecordedAndReported)
{
    // Three failure kinds: "e404" gets a 404 status, "drop" gets a closed connection, and anything
    // else ("refused") gets a reply with retcode 7 and an error message.
    service_.SetHandler([](const data_service::Request &request) {
        std::string url = request.FormField("urlname");
        if (url == "e404")
            return data_service::Reply::Status(404);
        if (url == "drop")
            return data_service::Reply::Drop();
        return data_service::Reply::Json(R"({"retcode":7,"retmsg":"no such article"})");
    });
    Enqueue(Request({Target("e404"), Target("drop"), Target("refused")}));
    ASSERT_TRUE(recorder_.WaitFor(3, kWaitLimitMs));
    std::vector<Posted> posted = recorder_.Messages();
    AssistTaskLock lock(context_);
    for (const Posted &p : posted)
        EXPECT_EQ(p.message, WM_ASSIST_FAILED);
    EXPECT_EQ(TargetOf(posted[0])->state, kTargetHttpFailed);
    // HTTP statuses are stored offset from LUM_CODE_HTTP_STATUS, so 404 becomes that base plus
    // 404.
    EXPECT_EQ(TargetOf(posted[0])->error_code, LUM_CODE_HTTP_STATUS + 404);
    EXPECT_EQ(TargetOf(posted[1])->state, kTargetHttpFailed);
    // A dropped connection still counts as an HTTP failure; only a nonzero code is required, not a
    // particular value.
    EXPECT_NE(TargetOf(posted[1])->error_code, 0);
    EXPECT_EQ(TargetOf(posted[2])->state, kTargetRefused);
    EXPECT_EQ(TargetOf(posted[2])->error_code, 7);
    EXPECT_EQ(Text(TargetOf(posted[2])->error_text), "no such article");
}

TEST_F(WorkerTest, InvalidRequestsAreDropped)
{
    std::string no_edit_url = Request({Target("a1")});
    // 20 is the length of the edit url, so editUrl becomes an empty string.
    no_edit_url.replace(no_edit_url.find("http://cms.test/edit"), 20, "");
    std::string numeric_type = Request({Target("a1")});
    // 9 is the length of "REPRINT" with its quotes, so the type becomes the number 1.
    numeric_type.replace(numeric_type.find("\"REPRINT\""), 9, "1");
    // Six invalid requests: not JSON, empty, no data, empty editUrl, numeric type, and no targets.
    const std::vector<std::string> requests = {"not json",  "",           "{\"type\":\"REPRINT\"}",
                                               no_edit_url, numeric_type, Request({})};
    for (const std::string &text : requests)
        Enqueue(text);

    // Bounded wait until the worker made and dropped a task for each.
    const int32_t made = static_cast<int32_t>(requests.size());
    bool done = false;
    // Polls every 20 ms for up to kWaitLimitMs. Each invalid request still uses a task id, so the
    // counter matching the request count with no tasks left means all were made and dropped.
    for (int i = 0; i < kWaitLimitMs / 20 && !done; i++) {
        {
            AssistTaskLock lock(context_);
            done = context_->next_task_id == made && context_->tasks.count == 0;
        }
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(done);
    // Dropped tasks post nothing and fetch nothing.
    EXPECT_TRUE(recorder_.Messages().empty());
    EXPECT_EQ(service_.RequestCount(), 0);
}

// One parameter set: the cms class, and the message that a successful retry must post for that
// class.
struct RetryCase {
    const char *cms_class;
    int32_t ready;
};

class RetryTest : public WorkerTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, LiveErrorViewHearsRecoveryAndRepeatedFailure)
{
    // The first fetch must fail so that there is an error view to retry from.
    service_.SetFailing(true);
    Enqueue(Request({Target("r1")}, GetParam().cms_class));
    ASSERT_TRUE(recorder_.WaitFor(1, kWaitLimitMs));
    Posted failed = recorder_.At(0);
    ASSERT_EQ(failed.message, WM_ASSIST_FAILED);
    const int32_t task_id = TaskOf(failed)->id;
    const int32_t target_id = TargetOf(failed)->id;
    ASSERT_EQ(assist_register_view(context_, 7, task_id, target_id), 1);

    service_.SetFailing(false);
    assist_enqueue_retry(context_, task_id, target_id, 7);
    ASSERT_TRUE(recorder_.WaitFor(2, kWaitLimitMs));
    Posted ready = recorder_.At(1);
    EXPECT_EQ(ready.message, GetParam().ready);
    // The retry reply names view 7 in wparam and leaves lparam at 0.
    EXPECT_EQ(ready.wparam, 7u);
    EXPECT_EQ(ready.lparam, 0u);
    {
        AssistTaskLock lock(context_);
        // The retry rewrites the same target object in place, so the pointer from the failure
        // message now shows fetched content.
        EXPECT_EQ(TargetOf(failed)->state, kTargetFetched);
        EXPECT_EQ(Text(TargetOf(failed)->article.content), "body of r1");
    }

    service_.SetFailing(true);
    assist_enqueue_retry(context_, task_id, target_id, 7);
    ASSERT_TRUE(recorder_.WaitFor(3, kWaitLimitMs));
    Posted again = recorder_.At(2);
    // A retry that fails again posts a retry failure, and view 7 stays registered on the target.
    EXPECT_EQ(again.message, WM_ASSIST_RETRY_FAILED);
    EXPECT_EQ(again.wparam, 7u);
    AssistTaskLock lock(context_);
    EXPECT_EQ(TargetOf(failed)->state, kTargetHttpFailed);
    EXPECT_EQ(Views(TargetOf(failed)), std::vector<int32_t>{7});
}

// Class "0" must produce the edit message and class "1" the post message on recovery.
INSTANTIATE_TEST_SUITE_P(Classes, RetryTest,
                         ::testing::Values(RetryCase{"0", WM_ASSIST_RETRY_EDIT_READY},
                                           RetryCase{"1", WM_ASSIST_RETRY_POST_READY}));

TEST_F(WorkerTest, RetryWhoseViewOrTargetIsGonePostsNothing)
{
    service_.SetFailing(true);
    Enqueue(Request({Target("g1")}));
    ASSERT_TRUE(recorder_.WaitFor(1, kWaitLimitMs));
    const int32_t task_id = TaskOf(recorder_.At(0))->id;
    // Two views on target 1; after view 7 is removed, only view 8 can receive retry results.
    ASSERT_EQ(assist_register_view(context_, 7, task_id, 1), 1);
    ASSERT_EQ(assist_register_view(context_, 8, task_id, 1), 1);
    ASSERT_EQ(assist_unregister_view(context_, 7, task_id, 1), 1);
    service_.SetFailing(false);

    assist_enqueue_retry(context_, task_id, 1, 7); // view 7 is gone
    assist_enqueue_retry(context_, task_id, 1, 8);
    ASSERT_TRUE(recorder_.WaitFor(2, kWaitLimitMs));
    EXPECT_EQ(recorder_.At(1).message, WM_ASSIST_RETRY_EDIT_READY);
    EXPECT_EQ(recorder_.At(1).wparam, 8u);
    // The request fetch plus view 8's retry; the retry for view 7 was skipped before any fetch.
    EXPECT_EQ(service_.RequestCount(), 2); // the retry for view 7 fetched nothing

    // The last view goes, taking the target and the task with it.
    ASSERT_EQ(assist_unregister_view(context_, 8, task_id, 1), 1);
    assist_enqueue_retry(context_, task_id, 1, 8);
    // Queued requests are taken before retries, so this marker's message comes next.
    Enqueue(Request({Target("m1")})); // marker, taken before the retry
    ASSERT_TRUE(recorder_.WaitFor(3, kWaitLimitMs));
    EXPECT_EQ(recorder_.At(2).message, WM_ASSIST_EDIT_READY);
    // The retry runs in the pass after the marker; one more request shows
    // that it has run and posted nothing.
    Enqueue(Request({Target("m2")}));
    ASSERT_TRUE(recorder_.WaitFor(4, kWaitLimitMs));
    std::vector<Posted> posted = recorder_.Messages();
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[3].message, WM_ASSIST_EDIT_READY);
    // Four fetches in all: g1, view 8's retry, m1 and m2. The retry queued after the task was gone
    // fetched nothing.
    EXPECT_EQ(service_.RequestCount(), 4);
}

TEST_F(WorkerTest, RequestsGoBeforeRetries)
{
    Gate gate;
    // "slow" holds the worker inside a fetch while a retry and then a request are queued behind
    // it. "f1" always drops, so its retry fails too.
    service_.SetHandler([&gate](const data_service::Request &request) {
        std::string url = request.FormField("urlname");
        if (url == "slow")
            gate.Wait();
        if (url == "f1")
            return data_service::Reply::Drop();
        return data_service::Reply::Json(Article(url));
    });
    Enqueue(Request({Target("f1")}));
    ASSERT_TRUE(recorder_.WaitFor(1, kWaitLimitMs));
    // This is the first task and target, so both ids are 1.
    ASSERT_EQ(assist_register_view(context_, 9, 1, 1), 1);

    Enqueue(Request({Target("slow")}));
    // Two requests means f1's fetch plus the held "slow" fetch, which proves the worker is busy.
    ASSERT_TRUE(service_.WaitForRequests(2, kWaitLimitMs)); // the worker waits for it now
    assist_enqueue_retry(context_, 1, 1, 9);
    Enqueue(Request({Target("later")}));
    gate.Open();
    ASSERT_TRUE(recorder_.WaitFor(4, kWaitLimitMs));
    std::vector<Posted> posted = recorder_.Messages();
    EXPECT_EQ(posted[1].message, WM_ASSIST_EDIT_READY);
    EXPECT_EQ(posted[2].message, WM_ASSIST_EDIT_READY);
    EXPECT_EQ(posted[3].message, WM_ASSIST_RETRY_FAILED); // f1 still drops
    EXPECT_EQ(posted[3].wparam, 9u);
    AssistTaskLock lock(context_);
    // Task 3 ("later") was queued after the retry yet ran before it.
    EXPECT_EQ(TaskOf(posted[1])->id, 2);
    EXPECT_EQ(TaskOf(posted[2])->id, 3);
}

TEST_F(WorkerTest, RetriesRewriteTargetWhileTheWindowSideReadsIt)
{
    std::atomic<int> served{0};
    // Even-numbered calls fail and odd ones succeed. Call 0 is the first fetch (failure), call 1
    // is the first retry (ready), call 2 is the second retry (failure), and so on.
    service_.SetHandler([&served](const data_service::Request &request) {
        if (served++ % 2 == 0)
            return data_service::Reply::Json(R"({"retcode":9,"retmsg":"busy"})");
        return data_service::Reply::Json(Article(request.FormField("urlname")));
    });
    Enqueue(Request({Target("x1")}));
    ASSERT_TRUE(recorder_.WaitFor(1, kWaitLimitMs));
    ASSERT_EQ(recorder_.At(0).message, WM_ASSIST_FAILED);
    // The target pointer is kept past the lock; the reader below dereferences it only under the
    // task lock.
    ReprintTarget *target = TargetOf(recorder_.At(0));
    const int32_t task_id = TaskOf(recorder_.At(0))->id;
    ASSERT_EQ(assist_register_view(context_, 3, task_id, 1), 1);

    // The error view reads the target under the task lock, as the window
    // side does, while the worker rewrites it.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, inconsistent{0};
    std::thread reader([&] {
        while (!done) {
            {
                AssistTaskLock lock(context_);
                std::string content = Text(target->article.content);
                std::string error = Text(target->error_text);
                // A read counts as consistent only if it sees a whole refused state or a whole
                // fetched state; any mixture counts as inconsistent.
                bool ok = (target->state == kTargetRefused && target->error_code == 9 &&
                           error == "busy") ||
                          (target->state == kTargetFetched && content == "body of x1");
                if (!ok)
                    inconsistent++;
            }
            reads++;
            std::this_thread::yield();
        }
    });
    // The worker wakes at once for a retry: let the reader run first, so
    // that the two overlap even on a loaded machine.
    while (reads.load() == 0)
        std::this_thread::yield();
    constexpr int kRetries = 8;
    // Each retry waits for its message before the next one is queued, so retries never pile up and
    // the outcomes alternate in order.
    for (int i = 0; i < kRetries; i++) {
        assist_enqueue_retry(context_, task_id, 1, 3);
        ASSERT_TRUE(recorder_.WaitFor(static_cast<size_t>(i) + 2, kWaitLimitMs));
    }
    done = true;
    reader.join();
    std::vector<Posted> posted = recorder_.Messages();
    for (int i = 0; i < kRetries; i++)
        EXPECT_EQ(posted[static_cast<size_t>(i) + 1].message,
                  i % 2 == 0 ? WM_ASSIST_RETRY_EDIT_READY : WM_ASSIST_RETRY_FAILED)
            << i;
    EXPECT_GT(reads.load(), 0);
    // No mixed state was seen, so the worker's rewrite of the target happens entirely under the
    // task lock.
    EXPECT_EQ(inconsistent.load(), 0);
}

TEST_F(WorkerTest, WindowSideClosesEarlyTargetsWhileTheWalkGoesOn)
{
    // Forty targets give the walk time to run on while earlier targets are closed.
    constexpr int32_t kTargets = 40;
    std::vector<std::string> targets;
    for (int32_t i = 1; i <= kTargets; i++)
        targets.push_back(Target("w" + std::to_string(i)));
    Enqueue(Request(targets));

    // Each tab opens on its message and closes at once: its target goes,
    // and with the last one the task.
    for (int32_t i = 0; i < kTargets; i++) {
        ASSERT_TRUE(recorder_.WaitFor(static_cast<size_t>(i) + 1, kWaitLimitMs));
        Posted posted = recorder_.At(static_cast<size_t>(i));
        ASSERT_EQ(posted.message, WM_ASSIST_EDIT_READY);
        const int32_t task_id = TaskOf(posted)->id;
        const int32_t target_id = TargetOf(posted)->id;
        EXPECT_EQ(target_id, i + 1);
        EXPECT_EQ(Text(TargetOf(posted)->article.content), "body of w" + std::to_string(i + 1));
        // Each target gets its own view id (100 + i) and is registered and unregistered at once,
        // while later targets are still being fetched.
        ASSERT_EQ(assist_register_view(context_, 100 + i, task_id, target_id), 1);
        ASSERT_EQ(assist_unregister_view(context_, 100 + i, task_id, target_id), 1);
    }
    AssistTaskLock lock(context_);
    // Unregistering the last target's only view removed the task as well.
    EXPECT_EQ(context_->tasks.count, 0);
}

TEST_F(WorkerTest, StopEndsTheWalkAfterTheFetchUnderWay)
{
    Gate gate;
    // Every fetch waits at the gate, so the stop can be set while the first fetch is under way.
    service_.SetHandler([&gate](const data_service::Request &request) {
        gate.Wait();
        return data_service::Reply::Json(Article(request.FormField("urlname")));
    });
    Enqueue(Request({Target("s1"), Target("s2"), Target("s3"), Target("s4")}));
    ASSERT_TRUE(service_.WaitForRequests(1, kWaitLimitMs));
    // Set before the gate opens, so the flag is already up when the held fetch returns.
    __atomic_store_n(&context_->stop, 1, __ATOMIC_RELEASE);
    gate.Open();
    assist_context_destroy(context_); // joins the worker
    // Cleared because destroy has already run, so nothing later uses the freed context.
    context_ = nullptr;
    // Only s1 was fetched; the walk ended before s2 to s4.
    EXPECT_EQ(service_.RequestCount(), 1);
}

} // namespace
