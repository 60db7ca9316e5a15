// Fetching and preparing one target the way the worker does, shared by the
// worker and the command-line tool.
#ifndef CORVANA_TARGET_PROCESSING_H
#define CORVANA_TARGET_PROCESSING_H

#include "assist_records.h"
#include "lum_base.h"
#include "lum_http_status.h"
#include "lum_session.h"

// Largest reply of the data service, raw or decoded, in KiB: far above any
// article, far below what would strain memory.
constexpr int32_t kServiceReplyLimitKiB = 32 * 1024;

// Longest one fetch from the data service may take, from connect (TLS
// handshake included) to the last byte of the reply: a service that trickles
// its answer ends failed (code 2008) instead of holding the worker.
constexpr int32_t kServiceFetchDeadlineMs = 60 * 1000;

// Sets up an HTTP handle for the data service: the session's cookies,
// certificate and host-name checks against the system's trust store, the
// reply size limit and the fetch deadline.
void configure_service_http(lum_http *http, lum_session *session);

// Error code (state -2) of an article whose prepared content would pass
// kPreparedContentLimit, and its message: the client's "over the size
// limit" code.
constexpr int32_t kContentTooLargeCode = LUM_CODE_TOO_BIG;
constexpr const char kContentTooLargeText[] = "文章内容超过上限(64 MiB)";

// Prepares a fetched article (content_prepare.h) and makes its content inert
// markup (html_sanitize.h): it is filled into the CMS's pages with the
// editor's session. False when the content would pass kPreparedContentLimit.
bool prepare_inert_content(ArticleRecord *article, ContentOptions *options,
                           const ServiceEndpoint *endpoint);

// Fetches target (state 1) and, on success, prepares it as above. Returns fetch_article's result (0
// success), or kContentTooLargeCode with the target refused.
int32_t fetch_and_prepare(const ServiceEndpoint *endpoint, ContentOptions *options,
                          ReprintTarget *target, lum_http *http);

// The message that reports a fetch: for a new target 1374 (class "1"),
// 1375 or 1376; for a retry 1379, 1377 or 1378.
int32_t result_message(const CmsSettings *cms, int32_t fetch_result, bool retry);

#endif
