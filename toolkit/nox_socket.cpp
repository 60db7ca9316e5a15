// IPv4 TCP sockets over BSD sockets: connect with time-out and retries,
// message and framed-command exchange with poll time-outs, listening,
// accepting, name resolution and the socket pool.
//
// Waits use poll rather than select so that descriptors above FD_SETSIZE are
// safe. Every send carries MSG_NOSIGNAL and MSG_DONTWAIT and every receive
// MSG_DONTWAIT: a stalled peer then costs at most one time-out per wait
// whatever the socket's blocking mode, and EINTR is always retried.
#include "nox_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "nox_memory.h"

namespace {

constexpr int32_t closed_handle = -1;
constexpr int socket_buffer_size = 65536;
// Least growth of a command payload buffer per receive.
constexpr int32_t receive_step = 65536;

// Any negative handle counts as closed.
bool is_closed(const nox_socket *record)
{
    return !record || record->handle < 0;
}

// Process set-up: how many set-ups are open, and whether ours installed the
// SIGPIPE disposition (so the last finalize puts the default back).
pthread_mutex_t setup_lock = PTHREAD_MUTEX_INITIALIZER;
int setup_count = 0;
bool setup_ignored_sigpipe = false;

int64_t now_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A time-out in seconds as a deadline; negative seconds count as 0.
int64_t deadline_after(int32_t seconds)
{
    return now_ms() + (seconds > 0 ? static_cast<int64_t>(seconds) * 1000 : 0);
}

enum class wait_result { ready, timeout, failed, exceptional, not_ready };

// Waits until the handle reports one of events, EINTR retried up to the
// deadline. A readable socket counts as ready even when an error is pending
// (the receive reports it); otherwise an error or hang-up is exceptional.
wait_result wait_for(int handle, short events, int64_t deadline)
{
    for (;;) {
        int64_t left = deadline - now_ms();
        if (left < 0)
            left = 0;
        pollfd entry = {handle, events, 0};
        int n = poll(&entry, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return wait_result::failed;
        if (n == 0) {
            if (left > 0 && now_ms() < deadline)
                continue; // woke early: wait out the rest
            return wait_result::timeout;
        }
        if (entry.revents & POLLNVAL)
            return wait_result::failed;
        if ((events & POLLIN) && (entry.revents & (POLLIN | POLLHUP)))
            return wait_result::ready;
        if (entry.revents & (POLLERR | POLLHUP))
            return wait_result::exceptional;
        if (entry.revents & events)
            return wait_result::ready;
        return wait_result::not_ready;
    }
}

int32_t wait_code(wait_result result)
{
    switch (result) {
    case wait_result::timeout:
        return NOX_SOCKET_TIMEOUT;
    case wait_result::not_ready:
        return NOX_SOCKET_NOT_READY;
    default:
        return NOX_SOCKET_ERROR;
    }
}

bool set_blocking(int handle, bool blocking)
{
    int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0)
        return false;
    int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return wanted == flags || fcntl(handle, F_SETFL, wanted) == 0;
}

int new_stream_socket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void close_handle(int handle)
{
    // Linux releases the descriptor even when close reports EINTR: never retry.
    ::close(handle);
}

void set_defaults(nox_socket *record)
{
    record->handle = closed_handle;
    record->address = 0;
    record->port = 0;
    record->backlog = 10;
    record->connect_attempts = 3;
    record->connect_timeout = 5;
    record->send_timeout = 5;
    record->recv_timeout = 10;
    record->in_use = 0;
    record->user = 0;
}

// Sends count bytes, waiting at most the send time-out whenever the socket
// is not writable. Returns the bytes sent, or a negative code when nothing
// went out. more marks a piece that is followed by another one at once.
// The send is tried before any wait: a writable socket costs one call.
int32_t send_bytes(nox_socket *record, const uint8_t *data, int32_t count, bool more)
{
    if (is_closed(record))
        return NOX_SOCKET_ERROR;
    int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
    int32_t sent = 0;
    bool wait_first = count == 0; // an empty send still checks the socket
    for (;;) {
        if (wait_first) {
            wait_result waited =
                wait_for(record->handle, POLLOUT, deadline_after(record->send_timeout));
            if (waited != wait_result::ready)
                return sent > 0 ? sent : wait_code(waited);
        }
        if (sent >= count)
            return sent;
        ssize_t n = ::send(record->handle, data + sent, static_cast<size_t>(count - sent), flags);
        if (n < 0 && errno == EINTR) {
            wait_first = false;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_first = true;
            continue;
        }
        if (n < 0)
            return sent > 0 ? sent : NOX_SOCKET_ERROR;
        sent += static_cast<int32_t>(n);
        wait_first = false;
    }
}

// One receive of at most count bytes into data, waiting at most the receive
// time-out when nothing is there yet. Returns the bytes received, 0 at the
// end of the stream, or a negative code. A caller that awaits an answer
// waits first; one that reads the rest of a frame tries the receive first.
int32_t recv_bytes(nox_socket *record, uint8_t *data, int32_t count, bool wait_first)
{
    if (is_closed(record))
        return NOX_SOCKET_ERROR;
    // A receive of 0 bytes answers 0 at once: wait for data before it.
    wait_first = wait_first || count == 0;
    bool deadline_set = false;
    int64_t deadline = 0;
    for (;;) {
        if (wait_first) {
            if (!deadline_set)
                deadline = deadline_after(record->recv_timeout);
            deadline_set = true;
            wait_result waited = wait_for(record->handle, POLLIN, deadline);
            if (waited != wait_result::ready)
                return wait_code(waited);
        }
        ssize_t n = ::recv(record->handle, data, static_cast<size_t>(count), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            wait_first = false;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_first = true; // nothing yet, or a spurious wake-up
            continue;
        }
        return n < 0 ? NOX_SOCKET_ERROR : static_cast<int32_t>(n);
    }
}

// Receives exactly count bytes; the last receive's result, or that of the
// receive that fell short (0 or negative).
int32_t recv_exact(nox_socket *record, uint8_t *data, int32_t count)
{
    int32_t result = 0;
    for (int32_t got = 0; got < count; got += result) {
        result = recv_bytes(record, data + got, count - got, false);
        if (result < 1)
            return result;
    }
    return result;
}

void put_le32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_le32(const uint8_t *at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Grows the payload to hold at least needed bytes, doubling so that a long
// frame costs few copies, but never beyond the announced length.
bool reserve_payload(nox_stream *payload, int32_t needed, int32_t announced)
{
    if (payload->data && payload->capacity >= needed)
        return true;
    int64_t target = payload->data ? static_cast<int64_t>(payload->capacity) * 2 : 0;
    if (target < needed)
        target = needed;
    if (target > announced)
        target = announced;
    nox_stream_expand(payload, static_cast<int32_t>(target));
    return payload->data && payload->capacity >= needed;
}

// Stores the addresses in the caller's array, replacing it when it is
// missing or too small. Returns 0, or EAI_MEMORY with the array unchanged.
int32_t store_addresses(const uint32_t *found, int32_t n, uint32_t **addresses, int32_t *count)
{
    if (!*addresses || *count < n) {
        uint32_t *array = static_cast<uint32_t *>(nox_malloc(sizeof(uint32_t) * n));
        if (!array)
            return EAI_MEMORY;
        nox_free(*addresses);
        *addresses = array;
    }
    if (n > 0)
        memcpy(*addresses, found, sizeof(uint32_t) * n);
    *count = n;
    return 0;
}

// The IPv4 addresses of the list, in order, into the caller's array.
int32_t store_list(const addrinfo *list, uint32_t **addresses, int32_t *count)
{
    int32_t n = 0;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next)
        if (entry->ai_family == AF_INET && entry->ai_addr)
            ++n;
    uint32_t *found = static_cast<uint32_t *>(nox_malloc(sizeof(uint32_t) * n));
    if (!found)
        return EAI_MEMORY;
    int32_t i = 0;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        sockaddr_in address;
        memcpy(&address, entry->ai_addr, sizeof address);
        found[i++] = address.sin_addr.s_addr;
    }
    int32_t status = store_addresses(found, n, addresses, count);
    nox_free(found);
    return status;
}

