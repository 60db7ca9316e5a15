// The plain TCP steps of a request on the handle's socket: connecting,
// sending and receiving, each wait bounded by the socket's time-out for the
// step and by the request's deadline (lum_http_wait.h).
#include "lum_http_internal.h"
#include "lum_http_wait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

bool set_nonblocking(int handle)
{
    int flags = fcntl(handle, F_GETFL, 0);
    return flags >= 0 && (flags & O_NONBLOCK || fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0);
}

// One connect try on the open socket; a connect that is under way is
// waited for, and its outcome read from the socket's error.
bool try_connect(lum_http *http, nox_socket *socket, const sockaddr_in &peer)
{
    if (!set_nonblocking(socket->handle))
        return false;
    if (::connect(socket->handle, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    int64_t end = lum_wait_end(http, socket->connect_timeout);
    if (lum_wait_socket(http, socket->handle, 1, end) != LUM_WAIT_READY)
        return false;
    int error = -1;
    socklen_t size = sizeof error;
    return getsockopt(socket->handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

} // namespace

extern "C" {

int32_t lum_http_socket_connect(lum_http *http)
{
    nox_socket *socket = http->socket;
    if (socket->handle < 0 || socket->address == 0xFFFFFFFFu)
        return 0;
    sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = socket->address;
    peer.sin_port = htons(socket->port);
    for (int attempt = 1; attempt <= socket->connect_attempts; ++attempt) {
        if (lum_deadline_passed(http))
            return 0;
        // A failed try leaves the socket unusable: every retry gets a new one.
        if (attempt > 1 && !nox_socket_open(socket))
            return 0;
        if (try_connect(http, socket, peer))
            return 1;
    }
    return 0;
}

int32_t lum_http_socket_send(lum_http *http, const void *data, int32_t length)
{
    nox_socket *socket = http->socket;
    const uint8_t *next = static_cast<const uint8_t *>(data);
    int32_t sent = 0;
    while (sent < length) {
        if (lum_deadline_passed(http))
            return sent;
        ssize_t n = ::send(socket->handle, next + sent, static_cast<size_t>(length - sent),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += static_cast<int32_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return sent;
        int64_t end = lum_wait_end(http, socket->send_timeout);
        if (lum_wait_socket(http, socket->handle, 1, end) != LUM_WAIT_READY)
            return sent;
    }
    return sent;
}

int32_t lum_http_socket_receive(lum_http *http, int32_t max_length, nox_stream *stream)
{
    nox_socket *socket = http->socket;
    if (!stream || max_length <= 0 || socket->handle < 0)
        return NOX_SOCKET_ERROR;
    nox_stream_expand(stream, max_length);
    nox_stream_shrink(stream, 0);
    int32_t room = max_length < stream->capacity ? max_length : stream->capacity;
    if (!stream->data || room <= 0)
        return NOX_SOCKET_ERROR; // exhausted memory: a receive of 0 would read as a close
    // The receive is tried first: while a response streams in, data is
    // nearly always there, and a wait before every receive doubled the
    // system calls of a large body. The time-out runs from the first wait.
    int64_t end = -1;
    for (;;) {
        if (lum_deadline_passed(http))
            return NOX_SOCKET_TIMEOUT;
        ssize_t n = ::recv(socket->handle, stream->data, static_cast<size_t>(room), MSG_DONTWAIT);
        if (n >= 0) {
            nox_stream_shrink(stream, static_cast<int32_t>(n));
            return static_cast<int32_t>(n);
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return NOX_SOCKET_ERROR;
        if (end < 0)
            end = lum_wait_end(http, socket->recv_timeout);
        lum_wait_result waited = lum_wait_socket(http, socket->handle, 0, end);
        if (waited != LUM_WAIT_READY)
            return waited == LUM_WAIT_TIMEOUT ? NOX_SOCKET_TIMEOUT : NOX_SOCKET_ERROR;
    }
}

} // extern "C"
