// The work object: building and releasing it, the request queue's limit, the
// retry queue, and view registration on tasks and targets.
#include "assist_context.h"

#include "nox_dir.h"
#include "nox_memory.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A null text reads as an empty string; otherwise exactly length bytes are taken.
std::string Text(const nox_string &string)
{
    return string.text ? std::string(string.text, static_cast<size_t>(string.length)) : "";
}

// Copies the target's view ids into a vector in stored order, so tests compare order as well as
// contents.
std::vector<int32_t> Views(const ReprintTarget *target)
{
    std::vector<int32_t> views;
    for (int32_t i = 0; i < target->view_ids.count; i++)
        views.push_back(nox_arrayd_get_at(&target->view_ids, i));
    return views;
}

class AssistContextTest : public ::testing::Test {
  protected:
    // Each test builds a context on its own temporary folder, which then serves as the program
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        context_ = assist_context_create(dir_.path().c_str());
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override { assist_context_destroy(context_); }

    // A task as the worker leaves it after a valid request: targets with ids
    // 1..targets, at the head of the task list.
    ReprintTask *AddTask(int32_t id, int32_t targets, int16_t state = kTaskValid)
    {
        // The task list is read and changed only under AssistTaskLock.
        AssistTaskLock lock(context_);
        // Prepending puts the newest task at the head, where lookups by id find it first.
        ReprintTask *task = record_list_prepend(&context_->tasks, reprint_task_init);
        if (!task)
            return nullptr;
        task->id = id;
        task->state = state;
        for (int32_t i = 1; i <= targets; i++) {
            ReprintTarget *target = record_list_append(&task->targets, reprint_target_init);
            if (target)
                target->id = i;
        }
        return task;
    }

    // Returns the first task from the head with this id, or null.
    ReprintTask *Task(int32_t id)
    {
        AssistTaskLock lock(context_);
        for (ReprintTask *task : RecordRange<ReprintTask>(&context_->tasks))
            if (task->id == id)
                return task;
        return nullptr;
    }

    // Searches the targets of the first task with task_id; null when either id is not found.
    ReprintTarget *Target(int32_t task_id, int32_t target_id)
    {
        AssistTaskLock lock(context_);
        ReprintTask *task = Task(task_id);
        if (!task)
            return nullptr;
        for (ReprintTarget *target : RecordRange<ReprintTarget>(&task->targets))
            if (target->id == target_id)
                return target;
        return nullptr;
    }

    TempDir dir_{"assist_context"};
    AssistContext *context_ = nullptr;
};

TEST_F(AssistContextTest, CreateFillsDirectoriesLimitAndEmptyConfiguration)
{
    EXPECT_EQ(Text(context_->program_dir), dir_.path());
    // The configuration folder is the program folder with "/conf" appended.
    EXPECT_EQ(Text(context_->conf_dir), dir_.path() + "/conf");
    EXPECT_EQ(context_->request_limit, kRequestQueueLimit);
    EXPECT_EQ(context_->next_task_id, 0);
    EXPECT_EQ(context_->stop, 0);
    EXPECT_EQ(context_->running, 0);
    EXPECT_EQ(context_->tasks.count, 0);
    EXPECT_EQ(context_->config.charset.length, 0); // no conf folder
}

TEST(AssistContextCreate, LoadsTheSiteConfigurationFromConf)
{
    TempDir dir("assist_context_conf");
    ASSERT_TRUE(dir.ok());
    // A conf folder holding one configuration file; its charset and posttype elements are read
    // into the context's config.
    ASSERT_TRUE(std::filesystem::create_directory(dir.at("conf")));
    std::ofstream(dir.at("conf/ZUDEZ45.xml"))
        << "<root><charset>GB18030</charset><posttype>json</posttype></root>";
    AssistContext *context = assist_context_create(dir.path().c_str());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(Text(context->config.charset), "GB18030");
    EXPECT_EQ(Text(context->config.posttype), "json");
    assist_context_destroy(context);
}

TEST(AssistContextCreate, WithoutFolderUsesTheProgramsOwnAndNullIsHarmless)
{
    // With no folder given, the program folder is the current working directory, compared through
    // nox_dir_cwd.
    AssistContext *context = assist_context_create(nullptr);
    ASSERT_NE(context, nullptr);
    nox_string expected;
    nox_string_init(&expected);
    nox_dir_cwd(&expected);
    EXPECT_EQ(Text(context->program_dir), Text(expected));
    EXPECT_FALSE(Text(context->program_dir).empty());
    nox_string_term(&expected);
    assist_context_destroy(context);

    // A null context is accepted by destroy, and the calls below each return 0.
    assist_context_destroy(nullptr);
    EXPECT_EQ(assist_enqueue_request(nullptr, "x", 1), 0);
    EXPECT_EQ(assist_worker_start(nullptr, nullptr), 0);
    EXPECT_EQ(assist_register_view(nullptr, 1, 1, 1), 0);
}