// Shared resolver: a dotted address without a lookup, else getaddrinfo with
// the given family, keeping only the IPv4 entries.
int32_t resolve(const char *host, int family, uint32_t **addresses, int32_t *count)
{
    // An empty name would mean "this host" to getaddrinfo: refused instead.
    if (!host || !*host || !addresses || !count)
        return EAI_NONAME;
    in_addr dotted;
    if (inet_pton(AF_INET, host, &dotted) == 1) {
        // A dotted address always gets a fresh one-entry array.
        uint32_t *array = static_cast<uint32_t *>(nox_malloc(sizeof(uint32_t)));
        if (!array)
            return EAI_MEMORY;
        array[0] = dotted.s_addr;
        nox_free(*addresses);
        *addresses = array;
        *count = 1;
        return 0;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    int status = getaddrinfo(host, nullptr, &hints, &list);
    if (status != 0)
        return status;
    status = store_list(list, addresses, count);
    freeaddrinfo(list);
    return status;
}

} // namespace

extern "C" {

int32_t NOX_API nox_socket_initialize(void)
{
    pthread_mutex_lock(&setup_lock);
    if (setup_count++ == 0) {
        // Leave a handler the program installed alone; only the default
        // (terminate) disposition is replaced.
        struct sigaction current;
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            signal(SIGPIPE, SIG_IGN);
            setup_ignored_sigpipe = true;
        }
    }
    pthread_mutex_unlock(&setup_lock);
    return 1;
}

