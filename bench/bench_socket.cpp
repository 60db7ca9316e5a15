// Framed command round trips over loopback (send, echo, receive) against the
// same bytes exchanged with plain blocking send and recv.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "nox_32.h"

namespace {

// Payload size in bytes; the plain frame also stores this value as its length field.
constexpr int32_t kPayload = 1024;

// A client record connected to an accepted server record on 127.0.0.1.
struct LoopbackPair {
    nox_socket client;
    nox_socket server;
    bool ok = false;

    // Binds to port 0 on loopback so the kernel picks a free port, then connects the client before
    // accepting. The backlog of one holds the pending connection, so no second thread is needed.
    // ok is false if open, connect or accept fails, and the listener is closed either way.
    LoopbackPair()
    {
        nox_socket_initialize();
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener, 1);
        // Reads back the port the kernel chose into address, which the client then targets.
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size);
        nox_socket_init(&client);
        client.address = address.sin_addr.s_addr;
        client.port = ntohs(address.sin_port);
        nox_socket_init(&server);
        ok = nox_socket_open(&client) && nox_socket_connect(&client);
        server.handle = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ok = ok && server.handle >= 0;
        close(listener);
    }
    // Runs even when ok is false, so the close calls meet records that were initialized but
    // perhaps never opened.
    ~LoopbackPair()
    {
        nox_socket_close(&client);
        nox_socket_close(&server);
        nox_socket_finalize();
    }
};

std::vector<uint8_t> payload_bytes()
{
    std::vector<uint8_t> bytes(kPayload);
    // The byte is i * 31 truncated to 8 bits; for example, i = 9 gives 279, which is stored as 23.
    for (int32_t i = 0; i < kPayload; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31);
    return bytes;
}

void command_roundtrip_nox(benchmark::State &state)
{
    LoopbackPair pair;
    if (!pair.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    // Sends each received command back with the same payload until a receive or send returns 0 or
    // less, which happens once the client shuts down.
    std::thread echo([&pair] {
        nox_stream payload;
        nox_stream_init(&payload);
        int32_t command = 0;
        while (nox_socket_recv_command(&pair.server, &command, &payload) > 0 &&
               nox_socket_send_command(&pair.server, static_cast<uint16_t>(command), &payload) > 0)
            ;
        nox_stream_term(&payload);
    });
    std::vector<uint8_t> bytes = payload_bytes();
    nox_stream request, reply;
    nox_stream_init(&request);
    nox_stream_init(&reply);
    nox_stream_copy(&request, bytes.data(), kPayload);
    // Each iteration times one framed send and one framed receive on the client side.
    for (auto _ : state) {
        int32_t command = 0;
        if (nox_socket_send_command(&pair.client, 42, &request) < 1 ||
            nox_socket_recv_command(&pair.client, &command, &reply) < 1) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply.data);
    }
    // Shutting down the client ends the echo thread's receive loop. The join must happen before
    // pair and the streams are destroyed, because the thread uses pair by reference.
    shutdown(pair.client.handle, SHUT_RDWR);
    echo.join();
    nox_stream_term(&request);
    nox_stream_term(&reply);
}

// Repeats partial sends until every byte is out. MSG_NOSIGNAL turns a closed peer into a false
// return instead of SIGPIPE.
bool send_all(int handle, const uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = send(handle, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A return of 0 means the peer closed the connection, so that counts as failure just like an
// error.
bool recv_all(int handle, uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = recv(handle, data, size, 0);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The same frame bytes (header and payload) sent and echoed as they are.
void command_roundtrip_plain(benchmark::State &state)
{
    LoopbackPair pair;
    if (!pair.ok) {
        state.SkipWithError("no loopback connection");
        return;
    }
    std::vector<uint8_t> bytes = payload_bytes();
    nox_stream request;
    nox_stream_init(&request);
    nox_stream_copy(&request, bytes.data(), kPayload);
    // Layout in host byte order: the magic and the payload's CRC-32 fill bytes 0 to 7, the command
    // takes bytes 8 and 9, the payload length sits at offset 10, and the payload starts at
    // NOX_SOCKET_COMMAND_HEADER.
    std::vector<uint8_t> frame(NOX_SOCKET_COMMAND_HEADER + kPayload);
    uint32_t header[2] = {NOX_SOCKET_COMMAND_MAGIC, nox_stream_crc32(&request)};
    uint16_t command = 42;
    memcpy(frame.data(), header, 8);
    memcpy(frame.data() + 8, &command, 2);
    memcpy(frame.data() + 10, &kPayload, 4);
    memcpy(frame.data() + NOX_SOCKET_COMMAND_HEADER, bytes.data(), kPayload);
    // The stream exists only to compute the CRC-32 for the header.
    nox_stream_term(&request);

    // Copies the frame size into the lambda, so each pass reads exactly one whole frame and writes
    // it back unchanged.
    std::thread echo([&pair, size = frame.size()] {
        std::vector<uint8_t> buffer(size);
        while (recv_all(pair.server.handle, buffer.data(), size) &&
               send_all(pair.server.handle, buffer.data(), size))
            ;
    });
    std::vector<uint8_t> reply(frame.size());
    for (auto _ : state) {
        if (!send_all(pair.client.handle, frame.data(), frame.size()) ||
            !recv_all(pair.client.handle, reply.data(), reply.size())) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    shutdown(pair.client.handle, SHUT_RDWR);
    echo.join();
}

} // namespace

// The "/nox" and "/plain_send_recv" suffixes let the ratio reporter pair both benchmarks under
// "socket_command_roundtrip".
BENCHMARK(command_roundtrip_nox)->Name("socket_command_roundtrip/nox");
BENCHMARK(command_roundtrip_plain)->Name("socket_command_roundtrip/plain_send_recv");
