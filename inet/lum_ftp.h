/* lum_ftp: a small blocking FTP client over one caller-owned record: log in,
 * store and retrieve one file as a byte stream in passive or active mode, and
 * the directory commands. Each operation returns 1 or 0; the last command
 * line, reply text and reply code stay in the record for
 * lum_ftp_get_last_error. */
#ifndef LUM_FTP_H
#define LUM_FTP_H

#include "lum_base.h"
#include "nox_socket.h"
#include "nox_stream.h"
#include "nox_string.h"

/* Reply code of a control connection that gave no final reply line: it
 * closed, failed, timed out, or sent more than LUM_FTP_REPLY_LIMIT bytes
 * without one. */
#define LUM_FTP_NO_REPLY (-1003)
/* Longest command line sent, CR LF included. */
#define LUM_FTP_LINE_LIMIT 4096
/* Most bytes one reply (all its lines) may take on the control connection. */
#define LUM_FTP_REPLY_LIMIT (64 * 1024)

/* Transfer types. */
#define LUM_FTP_TYPE_ASCII 0
#define LUM_FTP_TYPE_BINARY 1

/* Every command line is "WORD[ argument]\r\n". A line whose argument holds
 * CR or LF, or one longer than LUM_FTP_LINE_LIMIT, is not sent: the command
 * fails with the line in the command field and the reply code 0. A control
 * connection that fails (no final reply line, a failed send) is closed and
 * the connected flag cleared, so that a late reply is never taken for the
 * answer to a later command. */
typedef struct lum_ftp {
    /* The control connection. Its time-outs and connect attempts apply to
     * the data connections as well. */
    nox_socket control;
    char *host;            /* char buffer; host name or dotted address; set by the caller */
    int32_t port;          /* control port; default 21 */
    char *user;            /* char buffer; default "anonymous" */
    char *password;        /* char buffer; default " " */
    char *local_address;   /* char buffer; dotted IPv4 address announced by PORT;
                            * empty: the local address of the control connection */
    int32_t passive;       /* 1 passive (PASV), 0 active (PORT); default 1 */
    int32_t transfer_type; /* LUM_FTP_TYPE_*; any other value fails transfers */
    int32_t connected;     /* 1 after a successful lum_ftp_connect */
    int32_t reply_code;    /* last reply code, or a negative socket result */
    nox_string reply_text; /* the lines of the last reply, CR LF kept */
    nox_string command;    /* the last command line, CR LF included */
    /* Control bytes received after the last reply, read first by the next. */
    nox_stream pending;
} lum_ftp;

LUM_BEGIN_DECLS

/* Prepares the record with its defaults; returns 1 (0 for a null record). */
LUM_EXPORT int32_t LUM_API lum_ftp_init(lum_ftp *ftp);
/* Closes the control socket (without QUIT) and releases the texts. */
LUM_EXPORT void LUM_API lum_ftp_term(lum_ftp *ftp);

/* Connects to host:port, reads the 220 greeting and logs in with USER (230)
 * or USER and PASS (331, then 230). Any failure closes the control socket;
 * when no connection could be made the command is empty and the code 0. */
LUM_EXPORT int32_t LUM_API lum_ftp_connect(lum_ftp *ftp);
/* When connected: QUIT and its reply (not reported); then closes the control
 * socket and clears the connected flag. */
LUM_EXPORT void LUM_API lum_ftp_disconnect(lum_ftp *ftp);

/* Stores the whole stream as remote_name (TYPE, PASV or PORT, STOR).
 *
 * Put and get send nothing for a null name or stream, a name holding CR or
 * LF, or a transfer type other than 0 and 1. A data connection that cannot
 * be made leaves the reply code -1001 (passive connect) or -1002 (no
 * connection from the server within the connect time-out in active mode).
 * Once the server has accepted STOR or RETR, its final reply is always read
 * to keep the control connection in step; a failed data step (a short send,
 * a receive error) still fails the transfer and stays the reply code. */
LUM_EXPORT int32_t LUM_API lum_ftp_put(lum_ftp *ftp, const char *remote_name,
                                       const nox_stream *data);
/* Retrieves remote_name (TYPE, PASV or PORT, RETR), appending its bytes to
 * data; bytes received before a failure stay appended. */
LUM_EXPORT int32_t LUM_API lum_ftp_get(lum_ftp *ftp, const char *remote_name, nox_stream *data);

/* PWD: copies the quoted directory of the 257 reply into directory. */
LUM_EXPORT int32_t LUM_API lum_ftp_pwd(lum_ftp *ftp, nox_string *directory);
/* SITE EXEC with the command text; reply 200. */
LUM_EXPORT int32_t LUM_API lum_ftp_exec(lum_ftp *ftp, const char *command);
/* CWD (250), CDUP (250 or 200), MKD (257), RMD (250). */
LUM_EXPORT int32_t LUM_API lum_ftp_chdir(lum_ftp *ftp, const char *directory);
LUM_EXPORT int32_t LUM_API lum_ftp_cdup(lum_ftp *ftp);
LUM_EXPORT int32_t LUM_API lum_ftp_mkdir(lum_ftp *ftp, const char *directory);
LUM_EXPORT int32_t LUM_API lum_ftp_rmdir(lum_ftp *ftp, const char *directory);

/* Copies the last command line and reply text into the caller's strings
 * (either may be null), stores the reply code in *code (may be null) and
 * returns it; 0 for a null record. */
LUM_EXPORT int32_t LUM_API lum_ftp_get_last_error(lum_ftp *ftp, nox_string *command,
                                                  nox_string *reply_text, int32_t *code);

LUM_END_DECLS

#endif