TEST_F(AssistContextTest, RequestQueueTakesTheLimitPlusOneThenRefuses)
{
    std::string text = "{\"n\":0}";
    // i runs from 0 to kRequestQueueLimit inclusive, so limit plus one requests are accepted
    // without setting request_error.
    for (int i = 0; i <= kRequestQueueLimit; i++)
        ASSERT_EQ(assist_enqueue_request(context_, text.c_str(), -1), 1) << "request " << i;
    EXPECT_EQ(context_->request_error.length, 0);

    // The next request is refused with 0, kRequestQueueOverflow is set, and the count stays at
    // limit plus one.
    EXPECT_EQ(assist_enqueue_request(context_, text.c_str(), -1), 0);
    EXPECT_EQ(Text(context_->request_error), kRequestQueueOverflow);
    EXPECT_EQ(context_->requests.count, kRequestQueueLimit + 1);
}

TEST_F(AssistContextTest, RequestQueueKeepsCopiesInOrder)
{
    char buffer[] = "first request, with more bytes than the length";
    // A length of 5 takes "first" from the longer buffer; changing the buffer afterwards does not
    // reach the queue, so the request holds a copy.
    ASSERT_EQ(assist_enqueue_request(context_, buffer, 5), 1);
    buffer[0] = 'X';
    // A length of -1 takes the whole text up to its terminator; a zero length queues an empty
    // text. Each request gets kind 1.
    ASSERT_EQ(assist_enqueue_request(context_, "second", -1), 1);
    ASSERT_EQ(assist_enqueue_request(context_, "", 0), 1);

    std::vector<std::pair<int32_t, std::string>> queued;
    for (QueuedRequest *request : RecordRange<QueuedRequest>(&context_->requests))
        queued.emplace_back(request->kind, Text(request->text));
    EXPECT_EQ(queued,
              (std::vector<std::pair<int32_t, std::string>>{{1, "first"}, {1, "second"}, {1, ""}}));
}

TEST_F(AssistContextTest, ExhaustedMemoryNeverQueuesAPartialText)
{
    const std::string text(400, 'q');
    int32_t queued = 0;
    for (int64_t allowed = 0; allowed < 6; allowed++) {
        // Allocation starts to fail after the allowed count; -1 lifts the limit again before any
        // check, so the checks themselves can allocate.
        nox_heap_fail_after(allowed);
        int32_t result = assist_enqueue_request(context_, text.c_str(), -1);
        nox_heap_fail_after(-1);
        queued += result;
        // The count grows only when the call reports success, and then the tail holds the full 400
        // bytes: a failing allocation never leaves a truncated request behind.
        ASSERT_EQ(context_->requests.count, queued) << allowed;
        if (result) {
            auto *last = reinterpret_cast<QueuedRequest *>(nox_lists_get_tail(&context_->requests));
            EXPECT_EQ(Text(last->text), text) << allowed;
        }
    }
    EXPECT_GT(queued, 0); // later attempts had enough memory
    EXPECT_LT(queued, 6); // and early ones were refused
}

TEST(AssistContextCreate, ExhaustedMemoryGivesNullOrAUsableContext)
{
    TempDir dir("assist_context_oom");
    ASSERT_TRUE(dir.ok());
    nox_heap_fail_after(0);
    // With no allocation allowed, create gives null.
    AssistContext *none = assist_context_create(dir.path().c_str());
    nox_heap_fail_after(-1);
    EXPECT_EQ(none, nullptr);

    // Failing later inside the build leaves a context that refuses or
    // accepts work but never breaks, and releases all it got.
    for (int64_t allowed = 1; allowed < 40; allowed++) {
        nox_heap_fail_after(allowed);
        AssistContext *context = assist_context_create(dir.path().c_str());
        nox_heap_fail_after(-1);
        if (!context)
            continue;
        assist_enqueue_request(context, "text", -1);
        assist_enqueue_retry(context, 1, 1, 1);
        // The freshly built context has no tasks, so registering a view is refused with 0.
        EXPECT_EQ(assist_register_view(context, 1, 1, 1), 0);
        assist_context_destroy(context);
    }
}

TEST_F(AssistContextTest, RetryQueueKeepsIdsInOrder)
{
    // Retries are queued as (task, target, view) in call order.
    assist_enqueue_retry(context_, 1, 2, 3);
    assist_enqueue_retry(context_, 4, 5, 6);
    std::vector<std::vector<int32_t>> queued;
    for (RetryRequest *retry : RecordRange<RetryRequest>(&context_->retries))
        queued.push_back({retry->task_id, retry->target_id, retry->view_id});
    EXPECT_EQ(queued, (std::vector<std::vector<int32_t>>{{1, 2, 3}, {4, 5, 6}}));
}

