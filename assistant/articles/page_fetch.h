// Fetching an article page with lum_inet: redirects, cookies, size bound.
#ifndef CORVANA_PAGE_FETCH_H
#define CORVANA_PAGE_FETCH_H

#include "lum_session.h"

#include <cstddef>
#include <string>

struct FetchLimits {
    size_t max_bytes = 16u << 20; // raw or decoded body
    int max_redirects = 8;
    bool allow_private = false; // hosts on this machine or a private network
    // No further redirect or page is fetched once an article has taken this
    // long (each single request is bounded by the socket's time-outs): the
    // worker waits 10 s for a reply, so a long article is cut short rather
    // than lost.
    int article_seconds = 8;
};

enum class FetchStatus {
    ok,
    bad_address, // not an http or https address
    forbidden,   // a host on this machine or a private network
    failed,      // connection, TLS or HTTP error; http_code tells which
    too_large,
    redirect_loop,
    not_html,
    empty,
};

struct FetchedPage {
    std::string url;     // after redirects
    std::string bytes;   // body as sent, content coding undone
    std::string charset; // from the Content-Type header, may be empty
    int code = 0;        // lum_inet's status code of a failure
};

// GETs url, following redirects (each hop checked like the first), with the
// cookies of session, TLS peer and host checks and the size bound.
FetchStatus fetch_page(const std::string &url, const FetchLimits &limits, lum_session *session,
                       FetchedPage &page);

#endif
