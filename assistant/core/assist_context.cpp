// The assistant's work object: building and releasing it, its queues and the
// registration of browser views on tasks and targets.
#include "assist_context.h"

#include "nox_dir.h"
#include "nox_memory.h"
#include "nox_timer.h"
#include "request_worker.h"
#include "site_config.h"

#include <cstring>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// RetryRequest holds only three ids, so there is nothing to release; record_list_term still needs
// a term of the matching type before it gives each block back to the pool.
void retry_request_term(RetryRequest *) {}

// The first task with the id. A task the worker is still building (state
// new) is not visible yet: no view can know its id, and its targets are
// being written without the lock. Call under the task lock.
ReprintTask *find_task(AssistContext *context, int32_t task_id)
{
    // The walk ends at the first id match: if that task is still new, the result is null even when
    // a later task has the same id.
    for (ReprintTask *task : RecordRange<ReprintTask>(&context->tasks)) {
        if (task->id == task_id)
            return task->state == kTaskNew ? nullptr : task;
    }
    return nullptr;
}

// Position of the first target with the id in the task; 0 when none.
nox_list_pos find_target(ReprintTask *task, int32_t target_id)
{
    // Walks positions by hand because callers need the position itself, which
    // record_list_remove_at takes; null elements are skipped.
    nox_list_pos pos = nox_lists_get_head_position(&task->targets);
    while (pos) {
        auto *target = reinterpret_cast<ReprintTarget *>(nox_lists_get_at(&task->targets, pos));
        if (target && target->id == target_id)
            return pos;
        nox_lists_get_next(&task->targets, &pos);
    }
    return 0;
}

// Index of the first equal view id, -1 when absent.
int32_t view_index(const nox_arrayd *views, int32_t view_id)
{
    // A linear scan over all count entries, giving the index that nox_arrayd_remove_at needs.
    for (int32_t i = 0; i < views->count; i++) {
        if (nox_arrayd_get_at(views, i) == view_id)
            return i;
    }
    return -1;
}

bool tasks_empty(AssistContext *context)
{
    return context->tasks.count == 0;
}

} // namespace

AssistContext *assist_context_create(const char *program_dir)
{
    void *block = nox_malloc(sizeof(AssistContext));
    if (!block)
        return nullptr;
    // Placement new runs AssistContext's constructor in the nox_malloc block;
    // assist_context_destroy pairs it with an explicit destructor call and nox_free.
    auto *context = new (block) AssistContext();
    record_list_init(&context->tasks, sizeof(ReprintTask));
    nox_mutex_init(&context->task_lock);
    record_list_init(&context->retries, sizeof(RetryRequest));
    nox_mutex_init(&context->retry_lock);
    context->next_task_id = 0;
    record_list_init(&context->requests, sizeof(QueuedRequest));
    nox_mutex_init(&context->request_lock);
    context->request_limit = kRequestQueueLimit;
    context->worker_pause_ms = kWorkerPauseMs;
    // Without one the worker just sleeps its pause, as before.
    context->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    context->service_receive_timeout = 0;
    context->service_deadline_ms = 0;
    nox_string_init(&context->request_error);
    context->stop = 0;
    context->running = 0;
    nox_thread_init(&context->worker);
    lum_session_init(&context->session);
    post_config_init(&context->config);
    site_config_stamp_init(&context->config_stamp);
    nox_string_init(&context->program_dir);
    nox_string_init(&context->conf_dir);
    // Without a program_dir the folder comes from nox_dir_cwd; conf_dir and the configuration
    // below both depend on it, so this step must come first.
    if (program_dir)
        nox_string_copy(&context->program_dir, program_dir, -1);
    else
        nox_dir_cwd(&context->program_dir);
    // A null text is replaced by an empty string so that nox_dir_merge and load_site_config always
    // get a valid pointer.
    nox_dir_merge(&context->conf_dir, context->program_dir.text ? context->program_dir.text : "",
                  "conf");
    load_site_config(&context->config, context->conf_dir.text ? context->conf_dir.text : "");
    context->notifier = nullptr;
    return context;
}

