// Fetching and preparing one target, shared by the worker and the CLI.
#include "target_processing.h"

#include "article_fetch.h"
#include "assist_messages.h"
#include "content_prepare.h"
#include "html_sanitize.h"
#include "local_article_service.h"
#include "lum_http.h"

#include <openssl/ssl.h>

void configure_service_http(lum_http *http, lum_session *session)
{
    if (!http)
        return;
    http->session = session;
    // The service receives the tid and supplies the article text, so only a
    // server whose certificate is trusted and names the host may answer.
    // The TLS context is made at the first https request from these fields.
    http->option.verify_mode = SSL_VERIFY_PEER;
    http->option.verify_host = 1;
    // Replies are held whole in memory. Without a limit a small gzip body
    // could inflate, or a body without end grow, to gigabytes; with one the
    // client stops at the limit (LUM_CODE_TOO_BIG). Sizes only: every type is taken.
    http->option.type_filter_mode = 2;
    http->option.text_limit = kServiceReplyLimitKiB;
    http->option.other_limit = kServiceReplyLimitKiB;
    http->deadline_ms = kServiceFetchDeadlineMs;
}

bool prepare_inert_content(ArticleRecord *article, ContentOptions *options,
                           const ServiceEndpoint *endpoint)
{
    return prepare_content(article, options, endpoint) &&
           sanitize_html_string(&article->content, kPreparedContentLimit);
}

int32_t fetch_and_prepare(const ServiceEndpoint *endpoint, ContentOptions *options,
                          ReprintTarget *target, lum_http *http)
{
    if (endpoint)
        ensure_local_article_service(endpoint->home.text,
                                     static_cast<size_t>(endpoint->home.length));
    int32_t result = fetch_article(endpoint, target, http);
    if (result != 0 || !options)
        return result;
    if (prepare_inert_content(&target->article, options, endpoint))
        return 0;
    target->state = kTargetRefused;
    target->error_code = kContentTooLargeCode;
    nox_string_copy(&target->error_text, kContentTooLargeText, -1);
    nox_string_term(&target->article.content);
    nox_string_init(&target->article.content);
    return kContentTooLargeCode;
}

int32_t result_message(const CmsSettings *cms, int32_t fetch_result, bool retry)
{
    bool direct_post = cms && nox_string_icompare(&cms->cms_class, "1", 1) == 0;
    if (fetch_result != 0)
        return retry ? WM_ASSIST_RETRY_FAILED : WM_ASSIST_FAILED;
    if (retry)
        return direct_post ? WM_ASSIST_RETRY_POST_READY : WM_ASSIST_RETRY_EDIT_READY;
    return direct_post ? WM_ASSIST_POST_READY : WM_ASSIST_EDIT_READY;
}
