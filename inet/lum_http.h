/* lum_http: the HTTP/HTTPS client handle. One blocking GET, POST or HEAD at a
 * time; a fresh connection per request; result code plus a status word. The
 * caller sets option and condition fields directly and reads the response. */
#ifndef LUM_HTTP_H
#define LUM_HTTP_H

#include "lum_base.h"
#include "lum_dns.h"
#include "lum_http_status.h"
#include "lum_mime.h"
#include "lum_session.h"
#include "nox_array.h"
#include "nox_arrays.h"
#include "nox_hash.h"
#include "nox_lists.h"
#include "nox_socket.h"
#include "nox_stream.h"
#include "nox_string.h"

/* Content codings of the response. */
#define LUM_CODING_IDENTITY 0
#define LUM_CODING_DEFLATE 1
#define LUM_CODING_GZIP 2
#define LUM_CODING_COMPRESS 3

/* Scheme indexes of the URL record. */
#define LUM_SCHEME_HTTP 0
#define LUM_SCHEME_HTTPS 1
#define LUM_SCHEME_FTP 2

/* Certificate verify callback handed to the TLS library (an int of the
 * preverify result and the X509_STORE_CTX). */
typedef int(LUM_CDECL *lum_verify_callback)(int preverify_ok, void *store_context);

typedef struct lum_http_option {
    int32_t reserved1;
    int32_t http11;      /* 0 "HTTP/1.0", else "HTTP/1.1" */
    int32_t text_limit;  /* KiB for bodies typed "" or "TEXT"; 0 = none */
    int32_t other_limit; /* KiB for other type names; 0 = none */
    int32_t reserved2;
    int32_t always_compare_time; /* unchanged detection always compares times */
    nox_string user;             /* non-empty sends Authorization */
    nox_string password;
    nox_array user_headers; /* "Name:value" lines from lum_http_set_user_header */
    int32_t reserved3;
    nox_string referer;    /* non-empty sends Referer */
    nox_string proxy_host; /* non-empty routes every request through it */
    int32_t proxy_port;    /* default 80 */
    nox_string proxy_user; /* non-empty (with a proxy) sends Proxy-Authorization */
    nox_string proxy_password;
    int32_t type_filter_mode; /* 0 none; 1 filter, unknown refused; else sizes only */
    const char *request_body; /* not owned; set by lum_http_post for the call */
    int32_t soap;             /* adds SOAPAction: "" and turns filtering off */
    int32_t tls_protocol;     /* 0 or 3 (default): version-flexible client */
    int32_t verify_host;      /* check the certificate against the host */
    char *certificate_file;   /* client certificate (char buffer) */
    char *key_file;           /* client key (char buffer) */
    char *key_passphrase;
    int32_t certificate_type; /* 0 PEM, 1 DER */
    int32_t key_type;         /* 0 PEM, 1 DER */
    lum_verify_callback verify_callback;
    int32_t verify_mode; /* SSL_VERIFY_* flags */
    int32_t reserved4[2];
    int32_t accept_server_error; /* 1: status 500-599 counts as success */
} lum_http_option;

typedef struct lum_url {
    nox_string full; /* normalised: prefix, host, optional ":port", path */
    int32_t scheme;  /* LUM_SCHEME_* */
    nox_string host;
    int32_t port;    /* 80 when idle */
    nox_string path; /* from the first "/" on, fragment removed, query kept */
} lum_url;

typedef struct lum_http_request {
    nox_string method;
    nox_string target;
    nox_string accept;
    nox_string accept_language;
    nox_string cache_control;
    nox_string connection;
    nox_string host;
    nox_string user_agent;
    nox_arrays extra; /* lum_mime pairs in insertion order */
} lum_http_request;

typedef struct lum_http_response {
    nox_string header;      /* raw header block, status line through blank line */
    void *lines;            /* header parser's working table */
    int32_t line_count;     /* line feeds in the header block */
    int32_t status;         /* status code, -1 when the status line is bad */
    int32_t content_length; /* Content-Length, 0 when absent */
    int32_t reserved1;
    int64_t modified;        /* Last-Modified (else Date) + 28800; -1 unparsable */
    int64_t last_modified;   /* Last-Modified as parsed */
    uint32_t status_word;    /* LUM_STATUS_CLASS / LUM_STATUS_CODE */
    int32_t declared_length; /* Content-Length, -1 when absent */
    int32_t chunked;         /* 1 for Transfer-Encoding: chunked */
    int32_t coding;          /* LUM_CODING_* */
    int32_t reserved2;
    nox_string date;
    nox_string last_modified_text;
    nox_string etag;
    nox_string file_name;    /* from Content-Disposition */
    nox_string content_type; /* lower-case media type without parameters */
    nox_string charset;
    nox_string location;
    nox_string connection;
    nox_string challenge; /* WWW-Authenticate of a known scheme */
    nox_string extension;
    nox_string type_name;
    nox_string spare;
    int32_t reserved3;
} lum_http_response;

struct lum_http {
    int32_t kept;       /* connection-kept flag; cleared on every close */
    nox_socket *socket; /* toolkit heap, owned; its time-outs govern requests */
    uintptr_t reserved;
    void *tls;         /* SSL of the open https connection, or 0 */
    void *tls_context; /* SSL_CTX, made at the first https request */
    lum_http_option option;
    int16_t conditional; /* condition fields: cleared after every request */
    int32_t previous_length;
    int64_t previous_time;
    nox_string previous_etag;
    lum_url url;
    lum_http_request request;
    nox_stream buffer; /* the serialised request */
    lum_http_response response;
    lum_session *session; /* caller's cookie jar; 0 = no cookies */
    nox_lists *mime_list; /* caller's lum_mime list: media type -> extension */
    nox_hash *type_table; /* caller's table: extension -> lum_type */
    nox_hash dns;         /* host -> lum_dns_entry */
    int32_t deadline_ms;  /* 0: none; else one request, from the start of connect to the last body
                             byte (TLS handshake and every receive included), ends within this
                             many ms */
};

LUM_BEGIN_DECLS

LUM_EXPORT void LUM_API lum_http_init(lum_http *http);
LUM_EXPORT void LUM_API lum_http_term(lum_http *http);
/* Restores the option defaults except the TLS fields; empties user headers. */
LUM_EXPORT void LUM_API lum_http_option_reset(lum_http *http);
/* Adds a "Name:value" line to every following request; 1 accepted, 0 refused. */
LUM_EXPORT int32_t LUM_API lum_http_set_user_header(lum_http *http, const char *line);
/* Requests return 0 on success or a result code; see response.status_word. */
LUM_EXPORT int32_t LUM_API lum_http_get(lum_http *http, const char *url, nox_string *body);
LUM_EXPORT int32_t LUM_API lum_http_post(lum_http *http, const char *url, const char *request_body,
                                         nox_string *body);
LUM_EXPORT int32_t LUM_API lum_http_head(lum_http *http, const char *url);
LUM_EXPORT lum_http_response *LUM_API lum_http_get_response(lum_http *http);
/* Closes the handle's connection (TLS and socket); harmless when none. */
LUM_EXPORT void LUM_API invalidate_persistent(lum_http *http);

LUM_END_DECLS

#endif
