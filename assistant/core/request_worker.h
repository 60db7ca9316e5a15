// The request worker thread: takes requests and retries off the context's
// queues, fetches and prepares their targets and posts the results.
#ifndef CORVANA_REQUEST_WORKER_H
#define CORVANA_REQUEST_WORKER_H

#include "assist_context.h"

// Default pause after every pass of the worker (AssistContext::worker_pause_ms).
constexpr int kWorkerPauseMs = 200;

// Thread routine; its parameter is the context's worker record, whose
// argument is the AssistContext.
uint32_t NOX_API request_worker_main(void *thread);

#endif
