// A scripted loopback server for client tests: listens on 127.0.0.1 with a
// port picked by the system, serves a fixed number of connections on its own
// thread, runs a script for each (read the request, send exact bytes, wait,
// close) and records the exact request bytes it read. Every wait is bounded,
// so a client that misbehaves fails the test instead of hanging it.
//
//     ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 200 OK\r\n\r\nhi"));
//     lum_http_get(&http, server.Url("/x").c_str(), &body);
//     EXPECT_EQ(server.Request(0), "GET /x HTTP/1.0\r\n...");
#ifndef CORVANA_TESTS_SUPPORT_SCRIPTED_SERVER_H
#define CORVANA_TESTS_SUPPORT_SCRIPTED_SERVER_H

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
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

namespace scripted {

// Longest any single wait of the server may take.
constexpr int kWaitMs = 3000;

// One accepted connection, as the script sees it.
class Peer {
  public:
    explicit Peer(int fd) : fd_(fd) {}
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer() { Close(); }

    // Reads one request: the header block through its blank line, then as
    // many body bytes as its Content-Length announces. Returns what was
    // read (possibly cut short when the client stopped or closed).
    std::string ReadRequest()
    {
        std::string request = ReadUntil("\r\n\r\n");
        size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos)
            return request;
        size_t body = end + 4;
        size_t wanted = ContentLength(request.substr(0, body));
        while (request.size() < body + wanted && ReadSome(&request)) {
        }
        return request;
    }

    // Reads until the text holds marker (or the client stops or closes).
    std::string ReadUntil(const std::string &marker)
    {
        std::string text;
        while (text.find(marker) == std::string::npos && ReadSome(&text)) {
        }
        return text;
    }

    // Sends all bytes; false when the client is gone.
    bool Send(const std::string &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Sends the bytes in pieces of at most piece bytes, pausing between
    // them so that the client sees separate receives.
    bool SendInPieces(const std::string &bytes, size_t piece, int pause_ms = 20)
    {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            if (at > 0)
                Pause(pause_ms);
            if (!Send(bytes.substr(at, piece)))
                return false;
        }
        return true;
    }

    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Waits (bounded) until the client closes its side.
    void AwaitClose(int limit_ms = kWaitMs)
    {
        std::string ignored;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (std::chrono::steady_clock::now() < deadline && ReadSome(&ignored)) {
            ignored.clear();
        }
    }

    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    // One bounded receive appended to text; false on close, error or time-out.
    bool ReadSome(std::string *text)
    {
        if (fd_ < 0)
            return false;
        pollfd entry = {fd_, POLLIN, 0};
        int ready = ::poll(&entry, 1, kWaitMs);
        if (ready <= 0)
            return false;
        char buffer[16384];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        text->append(buffer, static_cast<size_t>(n));
        return true;
    }

    static size_t ContentLength(const std::string &head)
    {
        std::string lower = head;
        for (char &c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos)
            return 0;
        return static_cast<size_t>(strtoul(head.c_str() + at + 17, nullptr, 10));
    }

    int fd_;
};

class ScriptedServer {
  public:
    // The script of one connection; it gets the connection index (0, 1, ...)
    // and records what it reads with Record.
    using Script = std::function<void(ScriptedServer &, Peer &, int)>;

    // Serves connections connections on a loopback address (127.0.0.1 unless
    // given) and port (picked by the system unless given).
    explicit ScriptedServer(Script script, int connections = 1, const char *address = "127.0.0.1",
                            uint16_t port = 0)
        : script_(std::move(script)), connections_(connections)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(address);
        local.sin_port = htons(port);
        socklen_t size = sizeof local;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&local), size) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&local), &size) != 0) {
            Stop();
            return;
        }
        port_ = ntohs(local.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;
    ~ScriptedServer() { Stop(); }

    // A script that reads the request and answers with response, then
    // closes; every connection gets the same answer.
    static Script Reply(std::string response)
    {
        return [response](ScriptedServer &server, Peer &peer, int) {
            server.Record(peer.ReadRequest());
            peer.Send(response);
        };
    }

    // Scripts by connection index: the n-th connection gets replies[n].
    static Script Replies(std::vector<std::string> replies)
    {
        return [replies](ScriptedServer &server, Peer &peer, int index) {
            server.Record(peer.ReadRequest());
            if (index < static_cast<int>(replies.size()))
                peer.Send(replies[static_cast<size_t>(index)]);
        };
    }

    uint16_t Port() const { return port_; }
    std::string Url(const std::string &path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    void Record(const std::string &request)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }

    // The recorded requests, in the order they were read.
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::string Request(size_t index) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return index < requests_.size() ? requests_[index] : std::string();
    }
    int Accepted() const { return accepted_.load(); }

    // Stops accepting and waits for the running script to end.
    void Stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
    }

  private:
    void Serve()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stopping_ && accepted_ < connections_ &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd entry = {listener_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int index = accepted_++;
            Peer peer(fd);
            script_(*this, peer, index);
        }
    }

    Script script_;
    int connections_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

} // namespace scripted

#endif