int32_t NOX_API nox_socket_finalize(void)
{
    pthread_mutex_lock(&setup_lock);
    int32_t result = 0;
    if (setup_count == 0) {
        result = -1;
    } else if (--setup_count == 0 && setup_ignored_sigpipe) {
        struct sigaction current;
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            signal(SIGPIPE, SIG_DFL);
        setup_ignored_sigpipe = false;
    }
    pthread_mutex_unlock(&setup_lock);
    return result;
}

void NOX_API nox_socket_init(nox_socket *socket)
{
    if (socket)
        set_defaults(socket);
}

// A handle still open in the record is closed first rather than leaked.
int32_t NOX_API nox_socket_open(nox_socket *socket)
{
    if (!socket)
        return 0;
    nox_socket_close(socket);
    socket->handle = new_stream_socket();
    return socket->handle >= 0 ? 1 : 0;
}

void NOX_API nox_socket_close(nox_socket *socket)
{
    if (!socket)
        return;
    if (socket->handle >= 0)
        close_handle(socket->handle);
    socket->handle = closed_handle;
}

void NOX_API nox_socket_term(nox_socket *socket)
{
    nox_socket_close(socket);
}

int32_t NOX_API nox_socket_is_open(nox_socket *socket)
{
    if (is_closed(socket))
        return 0;
    pollfd entry = {socket->handle, POLLIN, 0};
    int n;
    do
        n = poll(&entry, 1, 0);
    while (n < 0 && errno == EINTR);
    return n == 0 ? 1 : 0;
}

// The time-out options take the record's seconds as seconds; 0 or less
// leaves the socket without a time-out.
int32_t NOX_API nox_socket_option(nox_socket *socket)
{
    if (is_closed(socket))
        return 0;
    int handle = socket->handle;
    bool ok = set_blocking(handle, false);
    int size = socket_buffer_size;
    ok = setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0 && ok;
    ok = setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0 && ok;
    timeval send_limit = {socket->send_timeout > 0 ? socket->send_timeout : 0, 0};
    timeval recv_limit = {socket->recv_timeout > 0 ? socket->recv_timeout : 0, 0};
    ok = setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit) == 0 && ok;
    ok = setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &recv_limit, sizeof recv_limit) == 0 && ok;
    return ok ? 1 : 0;
}

