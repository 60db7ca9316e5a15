// The assistant's work object: site configuration, the request and retry
// queues, the task list with view registration, the cookie session and the
// request worker thread.
#ifndef CORVANA_ASSIST_CONTEXT_H
#define CORVANA_ASSIST_CONTEXT_H

#include "assist_messages.h"
#include "assist_records.h"
#include "lum_session.h"
#include "nox_mutex.h"
#include "nox_thread.h"
#include "site_config_watch.h"

// Requests the queue holds beyond which enqueue refuses.
constexpr int32_t kRequestQueueLimit = 2000;
// Error text of a refused enqueue.
constexpr const char kRequestQueueOverflow[] = "信息缓冲池溢出";

struct AssistContext {
    nox_lists tasks;     // ReprintTask, newest first
    nox_mutex task_lock; // guards tasks, every task's targets and next_task_id
    nox_lists retries;   // RetryRequest
    nox_mutex retry_lock;
    int32_t next_task_id;
    nox_lists requests; // QueuedRequest
    nox_mutex request_lock;
    int32_t request_limit;
    int32_t worker_pause_ms; // pause after every pass of the worker
    int wake_fd;             // eventfd that ends the pause when work is queued; -1: none
    // Seconds the worker waits for data from the data service; 0 keeps the
    // socket default (10).
    int32_t service_receive_timeout;
    // Milliseconds one fetch may take in all; 0 keeps kServiceFetchDeadlineMs.
    int32_t service_deadline_ms;
    nox_string request_error; // text of the last refused enqueue
    volatile int32_t stop;    // 1 asks the worker to end (atomic access)
    volatile int32_t running; // 1 while the worker runs (atomic access)
    nox_thread worker;
    lum_session session;
    PostConfig config;
    SiteConfigStamp config_stamp; // the configuration file as last read
    nox_string program_dir;       // without a trailing separator
    nox_string conf_dir;          // program_dir + "conf"
    AssistNotifier *notifier;     // receives the worker's messages; may be 0
};

// Builds the work object: queues, locks, session; program_dir (nullptr: the
// program's own folder), conf_dir = program_dir/conf, and the site
// configuration loaded from it. The worker is not started. nullptr when
// memory runs out.
AssistContext *assist_context_create(const char *program_dir);
// Starts the worker unless it runs, posting its messages to notifier.
// 1 when the worker runs.
int32_t assist_worker_start(AssistContext *context, AssistNotifier *notifier);
// Stops and joins the worker, releases every task, queue, lock, the session
// and the configuration, then the object. Null does nothing.
void assist_context_destroy(AssistContext *context);

// Queues a copy of text (length bytes) for the worker. 1 queued; 0 refused
// (queue over its limit: request_error set; or no memory).
int32_t assist_enqueue_request(AssistContext *context, const char *text, int32_t length);
// Ends the worker's pause between passes at once (work was queued, or it
// should stop).
void assist_wake_worker(AssistContext *context);
// The pause after a pass: up to ms milliseconds, shorter when woken.
void assist_worker_pause(AssistContext *context, int32_t ms);
// Queues a retry of a target shown by the error view view_id.
void assist_enqueue_retry(AssistContext *context, int32_t task_id, int32_t target_id,
                          int32_t view_id);

// Records that view view_id shows the target. 1 when the target exists.
int32_t assist_register_view(AssistContext *context, int32_t view_id, int32_t task_id,
                             int32_t target_id);
// Forgets view view_id of the target; a target left without views is
// released, and a task left without targets with it. 1 when the view id was
// removed.
int32_t assist_unregister_view(AssistContext *context, int32_t view_id, int32_t task_id,
                               int32_t target_id);

// Finds the task and target of a retry whose view is still registered; both
// stay valid only while the caller holds the task lock. 1 when found.
int32_t assist_find_retry(AssistContext *context, const RetryRequest *retry, ReprintTask **task,
                          ReprintTarget **target);

// The window side reads tasks and targets under this lock: the worker writes
// a retried target's fields under it.
class AssistTaskLock {
  public:
    explicit AssistTaskLock(AssistContext *context);
    ~AssistTaskLock();
    AssistTaskLock(const AssistTaskLock &) = delete;
    AssistTaskLock &operator=(const AssistTaskLock &) = delete;

  private:
    AssistContext *context_;
};

#endif
