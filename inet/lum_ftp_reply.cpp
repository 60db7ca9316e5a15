// The FTP control connection: command lines out, replies in.
//
// Replies are read from a buffer of received bytes (the record's pending
// stream) rather than block by block, so that a line split over two
// receives is read whole, and bytes after a reply's final line (a 226 that
// arrives in the same segment as its 150) are kept for the next reply.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "lum_ftp_internal.h"
#include "nox_memory.h"

namespace {

constexpr int32_t receive_block = 4096;

bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// A final reply line: more than three characters, three digits, a blank.
bool is_final_line(const uint8_t *line, int32_t length)
{
    return length > 3 && is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2]) &&
           line[3] == ' ';
}

int32_t line_code(const uint8_t *line)
{
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Looks through the complete lines of pending from *scanned on (always the
// start of a line). Returns the offset just past the final line's line feed
// and sets *code, or -1 with *scanned moved past the lines looked at.
int32_t find_final_line(const nox_stream *pending, int32_t *scanned, int32_t *code)
{
    const uint8_t *data = pending->data;
    while (*scanned < pending->length) {
        const uint8_t *start = data + *scanned;
        const void *feed = memchr(start, '\n', static_cast<size_t>(pending->length - *scanned));
        if (!feed)
            return -1;
        int32_t line_length = static_cast<int32_t>(static_cast<const uint8_t *>(feed) - start);
        *scanned += line_length + 1;
        if (is_final_line(start, line_length)) {
            *code = line_code(start);
            return *scanned;
        }
    }
    return -1;
}

// Moves the first count pending bytes into the reply text.
void take_reply(lum_ftp *ftp, int32_t count)
{
    nox_string_copy(&ftp->reply_text, reinterpret_cast<const char *>(ftp->pending.data), count);
    int32_t rest = ftp->pending.length - count;
    if (rest > 0)
        memmove(ftp->pending.data, ftp->pending.data + count, static_cast<size_t>(rest));
    nox_stream_shrink(&ftp->pending, rest);
}

int32_t fail_reply(lum_ftp *ftp)
{
    // What arrived is kept for the caller to inspect.
    nox_string_copy(&ftp->reply_text, reinterpret_cast<const char *>(ftp->pending.data),
                    ftp->pending.data ? ftp->pending.length : 0);
    ftp->reply_code = LUM_FTP_NO_REPLY;
    lum_ftp_drop_control(ftp);
    return LUM_FTP_NO_REPLY;
}

// A peer that closes right after its last line may leave off the line feed:
// the unterminated rest then counts as a line.
bool final_tail(lum_ftp *ftp, int32_t scanned)
{
    int32_t length = ftp->pending.length - scanned;
    if (!is_final_line(ftp->pending.data + scanned, length))
        return false;
    ftp->reply_code = line_code(ftp->pending.data + scanned);
    take_reply(ftp, ftp->pending.length);
    return true;
}

} // namespace

void lum_ftp_reset_last(lum_ftp *ftp)
{
    nox_string_copy(&ftp->command, "", 0);
    nox_string_copy(&ftp->reply_text, "", 0);
    ftp->reply_code = 0;
}

void lum_ftp_drop_control(lum_ftp *ftp)
{
    nox_socket_close(&ftp->control);
    nox_stream_shrink(&ftp->pending, 0);
    ftp->connected = 0;
}

bool lum_ftp_argument_allowed(const char *argument)
{
    return !argument || strpbrk(argument, "\r\n") == nullptr;
}

bool lum_ftp_send_command(lum_ftp *ftp, const char *word, const char *argument)
{
    nox_string_copy(&ftp->reply_text, "", 0);
    ftp->reply_code = 0;
    nox_string *line = &ftp->command;
    nox_string_copy(line, word, -1);
    int64_t expected = static_cast<int64_t>(strlen(word)) + 2;
    if (argument && *argument) {
        size_t argument_length = strlen(argument);
        expected += 1 + static_cast<int64_t>(argument_length);
        // A line that cannot be sent is not built in full either.
        if (argument_length > LUM_FTP_LINE_LIMIT)
            argument_length = LUM_FTP_LINE_LIMIT;
        nox_string_append_char(line, ' ');
        nox_string_append(line, argument, static_cast<int32_t>(argument_length));
    }
    nox_string_append(line, "\r\n", 2);
    if (expected > LUM_FTP_LINE_LIMIT || !lum_ftp_argument_allowed(argument) ||
        line->length != expected)
        return false;
    nox_stream view = {reinterpret_cast<uint8_t *>(line->text), line->length, line->capacity};
    int32_t sent = nox_socket_send_message(&ftp->control, &view);
    if (sent == line->length)
        return true;
    ftp->reply_code = sent < 0 ? sent : NOX_SOCKET_ERROR;
    lum_ftp_drop_control(ftp);
    return false;
}

int32_t lum_ftp_read_reply(lum_ftp *ftp)
{
    nox_string_copy(&ftp->reply_text, "", 0);
    nox_stream block;
    nox_stream_init(&block);
    int32_t scanned = 0;
    int32_t code = LUM_FTP_NO_REPLY;
    for (;;) {
        int32_t end = find_final_line(&ftp->pending, &scanned, &code);
        if (end >= 0 && end <= LUM_FTP_REPLY_LIMIT) {
            take_reply(ftp, end);
            ftp->reply_code = code;
            break;
        }
        if (end >= 0 || ftp->pending.length >= LUM_FTP_REPLY_LIMIT) {
            code = fail_reply(ftp);
            break;
        }
        int32_t received = nox_socket_recv_message(&ftp->control, receive_block, &block);
        if (received == 0 && final_tail(ftp, scanned)) {
            code = ftp->reply_code;
            break;
        }
        int32_t before = ftp->pending.length;
        if (received <= 0 ||
            nox_stream_append(&ftp->pending, block.data, received) != before + received) {
            code = fail_reply(ftp);
            break;
        }
    }
    nox_stream_term(&block);
    return code;
}

bool lum_ftp_command(lum_ftp *ftp, const char *word, const char *argument, int32_t expected,
                     int32_t also_expected)
{
    if (!lum_ftp_send_command(ftp, word, argument))
        return false;
    int32_t code = lum_ftp_read_reply(ftp);
    return code == expected || (also_expected != 0 && code == also_expected);
}

bool lum_ftp_connect_any(nox_socket *socket, const uint32_t *addresses, int32_t count,
                         uint16_t port)
{
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && !nox_socket_open(socket))
            return false;
        socket->address = addresses[i];
        socket->port = port;
        if (nox_socket_connect(socket))
            return true;
    }
    return false;
}

void lum_ftp_pause(int32_t milliseconds)
{
    timespec wait = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}
