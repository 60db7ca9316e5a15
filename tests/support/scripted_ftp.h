// Pieces for scripted loopback FTP servers built on scripted::ScriptedServer:
// the control dialogue (read one command line, record it, answer), a passive
// data listener on 127.0.0.1, and the active data connection to the address
// of a PORT line. Every wait is bounded by scripted::kWaitMs.
//
//     ScriptedServer server([](ScriptedServer &s, Peer &peer, int) {
//         scripted_ftp::Control control(s, peer);
//         control.Reply("220 ready\r\n");
//         control.Answer("230 logged in\r\n"); // USER
//         scripted_ftp::DataListener listener;
//         control.Answer(listener.PasvReply()); // PASV
//         ...
//     });
#ifndef CORVANA_TESTS_SUPPORT_SCRIPTED_FTP_H
#define CORVANA_TESTS_SUPPORT_SCRIPTED_FTP_H

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "scripted_server.h"

namespace scripted_ftp {

using scripted::Peer;
using scripted::ScriptedServer;

// The control connection as the script sees it.
class Control {
  public:
    Control(ScriptedServer &server, Peer &peer) : server_(server), peer_(peer) {}

    // Reads one command line through its CR LF and records it; empty when
    // the client sent nothing within the wait or closed.
    std::string Command()
    {
        std::string line = peer_.ReadUntil("\r\n");
        if (!line.empty())
            server_.Record(line);
        return line;
    }
    bool Reply(const std::string &bytes) { return peer_.Send(bytes); }
    // Reads one command and answers it.
    std::string Answer(const std::string &reply)
    {
        std::string line = Command();
        if (!line.empty())
            Reply(reply);
        return line;
    }
    // Greets with 220 and takes USER with 230.
    void GreetAndLogIn()
    {
        Reply("220 scripted server ready\r\n");
        Answer("230 logged in\r\n");
    }
    Peer &peer() { return peer_; }

  private:
    ScriptedServer &server_;
    Peer &peer_;
};

// One data connection, read to its end or written and closed.
class DataPeer {
  public:
    explicit DataPeer(int fd) : fd_(fd) {}
    DataPeer(const DataPeer &) = delete;
    DataPeer &operator=(const DataPeer &) = delete;
    ~DataPeer() { Close(); }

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

    // Everything until the client closes (or a wait of kWaitMs passes).
    std::string ReadAll()
    {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            pollfd entry = {fd_, POLLIN, 0};
            if (::poll(&entry, 1, scripted::kWaitMs) <= 0)
                return bytes;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return bytes;
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }

    // Waits (bounded) until the client closes its side.
    void AwaitClose() { ReadAll(); }

    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The passive side: a listener on 127.0.0.1 and a port the system chose.
class DataListener {
  public:
    DataListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = Loopback(0);
        socklen_t size = sizeof local;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&local), size) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &size) != 0)
            return;
        port_ = ntohs(local.sin_port);
    }
    DataListener(const DataListener &) = delete;
    DataListener &operator=(const DataListener &) = delete;
    ~DataListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    uint16_t Port() const { return port_; }
    int Accepted() const { return accepted_; }

    // The 227 reply announcing this port with the given address numbers
    // (which a client must not use).
    std::string PasvReply(const std::string &address = "10,255,0,7") const
    {
        return "227 Entering Passive Mode (" + address + "," + std::to_string(port_ / 256) + "," +
               std::to_string(port_ % 256) + ").\r\n";
    }

    // The client's connection, or null when none came within limit_ms.
    std::unique_ptr<DataPeer> Accept(int limit_ms = scripted::kWaitMs)
    {
        pollfd entry = {fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&entry, 1, limit_ms) <= 0)
            return nullptr;
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return nullptr;
        ++accepted_;
        return std::make_unique<DataPeer>(fd);
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
    int accepted_ = 0;
};

// The port a "PORT h1,h2,h3,h4,p1,p2" line announces; 0 when malformed.
inline uint16_t PortOfLine(const std::string &line)
{
    unsigned h[4], p1, p2;
    if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p1, &p2) !=
            6 ||
        p1 > 255 || p2 > 255)
        return 0;
    return static_cast<uint16_t>(p1 * 256 + p2);
}

// The active side: connects to the client's listener on 127.0.0.1; null
// when the connection is refused.
inline std::unique_ptr<DataPeer> ConnectTo(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer = Loopback(port);
    if (fd < 0)
        return nullptr;
    if (port == 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DataPeer>(fd);
}

} // namespace scripted_ftp

#endif
