/*
 * Serves the article form over HTTP with libmicrohttpd, bound to the loopback address only. handle
 * is called several times for each POST. The first call creates an Upload kept in the request
 * state. Each later call with data appends one body chunk. The last call, with no data, answers
 * through answer_article, which runs read_article and sends its JSON reply, gzipped when the
 * client accepts that. completed frees the Upload when the request ends, and ArticleService::start
 * passes itself as the handler context so each request reads the limits it stored.
 */
#include "article_service.h"

#include "article_protocol.h"
#include "article_reader.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// A form names one address and a title: anything longer is not ours.
constexpr size_t kMaxFormBytes = 64 * 1024;
// Article requests served at once; each may wait on a slow web site.
constexpr unsigned kMaxConnections = 32;
// How long, in seconds, libmicrohttpd lets a connection sit idle before closing it.
constexpr unsigned kConnectionTimeoutSeconds = 120;

// Body buffer for one request; once too_large is set, later chunks are dropped but still consumed,
// so the client can finish sending.
struct Upload {
    std::string body;
    bool too_large = false;
};

MHD_Result send(MHD_Connection *connection, unsigned status, const std::string &body,
                const char *type, bool gzipped)
{
    // MUST_COPY makes libmicrohttpd keep its own copy, so body may be a temporary; destroying the
    // response after queueing only drops this function's reference.
    MHD_Response *response = MHD_create_response_from_buffer(
        body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (gzipped)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
    MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result answer_article(MHD_Connection *connection, const Upload &upload,
                          const FetchLimits &limits)
{
    ArticleReply reply = read_article(parse_article_form(upload.body), limits);
    std::string json = reply_json(reply);
    const char *accepted =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    // Any header containing "gzip" counts, such as "gzip, deflate"; an empty gzip result falls
    // back to the plain body.
    if (accepted && strstr(accepted, "gzip")) {
        std::string packed = gzip(json);
        if (!packed.empty())
            return send(connection, MHD_HTTP_OK, packed, "application/json; charset=utf-8", true);
    }
    return send(connection, MHD_HTTP_OK, json, "application/json; charset=utf-8", false);
}

MHD_Result handle(void *context, MHD_Connection *connection, const char *, const char *method,
                  const char *, const char *data, size_t *data_size, void **request_state)
{
    const auto *service = static_cast<const ArticleService *>(context);
    if (strcmp(method, MHD_HTTP_METHOD_POST) != 0) {
        return send(connection,
                    strcmp(method, MHD_HTTP_METHOD_GET) == 0 ? MHD_HTTP_OK
                                                             : MHD_HTTP_METHOD_NOT_ALLOWED,
                    "corvana-articles: POST the article form here\n", "text/plain", false);
    }
    auto *upload = static_cast<Upload *>(*request_state);
    // The first call for a request carries no body: only the buffer is created, and MHD_YES asks
    // libmicrohttpd for the data.
    if (!upload) {
        *request_state = upload = new Upload;
        return MHD_YES;
    }
    if (*data_size > 0) {
        // The size is checked before appending, so the buffer never exceeds kMaxFormBytes: 60 KiB
        // held plus an 8 KiB chunk sets too_large. Zeroing data_size tells libmicrohttpd the chunk
        // was consumed either way.
        if (upload->body.size() + *data_size > kMaxFormBytes)
            upload->too_large = true;
        else
            upload->body.append(data, *data_size);
        *data_size = 0;
        return MHD_YES;
    }
    if (upload->too_large)
        return send(connection, MHD_HTTP_CONTENT_TOO_LARGE, "form too large\n", "text/plain",
                    false);
    return answer_article(connection, *upload, service->limits());
}

void completed(void *, MHD_Connection *, void **request_state, MHD_RequestTerminationCode)
{
    delete static_cast<Upload *>(*request_state);
    *request_state = nullptr;
}

} // namespace

bool ArticleService::start(uint16_t port, const FetchLimits &limits, std::string &error)
{
    // Stopping first lets start be called again on a running service; limits_ is set before the
    // daemon exists, so no request thread reads it while it changes.
    stop();
    limits_ = limits;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A thread per connection means one slow fetch blocks only its own request, with up to
    // kMaxConnections running at once.
    daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION |
                                   MHD_USE_POLL,
                               port, nullptr, nullptr, &handle, this, MHD_OPTION_SOCK_ADDR,
                               &address, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
                               MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutSeconds,
                               MHD_OPTION_NOTIFY_COMPLETED, &completed, nullptr, MHD_OPTION_END);
    if (!daemon_) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return false;
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    // With port 0 the system picks the port, so the bound one is read back from the daemon.
    port_ = info ? info->port : port;
    return true;
}

void ArticleService::stop()
{
    if (daemon_)
        MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    port_ = 0;
}
