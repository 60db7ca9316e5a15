// A loopback web site for the article service's tests (libmicrohttpd):
// fixed pages by path, redirects, cookies, and a record of the Cookie
// header each path was asked with.
#ifndef CORVANA_TESTS_ARTICLES_PAGE_SERVER_H
#define CORVANA_TESTS_ARTICLES_PAGE_SERVER_H

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <map>
#include <mutex>
#include <string>

// Serves the pages registered through add or redirect from libmicrohttpd's own polling thread.
// Because the test's thread reads the same maps, every one of them is touched only under lock_.
// Unknown paths get a plain-text 404.
class PageServer {
  public:
    // One canned reply. A default Page is a 200 HTML reply with an empty body and no extra
    // headers.
    struct Page {
        std::string body;
        std::string type = "text/html";
        unsigned status = 200;
        std::string location;   // sent as Location when set
        std::string set_cookie; // sent as Set-Cookie when set
    };

    PageServer()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        daemon_ =
            MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0, nullptr, nullptr,
                             &handle, this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_END);
        const MHD_DaemonInfo *info =
            daemon_ ? MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
        // A port of 0 marks a daemon that failed to start or whose port could not be read, and
        // ok() reports exactly that.
        port_ = info ? info->port : 0;
    }
    ~PageServer()
    {
        if (daemon_)
            MHD_stop_daemon(daemon_);
    }
    // The daemon holds this object's address as its handler context, so copies are disallowed.
    PageServer(const PageServer &) = delete;
    PageServer &operator=(const PageServer &) = delete;

    bool ok() const { return port_ != 0; }
    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void add(const std::string &path, const Page &page)
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A later add for the same path replaces the earlier page.
        pages_[path] = page;
    }
    void add(const std::string &path, const std::string &body,
             const std::string &type = "text/html")
    {
        Page page;
        page.body = body;
        page.type = type;
        add(path, page);
    }
    // The redirect reply has an empty HTML body, so its status and Location header alone steer the
    // client.
    void redirect(const std::string &path, unsigned status, const std::string &to)
    {
        Page page;
        page.status = status;
        page.location = to;
        add(path, page);
    }
    // The Cookie header of the last request for path ("" when none).
    std::string cookie_sent(const std::string &path)
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Asking about a path that was never requested inserts and returns an empty string; hits
        // likewise returns 0 for such a path.
        return cookies_[path];
    }
    int hits(const std::string &path)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return hits_[path];
    }

  private:
    // Called once per request on the daemon's thread. It records the Cookie header and a hit for
    // the path, unknown paths included, then replies with a copy of the matching page or the 404
    // default.
    static MHD_Result handle(void *context, MHD_Connection *connection, const char *url,
                             const char *, const char *, const char *, size_t *, void **)
    {
        auto *self = static_cast<PageServer *>(context);
        Page page;
        page.body = "not found";
        page.type = "text/plain";
        page.status = 404;
        {
            // The page is copied while locked, so the response is built after the lock is released
            // even if the test adds pages meanwhile.
            std::lock_guard<std::mutex> guard(self->lock_);
            const char *cookie = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Cookie");
            self->cookies_[url] = cookie ? cookie : "";
            ++self->hits_[url];
            auto found = self->pages_.find(url);
            if (found != self->pages_.end())
                page = found->second;
        }
        // MUST_COPY makes libmicrohttpd keep its own copy of the body, because page is a local
        // that is destroyed when handle returns.
        MHD_Response *response = MHD_create_response_from_buffer(
            page.body.size(), const_cast<char *>(page.body.data()), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, "Content-Type", page.type.c_str());
        if (!page.location.empty())
            MHD_add_response_header(response, "Location", page.location.c_str());
        if (!page.set_cookie.empty())
            MHD_add_response_header(response, "Set-Cookie", page.set_cookie.c_str());
        MHD_Result result = MHD_queue_response(connection, page.status, response);
        // Queueing gives the connection its own reference to the response, so this one is released
        // right away.
        MHD_destroy_response(response);
        return result;
    }

    MHD_Daemon *daemon_ = nullptr;
    unsigned port_ = 0;
    std::mutex lock_;
    std::map<std::string, Page> pages_;
    std::map<std::string, std::string> cookies_;
    std::map<std::string, int> hits_;
};

#endif