int32_t assist_worker_start(AssistContext *context, AssistNotifier *notifier)
{
    if (!context)
        return 0;
    // The acquire load pairs with the release stores, so a caller that sees 1 also sees the
    // notifier stored before the flag.
    if (__atomic_load_n(&context->running, __ATOMIC_ACQUIRE))
        return 1;
    // Clears a stop left by an earlier request so the new worker does not end at once.
    __atomic_store_n(&context->stop, 0, __ATOMIC_RELEASE);
    context->notifier = notifier;
    // Marked running before the thread exists so that a second start right
    // after this one cannot start another worker.
    __atomic_store_n(&context->running, 1, __ATOMIC_RELEASE);
    if (!nox_thread_create(&context->worker, request_worker_main,
                           reinterpret_cast<uintptr_t>(context))) {
        // Undoing the flag lets a later call try again instead of reporting a worker that never
        // started.
        __atomic_store_n(&context->running, 0, __ATOMIC_RELEASE);
        return 0;
    }
    return 1;
}

void assist_context_destroy(AssistContext *context)
{
    if (!context)
        return;
    // Stop is raised and the pause cut short before the join, so the join does not also wait out
    // the worker's pause.
    __atomic_store_n(&context->stop, 1, __ATOMIC_RELEASE);
    assist_wake_worker(context);
    nox_thread_join(&context->worker);
    nox_thread_term(&context->worker);
    // The eventfd is closed only after the join, since the worker may poll it until it ends.
    if (context->wake_fd >= 0)
        close(context->wake_fd);
    // Lists are released after the join, when the worker no longer touches them, and before their
    // mutexes are terminated.
    record_list_term(&context->tasks, reprint_task_term);
    record_list_term(&context->retries, retry_request_term);
    record_list_term(&context->requests, queued_request_term);
    nox_mutex_term(&context->task_lock);
    nox_mutex_term(&context->retry_lock);
    nox_mutex_term(&context->request_lock);
    lum_session_term(&context->session);
    post_config_term(&context->config);
    nox_string_term(&context->request_error);
    nox_string_term(&context->program_dir);
    nox_string_term(&context->conf_dir);
    context->~AssistContext();
    nox_free(context);
}

int32_t assist_enqueue_request(AssistContext *context, const char *text, int32_t length)
{
    if (!context)
        return 0;
    // A null text queues an empty request; a negative length means text is NUL-terminated, and
    // strlen measures it.
    if (!text)
        length = 0;
    else if (length < 0)
        length = static_cast<int32_t>(strlen(text));
    int32_t queued = 0;
    nox_mutex_lock(&context->request_lock);
    // The count is checked before adding, so with the limit 2000 a queue holding 2000 still takes
    // one more; the 2001st entry is the last accepted.
    if (context->requests.count > context->request_limit) {
        // Only the last refusal's text is kept, written under request_lock; nothing is queued.
        nox_string_copy(&context->request_error, kRequestQueueOverflow, -1);
    } else {
        QueuedRequest *request = record_list_append(&context->requests, queued_request_init);
        if (request) {
            request->kind = 1;
            nox_string_copy(&request->text, text ? text : "", length);
            // The copied length must match the requested one; a short copy would hand the worker a
            // truncated request.
            if (request->text.length == length) {
                queued = 1;
            } else { // the copy did not fit in memory: drop it whole
                // The tail is still this request because request_lock has been held since the
                // append.
                record_list_remove_at(&context->requests,
                                      nox_lists_get_tail_position(&context->requests),
                                      queued_request_term);
            }
        }
    }
    // The lock is released before the wake, so the eventfd write never happens while it is held.
    nox_mutex_unlock(&context->request_lock);
    if (queued)
        assist_wake_worker(context);
    return queued;
}

void assist_wake_worker(AssistContext *context)
{
    if (!context || context->wake_fd < 0)
        return;
    // Adds 1 to the eventfd counter; with EFD_NONBLOCK a full counter makes the write fail instead
    // of block.
    const uint64_t one = 1;
    // A full counter already wakes the worker: nothing to retry.
    [[maybe_unused]] ssize_t written = write(context->wake_fd, &one, sizeof one);
}

void assist_worker_pause(AssistContext *context, int32_t ms)
{
    if (context->wake_fd < 0) {
        nox_timer_sleep(ms);
        return;
    }
    pollfd wake{context->wake_fd, POLLIN, 0};
    // poll returns above zero once the counter is nonzero; the read resets it to zero, so several
    // wakes before one pause end only that pause. On a timeout nothing is read.
    if (poll(&wake, 1, ms) > 0) {
        uint64_t count;
        [[maybe_unused]] ssize_t got = read(context->wake_fd, &count, sizeof count);
    }
}

