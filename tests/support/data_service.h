// A fake data service on loopback for assistant tests: answers HTTP requests
// with what a handler returns, on its own thread, until it is destroyed.
//
//     data_service::FakeDataService service(
//         data_service::Reply::Json(R"({"retcode":1,"data":[{"content":"x"}]})"));
//     endpoint.home = service.Home();      // "http://127.0.0.1:<port>"
//     ... fetch ...
//     EXPECT_EQ(service.RequestCount(), 1);
//     EXPECT_EQ(service.LastRequest().body, "ctype=2&...");
//
// Interface:
//   Request     method, path (request target), version, header lines (each
//               "Name: value" without CR LF), body, and the raw bytes;
//               Header(name) finds a header's value (any case).
//   Reply       status (200), body, content_type, coding (Identity, Gzip or
//               Deflate: the body is compressed and Content-Encoding set),
//               drop (read the request, then close without answering).
//   FakeDataService(handler) or FakeDataService(reply): listens on 127.0.0.1
//               with a port picked by the system; serves any number of
//               connections one after the other, one request each (HTTP/1.0
//               or 1.1 with a Content-Length body), answers and closes.
//   Port(), Home(), Url(path)
//   SetHandler(handler), SetReply(reply)   replace the answer (thread-safe)
//   SetFailing(bool)    while set, every request is read and recorded, then
//                       the connection is closed without an answer
//   RequestCount(), Requests(), LastRequest()   what was served so far
//   WaitForRequests(n, limit_ms)  waits (bounded) until n requests were read
//
// Every wait is bounded, so a client that misbehaves fails the test instead
// of hanging it. Compression uses zlib_runtime.h (no zlib link needed).
#ifndef CORVANA_TESTS_SUPPORT_DATA_SERVICE_H
#define CORVANA_TESTS_SUPPORT_DATA_SERVICE_H

#include "zlib_runtime.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace data_service {

// Longest a single receive or send of the service may wait.
constexpr int kIoWaitMs = 3000;
// Requests larger than this are cut off (bounded memory).
constexpr size_t kMaxRequestBytes = 16 * 1024 * 1024;

inline std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Request {
    std::string method;
    std::string path;
    std::string version;
    std::vector<std::string> headers; // "Name: value" as sent, without CR LF
    std::string body;
    std::string raw; // every byte read from the connection

    // Value of the first header called name (any case), trimmed; empty when
    // there is none.
    std::string Header(const std::string &name) const
    {
        std::string wanted = Lower(name);
        for (const std::string &line : headers) {
            size_t colon = line.find(':');
            if (colon == std::string::npos || Lower(line.substr(0, colon)) != wanted)
                continue;
            size_t begin = line.find_first_not_of(" \t", colon + 1);
            size_t end = line.find_last_not_of(" \t");
            return begin == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
        }
        return {};
    }
    // The raw value of field name in a form body ("a=1&name=value"); empty
    // when absent.
    std::string FormField(const std::string &name) const
    {
        std::string wanted = name + "=";
        for (size_t at = 0; at <= body.size();) {
            size_t end = body.find('&', at);
            if (end == std::string::npos)
                end = body.size();
            if (body.compare(at, wanted.size(), wanted) == 0)
                return body.substr(at + wanted.size(), end - at - wanted.size());
            at = end + 1;
        }
        return {};
    }
    bool HasHeaderLine(const std::string &line) const
    {
        for (const std::string &header : headers)
            if (header == line)
                return true;
        return false;
    }
};

enum class Coding { Identity, Gzip, Deflate };

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
    Coding coding = Coding::Identity;
    bool drop = false; // close without answering

    static Reply Json(std::string body, Coding coding = Coding::Identity)
    {
        Reply reply;
        reply.body = std::move(body);
        reply.coding = coding;
        return reply;
    }
    static Reply Status(int status, std::string body = "")
    {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.content_type = "text/plain";
        return reply;
    }
    static Reply Drop()
    {
        Reply reply;
        reply.drop = true;
        return reply;
    }

    // The response bytes (HTTP/1.1, Content-Length, Connection: close).
    std::string Wire() const
    {
        std::string payload = body;
        const char *encoding = nullptr;
        if (coding == Coding::Gzip) {
            payload = zlib_runtime::Compress(body, zlib_runtime::kGzip);
            encoding = "gzip";
        } else if (coding == Coding::Deflate) {
            payload = zlib_runtime::Compress(body, zlib_runtime::kZlib);
            encoding = "deflate";
        }
        std::string wire = "HTTP/1.1 " + std::to_string(status) + " " + Reason() + "\r\n";
        wire += "Content-Type: " + content_type + "\r\n";
        if (encoding)
            wire += std::string("Content-Encoding: ") + encoding + "\r\n";
        wire += "Content-Length: " + std::to_string(payload.size()) + "\r\n";
        wire += "Connection: close\r\n\r\n";
        return wire + payload;
    }

  private:
    std::string Reason() const
    {
        switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }
};

