// A loopback data service that misbehaves on purpose, for fault tests of the
// HTTP client and the request worker. A handler picks, for every request,
// an answer: exact bytes then a close, a reset, a stall until the client
// gives up, or an endless stream.
//
//     faulty_service::FaultyDataService service([](const data_service::Request &r) {
//         if (r.body.find("urlname=slow") != std::string::npos)
//             return faulty_service::Answer::Stall("HTTP/1.1 200 OK\r\n");
//         return faulty_service::Answer::Good(data_service::Reply::Json("{...}"));
//     });
//     endpoint.home = service.Home();
//
// Interface:
//   Answer::Good(reply)     a well-formed answer (data_service::Reply), then close
//   Answer::Bytes(bytes)    exactly these bytes, then close
//   Answer::Reset(bytes)    these bytes, then a reset (RST) instead of a close
//   Answer::Stall(bytes)    these bytes (maybe none), then silence until the
//                           client closes its side
//   Answer::Stream(head, filler)  head, then filler again and again until the
//                           client stops reading
//   Answer::Trickle(head, filler, interval_ms)  head, then one byte of filler
//                           every interval_ms (bounded like a stall)
//   GzipOfZeros(size)       a gzip body that inflates to size zero bytes
//   FaultyDataService(handler): Home(), SetHandler(), RequestCount(),
//                           LastRequest(), WaitForRequests(n, limit_ms)
//
// Connections are served one after the other on the service's own thread,
// each with a copy of the handler: state that must last belongs outside it.
// Every wait is bounded (a stall by kStallLimitMs, a stream by
// kStreamLimitBytes), so a client that misbehaves fails the test instead of
// hanging it. Only the last request is kept: long runs stay small.
#ifndef CORVANA_TESTS_SUPPORT_FAULTY_DATA_SERVICE_H
#define CORVANA_TESTS_SUPPORT_FAULTY_DATA_SERVICE_H

#include "data_service.h"
#include "zlib_runtime.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace faulty_service {

// Longest a stall waits for the client to give up.
constexpr int kStallLimitMs = 60000;
// Most bytes a stream sends before it gives up on the client.
constexpr uint64_t kStreamLimitBytes = uint64_t{4} << 30;
struct Answer {
    enum class Then { Close, Reset, Stall, Stream, Trickle };
    std::string bytes; // sent first
    Then then = Then::Close;
    std::string filler;  // Stream: sent over and over after bytes
    int interval_ms = 0; // Trickle: the pause before each byte of filler

    static Answer Good(const data_service::Reply &reply) { return Bytes(reply.Wire()); }
    static Answer Bytes(std::string bytes) { return {std::move(bytes), Then::Close, {}}; }
    static Answer Reset(std::string bytes = "") { return {std::move(bytes), Then::Reset, {}}; }
    static Answer Stall(std::string bytes = "") { return {std::move(bytes), Then::Stall, {}}; }
    static Answer Stream(std::string head, std::string filler)
    {
        return {std::move(head), Then::Stream, std::move(filler)};
    }
    static Answer Trickle(std::string head, std::string filler, int interval_ms)
    {
        return {std::move(head), Then::Trickle, std::move(filler), interval_ms};
    }
};

// Writes a deflate bit stream: values low bit first, Huffman codes high bit
// first, as the format packs them.
class DeflateBits {
  public:
    void Put(uint32_t value, int count)
    {
        for (int i = 0; i < count; i++)
            Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int count)
    {
        for (int i = count - 1; i >= 0; i--)
            Bit((code >> i) & 1);
    }
    // The bytes so far, the last one padded with zero bits.
    std::string Bytes() const { return used_ ? out_ + static_cast<char>(byte_) : out_; }

  private:
    void Bit(uint32_t bit)
    {
        byte_ = static_cast<uint8_t>(byte_ | (bit << used_));
        if (++used_ == 8) {
            out_ += static_cast<char>(byte_);
            byte_ = 0;
            used_ = 0;
        }
    }
    std::string out_;
    uint8_t byte_ = 0;
    int used_ = 0;
};