void assist_enqueue_retry(AssistContext *context, int32_t task_id, int32_t target_id,
                          int32_t view_id)
{
    if (!context)
        return;
    nox_mutex_lock(&context->retry_lock);
    RetryRequest *retry =
        static_cast<RetryRequest *>(record_list_add_block(&context->retries, false));
    if (retry) {
        retry->task_id = task_id;
        retry->target_id = target_id;
        retry->view_id = view_id;
    }
    nox_mutex_unlock(&context->retry_lock);
    if (retry)
        assist_wake_worker(context);
}

int32_t assist_register_view(AssistContext *context, int32_t view_id, int32_t task_id,
                             int32_t target_id)
{
    // Id 0 never names a view, task or target here, so it is refused before the lock is taken.
    if (!context || view_id == 0 || task_id == 0 || target_id == 0)
        return 0;
    // The lock lives until return, so every exit below releases it.
    AssistTaskLock lock(context);
    if (tasks_empty(context))
        return 0;
    ReprintTask *task = find_task(context, task_id);
    if (!task)
        return 0;
    nox_list_pos pos = find_target(task, target_id);
    if (!pos)
        return 0;
    auto *target = reinterpret_cast<ReprintTarget *>(nox_lists_get_at(&task->targets, pos));
    nox_arrayd_insert(&target->view_ids, view_id);
    // Registered only when the id is held now (an id already there counts; a
    // failed allocation does not, so the view cannot be left unregistrable).
    return nox_arrayd_find(&target->view_ids, view_id);
}

int32_t assist_unregister_view(AssistContext *context, int32_t view_id, int32_t task_id,
                               int32_t target_id)
{
    if (!context || view_id == 0 || task_id == 0 || target_id == 0)
        return 0;
    AssistTaskLock lock(context);
    if (tasks_empty(context))
        return 0;
    ReprintTask *task = find_task(context, task_id);
    if (!task)
        return 0;
    int32_t removed = 0;
    // An empty target list skips the search; the task is then dropped below.
    nox_list_pos pos = task->targets.count > 0 ? find_target(task, target_id) : 0;
    if (pos) {
        auto *target = reinterpret_cast<ReprintTarget *>(nox_lists_get_at(&task->targets, pos));
        int32_t index = view_index(&target->view_ids, view_id);
        if (index >= 0) {
            nox_arrayd_remove_at(&target->view_ids, index);
            if (target->view_ids.count == 0)
                record_list_remove_at(&task->targets, pos, reprint_target_term);
            removed = 1;
        }
    }
    // Runs whether or not a view was removed, so a task with no targets left is dropped even when
    // this call returns 0.
    if (task->targets.count == 0) {
        // Tasks are stored as element addresses, so the task pointer itself finds its position;
        // task must not be used after the removal.
        nox_list_pos task_pos =
            nox_lists_find_at(&context->tasks, reinterpret_cast<uintptr_t>(task));
        record_list_remove_at(&context->tasks, task_pos, reprint_task_term);
    }
    return removed;
}

int32_t assist_find_retry(AssistContext *context, const RetryRequest *retry, ReprintTask **task,
                          ReprintTarget **target)
{
    // Outputs are cleared first so that every 0 return leaves them null.
    if (task)
        *task = nullptr;
    if (target)
        *target = nullptr;
    // Here all three ids must be positive, which is stricter than the nonzero check of register
    // and unregister.
    if (!context || !retry || retry->task_id <= 0 || retry->target_id <= 0 || retry->view_id <= 0)
        return 0;
    AssistTaskLock lock(context);
    if (tasks_empty(context))
        return 0;
    ReprintTask *found_task = find_task(context, retry->task_id);
    if (!found_task)
        return 0;
    // Unlike find_target, the walk goes past a target with the right id whose view list lacks the
    // view, on to a later target with the same id.
    for (ReprintTarget *candidate : RecordRange<ReprintTarget>(&found_task->targets)) {
        if (candidate->id == retry->target_id &&
            nox_arrayd_find(&candidate->view_ids, retry->view_id)) {
            if (task)
                *task = found_task;
            if (target)
                *target = candidate;
            return 1;
        }
    }
    return 0;
}

AssistTaskLock::AssistTaskLock(AssistContext *context) : context_(context)
{
    if (context_)
        nox_mutex_lock(&context_->task_lock);
}

AssistTaskLock::~AssistTaskLock()
{
    if (context_)
        nox_mutex_unlock(&context_->task_lock);
}
