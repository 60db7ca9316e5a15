// The FTP client record: set-up and release, connect and log in,
// disconnect, the directory commands and the last-error accessor.
#include <cstring>

#include "lum_ftp_internal.h"
#include "nox_char.h"
#include "nox_memory.h"

namespace {

bool is_valid_port(int32_t port)
{
    return port > 0 && port <= 65535;
}

// USER; 230 logs in at once, 331 asks for PASS, whose reply must be 230.
bool log_in(lum_ftp *ftp)
{
    if (!lum_ftp_send_command(ftp, "USER", ftp->user))
        return false;
    int32_t code = lum_ftp_read_reply(ftp);
    if (code == 230)
        return true;
    return code == 331 && lum_ftp_command(ftp, "PASS", ftp->password, 230);
}

bool open_and_log_in(lum_ftp *ftp)
{
    if (!ftp->host || !*ftp->host || !is_valid_port(ftp->port) || !nox_socket_open(&ftp->control))
        return false;
    uint32_t *addresses = nullptr;
    int32_t count = 0;
    bool connected =
        nox_socket_get_ipaddr(ftp->host, &addresses, &count) == 0 &&
        lum_ftp_connect_any(&ftp->control, addresses, count, static_cast<uint16_t>(ftp->port));
    nox_free(addresses);
    return connected && lum_ftp_read_reply(ftp) == 220 && log_in(ftp);
}

// A command with an optional argument and its success code(s). A null argument
// where one is needed is refused without sending anything.
int32_t simple_command(lum_ftp *ftp, const char *word, const char *argument, bool needs_argument,
                       int32_t expected, int32_t also_expected = 0)
{
    if (!ftp)
        return 0;
    lum_ftp_reset_last(ftp);
    if (needs_argument && !argument)
        return 0;
    return lum_ftp_command(ftp, word, argument, expected, also_expected) ? 1 : 0;
}

// The text between the first and the last double quote; a doubled quote
// inside stands for one quote character.
bool quoted_directory(const nox_string *reply, nox_string *directory)
{
    int32_t first = nox_string_find_char(reply, '"');
    int32_t last = nox_string_reverse_find(reply, '"');
    if (first < 0 || last <= first)
        return false;
    nox_string_copy(directory, "", 0);
    for (int32_t at = first + 1; at < last; ++at) {
        nox_string_append_char(directory, reply->text[at]);
        if (reply->text[at] == '"' && at + 1 < last && reply->text[at + 1] == '"')
            ++at;
    }
    return true;
}

} // namespace

extern "C" {

int32_t LUM_API lum_ftp_init(lum_ftp *ftp)
{
    if (!ftp)
        return 0;
    memset(ftp, 0, sizeof *ftp);
    nox_socket_init(&ftp->control);
    ftp->port = 21;
    ftp->passive = 1;
    ftp->transfer_type = LUM_FTP_TYPE_BINARY;
    bool named =
        nox_char_copy(&ftp->user, "anonymous", -1) && nox_char_copy(&ftp->password, " ", 1);
    return named ? 1 : 0;
}

void LUM_API lum_ftp_term(lum_ftp *ftp)
{
    if (!ftp)
        return;
    nox_socket_close(&ftp->control);
    ftp->connected = 0;
    nox_char_term(&ftp->host);
    nox_char_term(&ftp->user);
    nox_char_term(&ftp->password);
    nox_char_term(&ftp->local_address);
    nox_string_term(&ftp->reply_text);
    nox_string_term(&ftp->command);
    nox_stream_term(&ftp->pending);
}

int32_t LUM_API lum_ftp_connect(lum_ftp *ftp)
{
    if (!ftp)
        return 0;
    ftp->connected = 0;
    lum_ftp_reset_last(ftp);
    nox_stream_shrink(&ftp->pending, 0);
    if (!open_and_log_in(ftp)) {
        lum_ftp_drop_control(ftp);
        return 0;
    }
    ftp->connected = 1;
    return 1;
}

void LUM_API lum_ftp_disconnect(lum_ftp *ftp)
{
    if (!ftp)
        return;
    if (ftp->connected) {
        lum_ftp_reset_last(ftp);
        // 221 or 421 is expected; the outcome changes nothing.
        if (lum_ftp_send_command(ftp, "QUIT", nullptr))
            lum_ftp_read_reply(ftp);
    }
    lum_ftp_drop_control(ftp);
}

int32_t LUM_API lum_ftp_pwd(lum_ftp *ftp, nox_string *directory)
{
    if (!directory || !simple_command(ftp, "PWD", nullptr, false, 257))
        return 0;
    return quoted_directory(&ftp->reply_text, directory) ? 1 : 0;
}

int32_t LUM_API lum_ftp_exec(lum_ftp *ftp, const char *command)
{
    return simple_command(ftp, "SITE EXEC", command, true, 200);
}

int32_t LUM_API lum_ftp_chdir(lum_ftp *ftp, const char *directory)
{
    return simple_command(ftp, "CWD", directory, true, 250);
}

int32_t LUM_API lum_ftp_cdup(lum_ftp *ftp)
{
    // 250 is the usual answer; 200 is the one the protocol names for CDUP.
    return simple_command(ftp, "CDUP", nullptr, false, 250, 200);
}

int32_t LUM_API lum_ftp_mkdir(lum_ftp *ftp, const char *directory)
{
    return simple_command(ftp, "MKD", directory, true, 257);
}

int32_t LUM_API lum_ftp_rmdir(lum_ftp *ftp, const char *directory)
{
    return simple_command(ftp, "RMD", directory, true, 250);
}

int32_t LUM_API lum_ftp_get_last_error(lum_ftp *ftp, nox_string *command, nox_string *reply_text,
                                       int32_t *code)
{
    if (!ftp)
        return 0;
    if (command)
        nox_string_copy(command, ftp->command.text, ftp->command.length);
    if (reply_text)
        nox_string_copy(reply_text, ftp->reply_text.text, ftp->reply_text.length);
    if (code)
        *code = ftp->reply_code;
    return ftp->reply_code;
}

} // extern "C"