// One bounded receive appended to text; false on close, error or time-out.
inline bool ReadSome(int fd, std::string *text)
{
    pollfd entry = {fd, POLLIN, 0};
    if (::poll(&entry, 1, kIoWaitMs) <= 0)
        return false;
    char buffer[16384];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    text->append(buffer, static_cast<size_t>(n));
    return text->size() <= kMaxRequestBytes;
}

// Reads one request: the request line, header lines and a Content-Length
// body, each wait bounded.
inline Request ReadRequest(int fd)
{
    Request request;
    std::string &raw = request.raw;
    while (raw.find("\r\n\r\n") == std::string::npos && ReadSome(fd, &raw)) {
    }
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return request;
    // Request line, then header lines.
    std::vector<std::string> lines;
    for (size_t at = 0; at < end;) {
        size_t next = raw.find("\r\n", at);
        if (next == std::string::npos || next > end)
            next = end;
        lines.push_back(raw.substr(at, next - at));
        at = next + 2;
    }
    if (!lines.empty()) {
        const std::string &first = lines[0];
        size_t space1 = first.find(' ');
        size_t space2 = space1 == std::string::npos ? space1 : first.find(' ', space1 + 1);
        request.method = first.substr(0, space1);
        if (space1 != std::string::npos)
            request.path = first.substr(
                space1 + 1, space2 == std::string::npos ? std::string::npos : space2 - space1 - 1);
        if (space2 != std::string::npos)
            request.version = first.substr(space2 + 1);
        request.headers.assign(lines.begin() + 1, lines.end());
    }
    size_t wanted =
        static_cast<size_t>(strtoul(request.Header("Content-Length").c_str(), nullptr, 10));
    if (wanted > kMaxRequestBytes)
        wanted = kMaxRequestBytes;
    size_t body = end + 4;
    while (raw.size() < body + wanted && ReadSome(fd, &raw)) {
    }
    request.body = raw.substr(body, wanted);
    return request;
}

// Sends every byte; false when the peer stops taking them.
inline bool SendAll(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd entry = {fd, POLLOUT, 0};
        if (::poll(&entry, 1, kIoWaitMs) <= 0)
            return false;
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Listens on 127.0.0.1 with a port picked by the system and hands every
// accepted connection, one after the other on its own thread, to serve,
// which answers it; a true result ends the connection with a reset (RST)
// instead of a close. Destroying the loop stops and joins the thread.
class AcceptLoop {
  public:
    explicit AcceptLoop(std::function<bool(int fd)> serve) : serve_(std::move(serve))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&local), size) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&local), &size) != 0)
            return;
        port_ = ntohs(local.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    AcceptLoop(const AcceptLoop &) = delete;
    AcceptLoop &operator=(const AcceptLoop &) = delete;
    ~AcceptLoop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }

    // 0 when the listener could not be set up.
    uint16_t Port() const { return port_; }
    bool Stopping() const { return stopping_; }

  private:
    void Run()
    {
        while (!stopping_) {
            pollfd entry = {listener_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (serve_(fd)) {
                linger abort_close = {1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
            }
            ::close(fd);
        }
    }

    std::function<bool(int fd)> serve_;
    std::atomic<bool> stopping_{false};
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

class FakeDataService {
  public:
    using Handler = std::function<Reply(const Request &)>;

    explicit FakeDataService(Handler handler) : handler_(std::move(handler)) {}
    explicit FakeDataService(Reply reply) : FakeDataService(Fixed(std::move(reply))) {}

    FakeDataService(const FakeDataService &) = delete;
    FakeDataService &operator=(const FakeDataService &) = delete;

    // False when the listener could not be set up.
    bool ok() const { return loop_.Port() != 0; }
    uint16_t Port() const { return loop_.Port(); }
    std::string Home() const { return "http://127.0.0.1:" + std::to_string(Port()); }
    std::string Url(const std::string &path) const { return Home() + path; }

    void SetHandler(Handler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(handler);
    }
    void SetReply(Reply reply) { SetHandler(Fixed(std::move(reply))); }
    void SetFailing(bool failing) { failing_ = failing; }

    int RequestCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(requests_.size());
    }
    std::vector<Request> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    Request LastRequest() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.empty() ? Request() : requests_.back();
    }
    // Waits until at least count requests were read; false when limit_ms
    // passed first.
    bool WaitForRequests(int count, int limit_ms = 10000) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                 [&] { return static_cast<int>(requests_.size()) >= count; });
    }

  private:
    static Handler Fixed(Reply reply)
    {
        return [reply](const Request &) { return reply; };
    }

    void ServeOne(int fd)
    {
        Request request = ReadRequest(fd);
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            handler = handler_;
        }
        arrived_.notify_all();
        if (failing_ || !handler)
            return;
        Reply reply = handler(request);
        if (!reply.drop)
            SendAll(fd, reply.Wire());
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    Handler handler_;
    std::vector<Request> requests_;
    std::atomic<bool> failing_{false};
    // Last: its thread is joined before the members it serves with go.
    AcceptLoop loop_{[this](int fd) {
        ServeOne(fd);
        return false;
    }};
};

} // namespace data_service

#endif
