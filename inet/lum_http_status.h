/* The outcome of an HTTP request: the result code a request returns, and
 * the status word it leaves in the response (class in the low 16 bits, code
 * in the high 16 bits). Included by lum_http.h. */
#ifndef LUM_HTTP_STATUS_H
#define LUM_HTTP_STATUS_H

#include "lum_base.h"

#define LUM_STATUS_CLASS(word) ((uint32_t)(word)&0xFFFFu)
#define LUM_STATUS_CODE(word) ((uint32_t)(word) >> 16)
#define LUM_STATUS_WORD(cls, code) (((uint32_t)(code) << 16) | ((uint32_t)(cls)&0xFFFFu))

/* Results of lum_http_get, lum_http_post and lum_http_head. */
#define LUM_RESULT_OK 0
#define LUM_RESULT_NO_HANDLE 1    /* a null handle (the same number as URL_EMPTY) */
#define LUM_RESULT_URL_EMPTY 1    /* URL results 1-5: status code 2800 + result */
#define LUM_RESULT_URL_SCHEME 2   /* scheme not supported */
#define LUM_RESULT_URL_NO_HOST 3  /* empty host */
#define LUM_RESULT_URL_BAD_PORT 4 /* port not decimal or above 65535 */
#define LUM_RESULT_URL_BAD_REST 5 /* text after the host that is not a path */
#define LUM_RESULT_BAD_FIELD 5    /* a control byte in a URL or option field */
#define LUM_RESULT_TLS_CONTEXT 12 /* the TLS context could not be made */
#define LUM_RESULT_NO_MEMORY 13   /* no memory to decode the body */
#define LUM_RESULT_BAD_CODING 14  /* the gzip or deflate body is invalid */
#define LUM_RESULT_SOCKET 15      /* no socket could be made */
#define LUM_RESULT_CONNECT 16     /* no address accepted the connection */
#define LUM_RESULT_HANDSHAKE 17   /* TLS handshake failed, or the proxy refused CONNECT */
#define LUM_RESULT_CERTIFICATE 18 /* the certificate does not name the host */
#define LUM_RESULT_SEND 19        /* the request could not be sent */
#define LUM_RESULT_TOO_BIG 20     /* over the size limit, or the proxy reply too long */
#define LUM_RESULT_HEADER_TOO_LONG 21
#define LUM_RESULT_BAD_CHUNK 22
#define LUM_RESULT_REFUSED 23 /* refused by the status or the content filters */
#define LUM_RESULT_TIMEOUT 24 /* a receive time-out, or the deadline ran out */
#define LUM_RESULT_CLOSED 25  /* closed before the header block was complete */
#define LUM_RESULT_RECEIVE 26 /* receive failure, or a body short of its length */
#define LUM_RESULT_RESOLVE 28 /* the host name could not be resolved */

/* Status classes. */
#define LUM_CLASS_FETCHED 1
#define LUM_CLASS_CONNECTION 2
#define LUM_CLASS_FETCHED_CONDITIONAL 3
#define LUM_CLASS_REFUSED 4
#define LUM_CLASS_PROTOCOL 5

/* Every code is its class times 1000 plus a number (the HTTP status for a
 * refused status): the class a code belongs to. */
#define LUM_CODE_CLASS(code) ((code) / 1000)

/* Codes of class 2: the request or the connection failed. */
#define LUM_CODE_SOCKET 2000
#define LUM_CODE_CONNECT 2001
#define LUM_CODE_SEND 2002
#define LUM_CODE_PROXY 2003 /* the proxy's CONNECT exchange */
#define LUM_CODE_TLS_CONTEXT 2004
#define LUM_CODE_TLS_HANDSHAKE 2005
#define LUM_CODE_CERTIFICATE 2006
#define LUM_CODE_RESOLVE 2007
#define LUM_CODE_DEADLINE 2008 /* the request ran past the handle's deadline_ms */
#define LUM_CODE_URL 2800      /* plus the URL result (1-5) */
#define LUM_CODE_BAD_FIELD 2805

/* Codes of class 4: the content was refused or is unchanged. */
#define LUM_CODE_TYPE_UNKNOWN 4000
#define LUM_CODE_TOO_BIG 4001
#define LUM_CODE_TYPE_REFUSED 4002 /* or a redirect of a refused type */
#define LUM_CODE_ETAG_UNCHANGED 4003
#define LUM_CODE_LENGTH_UNCHANGED 4004
#define LUM_CODE_TIME_UNCHANGED 4005
#define LUM_CODE_NOT_MODIFIED 4006 /* status 304 */

/* Codes of class 5: the exchange failed or the server refused. */
#define LUM_CODE_HTTP_STATUS 5000 /* plus a refused HTTP status (100-599) */
#define LUM_CODE_RECEIVE 5001
#define LUM_CODE_CLOSED 5002
#define LUM_CODE_BAD_STATUS_LINE 5003 /* not "HTTP" and a three-digit status */
#define LUM_CODE_HEADER_TOO_LONG 5004
#define LUM_CODE_BAD_CHUNK 5005
#define LUM_CODE_TIMEOUT 5006
#define LUM_CODE_UNKNOWN_STATUS 5007 /* a status below 100 or above 599 */
#define LUM_CODE_BODY_SHORT 5008     /* fewer bytes than Content-Length */
#define LUM_CODE_BAD_CODING 5009     /* an invalid gzip or deflate body */
#define LUM_CODE_DECODE_NO_MEMORY 5010

#endif
