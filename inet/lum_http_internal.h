/* Internal: the steps of an HTTP request, shared by the client's sources
 * (header set and serialisation, connecting and transport, response header
 * parsing, status dispatch and content filters, response reading). Each
 * step that can fail returns the request result and sets the status word. */
#ifndef LUM_HTTP_INTERNAL_H
#define LUM_HTTP_INTERNAL_H

#include "lum_http.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the exchange. */
#define LUM_HEADER_PIECE 4096
#define LUM_HEADER_LIMIT 65536
#define LUM_HEAD_HEADER_LIMIT 8192
#define LUM_BODY_PIECE 262144      /* largest body receive */
#define LUM_BODY_PIECE_FIRST 16384 /* first receive of a body of unknown length */
#define LUM_PROXY_REPLY_LIMIT 65536

/* Sets the response's status word; returns result for a one-line return. */
int32_t lum_http_fail(lum_http *http, uint32_t status_class, uint32_t code, int32_t result);

/* Header set (lum_http_request.cpp). */
void lum_request_init(lum_http_request *request);
void lum_request_term(lum_http_request *request);
/* Restores the defaults and frees the extra pairs. */
void lum_request_reset(lum_http_request *request);
/* Sets a header by name: a fixed field, else the first extra pair of that
 * name (case folded), else a new pair at the end. */
void lum_request_set(lum_http_request *request, const char *name, int32_t name_length,
                     const char *value, int32_t value_length);
/* The first extra pair named name (case folded), or 0. */
lum_mime *lum_request_find(const lum_http_request *request, const char *name);
/* Fills the header set for method from the URL record and options: 0, or
 * LUM_RESULT_BAD_FIELD (2/2805) for a control byte in an option field. */
int32_t lum_http_build_request(lum_http *http, const char *method);
/* Serialises the header set and request body into the request buffer: 0,
 * or LUM_RESULT_SEND (2/2002) when the request cannot be held. */
int32_t lum_http_serialise(lum_http *http);

/* Connection (lum_http_connect.cpp). */
/* Resolves, connects (rotating over the host's addresses), tunnels through
 * the proxy and shakes hands for https. 0 or the failing result. */
int32_t lum_http_connect(lum_http *http);
/* Sends the request buffer: 0, or LUM_RESULT_SEND (2/2002). */
int32_t lum_http_send(lum_http *http);
/* One receive of at most max_length bytes into stream, over TLS for https:
 * bytes, 0 when the peer closed, -2 to retry, -1002 time-out, else < 0. */
int32_t lum_http_receive(lum_http *http, int32_t max_length, nox_stream *stream);

/* Plain TCP steps on the handle's socket (lum_http_socket.cpp), each wait
 * bounded by the socket's time-out and the request's deadline. */
/* Connects the open socket to its address and port, with the socket's
 * connect attempts (a new socket for every retry): 1 connected, else 0. */
int32_t lum_http_socket_connect(lum_http *http);
/* Sends length bytes; returns how many went out (fewer on failure). */
int32_t lum_http_socket_send(lum_http *http, const void *data, int32_t length);
/* One receive, with the results of lum_http_receive (never -2). */
int32_t lum_http_socket_receive(lum_http *http, int32_t max_length, nox_stream *stream);

/* Response header block (lum_http_headers.cpp). */
/* The status code of a status line, -1 when it is not "HTTP..." + 3 digits. */
int32_t lum_http_status_code(const char *text, int32_t length);
/* Index just past the blank line ending the header block (a LF followed by
 * LF or CR LF), searching from index from; -1 when not there yet. */
int32_t lum_http_header_end(const char *text, int32_t length, int32_t from);
/* Fills the response fields from its header text; stores Set-Cookie values
 * into the session. */
void lum_http_parse_headers(lum_http *http);
/* The value of the last name=value item called name in a parameter list,
 * into value; 1 when found, else 0 (value untouched). */
int32_t lum_http_parameter(const char *text, int32_t length, const char *name, nox_string *value);

/* Status dispatch and content filters (lum_http_filters.cpp). */
/* 0 for a status of 100-599; else LUM_RESULT_REFUSED with class 5 and
 * LUM_CODE_BAD_STATUS_LINE (no status could be read) or
 * LUM_CODE_UNKNOWN_STATUS. */
int32_t lum_http_check_status(lum_http *http);
/* 0 when the body is to be read (status word set to its success value),
 * else LUM_RESULT_REFUSED with the status word set. */
int32_t lum_http_dispatch(lum_http *http);
/* The size limit in bytes for the response's type name, 0 when sizes are
 * not checked (filter mode 0, SOAP, or a limit of 0). */
int64_t lum_http_size_limit(const lum_http *http);

/* Response reading (lum_http_response.cpp). */
void lum_http_response_reset(lum_http_response *response);
void lum_http_response_term(lum_http_response *response);
/* Reads headers and body of a GET or POST response into body. */
int32_t lum_http_read_response(lum_http *http, nox_string *body);
/* Reads the header block of a HEAD response. */
int32_t lum_http_read_head(lum_http *http);

#ifdef __cplusplus
}
#endif

#endif
