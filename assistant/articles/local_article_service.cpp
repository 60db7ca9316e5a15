/*
 * Starts the in-process article service lazily when a request's home address names it, with one
 * ArticleService per process guarded by a mutex.
 */
#include "local_article_service.h"

#include "article_service.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

bool names_local_service(const char *home, size_t length)
{
    if (!home)
        return false;
    std::string address(home, length);
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address == kLocalServiceHome || address == "http://localhost:47380";
}

} // namespace

void ensure_local_article_service(const char *home, size_t length)
{
    if (!names_local_service(home, length))
        return;
    // One service per process, torn down with the process's statics.
    static std::mutex lock;
    static ArticleService service;
    std::lock_guard<std::mutex> guard(lock);
    if (service.running())
        return;
    FetchLimits limits;
    const char *allow = getenv("CORVANA_ARTICLES_ALLOW_PRIVATE");
    limits.allow_private = allow && strcmp(allow, "1") == 0;
    std::string error;
    // A failed start is ignored: another server then holds the port and answers instead, and a
    // later call tries again.
    service.start(kLocalServicePort, limits, error);
}
