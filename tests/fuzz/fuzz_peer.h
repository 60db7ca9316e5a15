// A connected socket pair whose far end has sent the fuzz input and closed,
// so that a reader sees exactly those bytes and then the end of the stream.
#ifndef CORVANA_FUZZ_PEER_H
#define CORVANA_FUZZ_PEER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

// Returns the reading end (the caller closes it). The input must fit the
// socket buffer (the callers keep it to 64 KiB).
inline int peer_with_bytes(const uint8_t *data, size_t size)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        abort();
    int size_wanted = 1 << 20;
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &size_wanted, sizeof size_wanted);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(ends[1], data + sent, size - sent);
        if (n <= 0)
            abort();
        sent += size_t(n);
    }
    close(ends[1]);
    return ends[0];
}

#endif
