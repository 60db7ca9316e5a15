// Internal steps of the FTP client shared by its source files: the control
// connection (command lines and replies) and the data connections.
#ifndef LUM_FTP_INTERNAL_H
#define LUM_FTP_INTERNAL_H

#include "lum_ftp.h"

// Clears the command, reply text and reply code before a new operation.
void lum_ftp_reset_last(lum_ftp *ftp);

// Closes the control connection and forgets its unread bytes: used when the
// connection can no longer be trusted to be in step with the server.
void lum_ftp_drop_control(lum_ftp *ftp);

// 1 when argument (may be null) can go on a command line: no CR or LF.
bool lum_ftp_argument_allowed(const char *argument);

// Builds "word[ argument]\r\n" into the command field and sends it on the
// control connection. A line with CR or LF in the argument, or longer than
// LUM_FTP_LINE_LIMIT, is kept in the command field (an overlong one cut
// short) but not sent (reply code 0). A send that fails or falls short stores its result as the
// reply code
// (-1 when it sent nothing) and drops the control connection.
bool lum_ftp_send_command(lum_ftp *ftp, const char *word, const char *argument);

// Reads one reply: its lines become the reply text and the code of its final
// line the reply code, which is returned. Without a final line (closed,
// failed or timed-out connection, or more than LUM_FTP_REPLY_LIMIT bytes)
// the code is LUM_FTP_NO_REPLY and the control connection is dropped.
int32_t lum_ftp_read_reply(lum_ftp *ftp);

// Sends a command and reads its reply; true when the code is expected or
// also_expected (0 for none).
bool lum_ftp_command(lum_ftp *ftp, const char *word, const char *argument, int32_t expected,
                     int32_t also_expected = 0);

// Tries the addresses in order on port until one connects; every try after
// the first gets a fresh socket.
bool lum_ftp_connect_any(nox_socket *socket, const uint32_t *addresses, int32_t count,
                         uint16_t port);

// Sleeps for the given milliseconds.
void lum_ftp_pause(int32_t milliseconds);

// One data connection: in passive mode the connection made to the server,
// in active mode the listener and then the connection it accepted.
struct lum_ftp_data {
    nox_socket socket;
    nox_socket *accepted; // toolkit heap; active mode after the accept
    bool active;
};

// Prepares the record: socket defaults, then the control socket's time-outs
// and connect attempts, so that the caller's limits bound data waits too.
void lum_ftp_data_init(const lum_ftp *ftp, lum_ftp_data *data);
// Passive: PASV (227), its port parsed, the control host connected on it.
// Active: a listener on a system-chosen port announced with PORT (200).
// A connection that cannot be made leaves -1001 as the reply code.
bool lum_ftp_data_open(lum_ftp *ftp, lum_ftp_data *data);
// Active: waits at most the connect time-out for the server's connection
// and accepts it (-1002 as the reply code when none came). Passive: true.
bool lum_ftp_data_accept(lum_ftp *ftp, lum_ftp_data *data);
// The socket the data flows on.
nox_socket *lum_ftp_data_socket(lum_ftp_data *data);
// Closes and releases every socket of the data connection.
void lum_ftp_data_close(lum_ftp_data *data);

// The data port of a PASV reply: the text between the first "(" and the
// first ")" must hold exactly six numbers of 0-255 separated by commas;
// the port is the fifth * 256 + the sixth. 0 when the text is not so or
// the port is 0.
int32_t lum_ftp_pasv_port(const char *text, int32_t length);

#endif
