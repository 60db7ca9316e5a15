/* Internal: the TLS steps of one https connection of an HTTP handle. Not
 * exported; used by the request sequence. */
#ifndef LUM_TLS_CONNECTION_H
#define LUM_TLS_CONNECTION_H

#include "lum_http.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the handle's context if needed, switches the connected socket to
 * non-blocking mode, shakes hands with SNI for the URL's host and, with the
 * verify-host flag, checks the certificate. Returns 0, or the request
 * result with the status word set: LUM_RESULT_TLS_CONTEXT (2/2004),
 * LUM_RESULT_HANDSHAKE (2/2005) or LUM_RESULT_CERTIFICATE (2/2006). */
int32_t lum_tls_connect(lum_http *http);
/* Writes all length bytes, waiting up to the send time-out whenever the
 * connection is not writable. 0 when all were written, -1 on failure. */
int32_t lum_tls_send_all(lum_http *http, const void *data, int32_t length);
/* One read of at most max_length bytes, replacing the stream's contents and
 * waiting up to the receive time-out. Returns the bytes read, 0 when the
 * peer closed, -2 when the read must simply be repeated, -1002 on time-out,
 * -1 on failure (the results of nox_socket_recv_message). */
int32_t lum_tls_recv(lum_http *http, int32_t max_length, nox_stream *stream);
/* Shuts the TLS connection down and frees it (tls becomes 0). */
void lum_tls_close(lum_http *http);
/* Frees the handle's context (tls_context becomes 0). */
void lum_tls_free_context(lum_http *http);

#ifdef __cplusplus
}
#endif

#endif
