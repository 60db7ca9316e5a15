/* nox_socket: IPv4 TCP sockets with per-socket time-outs and connect retries,
 * message and framed-command exchange, IPv4 name resolution, and nox_sockets,
 * a locked pool of socket records. */
#ifndef NOX_SOCKET_H
#define NOX_SOCKET_H

#include "nox_base.h"
#include "nox_mutex.h"
#include "nox_stream.h"

/* Negative results of the message and command functions. */
#define NOX_SOCKET_ERROR (-1)        /* wait failed, error condition or closed record */
#define NOX_SOCKET_NOT_READY (-1001) /* the socket did not become ready */
#define NOX_SOCKET_TIMEOUT (-1002)   /* the time-out passed */
#define NOX_SOCKET_BAD_MAGIC (-1003) /* a command frame did not start with the magic */
#define NOX_SOCKET_BAD_FRAME (-1004) /* a command frame was short, cut off or malformed */
#define NOX_SOCKET_BAD_CRC (-1005)   /* a command payload failed its CRC-32 */

/* Command frame: 14-byte little-endian header, then the payload. */
#define NOX_SOCKET_COMMAND_MAGIC 0xFFFFFFFEu
#define NOX_SOCKET_COMMAND_HEADER 14
#define NOX_SOCKET_COMMAND_CHUNK 8192
/* Largest payload a receiver accepts; a longer (or negative) announced length
 * is refused before anything is allocated. */
#define NOX_SOCKET_COMMAND_MAX_PAYLOAD (64 * 1024 * 1024)

typedef struct nox_socket {
    int32_t handle;            /* file descriptor (an int, 32 bits); -1 when closed */
    uint32_t address;          /* IPv4 address, network byte order (accepted: the peer) */
    uint16_t port;             /* TCP port, host byte order (accepted: the peer's) */
    uint16_t backlog;          /* listen queue length */
    uint16_t connect_attempts; /* tries of nox_socket_connect; 0 tries nothing */
    int32_t connect_timeout;   /* seconds one connect try may wait */
    int32_t send_timeout;      /* seconds a send may wait for writability */
    int32_t recv_timeout;      /* seconds a receive may wait for data */
    int32_t in_use;            /* used by nox_sockets */
    uintptr_t user;            /* free for the owner */
} nox_socket;

/* A pool of socket records; the lock guards the in-use flags. The record
 * holds a live mutex: never copy it after nox_sockets_init. */
typedef struct nox_sockets {
    int32_t count;
    nox_socket *sockets; /* toolkit heap, owned; count records */
    nox_mutex lock;
} nox_sockets;

NOX_BEGIN_DECLS

/* Process set-up, once at start: makes writes to a closed connection report
 * EPIPE instead of raising SIGPIPE (SIGPIPE is ignored unless the program
 * installed its own handler), so TLS and other plain writers are safe too.
 * Returns 1. */
NOX_EXPORT int32_t NOX_API nox_socket_initialize(void);
/* Undoes nox_socket_initialize: 0, or -1 without a matching set-up. */
NOX_EXPORT int32_t NOX_API nox_socket_finalize(void);

/* Sets the defaults: closed handle, backlog 10, 3 attempts, time-outs 5/5/10. */
NOX_EXPORT void NOX_API nox_socket_init(nox_socket *socket);
/* Creates an IPv4 stream socket into the handle (closing one still open
 * there first). 1 on success, 0 on failure. */
NOX_EXPORT int32_t NOX_API nox_socket_open(nox_socket *socket);
/* Closes the handle unless it is -1, then sets it to -1. */
NOX_EXPORT void NOX_API nox_socket_close(nox_socket *socket);
/* Same as nox_socket_close. */
NOX_EXPORT void NOX_API nox_socket_term(nox_socket *socket);
/* 1 for an idle open connection; 0 when data or an end of stream is waiting,
 * for a closed record, or on error. */
NOX_EXPORT int32_t NOX_API nox_socket_is_open(nox_socket *socket);
/* Non-blocking mode, 64 KiB send and receive buffers, and the send and
 * receive time-outs as socket options (in seconds). 1 when all succeeded. */