// A closed record is refused at once: connect never creates a socket the
// caller did not open.
int32_t NOX_API nox_socket_connect(nox_socket *socket)
{
    if (is_closed(socket) || socket->address == 0xFFFFFFFFu)
        return 0;
    sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = socket->address;
    peer.sin_port = htons(socket->port);
    int32_t connected = 0;
    for (int try_number = 1; try_number <= socket->connect_attempts; ++try_number) {
        set_blocking(socket->handle, false);
        int status = ::connect(socket->handle, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
        if (status == 0) {
            connected = 1;
            break;
        }
        // An interrupted connect goes on in the background, as a pending one.
        if (errno == EINPROGRESS || errno == EINTR || errno == EWOULDBLOCK) {
            int64_t deadline = deadline_after(socket->connect_timeout);
            if (wait_for(socket->handle, POLLOUT, deadline) == wait_result::ready) {
                int error = -1;
                socklen_t size = sizeof error;
                if (getsockopt(socket->handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                    error == 0) {
                    connected = 1;
                    break;
                }
            }
        }
        if (try_number < socket->connect_attempts) {
            close_handle(socket->handle);
            socket->handle = new_stream_socket();
            if (socket->handle < 0) {
                socket->handle = closed_handle;
                break;
            }
        }
    }
    if (!is_closed(socket))
        set_blocking(socket->handle, true);
    return connected;
}

// SO_REUSEADDR lets a server restart while old connections linger in
// TIME_WAIT; with port 0 the record learns the port the system chose.
int32_t NOX_API nox_socket_listen(nox_socket *socket)
{
    if (is_closed(socket))
        return 0;
    int on = 1;
    setsockopt(socket->handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(socket->port);
    if (bind(socket->handle, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        return 0;
    if (listen(socket->handle, socket->backlog) != 0)
        return 0;
    socklen_t size = sizeof local;
    if (socket->port == 0 &&
        getsockname(socket->handle, reinterpret_cast<sockaddr *>(&local), &size) == 0)
        socket->port = ntohs(local.sin_port);
    return 1;
}

nox_socket *NOX_API nox_socket_accept(nox_socket *socket)
{
    if (is_closed(socket))
        return nullptr;
    sockaddr_in peer;
    socklen_t size;
    int handle;
    do {
        size = sizeof peer;
        handle = accept4(socket->handle, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return nullptr;
    nox_socket *accepted = static_cast<nox_socket *>(nox_malloc(sizeof(nox_socket)));
    if (!accepted) {
        close_handle(handle);
        return nullptr;
    }
    set_defaults(accepted);
    accepted->handle = handle;
    accepted->address = peer.sin_addr.s_addr;
    accepted->port = ntohs(peer.sin_port);
    return accepted;
}

int32_t NOX_API nox_socket_send_message(nox_socket *socket, const nox_stream *stream)
{
    if (!stream)
        return NOX_SOCKET_ERROR;
    int32_t length = stream->data && stream->length > 0 ? stream->length : 0;
    return send_bytes(socket, stream->data, length, false);
}

// A negative maximum is refused; a maximum the stream cannot grow to is cut
// to the capacity it has.
int32_t NOX_API nox_socket_recv_message(nox_socket *socket, int32_t max_length, nox_stream *stream)
{
    if (!stream || max_length < 0)
        return NOX_SOCKET_ERROR;
    nox_stream_expand(stream, max_length);
    nox_stream_shrink(stream, 0);
    uint8_t spare = 0;
    uint8_t *into = stream->data ? stream->data : &spare;
    int32_t room =
        stream->data ? (max_length < stream->capacity ? max_length : stream->capacity) : 0;
    if (max_length > 0 && room == 0)
        return NOX_SOCKET_ERROR; // exhausted memory: a receive of 0 would read as a close
    int32_t result = recv_bytes(socket, into, room, true);
    if (result > 0)
        nox_stream_shrink(stream, result);
    return result;
}

// The header and the first 8178 payload bytes go out as one 8192-byte
// message, the rest in pieces of up to 8192 bytes. A piece that goes out
// short stops the frame like a failed one: the peer could not resynchronise.
int32_t NOX_API nox_socket_send_command(nox_socket *socket, uint16_t command,
                                        const nox_stream *payload)
{
    const uint8_t *data = payload && payload->data && payload->length > 0 ? payload->data : nullptr;
    int32_t length = data ? payload->length : 0;
    uint8_t buffer[NOX_SOCKET_COMMAND_CHUNK];
    put_le32(buffer, NOX_SOCKET_COMMAND_MAGIC);
    put_le32(buffer + 4, data ? nox_stream_crc32(payload) : 0);
    buffer[8] = static_cast<uint8_t>(command);
    buffer[9] = static_cast<uint8_t>(command >> 8);
    put_le32(buffer + 10, static_cast<uint32_t>(length));
    int32_t first = NOX_SOCKET_COMMAND_CHUNK - NOX_SOCKET_COMMAND_HEADER;
    if (first > length)
        first = length;
    if (first > 0)
        memcpy(buffer + NOX_SOCKET_COMMAND_HEADER, data, static_cast<size_t>(first));
    int32_t piece = NOX_SOCKET_COMMAND_HEADER + first;
    int32_t result = send_bytes(socket, buffer, piece, first < length);
    for (int32_t done = first; result == piece && done < length; done += piece) {
        piece = length - done < NOX_SOCKET_COMMAND_CHUNK ? length - done : NOX_SOCKET_COMMAND_CHUNK;
        result = send_bytes(socket, data + done, piece, done + piece < length);
    }
    return result;
}

// The header is read to its 14 bytes and the payload to its announced
// length, never further: bytes of a following frame stay in the socket.
int32_t NOX_API nox_socket_recv_command(nox_socket *socket, int32_t *command, nox_stream *payload)
{
    if (command)
        *command = -1;
    if (!payload)
        return NOX_SOCKET_ERROR;
    nox_stream_shrink(payload, 0);
    uint8_t header[NOX_SOCKET_COMMAND_HEADER];
    int32_t result = recv_bytes(socket, header, sizeof header, true);
    if (result < 1)
        return result;
    if (result < NOX_SOCKET_COMMAND_HEADER) {
        result = recv_exact(socket, header + result, NOX_SOCKET_COMMAND_HEADER - result);
        if (result < 1)
            return NOX_SOCKET_BAD_FRAME;
    }
    if (get_le32(header) != NOX_SOCKET_COMMAND_MAGIC)
        return NOX_SOCKET_BAD_MAGIC;
    uint32_t crc = get_le32(header + 4);
    int32_t announced = static_cast<int32_t>(get_le32(header + 10));
    if (command)
        *command = header[8] | header[9] << 8;
    if (announced < 0 || announced > NOX_SOCKET_COMMAND_MAX_PAYLOAD)
        return NOX_SOCKET_BAD_FRAME;
    // The buffer grows with what arrives, so an announced length that never
    // comes costs no more memory than the bytes received.
    while (payload->length < announced) {
        int32_t want = announced - payload->length;
        int32_t step = want < receive_step ? want : receive_step;
        if (!reserve_payload(payload, payload->length + step, announced))
            return NOX_SOCKET_ERROR; // exhausted memory
        int32_t room = payload->capacity - payload->length;
        result =
            recv_bytes(socket, payload->data + payload->length, room < want ? room : want, false);
        if (result < 1)
            return NOX_SOCKET_BAD_FRAME;
        nox_stream_shrink(payload, payload->length + result);
    }
    if (nox_stream_crc32(payload) != crc)
        return NOX_SOCKET_BAD_CRC;
    return result;
}

int32_t NOX_API nox_socket_get_ipaddr(const char *host, uint32_t **addresses, int32_t *count)
{
    return resolve(host, AF_INET, addresses, count);
}

int32_t NOX_API nox_socket_get_ipaddr2(const char *host, uint32_t **addresses, int32_t *count)
{
    return resolve(host, AF_UNSPEC, addresses, count);
}

void NOX_API nox_sockets_init(nox_sockets *pool)
{
    if (!pool)
        return;
    pool->count = 0;
    pool->sockets = nullptr;
    nox_mutex_init(&pool->lock);
}

void NOX_API nox_sockets_term(nox_sockets *pool)
{
    if (!pool)
        return;
    nox_mutex_term(&pool->lock);
    nox_free(pool->sockets);
    pool->sockets = nullptr;
    pool->count = 0;
}

// Socket records hold no lock, so the old records move by plain copy. A
// failed allocation keeps the pool as it was.
void NOX_API nox_sockets_expand(nox_sockets *pool, int32_t count)
{
    if (!pool || count <= pool->count)
        return;
    nox_socket *records =
        static_cast<nox_socket *>(nox_malloc(sizeof(nox_socket) * static_cast<size_t>(count)));
    if (!records)
        return;
    if (pool->count > 0)
        memcpy(records, pool->sockets, sizeof(nox_socket) * static_cast<size_t>(pool->count));
    for (int32_t i = pool->count; i < count; ++i)
        set_defaults(&records[i]);
    nox_free(pool->sockets);
    pool->sockets = records;
    pool->count = count;
}

nox_socket *NOX_API nox_sockets_new(nox_sockets *pool)
{
    if (!pool)
        return nullptr;
    nox_socket *found = nullptr;
    nox_mutex_lock(&pool->lock);
    for (int32_t i = 0; i < pool->count && !found; ++i) {
        if (pool->sockets[i].in_use == 0) {
            found = &pool->sockets[i];
            found->in_use = 1;
        }
    }
    nox_mutex_unlock(&pool->lock);
    return found;
}

int32_t NOX_API nox_sockets_is_use(nox_sockets *pool, const nox_socket *socket)
{
    if (!socket)
        return 1;
    if (!pool)
        return socket->in_use;
    nox_mutex_lock(&pool->lock);
    int32_t in_use = socket->in_use;
    nox_mutex_unlock(&pool->lock);
    return in_use;
}

void NOX_API nox_sockets_free(nox_sockets *pool, nox_socket *socket)
{
    if (!pool || !socket)
        return;
    nox_mutex_lock(&pool->lock);
    socket->in_use = 0;
    nox_mutex_unlock(&pool->lock);
}

} // extern "C"
