// Turning a request document into a checked ReprintTask.
#ifndef CORVANA_REQUEST_PARSE_H
#define CORVANA_REQUEST_PARSE_H

#include "assist_records.h"

struct cJSON;

// Target objects a request may carry, as many as the request queue holds;
// those past it are not taken but counted in ReprintTask::targets_refused.
constexpr int32_t kRequestTargetLimit = 2000;
// Message for the targets past the limit.
constexpr const char kTargetsRefusedText[] = "一次请求最多 2000 篇文章,其余未处理";

// Fills task (initialised, type "REPRINT") from the parsed request and
// releases document in every case (a null document is invalid). 1 when the
// task is valid: type "REPRINT" (any case), at least one target, tid, home,
// rtt_url and editUrl non-empty; else 0.
int32_t parse_request(ReprintTask *task, cJSON *document);

// Why the worker would drop task (filled by parse_request): a short English
// reason naming the first missing or wrong part, or null when it is valid.
const char *reprint_task_refusal(const ReprintTask *task);

// Parses text (length bytes, not necessarily terminated) as JSON and fills
// task as above. 0 when the text is not JSON or the request is invalid.
int32_t parse_request_text(ReprintTask *task, const char *text, int32_t length);

#endif