// A gzip member whose data inflates to size zero bytes (size a whole number
// of MiB), made directly rather than by compressing: one block of fixed
// codes, a literal zero and then copies of 258 bytes at distance 1, 13 bits
// each, so 1 GiB costs about 6.5 MiB and a few milliseconds.
inline std::string GzipOfZeros(uint64_t size)
{
    constexpr uint64_t kMiB = 1 << 20;
    if (size == 0 || size % kMiB != 0)
        abort();
    DeflateBits bits;
    bits.Put(1, 1);     // last block
    bits.Put(1, 2);     // fixed Huffman codes
    bits.Code(0x30, 8); // literal 0
    uint64_t left = size - 1;
    for (; left >= 258; left -= 258) {
        bits.Code(0xC5, 8); // length 258 (code 285)
        bits.Code(0, 5);    // distance 1
    }
    for (; left > 0; left--)
        bits.Code(0x30, 8);
    bits.Code(0, 7); // end of block

    // The trailer's CRC-32 of the zeros, from that of 1 MiB by doubling.
    using Crc32 = unsigned long(unsigned long, const unsigned char *, unsigned int);
    using Combine = unsigned long(unsigned long, unsigned long, long);
    auto crc32_of = zlib_runtime::Get<Crc32>("crc32");
    auto combine = zlib_runtime::Get<Combine>("crc32_combine");
    std::vector<unsigned char> zeros(kMiB, 0);
    unsigned long piece_crc = crc32_of(0, zeros.data(), static_cast<unsigned int>(kMiB));
    unsigned long crc = 0;
    uint64_t piece_length = kMiB;
    for (uint64_t pieces = size / kMiB; pieces > 0; pieces >>= 1) {
        if (pieces & 1)
            crc = combine(crc, piece_crc, static_cast<long>(piece_length));
        piece_crc = combine(piece_crc, piece_crc, static_cast<long>(piece_length));
        piece_length *= 2;
    }

    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += bits.Bytes();
    for (uint64_t word : {static_cast<uint64_t>(crc), size})
        for (int i = 0; i < 4; i++)
            out += static_cast<char>((word >> (8 * i)) & 0xFF);
    return out;
}

class FaultyDataService {
  public:
    using Handler = std::function<Answer(const data_service::Request &)>;

    explicit FaultyDataService(Handler handler) : handler_(std::move(handler)) {}
    FaultyDataService(const FaultyDataService &) = delete;
    FaultyDataService &operator=(const FaultyDataService &) = delete;

    bool ok() const { return loop_.Port() != 0; }
    std::string Home() const { return "http://127.0.0.1:" + std::to_string(loop_.Port()); }

    void SetHandler(Handler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(handler);
    }
    int RequestCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    data_service::Request LastRequest() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }
    // Waits until at least count requests were read; false past limit_ms.
    bool WaitForRequests(int count, int limit_ms) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                                 [&] { return count_ >= count; });
    }

  private:
    // Answers one connection; true when it is to end with a reset.
    bool ServeOne(int fd)
    {
        data_service::Request request = data_service::ReadRequest(fd);
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
            last_ = request;
            handler = handler_;
        }
        arrived_.notify_all();
        if (!handler)
            return false;
        Answer answer = handler(request);
        if (!data_service::SendAll(fd, answer.bytes))
            return false;
        switch (answer.then) {
        case Answer::Then::Close:
            return false;
        case Answer::Then::Reset:
            return true;
        case Answer::Then::Stall:
            AwaitClose(fd);
            return false;
        case Answer::Then::Trickle:
            TrickleUntilClosed(fd, answer.filler, answer.interval_ms);
            return false;
        case Answer::Then::Stream:
            for (uint64_t sent = 0;
                 !answer.filler.empty() && sent < kStreamLimitBytes && !loop_.Stopping();
                 sent += answer.filler.size()) {
                if (!data_service::SendAll(fd, answer.filler))
                    break;
            }
            return false;
        }
        return false;
    }

    // Sends one byte of filler every interval_ms until the client closes
    // (bounded by kStallLimitMs).
    void TrickleUntilClosed(int fd, const std::string &filler, int interval_ms)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallLimitMs);
        for (size_t at = 0;
             !filler.empty() && !loop_.Stopping() && std::chrono::steady_clock::now() < deadline;
             at = (at + 1) % filler.size()) {
            pollfd entry = {fd, POLLIN, 0};
            int ready = ::poll(&entry, 1, interval_ms);
            char scratch[256];
            if (ready < 0 || (ready > 0 && ::recv(fd, scratch, sizeof scratch, 0) <= 0))
                return;
            if (!data_service::SendAll(fd, filler.substr(at, 1)))
                return;
        }
    }

    // Reads and drops what comes until the client closes (bounded).
    void AwaitClose(int fd)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallLimitMs);
        while (!loop_.Stopping() && std::chrono::steady_clock::now() < deadline) {
            pollfd entry = {fd, POLLIN, 0};
            int ready = ::poll(&entry, 1, 50);
            if (ready < 0)
                return;
            if (ready == 0)
                continue;
            char buffer[4096];
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
        }
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    Handler handler_;
    int count_ = 0;
    data_service::Request last_;
    // Last: its thread is joined before the members it serves with go.
    data_service::AcceptLoop loop_{[this](int fd) { return ServeOne(fd); }};
};

} // namespace faulty_service

#endif
