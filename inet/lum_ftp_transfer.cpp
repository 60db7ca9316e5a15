// Storing and retrieving one file: transfer type, data connection, STOR or
// RETR, the data, and the final reply.
#include <climits>

#include "lum_ftp_internal.h"

namespace {

constexpr int32_t receive_block = 4096;
constexpr int32_t final_reply_pause_ms = 5;

// How far a transfer got before it stopped.
enum class started { no, yes };

// The checks and steps before any data flows. Nothing is sent for a bad
// name or transfer type. Returns started::yes once the server accepted the
// transfer command (150 or 125), whether or not the data connection then
// came; *ready tells whether it did.
started begin_transfer(lum_ftp *ftp, const char *word, const char *name, lum_ftp_data *data,
                       bool *ready)
{
    *ready = false;
    lum_ftp_reset_last(ftp);
    if (!name)
        return started::no;
    if (!lum_ftp_argument_allowed(name)) {
        lum_ftp_send_command(ftp, word, name); // records the line, sends nothing
        return started::no;
    }
    int32_t type = ftp->transfer_type;
    if (type != LUM_FTP_TYPE_ASCII && type != LUM_FTP_TYPE_BINARY)
        return started::no;
    if (!lum_ftp_command(ftp, "TYPE", type == LUM_FTP_TYPE_ASCII ? "A" : "I", 200) ||
        !lum_ftp_data_open(ftp, data) || !lum_ftp_command(ftp, word, name, 150, 125))
        return started::no;
    *ready = lum_ftp_data_accept(ftp, data);
    return started::yes;
}

// After the data connection closed: the final reply, 226 or 250. A fault
// of the data step (a negative code, 0 for none) fails the transfer and
// stays the reply code, but the reply is still read to keep the control
// connection in step.
int32_t finish_transfer(lum_ftp *ftp, int32_t fault)
{
    lum_ftp_pause(final_reply_pause_ms);
    int32_t code = lum_ftp_read_reply(ftp);
    if (fault != 0) {
        ftp->reply_code = fault;
        return 0;
    }
    return code == 226 || code == 250 ? 1 : 0;
}

// Appends count bytes, growing the stream by doubling so that a long
// download is not copied over and over.
bool append_bytes(nox_stream *stream, const uint8_t *bytes, int32_t count)
{
    if (stream->length < 0 || count > INT32_MAX - stream->length)
        return false;
    int32_t needed = stream->length + count;
    if (!stream->data || stream->capacity < needed) {
        int64_t doubled = stream->data ? static_cast<int64_t>(stream->capacity) * 2 : 0;
        if (doubled > INT32_MAX)
            doubled = INT32_MAX;
        nox_stream_expand(stream, doubled > needed ? static_cast<int32_t>(doubled) : needed);
    }
    return nox_stream_append(stream, bytes, count) == needed;
}

// Receives until the server closes the data connection or it stays silent
// past the receive time-out. Returns 0, or the fault that stopped it.
int32_t receive_data(lum_ftp *ftp, nox_socket *socket, nox_stream *data)
{
    nox_stream block;
    nox_stream_init(&block);
    int32_t fault = 0;
    for (;;) {
        int32_t received = nox_socket_recv_message(socket, receive_block, &block);
        ftp->reply_code = received;
        if (received == 0 || received == NOX_SOCKET_TIMEOUT)
            break;
        if (received < 0) {
            fault = received;
            break;
        }
        if (!append_bytes(data, block.data, received)) {
            fault = NOX_SOCKET_ERROR; // the stream cannot hold more
            break;
        }
    }
    nox_stream_term(&block);
    return fault;
}

// The whole stream in one send; a short send (the server stalled past the
// send time-out) is a fault, so a cut-off upload is never reported stored.
int32_t send_data(nox_socket *socket, const nox_stream *data)
{
    int32_t length = data->data && data->length > 0 ? data->length : 0;
    int32_t sent = nox_socket_send_message(socket, data);
    if (sent == length)
        return 0;
    return sent < 0 ? sent : NOX_SOCKET_TIMEOUT;
}

} // namespace

extern "C" {

int32_t LUM_API lum_ftp_put(lum_ftp *ftp, const char *remote_name, const nox_stream *data)
{
    if (!ftp)
        return 0;
    if (!data) {
        lum_ftp_reset_last(ftp);
        return 0;
    }
    lum_ftp_data connection;
    lum_ftp_data_init(ftp, &connection);
    bool ready = false;
    started state = begin_transfer(ftp, "STOR", remote_name, &connection, &ready);
    int32_t fault = ready ? send_data(lum_ftp_data_socket(&connection), data) : ftp->reply_code;
    lum_ftp_data_close(&connection);
    return state == started::yes ? finish_transfer(ftp, fault) : 0;
}

int32_t LUM_API lum_ftp_get(lum_ftp *ftp, const char *remote_name, nox_stream *data)
{
    if (!ftp)
        return 0;
    if (!data) {
        lum_ftp_reset_last(ftp);
        return 0;
    }
    lum_ftp_data connection;
    lum_ftp_data_init(ftp, &connection);
    bool ready = false;
    started state = begin_transfer(ftp, "RETR", remote_name, &connection, &ready);
    int32_t fault =
        ready ? receive_data(ftp, lum_ftp_data_socket(&connection), data) : ftp->reply_code;
    lum_ftp_data_close(&connection);
    return state == started::yes ? finish_transfer(ftp, fault) : 0;
}

} // extern "C"
