// The request worker: one pass takes at most one request or retry, fetches
// and prepares its targets and posts the results to the window side.
#include "request_worker.h"

#include "lum_http.h"
#include "nox_timer.h"
#include "request_parse.h"
#include "target_processing.h"

#include <ctime>

namespace {

// Keyword limit a prepared article allows.
constexpr uint8_t kKeywordLimitMax = 8;

bool stop_asked(const AssistContext *context)
{
    return __atomic_load_n(&context->stop, __ATOMIC_ACQUIRE) != 0;
}

void notify(AssistContext *context, int32_t message, uintptr_t wparam, uintptr_t lparam)
{
    if (context->notifier)
        context->notifier->post(message, wparam, lparam);
}

// Takes the oldest queued request; its text moves into text. false when the
// queue is empty.
bool take_request(AssistContext *context, int32_t *kind, nox_string *text)
{
    nox_mutex_lock(&context->request_lock);
    auto *request = static_cast<QueuedRequest *>(
        record_list_take_at(&context->requests, nox_lists_get_head_position(&context->requests)));
    if (request) {
        *kind = request->kind;
        nox_string_swap(text, &request->text);
        queued_request_term(request);
        record_list_release(&context->requests, request);
    }
    nox_mutex_unlock(&context->request_lock);
    return request != nullptr;
}

bool take_retry(AssistContext *context, RetryRequest *retry)
{
    nox_mutex_lock(&context->retry_lock);
    auto *queued = static_cast<RetryRequest *>(
        record_list_take_at(&context->retries, nox_lists_get_head_position(&context->retries)));
    if (queued) {
        *retry = *queued;
        record_list_release(&context->retries, queued);
    }
    nox_mutex_unlock(&context->retry_lock);
    return queued != nullptr;
}

// Makes a new task at the head of the task list; nullptr when out of memory.
ReprintTask *make_task(AssistContext *context)
{
    AssistTaskLock lock(context);
    ReprintTask *task = record_list_prepend(&context->tasks, reprint_task_init);
    if (task) {
        task->id = ++context->next_task_id;
        task->created = static_cast<int64_t>(time(nullptr));
        task->state = kTaskNew;
    }
    return task;
}

void drop_task(AssistContext *context, ReprintTask *task)
{
    AssistTaskLock lock(context);
    task->state = kTaskInvalid;
    nox_list_pos pos = nox_lists_find_at(&context->tasks, reinterpret_cast<uintptr_t>(task));
    record_list_remove_at(&context->tasks, pos, reprint_task_term);
}

// Walks the targets of a valid task. Once a target's message is posted the
// window side may unregister it, which removes it (and with the last target
// the task), so the state and the next position are read under the task lock
// before the post, and nothing of the task is touched after the last post.
// A target not posted yet has no view and cannot be removed, so the position
// held between steps stays valid and keeps the task alive.
void walk_targets(AssistContext *context, ReprintTask *task, lum_http *http)
{
    nox_list_pos pos;
    {
        AssistTaskLock lock(context);
        pos = nox_lists_get_head_position(&task->targets);
    }
    while (pos && !stop_asked(context)) {
        ReprintTarget *target;
        int32_t state;
        nox_list_pos next = pos;
        {
            AssistTaskLock lock(context);
            target = reinterpret_cast<ReprintTarget *>(nox_lists_get_at(&task->targets, pos));
            state = target ? target->state : 0;
            nox_lists_get_next(&task->targets, &next);
        }
        if (target && state == kTargetToFetch) {
            int32_t result = fetch_and_prepare(&task->endpoint, &task->options, target, http);
            int32_t message = result_message(&task->cms, result, false);
            notify(context, message, reinterpret_cast<uintptr_t>(task),
                   reinterpret_cast<uintptr_t>(target));
        }
        pos = next;
    }
}

void process_request(AssistContext *context, const nox_string *text, lum_http *http)
{
    ReprintTask *task = make_task(context);
    if (!task)
        return; // no memory: the request is dropped
    if (!parse_request_text(task, text->text ? text->text : "", text->length)) {
        drop_task(context, task);
        return;
    }
    {
        AssistTaskLock lock(context);
        task->state = kTaskValid;
        // Clamped before any message names the task, so that preparing a
        // target later never writes a field the window side may be reading.
        if (task->options.keyword_limit > kKeywordLimitMax)
            task->options.keyword_limit = kKeywordLimitMax;
    }
    walk_targets(context, task, http);
}

// The window side may read the target while a retry runs, so the fetch works
// on a scratch copy made under the task lock, and its result is copied back
// under the lock into the target found again by its ids: the view, the
// target or the task may have gone meanwhile, and then nothing is posted.
void process_retry(AssistContext *context, const RetryRequest *retry, lum_http *http)
{
    ReprintTarget scratch;
    ServiceEndpoint endpoint;
    ContentOptions options;
    CmsSettings cms;
    reprint_target_init(&scratch);
    service_endpoint_init(&endpoint);
    content_options_init(&options);
    cms_settings_init(&cms);

    ReprintTask *task = nullptr;
    ReprintTarget *target = nullptr;
    bool found;
    {
        AssistTaskLock lock(context);
        found = assist_find_retry(context, retry, &task, &target) != 0;
        if (found) {
            scratch.id = target->id;
            reprint_target_copy_result(&scratch, target);
            service_endpoint_copy(&endpoint, &task->endpoint);
            content_options_copy(&options, &task->options);
            nox_string_copy(&cms.cms_class, task->cms.cms_class.text, task->cms.cms_class.length);
        }
    }
    if (found) {
        scratch.state = kTargetToFetch; // fetched afresh whatever the last result
        int32_t result = fetch_and_prepare(&endpoint, &options, &scratch, http);
        int32_t message = result_message(&cms, result, true);
        bool still_there;
        {
            AssistTaskLock lock(context);
            still_there = assist_find_retry(context, retry, &task, &target) != 0;
            if (still_there)
                reprint_target_copy_result(target, &scratch);
        }
        if (still_there)
            notify(context, message, static_cast<uintptr_t>(retry->view_id), 0);
    }

    cms_settings_term(&cms);
    content_options_term(&options);
    service_endpoint_term(&endpoint);
    reprint_target_term(&scratch);
}

// One pass: at most one queue entry, requests before retries.
void run_pass(AssistContext *context, lum_http *http, nox_string *text)
{
    int32_t kind = 0;
    if (take_request(context, &kind, text)) {
        if (kind == 1)
            process_request(context, text, http);
        nox_string_term(text);
        return;
    }
    RetryRequest retry;
    if (take_retry(context, &retry))
        process_retry(context, &retry, http);
}

} // namespace

uint32_t NOX_API request_worker_main(void *thread)
{
    auto *record = static_cast<nox_thread *>(thread);
    auto *context = record ? reinterpret_cast<AssistContext *>(record->argument) : nullptr;
    if (!context)
        return 0;
    __atomic_store_n(&context->running, 1, __ATOMIC_RELEASE);
    nox_string text;
    nox_string_init(&text);
    lum_http http;
    lum_http_init(&http);
    configure_service_http(&http, &context->session);
    if (context->service_receive_timeout > 0 && http.socket)
        http.socket->recv_timeout = context->service_receive_timeout;
    if (context->service_deadline_ms > 0)
        http.deadline_ms = context->service_deadline_ms;
    while (!stop_asked(context)) {
        run_pass(context, &http, &text);
        // Woken at once when a request or retry is queued.
        assist_worker_pause(context, context->worker_pause_ms);
    }
    nox_string_term(&text);
    lum_http_term(&http);
    __atomic_store_n(&context->running, 0, __ATOMIC_RELEASE);
    return 0;
}
