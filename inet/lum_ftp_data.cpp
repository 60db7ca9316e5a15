// FTP data connections: passive (PASV, we connect to the server) and active
// (PORT, the server connects to our listener).
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "lum_ftp_internal.h"
#include "nox_memory.h"

namespace {

// The caller's limits on the control socket bound the data waits too.
void copy_limits(const nox_socket *from, nox_socket *to)
{
    to->connect_attempts = from->connect_attempts;
    to->connect_timeout = from->connect_timeout;
    to->send_timeout = from->send_timeout;
    to->recv_timeout = from->recv_timeout;
}

// One number of a PASV reply: optional blanks, one to three digits, optional
// blanks; -1 when the field is not so or the value is above 255.
int32_t pasv_number(const char *field, const char *end)
{
    while (field < end && *field == ' ')
        ++field;
    while (end > field && end[-1] == ' ')
        --end;
    if (field == end || end - field > 3)
        return -1;
    int32_t value = 0;
    for (const char *c = field; c < end; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
        value = value * 10 + (*c - '0');
    }
    return value <= 255 ? value : -1;
}

// Passive: the server's port is connected on the control host, resolved
// again; the address numbers of the reply are not used.
bool open_passive(lum_ftp *ftp, lum_ftp_data *data)
{
    if (!lum_ftp_command(ftp, "PASV", nullptr, 227))
        return false;
    int32_t port = lum_ftp_pasv_port(ftp->reply_text.text, ftp->reply_text.length);
    if (port == 0)
        return false;
    uint32_t *addresses = nullptr;
    int32_t count = 0;
    bool connected =
        nox_socket_open(&data->socket) &&
        nox_socket_get_ipaddr(ftp->host, &addresses, &count) == 0 &&
        lum_ftp_connect_any(&data->socket, addresses, count, static_cast<uint16_t>(port));
    nox_free(addresses);
    if (!connected)
        ftp->reply_code = NOX_SOCKET_NOT_READY;
    return connected;
}

// The address PORT announces: the caller's local address when set (it must
// be a dotted IPv4 address), else the local end of the control connection.
bool announced_address(const lum_ftp *ftp, in_addr *address)
{
    if (ftp->local_address && *ftp->local_address)
        return inet_pton(AF_INET, ftp->local_address, address) == 1;
    sockaddr_in local;
    socklen_t size = sizeof local;
    if (getsockname(ftp->control.handle, reinterpret_cast<sockaddr *>(&local), &size) != 0 ||
        local.sin_family != AF_INET)
        return false;
    *address = local.sin_addr;
    return true;
}

// Active: a listener on a port the system chooses, announced with PORT.
bool open_active(lum_ftp *ftp, lum_ftp_data *data)
{
    data->active = true;
    in_addr address;
    if (!announced_address(ftp, &address)) {
        // Recorded as a line that was not sent.
        lum_ftp_reset_last(ftp);
        nox_string_copy(&ftp->command, "PORT ", 5);
        if (ftp->local_address)
            nox_string_append(&ftp->command, ftp->local_address, -1);
        nox_string_append(&ftp->command, "\r\n", 2);
        return false;
    }
    data->socket.port = 0;
    if (!nox_socket_open(&data->socket) || !nox_socket_listen(&data->socket)) {
        ftp->reply_code = NOX_SOCKET_NOT_READY;
        return false;
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&address.s_addr);
    char argument[32];
    snprintf(argument, sizeof argument, "%u,%u,%u,%u,%u,%u", bytes[0], bytes[1], bytes[2], bytes[3],
             data->socket.port / 256u, data->socket.port % 256u);
    return lum_ftp_command(ftp, "PORT", argument, 200);
}

// Waits for the listener to become readable, at most seconds.
int32_t wait_for_connection(int handle, int32_t seconds)
{
    int timeout = seconds > 0 ? (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000) : 0;
    pollfd entry = {handle, POLLIN, 0};
    int n;
    do
        n = poll(&entry, 1, timeout);
    while (n < 0 && errno == EINTR);
    if (n == 0)
        return NOX_SOCKET_TIMEOUT;
    return n > 0 && (entry.revents & POLLIN) ? 0 : NOX_SOCKET_ERROR;
}

} // namespace

int32_t lum_ftp_pasv_port(const char *text, int32_t length)
{
    if (!text || length <= 0)
        return 0;
    const char *open = static_cast<const char *>(memchr(text, '(', static_cast<size_t>(length)));
    const char *close = static_cast<const char *>(memchr(text, ')', static_cast<size_t>(length)));
    if (!open || !close || close < open)
        return 0;
    int32_t numbers[6];
    int32_t count = 0;
    const char *field = open + 1;
    for (;;) {
        const char *comma =
            static_cast<const char *>(memchr(field, ',', static_cast<size_t>(close - field)));
        const char *field_end = comma ? comma : close;
        if (count == 6)
            return 0; // a seventh number
        numbers[count] = pasv_number(field, field_end);
        if (numbers[count++] < 0)
            return 0;
        if (!comma)
            break;
        field = comma + 1;
    }
    if (count != 6)
        return 0;
    return numbers[4] * 256 + numbers[5];
}

void lum_ftp_data_init(const lum_ftp *ftp, lum_ftp_data *data)
{
    nox_socket_init(&data->socket);
    copy_limits(&ftp->control, &data->socket);
    data->accepted = nullptr;
    data->active = false;
}

bool lum_ftp_data_open(lum_ftp *ftp, lum_ftp_data *data)
{
    return ftp->passive ? open_passive(ftp, data) : open_active(ftp, data);
}

bool lum_ftp_data_accept(lum_ftp *ftp, lum_ftp_data *data)
{
    if (!data->active)
        return true;
    int32_t waited = wait_for_connection(data->socket.handle, data->socket.connect_timeout);
    // A non-blocking listener: a connection that vanished after the wait
    // makes accept fail rather than block.
    int flags = fcntl(data->socket.handle, F_GETFL, 0);
    if (waited == 0 && flags >= 0 && fcntl(data->socket.handle, F_SETFL, flags | O_NONBLOCK) == 0)
        data->accepted = nox_socket_accept(&data->socket);
    if (!data->accepted) {
        ftp->reply_code = waited != 0 ? waited : NOX_SOCKET_ERROR;
        return false;
    }
    copy_limits(&data->socket, data->accepted);
    nox_socket_close(&data->socket); // one connection is all a transfer takes
    return true;
}

nox_socket *lum_ftp_data_socket(lum_ftp_data *data)
{
    return data->accepted ? data->accepted : &data->socket;
}

void lum_ftp_data_close(lum_ftp_data *data)
{
    if (data->accepted) {
        nox_socket_close(data->accepted);
        nox_free(data->accepted);
        data->accepted = nullptr;
    }
    nox_socket_close(&data->socket);
}