NOX_EXPORT int32_t NOX_API nox_socket_option(nox_socket *socket);
/* Connects to (address, port) with up to connect_attempts tries of at most
 * connect_timeout seconds each; leaves the socket blocking. 1 when connected.
 * A failed connect leaves an open, unconnected handle for the caller to
 * close; a closed record or the address 255.255.255.255 gives 0 at once. */
NOX_EXPORT int32_t NOX_API nox_socket_connect(nox_socket *socket);
/* Binds to any local address on the record's port and listens with its
 * backlog. With port 0 the record receives the port the system chose. */
NOX_EXPORT int32_t NOX_API nox_socket_listen(nox_socket *socket);
/* Waits for a connection on a listening socket; returns a new record (toolkit
 * heap) with the peer's address and port, or 0. The caller closes it and
 * releases it with nox_free. */
NOX_EXPORT nox_socket *NOX_API nox_socket_accept(nox_socket *socket);

/* Sends the stream's whole contents, waiting at most send_timeout seconds
 * each time the socket is not writable. Returns the bytes sent (fewer than
 * the length only when the peer stalled or failed part way), or -1 / -1001 /
 * -1002 when nothing could be sent. */
NOX_EXPORT int32_t NOX_API nox_socket_send_message(nox_socket *socket, const nox_stream *stream);
/* Replaces the stream's contents with one receive of at most max_length
 * bytes, waiting at most recv_timeout seconds. Returns the bytes received,
 * 0 when the peer closed, or -1 / -1001 / -1002. */
NOX_EXPORT int32_t NOX_API nox_socket_recv_message(nox_socket *socket, int32_t max_length,
                                                   nox_stream *stream);
/* Sends one command frame carrying the payload (0 sends an empty one).
 * Returns the result of the last send: positive when all went out. */
NOX_EXPORT int32_t NOX_API nox_socket_send_command(nox_socket *socket, uint16_t command,
                                                   const nox_stream *payload);
/* Receives one command frame: *command gets its code (-1 until a header was
 * read) and payload its bytes. Returns the last receive's result, 0 or a
 * negative code of the first receive, -1003 (magic), -1004 (short, cut off,
 * or an announced length outside 0..NOX_SOCKET_COMMAND_MAX_PAYLOAD) or
 * -1005 (CRC). Reads exactly one frame, never into the next. */
NOX_EXPORT int32_t NOX_API nox_socket_recv_command(nox_socket *socket, int32_t *command,
                                                   nox_stream *payload);

/* Resolve a host into IPv4 addresses (network byte order). *addresses is a
 * caller-owned toolkit-heap array and *count its capacity on entry; a larger
 * array replaces it when needed, and *count becomes the number stored. A
 * dotted address is taken as it is without a lookup. Returns 0, or the
 * resolver's (getaddrinfo) error; on error both stay unchanged.
 * nox_socket_get_ipaddr asks for IPv4 only; nox_socket_get_ipaddr2 asks for
 * any family and keeps the IPv4 entries. */
NOX_EXPORT int32_t NOX_API nox_socket_get_ipaddr(const char *host, uint32_t **addresses,
                                                 int32_t *count);
NOX_EXPORT int32_t NOX_API nox_socket_get_ipaddr2(const char *host, uint32_t **addresses,
                                                  int32_t *count);

/* Zeroes count and array and initialises the lock. */
NOX_EXPORT void NOX_API nox_sockets_init(nox_sockets *pool);
/* Deletes the lock and frees the array (the records' handles are not
 * closed: close them first). */
NOX_EXPORT void NOX_API nox_sockets_term(nox_sockets *pool);
/* Grows the pool to count records; new ones get the socket defaults. Not
 * locked: call while no other thread uses the pool. Records move. */
NOX_EXPORT void NOX_API nox_sockets_expand(nox_sockets *pool, int32_t count);
/* The first free record, now marked in use; 0 when none is free. */
NOX_EXPORT nox_socket *NOX_API nox_sockets_new(nox_sockets *pool);
/* The record's in-use flag; 1 for a null record. */
NOX_EXPORT int32_t NOX_API nox_sockets_is_use(nox_sockets *pool, const nox_socket *socket);
/* Clears the record's in-use flag. */
NOX_EXPORT void NOX_API nox_sockets_free(nox_sockets *pool, nox_socket *socket);

NOX_END_DECLS

#endif
