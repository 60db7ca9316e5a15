// corvana-articles' HTTP side: a loopback server (libmicrohttpd) that
// answers the data service's form POST with the article read from the web.
#ifndef CORVANA_ARTICLE_SERVICE_H
#define CORVANA_ARTICLE_SERVICE_H

#include "page_fetch.h"

#include <cstdint>
#include <string>

struct MHD_Daemon;

// The fixed address of the local article service.
constexpr uint16_t kLocalServicePort = 47380;
constexpr const char kLocalServiceHome[] = "http://127.0.0.1:47380";
constexpr const char kLocalServicePath[] = "/api/article";

class ArticleService {
  public:
    ArticleService() = default;
    ArticleService(const ArticleService &) = delete;
    ArticleService &operator=(const ArticleService &) = delete;
    ~ArticleService() { stop(); }

    // Listens on 127.0.0.1:port (0 picks a free port). False with error set
    // when the port cannot be bound.
    bool start(uint16_t port, const FetchLimits &limits, std::string &error);
    // Stops listening and waits for requests in progress to end.
    void stop();
    bool running() const { return daemon_ != nullptr; }
    uint16_t port() const { return port_; }
    const FetchLimits &limits() const { return limits_; }

  private:
    MHD_Daemon *daemon_ = nullptr;
    uint16_t port_ = 0;
    FetchLimits limits_;
};

#endif