struct ViewCall {
    const char *name;
    int32_t view_id;
    int32_t task_id;
    int32_t target_id;
};

class RefusedViewCall : public AssistContextTest, public ::testing::WithParamInterface<ViewCall> {};

TEST_P(RefusedViewCall, ChangesNothing)
{
    // One task with targets 1 and 2, and view 7 on target 1, give each refused call something it
    // could wrongly change.
    ReprintTask *task = AddTask(1, 2);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(assist_register_view(context_, 7, 1, 1), 1);
    const ViewCall &call = GetParam();

    // Zero ids and unknown task or target ids are refused by both register and unregister with 0.
    EXPECT_EQ(assist_register_view(context_, call.view_id, call.task_id, call.target_id), 0);
    EXPECT_EQ(assist_unregister_view(context_, call.view_id, call.task_id, call.target_id), 0);
    ASSERT_EQ(Task(1), task);
    EXPECT_EQ(task->targets.count, 2);
    EXPECT_EQ(Views(Target(1, 1)), std::vector<int32_t>{7});
    EXPECT_TRUE(Views(Target(1, 2)).empty());
}

// Each row zeroes one id or names a task or target that does not exist; the name labels the
// instance.
INSTANTIATE_TEST_SUITE_P(Ids, RefusedViewCall,
                         ::testing::Values(ViewCall{"view0", 0, 1, 1}, ViewCall{"task0", 7, 0, 1},
                                           ViewCall{"target0", 7, 1, 0},
                                           ViewCall{"unknown_task", 7, 2, 1},
                                           ViewCall{"unknown_target", 7, 1, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AssistContextTest, EmptyTaskListRefusesEveryCall)
{
    EXPECT_EQ(assist_register_view(context_, 1, 1, 1), 0);
    EXPECT_EQ(assist_unregister_view(context_, 1, 1, 1), 0);
    RetryRequest retry = {1, 1, 1};
    // The outputs start as non-null values so the test sees that a failed find sets both to null.
    ReprintTask *task = reinterpret_cast<ReprintTask *>(1);
    ReprintTarget *target = reinterpret_cast<ReprintTarget *>(1);
    EXPECT_EQ(assist_find_retry(context_, &retry, &task, &target), 0);
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(target, nullptr);
}

TEST_F(AssistContextTest, RegisterKeepsViewIdsSortedAndOnce)
{
    ASSERT_NE(AddTask(1, 1), nullptr);
    // View 10 is registered twice; the second call still returns 1 but adds no entry, and the ids
    // stay sorted.
    for (int32_t view : {30, 10, 20, 10})
        EXPECT_EQ(assist_register_view(context_, view, 1, 1), 1) << view;
    EXPECT_EQ(Views(Target(1, 1)), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(AssistContextTest, LastViewReleasesTargetAndLastTargetReleasesTask)
{
    // AddTask prepends, so task 2 ends behind task 3.
    ASSERT_NE(AddTask(2, 1), nullptr); // an older task that must stay
    ASSERT_NE(AddTask(3, 2), nullptr);
    ASSERT_EQ(assist_register_view(context_, 11, 3, 1), 1);
    ASSERT_EQ(assist_register_view(context_, 12, 3, 1), 1);
    ASSERT_EQ(assist_register_view(context_, 21, 3, 2), 1);

    // Unregistering a view that is not on the target returns 0 and changes nothing.
    EXPECT_EQ(assist_unregister_view(context_, 99, 3, 1), 0); // not registered
    EXPECT_EQ(assist_unregister_view(context_, 11, 3, 1), 1);
    ASSERT_NE(Target(3, 1), nullptr); // kept alive by view 12
    EXPECT_EQ(Views(Target(3, 1)), std::vector<int32_t>{12});

    EXPECT_EQ(assist_unregister_view(context_, 12, 3, 1), 1);
    // Removing the last view of target 1 releases it; the task keeps its other target.
    EXPECT_EQ(Target(3, 1), nullptr);
    ASSERT_NE(Task(3), nullptr);
    EXPECT_EQ(Task(3)->targets.count, 1);

    EXPECT_EQ(assist_unregister_view(context_, 21, 3, 2), 1);
    // Removing the last view of the last target releases task 3, while task 2 stays.
    EXPECT_EQ(Task(3), nullptr);
    EXPECT_NE(Task(2), nullptr);
    EXPECT_EQ(context_->tasks.count, 1);
}

TEST_F(AssistContextTest, RetryExchangeKeepsTheTarget)
{
    ASSERT_NE(AddTask(1, 1), nullptr);
    ASSERT_EQ(assist_register_view(context_, 5, 1, 1), 1); // the error view
    // The editor view that replaces it registers before the error view goes.
    ASSERT_EQ(assist_register_view(context_, 6, 1, 1), 1);
    ASSERT_EQ(assist_unregister_view(context_, 5, 1, 1), 1);
    ASSERT_NE(Target(1, 1), nullptr);
    EXPECT_EQ(Views(Target(1, 1)), std::vector<int32_t>{6});
}

TEST_F(AssistContextTest, TaskStillBeingBuiltIsNotVisible)
{
    // The worker's new task has no targets yet; a stray call must neither
    // reach it nor release it under the worker.
    ReprintTask *task = AddTask(4, 0, kTaskNew);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(assist_register_view(context_, 1, 4, 1), 0);
    EXPECT_EQ(assist_unregister_view(context_, 1, 4, 1), 0);
    EXPECT_EQ(Task(4), task);
}

TEST_F(AssistContextTest, FindRetryNeedsTheViewOnTheFirstTaskWithTheId)
{
    ReprintTask *task = AddTask(1, 3);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(assist_register_view(context_, 8, 1, 2), 1);

    ReprintTask *found_task = nullptr;
    ReprintTarget *found_target = nullptr;
    RetryRequest retry = {1, 2, 8};
    // The retry is found only when its view is registered on the named target of the named task;
    // both outputs are then set.
    EXPECT_EQ(assist_find_retry(context_, &retry, &found_task, &found_target), 1);
    EXPECT_EQ(found_task, task);
    EXPECT_EQ(found_target, Target(1, 2));

    struct Case {
        RetryRequest retry;
        const char *why;
    };
    // Zero or negative ids, an unregistered view, a view on another target and an unknown task
    // each give 0 and reset both outputs to null.
    for (const Case &c :
         {Case{{0, 2, 8}, "task 0"}, Case{{1, -2, 8}, "negative target"}, Case{{1, 2, 0}, "view 0"},
          Case{{-1, 2, 8}, "negative task"}, Case{{1, 2, 9}, "view not registered"},
          Case{{1, 3, 8}, "view on another target"}, Case{{2, 2, 8}, "unknown task"}}) {
        found_task = task;
        found_target = Target(1, 2);
        EXPECT_EQ(assist_find_retry(context_, &c.retry, &found_task, &found_target), 0) << c.why;
        EXPECT_EQ(found_task, nullptr) << c.why;
        EXPECT_EQ(found_target, nullptr) << c.why;
    }

    // A later task with the same id in front: only the first one is searched.
    ASSERT_NE(AddTask(1, 3), nullptr);
    // The new task 1 sits at the head with no views, and only it is searched, so the view on the
    // older task 1 is not found.
    EXPECT_EQ(assist_find_retry(context_, &retry, &found_task, &found_target), 0);
}

TEST_F(AssistContextTest, DestroyReleasesQueuedRequestsRetriesAndLiveTasks)
{
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(assist_enqueue_request(context_, std::string(300, 'r').c_str(), -1), 1);
    assist_enqueue_retry(context_, 1, 1, 1);
    ReprintTask *task = AddTask(1, 3);
    ASSERT_NE(task, nullptr);
    {
        AssistTaskLock lock(context_);
        // Content and an edit address give the task and target allocated strings, so destroy must
        // release those too.
        nox_string_copy(&task->cms.edit_url, "http://cms.example/edit", -1);
        nox_string_copy(&Target(1, 1)->article.content, "<p>body</p>", -1);
    }
    for (int32_t view = 1; view <= 6; view++) // past the inline slots of the view ids
        ASSERT_EQ(assist_register_view(context_, view, 1, 1), 1);
    // Everything goes with the context; the leak checker of the sanitizer
    // build reports anything left behind.
    assist_context_destroy(context_);
    context_ = nullptr;
}

class Recorder : public AssistNotifier {
  public:
    // Counts each post; the counter is atomic because post may be called from the worker thread.
    void post(int32_t, uintptr_t, uintptr_t) override { posted_++; }
    std::atomic<int> posted_{0};
};

TEST_F(AssistContextTest, IdleWorkerStartsOnceAndStopsOnDestroy)
{
    Recorder recorder;
    // Start returns 1 and the running flag is read with acquire ordering to match the worker's
    // store.
    ASSERT_EQ(assist_worker_start(context_, &recorder), 1);
    EXPECT_EQ(__atomic_load_n(&context_->running, __ATOMIC_ACQUIRE), 1);
    // A second start while running returns 1 without a second worker.
    EXPECT_EQ(assist_worker_start(context_, &recorder), 1); // already running
    // The pause gives the idle worker time to run; with no requests it posts nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    assist_context_destroy(context_); // returns once the worker has ended
    context_ = nullptr;
    EXPECT_EQ(recorder.posted_.load(), 0);
}

} // namespace
